// The driver's synthetic input: one object over a platform that the addon's
// input actions and triggers call into (keyboard.h, mouse.h,
// bring_to_front.h hold the algorithms).
//
// An Input carries the only state input needs across calls, the layout
// tables. Tests make their own over a sim platform; the addon uses the
// process's instance (ForProcess), whose tables are built at start-up.
//
// Thread safety: every method may be called from any thread (input actions
// run on the main thread, mouse moves on pool threads).
// Ownership: an Input borrows its platform, which must outlive it.
#ifndef BOX_DRIVER_INPUT_INPUT_H_
#define BOX_DRIVER_INPUT_INPUT_H_

#include <cstdint>
#include <string_view>

#include "core/common/finder_result.h"
#include "driver/input/keyboard.h"
#include "driver/input/layout_table.h"
#include "platform/platform.h"

namespace velmo {

class Input {
 public:
  explicit Input(platform::Platform& platform)
      : platform_(platform), keyboard_(platform.keyboard_layouts(), platform.input()) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The process's instance, made on the first call and kept until exit.
  // REQUIRES: every call passes the same platform, which lives until exit.
  static Input& ForProcess(platform::Platform& platform);

  Keyboard& keyboard() { return keyboard_; }

  // Keyboard (keyboard.h).
  void BuildLayoutTables() { keyboard_.BuildLayoutTables(); }
  const LayoutTable& GetLayoutTable(platform::LayoutHandle layout) {
    return keyboard_.GetLayoutTable(layout);
  }
  bool ToggleKey(platform::WindowHandle window, std::string_view name,
                 bool down) {
    return keyboard_.ToggleKey(window, name, down);
  }
  FinderResult<platform::InputRecord> PressKey(platform::WindowHandle window,
                                               std::string_view spec,
                                               int32_t modifiers) {
    return keyboard_.PressKey(window, spec, modifiers);
  }
  bool SendText(platform::WindowHandle window, std::string_view text) {
    return keyboard_.SendText(window, text);
  }
  // Releases modifiers in the layout of `window` (the active window for a
  // hot key).
  void ReleaseModifiers(platform::WindowHandle window, bool shift, bool alt,
                        bool ctrl, bool win) {
    keyboard_.ReleaseModifiers(keyboard_.GetWindowLayoutTable(window), shift,
                               alt, ctrl, win);
  }

  // Mouse (mouse.h).
  void ToggleButton(int32_t button, bool down);
  void ClickButton(int32_t button, int32_t count);
  void Scroll(int32_t amount, bool horizontal);
  void MoveCursorTo(int32_t x, int32_t y);

  // Windows (bring_to_front.h).
  void BringToFront(platform::WindowHandle window);

 private:
  platform::Platform& platform_;
  Keyboard keyboard_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_INPUT_H_
