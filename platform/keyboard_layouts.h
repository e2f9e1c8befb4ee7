// Keyboard layouts: which layouts exist, which one a window types with, and
// how keys and key states turn into characters.
//
// The calls mirror GetKeyboardLayoutList, GetKeyboardLayout of a window's
// thread, MapVirtualKeyEx and ToUnicodeEx, so the layout tables of the typing
// code are built the same way on every backend.
//
// Dead keys: ToUnicode of a dead key answers -1 and leaves the accent pending
// inside the layout; the next character-producing key composes with it (one
// character) or, when the two do not compose, yields the accent and the key's
// own character (two). Modifier keys leave the pending accent alone. As with
// ToUnicodeEx, that state belongs to the layout, so callers that probe keys
// must clear it again (typing a space clears it).
//
// Thread safety: may be called from any thread; the pending dead key is
// shared by all callers of one layout, as on Windows.
#ifndef BOX_PLATFORM_KEYBOARD_LAYOUTS_H_
#define BOX_PLATFORM_KEYBOARD_LAYOUTS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace velmo::platform {

// MapVirtualKeyEx translation types (MAPVK_*).
enum class MapType : uint32_t {
  kVkToVsc = 0,    // virtual key -> scan code (left/right keys alike)
  kVscToVk = 1,    // scan code -> virtual key, no left/right distinction
  kVkToChar = 2,   // virtual key -> unshifted character; dead keys have bit 31
  kVscToVkEx = 3,  // scan code (0xE0 prefix in the high byte) -> left/right VK
  kVkToVscEx = 4,  // virtual key -> scan code with the 0xE0 prefix
};

// A keyboard state as GetKeyboardState fills it: bit 7 of an entry means the
// key is down, bit 0 that a toggle key (Caps Lock) is on.
using KeyState = std::array<uint8_t, 256>;

class KeyboardLayouts {
 public:
  virtual ~KeyboardLayouts() = default;

  // The installed layouts, in the desktop's order.
  virtual std::vector<LayoutHandle> GetLayoutList() = 0;
  // The layout of the thread that owns `window`; the desktop's first layout
  // for no window.
  virtual LayoutHandle GetWindowLayout(WindowHandle window) = 0;

  // 0 when there is no translation (or the layout is unknown).
  virtual uint32_t MapVirtualKey(uint32_t code, MapType type,
                                 LayoutHandle layout) = 0;

  // Translates a key and a key state to UTF-16 units in `out` (cleared
  // first). Returns the number of units, 0 for none, -1 for a dead key (the
  // accent's spacing character is put in `out`).
  virtual int ToUnicode(uint32_t vk, uint32_t scan, const KeyState& state,
                        std::u16string* out, LayoutHandle layout) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_KEYBOARD_LAYOUTS_H_
