// The sim's ScreenCapture: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_CAPTURE_H_
#define BOX_PLATFORM_SIM_CAPTURE_H_

#include "platform/capture.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimScreenCapture : public ScreenCapture {
 public:
  explicit SimScreenCapture(Desktop& desktop) : desktop_(desktop) {}

  Image CaptureScreen(const Rect& rect, WindowHandle for_window) override;

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_CAPTURE_H_
