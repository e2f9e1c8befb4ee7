/*
 * Captures an application's windows from the screen, captures plain screen rectangles, and encodes
 * window icons as PNG. GetApplicationWindowRects gathers the rectangles and BoundsOf unites them.
 * CaptureApplication grabs that union and blanks the pixels no window covers; GetApplicationBounds
 * shares the first two steps. TooLarge guards each screen grab against areas over
 * kMaxCapturePixels.
 */
#include "driver/capture.h"

#include <algorithm>
#include <optional>

#include "core/common/logging.h"
#include "driver/application_info.h"

namespace velmo {
namespace {

using platform::Rect;
using platform::WindowHandle;

// REQUIRES: !rect.IsEmpty(). Both sides are below 2^33, but their product
// may not fit 64 bits.
bool TooLarge(const Rect& rect) {
  // Dividing instead of multiplying avoids overflow. A 4e9 x 4e9 rectangle has 1.6e19 pixels,
  // beyond int64, yet the division still compares correctly.
  return rect.Height() > kMaxCapturePixels / rect.Width();
}

}  // namespace

std::vector<Rect> GetApplicationWindowRects(platform::Platform& platform,
                                            WindowHandle window) {
  platform::WindowSystem& windows = platform.windows();
  // The window's own rectangle comes first even when the window no longer exists. This keeps the
  // list non-empty, so BoundsOf can fall back to it.
  std::vector<Rect> rects = {windows.GetWindowRect(window).value_or(Rect{})};
  const platform::ProcessId pid = windows.GetWindowProcessId(window);
  // Without a process id no further windows can be matched, so only the window's own rectangle is
  // returned.
  if (pid == 0) return rects;
  std::vector<WindowHandle> further;
  for (WindowHandle other : windows.EnumerateWindows()) {
    if (other == window || !windows.IsVisible(other) ||
        windows.GetWindowProcessId(other) != pid) {
      continue;
    }
    // Windows that are applications of their own, such as titled dialogs, are left out.
    if (!GetApplicationInfo(platform, other).valid) further.push_back(other);
  }
  // Sorting by handle makes the result independent of the enumeration order.
  std::sort(further.begin(), further.end());
  for (WindowHandle other : further) {
    rects.push_back(windows.GetWindowRect(other).value_or(Rect{}));
  }
  return rects;
}

namespace {

Rect BoundsOf(const std::vector<Rect>& rects) {
  std::optional<Rect> bounds;
  for (const Rect& r : rects) {
    if (r.IsEmpty()) continue;
    if (!bounds) {
      bounds = r;
      continue;
    }
    bounds->left = std::min(bounds->left, r.left);
    bounds->top = std::min(bounds->top, r.top);
    bounds->right = std::max(bounds->right, r.right);
    bounds->bottom = std::max(bounds->bottom, r.bottom);
  }
  // When every rectangle is empty, the window's own rectangle is returned. It is itself empty, so
  // CaptureApplication turns it into the placeholder.
  return bounds.value_or(rects.front());
}

}  // namespace

Rect GetApplicationBounds(platform::Platform& platform, WindowHandle window) {
  return BoundsOf(GetApplicationWindowRects(platform, window));
}

Image CaptureApplication(platform::Platform& platform, WindowHandle window) {
  const std::vector<Rect> rects = GetApplicationWindowRects(platform, window);
  const Rect bounds = BoundsOf(rects);
  // The minimized check happens before any capture, so no screen grab is made for these cases.
  if (platform.windows().IsIconic(window) || bounds.IsEmpty()) {
    return Image(kPlaceholderWidth, kPlaceholderHeight, Color(0, 0, 0, 255));
  }
  if (TooLarge(bounds)) {
    BOX_LOG_ERROR(log::kDriver)
        << "Application " << window << " covers " << bounds.Width() << "x"
        << bounds.Height() << " pixels, more than can be captured";
    return Image();
  }
  Image image = platform.capture().CaptureScreen(bounds, window);
  // A lone window fills its bounds exactly, so no masking is needed.
  if (rects.size() < 2 || image.IsEmpty()) return image;

  // Pixels under none of the windows become transparent white. The union of
  // all rectangles decides, however the windows overlap.
  const int width = image.width();
  const int height = image.height();
  // The mask is sized from the captured image, not from the bounds, so the clamped rows and
  // columns always index inside it.
  std::vector<uint8_t> covered(static_cast<size_t>(width) * height, 0);
  for (const Rect& r : rects) {
    // Each rectangle is shifted into image coordinates and clamped. For example, a menu at 80..130
    // within bounds starting at 0 covers columns 80 to 129.
    const int left =
        static_cast<int>(std::max<int64_t>(r.left - bounds.left, 0));
    const int top = static_cast<int>(std::max<int64_t>(r.top - bounds.top, 0));
    const int right =
        static_cast<int>(std::min<int64_t>(r.right - bounds.left, width));
    const int bottom =
        static_cast<int>(std::min<int64_t>(r.bottom - bounds.top, height));
    for (int y = top; y < bottom; ++y) {
      std::fill_n(covered.begin() + static_cast<size_t>(y) * width + left,
                  std::max(right - left, 0), 1);
    }
  }
  const Color transparent_white(255, 255, 255, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!covered[static_cast<size_t>(y) * width + x]) {
        image.SetPixel(x, y, transparent_white);
      }
    }
  }
  return image;
}

Image CaptureScreenRectangle(platform::Platform& platform, const Rect& rect) {
  // An empty rectangle returns before TooLarge, which needs a non-zero width to divide by.
  if (rect.IsEmpty()) return Image();
  if (TooLarge(rect)) {
    BOX_LOG_ERROR(log::kCommonWindows)
        << "Screen rectangle " << rect.Width() << "x" << rect.Height()
        << " is too large to capture";
    return Image();
  }
  return platform.capture().CaptureScreen(rect, platform::kNoWindow);
}

std::vector<uint8_t> GetIconPng(platform::Platform& platform,
                                WindowHandle window) {
  std::optional<Image> icon = platform.windows().GetSmallClassIcon(window);
  // A missing or empty icon gives no bytes instead of an empty PNG.
  if (!icon || icon->IsEmpty()) return {};
  return WritePng(*icon);
}

}  // namespace velmo
