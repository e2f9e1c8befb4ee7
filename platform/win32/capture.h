// The Win32 ScreenCapture: GDI BitBlt from the screen with CAPTUREBLT, so
// layered windows are included, into a 32-bit DIB section.
//
// A failing GDI call (no screen context, no memory for the bitmap) is logged
// and answered with an opaque black picture of the rectangle's size, as the
// parts of a rectangle outside the screen read.
//
// Thread safety: may be called from any thread; no state.
#ifndef BOX_PLATFORM_WIN32_CAPTURE_H_
#define BOX_PLATFORM_WIN32_CAPTURE_H_

#include "platform/capture.h"

namespace velmo::platform::win32 {

class Win32ScreenCapture : public ScreenCapture {
 public:
  Image CaptureScreen(const Rect& rect, WindowHandle for_window) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_CAPTURE_H_
