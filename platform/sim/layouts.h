// The standard Windows keyboard layouts US (00000409) and German (00000407),
// as the sim types with them: scan codes (set 1), virtual keys, the
// characters of each key under no modifier, Shift, Caps Lock, Ctrl and
// Ctrl+Alt (AltGr), and the German dead keys.
//
// A LayoutTable is immutable and process-wide. The pending dead key is not
// part of it: callers keep it (the desktop keeps one per layout, as Windows
// keeps it inside the layout) and pass it in.
#ifndef BOX_PLATFORM_SIM_LAYOUTS_H_
#define BOX_PLATFORM_SIM_LAYOUTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard_layouts.h"
#include "platform/types.h"

namespace velmo::platform::sim {

inline constexpr LayoutHandle kLayoutEnUs = 0x04090409;
inline constexpr LayoutHandle kLayoutDeDe = 0x04070407;

// "en-US" and "de-DE"; no value for any other name.
std::optional<LayoutHandle> LayoutFromName(std::string_view name);
// The name of a layout handle, or its hexadecimal form when unknown.
std::string LayoutName(LayoutHandle layout);

class LayoutTable {
 public:
  // The table of a layout, or null when the layout is unknown.
  static const LayoutTable* Find(LayoutHandle layout);

  uint32_t MapVirtualKey(uint32_t code, MapType type) const;

  // ToUnicodeEx for this layout. `pending_dead` is the accent waiting for its
  // base (0 for none) and is updated.
  int ToUnicode(uint32_t vk, const KeyState& state, char16_t* pending_dead,
                std::u16string* out) const;

  // One key's characters; 0 for none.
  struct Key {
    char16_t base = 0;
    char16_t shift = 0;
    char16_t ctrl = 0;
    char16_t shift_ctrl = 0;
    char16_t altgr = 0;
    bool caps = false;       // Caps Lock swaps base and shift (letters)
    bool dead_base = false;  // `base` is an accent that waits for a base
    bool dead_shift = false;
  };

  struct Data {
    std::map<uint32_t, uint32_t> scan_to_vk;  // scan (0xE0xx extended) -> VK
    std::map<uint32_t, uint32_t> vk_to_scan;  // left/right VK -> scan
    std::map<uint32_t, Key> keys;
    std::map<std::pair<char16_t, char16_t>, char16_t> compositions;
  };
  explicit LayoutTable(Data data) : data_(std::move(data)) {}

 private:
  Data data_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_LAYOUTS_H_
