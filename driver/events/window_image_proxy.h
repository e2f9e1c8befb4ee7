// The picture of an application window for finder queries that have an image
// selector: every GetImage() captures the application anew; the origin is the
// top-left corner of the application's bounds, or a fixed point given at
// construction (extract, whose tree is moved to the bounds' corner).
//
// Threading: one query's, on its thread (as every ImageProxy).
#ifndef BOX_DRIVER_EVENTS_WINDOW_IMAGE_PROXY_H_
#define BOX_DRIVER_EVENTS_WINDOW_IMAGE_PROXY_H_

#include <memory>
#include <optional>

#include "core/finder/image_proxy.h"
#include "platform/platform.h"

namespace velmo {

class WindowImageProxy final : public ImageProxy {
 public:
  // REQUIRES: platform outlives the proxy.
  WindowImageProxy(platform::Platform& platform, platform::WindowHandle window)
      : platform_(platform), window_(window) {}
  WindowImageProxy(platform::Platform& platform, platform::WindowHandle window,
                   Point fixed_origin)
      : platform_(platform), window_(window), fixed_origin_(fixed_origin) {}

  // Null when the application cannot be captured.
  std::shared_ptr<const Image> GetImage() override;
  Point GetOrigin() override;

 private:
  platform::Platform& platform_;
  platform::WindowHandle window_;
  std::optional<Point> fixed_origin_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_EVENTS_WINDOW_IMAGE_PROXY_H_
