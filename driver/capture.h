// Screen capture of applications and rectangles, and their PNG encoding.
//
// An application's picture is the bounding rectangle of its windows: the
// main window and the visible top-level windows of its process that are not
// applications of their own (menus, drop-downs, untitled pop-ups). Where
// those windows do not cover the whole rectangle, the uncovered pixels are
// transparent white (0x00FFFFFF), so a menu overhanging a corner does not
// bring the desktop behind it into the picture.
//
// Thread safety: every function may run on any thread (the Node main
// thread, workers, the update loop).
#ifndef BOX_DRIVER_CAPTURE_H_
#define BOX_DRIVER_CAPTURE_H_

#include <cstdint>
#include <vector>

#include "core/image/image.h"
#include "core/image/png.h"
#include "platform/platform.h"

namespace velmo {

// The largest area captured at once, in pixels. A window can claim any
// rectangle; capturing more than this is refused (empty image, logged)
// instead of allocating gigabytes.
inline constexpr int64_t kMaxCapturePixels = kMaxPngPixels;

// The placeholder picture of a minimized or empty application.
inline constexpr int kPlaceholderWidth = 50;
inline constexpr int kPlaceholderHeight = 20;

// The rectangles of an application's windows: the window's own first, then
// the further windows in ascending handle order. A window that no longer
// exists contributes the empty rectangle.
std::vector<platform::Rect> GetApplicationWindowRects(
    platform::Platform& platform, platform::WindowHandle window);

// The smallest rectangle holding every non-empty rectangle of
// GetApplicationWindowRects (the window's own when all are empty).
platform::Rect GetApplicationBounds(platform::Platform& platform,
                                    platform::WindowHandle window);

// The application as it is on the screen (see above); the 50 x 20 opaque
// black placeholder when the window is minimized or its area is empty; the
// empty image when the area exceeds kMaxCapturePixels.
Image CaptureApplication(platform::Platform& platform,
                         platform::WindowHandle window);

// A copy of the screen inside `rect`; the empty image for an empty or too
// large rectangle.
Image CaptureScreenRectangle(platform::Platform& platform,
                             const platform::Rect& rect);

// The window class's small icon as PNG bytes, or no bytes without one.
std::vector<uint8_t> GetIconPng(platform::Platform& platform,
                                platform::WindowHandle window);

}  // namespace velmo

#endif  // BOX_DRIVER_CAPTURE_H_
