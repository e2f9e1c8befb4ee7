// The key-name table: the virtual-key names that toggleKey, pressKey and
// hot-key triggers accept, with the code and extended flag of each key.
//
// Names are Windows' virtual-key constant names, matched exactly (case
// matters). "VK_0".."VK_9" and "VK_A".."VK_Z" stand for the character codes
// of the digits and capital letters.
//
// Invariants:
//  1. There are kKeyNameCount entries, no name twice.
//  2. The extended flag is set for exactly the keys a keyboard sends with
//     the 0xE0 prefix among them (cursor block, Windows keys, ...), as
//     listed in key_names.cc.
//
// Thread safety: the table is immutable and built before first use; every
// function may be called from any thread.
#ifndef BOX_DRIVER_INPUT_KEY_NAMES_H_
#define BOX_DRIVER_INPUT_KEY_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmo {

struct KeyName {
  std::string_view name;
  uint16_t vk = 0;
  bool extended = false;
};

inline constexpr size_t kKeyNameCount = 131;

// Every entry, in the order the table is filled.
std::span<const KeyName> KeyNames();

// The entry of `name`, or null when the table has no such name.
const KeyName* FindKeyName(std::string_view name);

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_KEY_NAMES_H_
