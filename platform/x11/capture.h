// The x11 ScreenCapture: the root window's pixels, three ways, the best the
// server offers first:
//  1. Shared pixmaps (MIT-SHM pixmaps and RENDER): the server renders the
//     screen into shared memory as opaque 32-bit pixels, and the image owns
//     that memory from then on (SharedSegmentPool): one copy, the server's.
//     For captures of at least kLendMinBytes.
//  2. XShmGetImage into a segment kept for the next capture, copied into the
//     image with the alpha set.
//  3. A plain XGetImage over the connection (a remote server).
//
// Parts of the rectangle outside the screen read as opaque black.
//
// Thread safety: may be called from any thread; captures run one at a time
// (they share the segments and the connection's lock). Images from it may
// outlive it.
#ifndef BOX_PLATFORM_X11_CAPTURE_H_
#define BOX_PLATFORM_X11_CAPTURE_H_

#include <memory>
#include <mutex>

#include "platform/capture.h"
#include "platform/x11/connection.h"
#include "platform/x11/shared_segments.h"
#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {

class X11ScreenCapture : public ScreenCapture {
 public:
  enum class Method { kAuto, kSharedPixmap, kShmImage, kGetImage };

  // Smaller captures are copied: lending a segment pays only for large ones.
  static constexpr size_t kLendMinBytes = 256 * 1024;

  // REQUIRES: `connection` outlives this object.
  explicit X11ScreenCapture(X11Connection& connection);
  ~X11ScreenCapture() override;
  X11ScreenCapture(const X11ScreenCapture&) = delete;
  X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

  Image CaptureScreen(const Rect& rect, WindowHandle for_window) override;

  // A capture through one way (kSharedPixmap whatever the size); each falls
  // back to the next when the server refuses it. For benchmarks and tests.
  Image Capture(const Rect& rect, Method method);

  // Whether the server shares memory with this process.
  bool shm_available() const { return shm_available_; }
  // Whether it also renders into shared pixmaps.
  bool shared_pixmaps_available() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pool_ != nullptr;
  }
  // The lent segments' bytes (for tests).
  size_t lent_bytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pool_ ? pool_->lent_bytes() : 0;
  }

 private:
  // The screen part `area` (inside the root and inside `rect`) as an image
  // of `rect`. Empty when the server refused.
  // REQUIRES: the connection's lock and mu_ are held (for all three).
  Image RenderShared(const Rect& rect, const Rect& area);
  // These write `area` into `out` at (out_x, out_y); false when refused.
  bool ReadShm(const Rect& area, Image& out, int out_x, int out_y);
  bool ReadGetImage(const Rect& area, Image& out, int out_x, int out_y);
  void SetUpSharedPixmaps();
  void ReleaseSegmentLocked();

  X11Connection& connection_;
  mutable std::mutex mu_;
  bool shm_available_ = false;
  XImage* shm_image_ = nullptr;  // guarded by mu_
  XShmSegmentInfo segment_{};    // guarded by mu_
  // Shared pixmaps: null when the server lacks them.
  std::shared_ptr<SharedSegmentPool> pool_;  // guarded by mu_
  Picture root_picture_ = None;
  XRenderPictFormat* argb32_ = nullptr;
};

// Copies an XImage's pixels into `out` at (out_x, out_y) as opaque BGRA.
// Exposed for tests of the pixel formats.
void CopyXImage(const XImage& image, Image& out, int out_x, int out_y);

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_CAPTURE_H_
