// Screen capture: reading what the screen shows.
//
// A capture is a copy of a screen rectangle as the user sees it (layered
// windows included), as a velmo::Image with alpha 255. Parts of the rectangle
// outside the screen read as opaque black.
//
// Thread safety: may be called from any thread.
#ifndef BOX_PLATFORM_CAPTURE_H_
#define BOX_PLATFORM_CAPTURE_H_

#include "core/image/image.h"
#include "platform/types.h"

namespace velmo::platform {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The pixels of `rect`. `for_window` names the application window whose
  // capture this read serves (kNoWindow for a plain rectangle); backends may
  // count reads per window for diagnostics, and must not let it change the
  // pixels.
  // REQUIRES: rect is not empty and small enough to allocate (the driver
  // bounds it, see driver/capture.h).
  virtual Image CaptureScreen(const Rect& rect, WindowHandle for_window) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_CAPTURE_H_
