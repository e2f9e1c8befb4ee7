// The x11 ScreenCapture: the root window's pixels through MIT-SHM, or a
// plain XGetImage where shared memory is not available (a remote server).
//
// Parts of the rectangle outside the screen read as opaque black. A segment
// of shared memory sized to the last capture is kept for the next one; a
// capture of another size replaces it.
//
// Thread safety: may be called from any thread; captures run one at a time
// (they share the segment and the connection's lock).
#ifndef BOX_PLATFORM_X11_CAPTURE_H_
#define BOX_PLATFORM_X11_CAPTURE_H_

#include <mutex>

#include "platform/capture.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {

class X11ScreenCapture : public ScreenCapture {
 public:
  enum class Method { kAuto, kShm, kGetImage };

  // REQUIRES: `connection` outlives this object.
  explicit X11ScreenCapture(X11Connection& connection);
  ~X11ScreenCapture() override;
  X11ScreenCapture(const X11ScreenCapture&) = delete;
  X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

  Image CaptureScreen(const Rect& rect, WindowHandle for_window) override;

  // A capture through one way; kShm falls back to XGetImage when shared
  // memory fails. For benchmarks and tests.
  Image Capture(const Rect& rect, Method method);

  // Whether the server shares memory with this process.
  bool shm_available() const { return shm_available_; }

 private:
  // The screen part `area` (inside the root) as BGRA into `out` at
  // (out_x, out_y). False when the server refused.
  // REQUIRES: the connection's lock and mu_ are held.
  bool ReadShm(const Rect& area, Image& out, int out_x, int out_y);
  bool ReadGetImage(const Rect& area, Image& out, int out_x, int out_y);
  void ReleaseSegmentLocked();

  X11Connection& connection_;
  std::mutex mu_;
  bool shm_available_ = false;
  XImage* shm_image_ = nullptr;  // guarded by mu_
  XShmSegmentInfo segment_{};    // guarded by mu_
};

// Copies an XImage's pixels into `out` at (out_x, out_y) as opaque BGRA.
// Exposed for tests of the pixel formats.
void CopyXImage(const XImage& image, Image& out, int out_x, int out_y);

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_CAPTURE_H_
