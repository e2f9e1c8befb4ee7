/*
 * Reads rectangles of the X root window into opaque 32-bit images, trying up to three ways in
 * turn. Capture clips the rectangle to the screen, then for large enough captures asks
 * RenderShared to composite the root through RENDER into a pooled shared-memory pixmap whose
 * segment the image keeps. Otherwise, or when that fails, ReadShm fills a reused XShm segment, and
 * ReadGetImage falls back to a plain XGetImage; both convert through CopyXImage. Each capture
 * holds mu_ and then the connection's lock, in that order, as the destructor does. A refused
 * shared pixmap or a refused attach switches that way off for the rest of the object's life.
 */
#include "platform/x11/capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/common/logging.h"
#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {
namespace {

// What the shared pixmaps' segments may hold: free ones kept for the next
// captures, and those lent to images alive.
constexpr size_t kFreeSegmentBudget = 64 << 20;
// 64 and 512 MiB (x << 20 is x × 1,048,576 bytes); both go to SharedSegmentPool::Create when
// shared pixmaps are set up.
constexpr size_t kLentSegmentBudget = 512 << 20;
// Pixmaps are 16 bits wide and high.
constexpr int64_t kMaxPixmapSide = 32767;

// A channel of a pixel value scaled to 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask means the visual has no such channel, which reads as 0.
  if (mask == 0) return 0;
  // shift brings the channel's lowest bit to bit 0 and bits is its width; for 565 red (mask
  // 0xF800) shift is 11 and bits is 5.
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = (pixel & mask) >> shift;
  // Wider channels keep their top 8 bits: a 10-bit value of 1023 shifts right by 2 to 255.
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  // Narrower ones scale so that full stays full: a 5-bit 31 gives 31 × 255 / 31 = 255, and 16
  // gives 16 × 255 / 31 = 131.
  return static_cast<uint8_t>((value * 255) / ((1UL << bits) - 1));
}

}  // namespace

void CopyXImage(const XImage& image, Image& out, int out_x, int out_y) {
  // The common 32-bit little-endian layout with 8-bit red, green and blue already has the output's
  // bit layout, so its rows are copied word by word with only the alpha byte set; any other layout
  // goes through XGetPixel and Channel pixel by pixel.
  const bool bgrx = image.bits_per_pixel == 32 &&
                    image.byte_order == LSBFirst &&
                    image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                    image.blue_mask == 0xFF;
  for (int y = 0; y < image.height; ++y) {
    // The destination row starts at (out_x, out_y + y) with 4 bytes per pixel; Capture places the
    // area inside rect, so the XImage fits into out at this offset.
    auto* dst = reinterpret_cast<uint32_t*>(
        out.data() +
        (static_cast<size_t>(out_y + y) * out.width() + out_x) * 4);
    if (bgrx) {
      const auto* src = reinterpret_cast<const uint32_t*>(
          image.data + static_cast<size_t>(y) * image.bytes_per_line);
      for (int x = 0; x < image.width; ++x) dst[x] = src[x] | 0xFF000000u;
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), x, y);
      const uint32_t b = Channel(pixel, image.blue_mask);
      const uint32_t g = Channel(pixel, image.green_mask);
      const uint32_t r = Channel(pixel, image.red_mask);
      // Same bit layout as the fast path: alpha, red, green, blue from the high byte to the low.
      dst[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
}

X11ScreenCapture::X11ScreenCapture(X11Connection& connection)
    : connection_(connection) {
  // Everything is queried under the connection's lock; shared pixmaps are set up only when the
  // server also shares memory.
  auto lock = connection_.Lock();
  shm_available_ = XShmQueryExtension(connection_.display());
  SetUpSharedPixmaps();
}

X11ScreenCapture::~X11ScreenCapture() {
  // mu_ first, then the connection's lock: the same order Capture takes them in.
  std::lock_guard<std::mutex> capture(mu_);
  auto lock = connection_.Lock();
  ReleaseSegmentLocked();
  // Lent images may outlive this object (the tests read one after the platform is gone), so the
  // pool is only closed here, not reset.
  if (pool_ != nullptr) pool_->Close();
  // The free is trapped and synced so that a server error on it stays inside the destructor.
  if (root_picture_ != None) {
    ErrorTrap trap;
    XRenderFreePicture(connection_.display(), root_picture_);
    trap.Sync(connection_.display());
  }
}

void X11ScreenCapture::SetUpSharedPixmaps() {
  Display* display = connection_.display();
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  // Shared pixmaps need MIT-SHM with pixmap support in ZPixmap format, then RENDER with an ARGB32
  // format and a format for the default visual; any missing piece leaves pool_ null, and captures
  // use the other ways.
  if (!shm_available_ || !XShmQueryVersion(display, &major, &minor, &pixmaps) ||
      !pixmaps || XShmPixmapFormat(display) != ZPixmap) {
    return;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XRenderQueryExtension(display, &event_base, &error_base)) return;
  argb32_ = XRenderFindStandardFormat(display, PictStandardARGB32);
  XRenderPictFormat* screen_format = XRenderFindVisualFormat(
      display, DefaultVisual(display, connection_.screen()));
  if (argb32_ == nullptr || screen_format == nullptr) return;
  // The root with the windows on it, as GetImage sees it; a format without
  // alpha reads as opaque, so the pixels rendered from it are too.
  XRenderPictureAttributes attributes{};
  attributes.subwindow_mode = IncludeInferiors;
  ErrorTrap trap;
  const Picture root = XRenderCreatePicture(
      display, connection_.root(), screen_format, CPSubwindowMode, &attributes);
  // The picture is kept only if the server accepted it, and pool_ is created last, so a non-null
  // pool_ means root_picture_ and argb32_ are set.
  if (!trap.Sync(display)) return;
  root_picture_ = root;
  pool_ = SharedSegmentPool::Create(connection_, kFreeSegmentBudget,
                                    kLentSegmentBudget);
}

void X11ScreenCapture::ReleaseSegmentLocked() {
  if (shm_image_ == nullptr) return;
  ErrorTrap trap;
  // The server detaches first and is synced, so it no longer writes the segment when this process
  // unmaps it; segment_ is then cleared for the next attach.
  XShmDetach(connection_.display(), &segment_);
  trap.Sync(connection_.display());
  XDestroyImage(shm_image_);
  shmdt(segment_.shmaddr);
  shm_image_ = nullptr;
  segment_ = {};
}

bool X11ScreenCapture::ReadShm(const Rect& area, Image& out, int out_x,
                               int out_y) {
  Display* display = connection_.display();
  const int width = static_cast<int>(area.Width());
  const int height = static_cast<int>(area.Height());
  // The segment is kept between captures and rebuilt only when the area's size changes: sizes 8,
  // 30, 8 and 1 rebuild it each time, while two captures of one size share it.
  if (shm_image_ == nullptr || shm_image_->width != width ||
      shm_image_->height != height) {
    ReleaseSegmentLocked();
    const int screen = connection_.screen();
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    DefaultDepth(display, screen), ZPixmap,
                                    nullptr, &segment_, width, height);
    if (image == nullptr) return false;
    // Sized from bytes_per_line, which includes row padding, times the rows.
    segment_.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
               IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    segment_.shmaddr = image->data =
        static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    ErrorTrap trap;
    // The attach counts only once the server has answered without an error.
    const bool attached = XShmAttach(display, &segment_) && trap.Sync(display);
    // Marked for removal now: the segment goes once both sides detach, even
    // if this process dies.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    // shmat reports failure as (char*)-1. Either failure undoes what was made and clears
    // shm_available_, so later captures neither lend nor try XShm and go straight to XGetImage.
    if (segment_.shmaddr == reinterpret_cast<char*>(-1) || !attached) {
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
        shmdt(segment_.shmaddr);
      }
      image->data = nullptr;
      XDestroyImage(image);
      segment_ = {};
      BOX_LOG_INFO(log::kDriver)
          << "X shared memory refused; captures use XGetImage";
      shm_available_ = false;
      return false;
    }
    shm_image_ = image;
  }
  ErrorTrap trap;
  const Bool ok = XShmGetImage(display, connection_.root(), shm_image_,
                               area.left, area.top, AllPlanes);
  // A refused read leaves the segment in place; Capture then tries XGetImage.
  if (!ok || trap.failed()) return false;
  CopyXImage(*shm_image_, out, out_x, out_y);
  return true;
}

Image X11ScreenCapture::RenderShared(const Rect& rect, const Rect& area) {
  // The pixmap covers the whole rect at depth 32 (4 bytes a pixel), while only area is composited
  // into it at area's offset: for rect {-10,100,20,110} the area is {0,100,20,110}, so 20 × 10
  // pixels land from column 10.
  const int width = static_cast<int>(rect.Width());
  const int height = static_cast<int>(rect.Height());
  const std::optional<SharedSegmentPool::Segment> segment =
      pool_->Acquire(static_cast<size_t>(width) * height * 4);
  if (!segment) return Image();
  Display* display = connection_.display();
  XShmSegmentInfo info = segment->info;
  ErrorTrap trap;
  const Pixmap pixmap = XShmCreatePixmap(
      display, connection_.root(), info.shmaddr, &info, width, height, 32);
  const Picture picture =
      XRenderCreatePicture(display, pixmap, argb32_, 0, nullptr);
  // Only a clipped capture needs the fill: opaque black (alpha 0xFFFF) for the part off the
  // screen.
  if (area != rect) {
    const XRenderColor black{0, 0, 0, 0xFFFF};
    XRenderFillRectangle(display, PictOpSrc, picture, &black, 0, 0,
                         static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
  }
  XRenderComposite(display, PictOpSrc, root_picture_, None, picture, area.left,
                   area.top, 0, 0, area.left - rect.left, area.top - rect.top,
                   static_cast<unsigned>(area.Width()),
                   static_cast<unsigned>(area.Height()));
  // Picture and pixmap can go right away: the pixels stay in the segment, which the image keeps.
  XRenderFreePicture(display, picture);
  XFreePixmap(display, pixmap);
  // The pixels are in once the server has answered.
  if (!trap.Sync(display)) {
    // On any error the segment goes back, and shared pixmaps are dropped for every later capture;
    // a null pool_ is what shared_pixmaps_available reports.
    pool_->GiveBack(*segment);
    BOX_LOG_INFO(log::kDriver) << "X shared pixmaps refused (error "
                               << trap.error_code() << "); captures are copied";
    pool_->Close();
    pool_.reset();
    return Image();
  }
  // Lend hands the segment to the image; lent_bytes counts it until the image goes.
  return Image(width, height, pool_->Lend(*segment));
}

bool X11ScreenCapture::ReadGetImage(const Rect& area, Image& out, int out_x,
                                    int out_y) {
  ErrorTrap trap;
  XImage* image =
      XGetImage(connection_.display(), connection_.root(), area.left, area.top,
                static_cast<unsigned>(area.Width()),
                static_cast<unsigned>(area.Height()), AllPlanes, ZPixmap);
  if (image == nullptr || trap.failed()) {
    // Every path that gets an image destroys it, the failed one here and the successful one after
    // copying.
    if (image != nullptr) XDestroyImage(image);
    return false;
  }
  CopyXImage(*image, out, out_x, out_y);
  XDestroyImage(image);
  return true;
}

Image X11ScreenCapture::Capture(const Rect& rect, Method method) {
  const int width = static_cast<int>(rect.Width());
  const int height = static_cast<int>(rect.Height());
  // The fallback result: an image of rect's size in opaque black.
  const auto black = [&] { return Image(width, height, Color(0, 0, 0, 255)); };
  std::lock_guard<std::mutex> capture(mu_);
  auto lock = connection_.Lock();
  Display* display = connection_.display();
  // The screen in root coordinates; area is rect clipped to it and is empty when rect lies wholly
  // off the screen.
  const Rect screen{0, 0, DisplayWidth(display, connection_.screen()),
                    DisplayHeight(display, connection_.screen())};
  const Rect area{
      std::max(rect.left, screen.left), std::max(rect.top, screen.top),
      std::min(rect.right, screen.right), std::min(rect.bottom, screen.bottom)};
  if (area.IsEmpty()) return black();
  // A server that refused to attach shared memory (a remote one) gets no
  // more segments.
  const bool lend =
      pool_ != nullptr && shm_available_ && width <= kMaxPixmapSide &&
      height <= kMaxPixmapSide &&
      (method == Method::kSharedPixmap ||
       (method == Method::kAuto &&
        static_cast<size_t>(width) * height * 4 >= kLendMinBytes));
  if (lend) {
    Image image = RenderShared(rect, area);
    // An empty image means the server refused; the copying ways follow.
    if (!image.IsEmpty()) return image;
  }
  // Opaque black only where the screen does not reach: a rectangle on the
  // screen is written over entirely, and a fill would cost a pass over it.
  Image out = area == rect ? Image::WithUnsetPixels(width, height) : black();
  // Where area starts inside the output: a rect starting at x -10 puts the screen's column 0 at
  // out_x 10.
  const int out_x = area.left - rect.left;
  const int out_y = area.top - rect.top;
  // Every method but kGetImage tries the kept segment first, kSharedPixmap included once its lend
  // failed or was not allowed; a failed shm read falls through to XGetImage.
  if (method != Method::kGetImage && shm_available_ &&
      ReadShm(area, out, out_x, out_y)) {
    return out;
  }
  if (!ReadGetImage(area, out, out_x, out_y)) {
    BOX_LOG_WARNING(log::kDriver) << "Screen capture refused by the X server";
    return black();
  }
  return out;
}

Image X11ScreenCapture::CaptureScreen(const Rect& rect,
                                      WindowHandle /*for_window*/) {
  // The window is not used: each screen capture is read from the root.
  return Capture(rect, Method::kAuto);
}

}  // namespace velmo::platform::x11
