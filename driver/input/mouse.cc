#include "driver/input/mouse.h"

#include <algorithm>

#include "platform/virtual_keys.h"

namespace velmo {

using platform::InputRecord;

std::optional<MouseButtonFlags> GetMouseButtonFlags(int32_t button) {
  switch (button) {
    case 0:
      return MouseButtonFlags{platform::kMouseEventLeftDown,
                              platform::kMouseEventLeftUp};
    case 1:
      return MouseButtonFlags{platform::kMouseEventRightDown,
                              platform::kMouseEventRightUp};
    case 2:
      return MouseButtonFlags{platform::kMouseEventMiddleDown,
                              platform::kMouseEventMiddleUp};
    default:
      return std::nullopt;
  }
}

void ToggleButton(platform::InputSink& sink, int32_t button, bool down) {
  const std::optional<MouseButtonFlags> flags = GetMouseButtonFlags(button);
  if (!flags) return;
  const InputRecord record =
      InputRecord::Mouse(0, 0, 0, down ? flags->down : flags->up);
  sink.SendInput({&record, 1});
}

void ClickButton(platform::InputSink& sink, int32_t button, int32_t count) {
  const std::optional<MouseButtonFlags> flags = GetMouseButtonFlags(button);
  if (!flags) return;
  const InputRecord down = InputRecord::Mouse(0, 0, 0, flags->down);
  const InputRecord up = InputRecord::Mouse(0, 0, 0, flags->up);
  for (int32_t i = 0; i < count; ++i) {
    sink.SendInput({&down, 1});
    sink.SendInput({&up, 1});
  }
}

void Scroll(platform::InputSink& sink, int32_t amount, bool horizontal) {
  const int32_t notches =
      std::clamp(amount, -kMaxScrollNotches, kMaxScrollNotches);
  const InputRecord record = InputRecord::Mouse(
      0, 0, notches * platform::kWheelDelta,
      horizontal ? platform::kMouseEventHWheel : platform::kMouseEventWheel);
  sink.SendInput({&record, 1});
}

void MoveCursorTo(platform::InputSink& sink, int32_t x, int32_t y) {
  sink.SetCursorPos(x, y);
  const InputRecord record = InputRecord::Mouse(
      0, 0, 0, platform::kMouseEventMove | platform::kMouseEventMoveNoCoalesce);
  sink.SendInput({&record, 1});
}

}  // namespace velmo
