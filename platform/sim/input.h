// The sim's InputSink: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_INPUT_H_
#define BOX_PLATFORM_SIM_INPUT_H_

#include <span>

#include "platform/input.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimInputSink : public InputSink {
 public:
  explicit SimInputSink(Desktop& desktop) : desktop_(desktop) {}

  uint32_t SendInput(std::span<const InputRecord> records) override {
    return desktop_.SendInput(records);
  }
  bool SetCursorPos(int32_t x, int32_t y) override {
    return desktop_.SetCursorPos(x, y);
  }
  Point GetCursorPos() override { return desktop_.GetCursorPos(); }
  bool IsCapsLockOn() override { return desktop_.IsCapsLockOn(); }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_INPUT_H_
