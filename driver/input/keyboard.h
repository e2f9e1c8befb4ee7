// Keyboard input: keys by name, explicit keystroke lists, and text typed in
// the keyboard layout of the window that receives it.
//
// Every request becomes one list of records delivered with one SendInputs
// call, so nothing the user or another request types can land in between.
// Named keys and text leave no key pressed that they pressed; ToggleKey and
// keystroke lists send exactly what they are asked to.
//
// Text (SendText, SendTextInSlices): each UTF-16 unit is typed with the strokes
// the layout table gives it (layout_table.h), pressing and releasing Shift, Alt
// and Ctrl only when the next stroke needs a different state; a unit the layout
// cannot type becomes a Unicode key event (a character outside the BMP is
// two, one per surrogate). "\r\n", "\r" and "\n" are each one press of the
// plain Enter key. Typing stops at the first NUL. With Caps Lock on, the
// text is typed between two presses of Caps Lock, which leave it on.
//
// Thread safety: every method may be called from any thread; the layout
// cache is shared and guarded, everything else lives within one call.
// Ownership: the Keyboard borrows the layouts and the sink, which must
// outlive it.
#ifndef BOX_DRIVER_INPUT_KEYBOARD_H_
#define BOX_DRIVER_INPUT_KEYBOARD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/finder_result.h"
#include "driver/input/layout_table.h"
#include "platform/input.h"
#include "platform/keyboard_layouts.h"
#include "platform/types.h"

namespace velmo {

// Modifier bits of PressKey (and of hot-key triggers).
inline constexpr int32_t kModifierShift = 1;
inline constexpr int32_t kModifierAlt = 2;
inline constexpr int32_t kModifierCtrl = 4;
inline constexpr int32_t kModifierWin = 8;

// The most UTF-16 units SendTextInSlices types in one SendInputs call: a
// few milliseconds of typing, so that a stop request waits no longer.
inline constexpr size_t kTextSliceUnits = 4096;

// Logs the number of records at debug level and delivers them in one call.
// Returns whether the desktop took every record. When it did not, the keys
// that the records it took pressed and did not release are released, the
// newest first, in a call of their own, so a failed call leaves no key down.
bool SendInputs(platform::InputSink& sink,
                std::span<const platform::InputRecord> records);

// The records that type `text` with `table`, final releases included.
std::vector<platform::InputRecord> TextToRecords(const LayoutTable& table,
                                                 std::u16string_view text);

class Keyboard {
 public:
  Keyboard(platform::KeyboardLayouts& layouts, platform::InputSink& sink)
      : layouts_(layouts), sink_(sink), cache_(layouts) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Builds the tables of every installed layout (start-up).
  void BuildLayoutTables() { cache_.BuildLayoutTables(); }
  const LayoutTable& GetLayoutTable(platform::LayoutHandle layout) {
    return cache_.GetLayoutTable(layout);
  }
  // The table of the layout `window` types with.
  const LayoutTable& GetWindowLayoutTable(platform::WindowHandle window);
  const LayoutCache& cache() const { return cache_; }

  // Presses (`down`) or releases one named key, by virtual key and the scan
  // code of the window's layout. Returns false, sending nothing, when `name`
  // is not in the key-name table, and false when the desktop refused the
  // record (a key its keyboard cannot press).
  bool ToggleKey(platform::WindowHandle window, std::string_view name,
                 bool down);

  // When `spec` is a key name: presses the modifiers (kModifier* bits; down in
  // the order Alt, Ctrl, Shift, Win, up in the order Win, Alt, Ctrl, Shift)
  // around one press and release of the key, all as scan-code records; the
  // key carries the extended flag when the key-name table sets it, the Win
  // modifier always (VK_LWIN is an extended key). Otherwise `spec` is a
  // keystroke list (keystroke_list.h) and `modifiers` is not used. Returns the
  // records sent, or a failure: (logged, nothing sent) for a list that does
  // not parse; when the desktop did not take every record (a key its
  // keyboard cannot press), with what was pressed released by SendInputs.
  FinderResult<platform::InputRecord> PressKey(platform::WindowHandle window,
                                               std::string_view spec,
                                               int32_t modifiers);

  // Types UTF-8 `text` (malformed sequences become U+FFFD) into `window`'s
  // layout, in one SendInputs call. An empty text still makes one (empty)
  // call. Returns whether the desktop took every record.
  bool SendText(platform::WindowHandle window, std::string_view text);

  // Types `text` as SendText does, but in slices of at most `slice_units`
  // units, each one SendInputs call that leaves no key pressed (its Caps
  // Lock presses and modifier releases included). A slice never ends
  // between the two units of a surrogate pair nor between "\r" and "\n";
  // the first NUL ends the text. Before each slice, `stop` is read: once it
  // is set, nothing more is typed. Typing also ends after a slice the
  // desktop did not take whole. Returns "" when all was typed, else why not
  // and how far it got.
  // REQUIRES: slice_units >= 2.
  std::string SendTextInSlices(platform::WindowHandle window,
                               std::u16string_view text,
                               const std::atomic<bool>& stop,
                               size_t slice_units = kTextSliceUnits);

  // Releases the given modifiers, both hands of each (Shift as VK_SHIFT), in
  // one call: for a hot key's modifiers that the user still holds.
  void ReleaseModifiers(const LayoutTable& table, bool shift, bool alt,
                        bool ctrl, bool win);

 private:
  bool SendTextUnits(platform::WindowHandle window, std::u16string_view text);

  platform::KeyboardLayouts& layouts_;
  platform::InputSink& sink_;
  LayoutCache cache_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_KEYBOARD_H_
