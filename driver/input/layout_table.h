// Typing tables of keyboard layouts: for one layout, which keystrokes type
// each UTF-16 unit, found by asking the layout itself (KeyboardLayouts::
// ToUnicode) what every key gives under each modifier combination, and what
// every dead key followed by every key gives.
//
// Invariants of a built LayoutTable:
//  1. A unit maps to one stroke, or to two: a dead key, then its base key.
//  2. The first stroke found wins. Scan codes are tried from 0 to 254 and,
//     for each, the combinations in kModifierCombinations order; dead-key
//     pairs only fill units that no single stroke types.
//  3. No control character (below U+0020, or U+007F) is taken from the
//     Ctrl-only combination. Programs read Ctrl+Enter, Ctrl+J or
//     Ctrl+Backspace as commands (send, page break, delete a word), so text
//     holding such a character must not press them; the character is typed as
//     a Unicode event instead. Ctrl+Alt (AltGr) characters are kept.
//  4. Line breaks are typed with `enter`, the plain Enter key, whatever the
//     map holds for "\r" or "\n".
//
// Thread safety: a built LayoutTable is immutable and may be read from any
// thread. Building one probes the layout with ToUnicode, which moves the
// layout's pending dead key (shared by everyone typing with that layout), and
// clears it again; LayoutCache lets one build run at a time.
// Ownership: LayoutCache owns its tables and never drops one, so references
// it hands out stay valid for its lifetime.
#ifndef BOX_DRIVER_INPUT_LAYOUT_TABLE_H_
#define BOX_DRIVER_INPUT_LAYOUT_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/keyboard_layouts.h"
#include "platform/types.h"

namespace velmo {

struct ModifierCombination {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;

  friend bool operator==(const ModifierCombination&,
                         const ModifierCombination&) = default;
};

// The combinations a layout is scanned with, in this order: none, Shift,
// Caps Lock, Ctrl, Ctrl + Alt.
inline constexpr ModifierCombination kModifierCombinations[] = {
    {},
    {.shift = true},
    {.caps_lock = true},
    {.ctrl = true},
    {.ctrl = true, .alt = true},
};

// The key state ToUnicode gets for a combination: Shift, Ctrl and Alt down
// (0x80 at VK_SHIFT, VK_CONTROL, VK_MENU), Caps Lock toggled on (1 at
// VK_CAPITAL).
platform::KeyState KeyStateFor(const ModifierCombination& modifiers);

struct KeyStroke {
  uint16_t vk = 0;
  uint16_t scan = 0;
  ModifierCombination modifiers;

  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

struct LayoutTable {
  platform::LayoutHandle layout = 0;
  std::unordered_map<char16_t, std::vector<KeyStroke>> strokes;
  KeyStroke enter;  // VK_RETURN, no modifiers

  // Scan codes in this layout.
  uint16_t shift_scan = 0;
  uint16_t capital_scan = 0;
  uint16_t lcontrol_scan = 0;
  uint16_t rcontrol_scan = 0;
  uint16_t lmenu_scan = 0;
  uint16_t rmenu_scan = 0;
  uint16_t lwin_scan = 0;
  uint16_t rwin_scan = 0;

  // The strokes that type `unit`, or null when the layout has none.
  const std::vector<KeyStroke>* Find(char16_t unit) const;
};

// At most this many space presses are spent on clearing a pending dead key;
// a layout whose space never yields one character must not hang the caller.
inline constexpr int kMaxDeadKeyClearAttempts = 8;

// Clears the layout's pending dead key: translates a plain space until the
// layout answers with one character (at most kMaxDeadKeyClearAttempts times).
// Returns false when it never did.
bool ClearDeadKeyState(platform::KeyboardLayouts& layouts,
                       platform::LayoutHandle layout);

// Builds the table of `layout` by probing it. A layout the desktop does not
// know gives an empty table: everything is then typed as Unicode events.
// REQUIRES: no other build of the same layout runs meanwhile.
LayoutTable BuildLayoutTable(platform::KeyboardLayouts& layouts,
                             platform::LayoutHandle layout);

// The process's layout tables, built at start-up for the installed layouts
// and on first use for any other. Thread safety: every method may be called
// from any thread.
class LayoutCache {
 public:
  // REQUIRES: `layouts` outlives the cache.
  explicit LayoutCache(platform::KeyboardLayouts& layouts)
      : layouts_(layouts) {}
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;

  // Builds the table of every installed layout not built yet.
  void BuildLayoutTables();
  // The cached table, built first when missing.
  const LayoutTable& GetLayoutTable(platform::LayoutHandle layout);
  // How many tables are cached.
  size_t size() const;

 private:
  const LayoutTable* FindLocked(platform::LayoutHandle layout) const;

  platform::KeyboardLayouts& layouts_;
  std::mutex build_mu_;  // held across a build; taken before mu_
  mutable std::mutex mu_;
  std::map<platform::LayoutHandle, std::unique_ptr<const LayoutTable>>
      tables_;  // guarded by mu_
};

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_LAYOUT_TABLE_H_
