// The x11 KeyboardLayouts: the server's XKB keymap, read through
// libxkbcommon's X11 extension, in the terms of Windows layouts.
//
// Keys are named as Windows names them: a scan code is the PC set-1 code of
// the key's position (0xE0 in the high byte for extended keys), which the
// evdev keycodes of the X server follow (keycode = evdev code + 8). A key's
// virtual key is that of its US position, except that a letter key takes the
// virtual key of the letter it types (German Z sits where US has Y).
//
// Each group of the keymap is one layout; its handle is the Windows layout
// id of its language where known (English (US) 0x04090409, German
// 0x04070407, ...), else a value derived from the layout's name. When the
// server's keymap changes (setxkbmap), the new layouts get their handles and
// the old ones keep answering from the keymap they had.
//
// Which key a key record presses (KeyOf): a record that names a key by
// its position (a scan-code record, or one with the extended flag) presses
// that position when the position is the virtual key's; otherwise the
// virtual key decides, as it does on Windows for a record without
// KEYEVENTF_SCANCODE. Keys that type characters (letters, digits,
// punctuation, space) and the modifiers go by their position in the layout,
// the navigation block's keys always by theirs, never the keypad's. Every
// other key is its keysym (F13 is F13, VK_NUMPAD5 is KP_5, VK_BROWSER_BACK is
// XF86Back): the key of the keymap that types that keysym with the keyboard's
// locks as they are (Num Lock decides what a keypad key types), and where no
// key does, the keysym for the caller to bind to a spare keycode.
//
// Ctrl+Alt reads as AltGr (the third level), as on Windows. Dead keys are
// dead keysyms; the accent pending after one is kept per layout and composed
// through the X compose table with the next key.
//
// Thread safety: every method may be called from any thread.
#ifndef BOX_PLATFORM_X11_KEYBOARD_LAYOUTS_H_
#define BOX_PLATFORM_X11_KEYBOARD_LAYOUTS_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/keyboard_layouts.h"
#include "platform/x11/connection.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_compose_table;
struct xcb_connection_t;

namespace velmo::platform::x11 {

// The X keycode of a scan code (extended keys with 0xE0 in the high byte);
// 0 for none.
uint32_t ScanToKeycode(uint32_t scan);
// The scan code of an X keycode (0xE0 in the high byte when extended); 0 for
// none.
uint32_t KeycodeToScan(uint32_t keycode);
// The virtual key of a key that types `keysym` where the key has no
// position of its own (F13 for F13, VK_NUMPAD5 for KP_5, VK_BROWSER_BACK for
// XF86Back): the keys the backend presses by keysym. 0 for a keysym no
// virtual key names.
uint32_t KeysymToVirtualKey(uint32_t keysym);
// The character a keysym types, 0 for none.
char32_t KeysymToCharacter(uint32_t keysym);
// Whether a scan code is one of the keypad's keys that type a digit or the
// decimal point with Num Lock on and a navigation key without.
bool IsNumLockKeypadScan(uint32_t scan);

class X11KeyboardLayouts : public KeyboardLayouts {
 public:
  // REQUIRES: `connection` outlives this object.
  explicit X11KeyboardLayouts(X11Connection& connection);
  ~X11KeyboardLayouts() override;
  X11KeyboardLayouts(const X11KeyboardLayouts&) = delete;
  X11KeyboardLayouts& operator=(const X11KeyboardLayouts&) = delete;

  std::vector<LayoutHandle> GetLayoutList() override;
  LayoutHandle GetWindowLayout(WindowHandle window) override;
  uint32_t MapVirtualKey(uint32_t code, MapType type,
                         LayoutHandle layout) override;
  int ToUnicode(uint32_t vk, uint32_t scan, const KeyState& state,
                std::u16string* out, LayoutHandle layout) override;

  // Where a key record's key is: a keycode of the keymap, or else a keysym no
  // key of the keymap types now; both 0 when the record names no key.
  struct KeyTarget {
    uint32_t keycode = 0;
    uint32_t keysym = 0;
  };
  // The key `record` presses in `layout` (CurrentLayout's), with the
  // keyboard's locked modifiers `locked_mods` (core modifier bits) and Shift
  // held or not (Shift turns a keypad key to its other level).
  // REQUIRES: a keyboard record without kKeyEventUnicode.
  KeyTarget KeyOf(const InputRecord& record, LayoutHandle layout,
                  uint32_t locked_mods, bool shift_held);
  // The key of the keymap that a hot key on `vk` waits for (the keysym at
  // any level, or the position), 0 when no key of the keyboard is that key.
  uint32_t HotKeyKeycode(uint32_t vk);

  // The layout the keyboard types with now.
  LayoutHandle CurrentLayout();
  // The keycode that presses virtual key `vk` in the current layout (extended
  // keys such as the arrows by their own position), 0 for none.
  uint32_t VirtualKeyToKeycode(uint32_t vk);
  // Whether the key types something at the third level (AltGr) in the
  // current layout.
  bool HasThirdLevel(uint32_t keycode);
  // The virtual key of an X keycode in the current layout, 0 for none.
  uint32_t KeycodeToVirtualKey(uint32_t keycode);

  // The handle a layout of this name gets.
  static LayoutHandle HandleForName(const std::string& name);

 private:
  struct Layout {
    std::shared_ptr<xkb_keymap> keymap;
    uint32_t group = 0;
    std::string name;
    uint32_t pending_dead = 0;  // a dead keysym, 0 for none
  };

  // Re-reads the server's keymap when its names changed.
  // REQUIRES: mu_ held.
  void RefreshLocked();
  Layout* FindLocked(LayoutHandle layout);
  uint32_t ScanToVkLocked(const Layout& layout, uint32_t scan);
  uint32_t VkToScanLocked(const Layout& layout, uint32_t vk, bool extended);
  uint32_t KeysymLocked(const Layout& layout, uint32_t keycode, uint32_t mods);
  // The keycode that types `keysym` without a modifier pressed, under the
  // locked modifiers `locked`, `preferred` when it does; 0 for none.
  uint32_t KeycodeTypingLocked(const Layout& layout, uint32_t keysym,
                               uint32_t locked, uint32_t preferred);

  X11Connection& connection_;
  std::mutex mu_;
  xcb_connection_t* xcb_ = nullptr;
  int32_t device_ = -1;
  xkb_context* context_ = nullptr;
  xkb_compose_table* compose_ = nullptr;
  std::string names_;                       // _XKB_RULES_NAMES last read
  std::vector<LayoutHandle> current_;       // the keymap's groups in order
  std::map<LayoutHandle, Layout> layouts_;  // every layout seen
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_KEYBOARD_LAYOUTS_H_
