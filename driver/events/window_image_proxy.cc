/*
 * Each GetImage captures the window anew and returns null for an empty capture. GetOrigin returns
 * the fixed point when one was given, otherwise the top-left corner of the application bounds.
 */
#include "driver/events/window_image_proxy.h"

#include "driver/capture.h"

namespace velmo {

std::shared_ptr<const Image> WindowImageProxy::GetImage() {
  Image image = CaptureApplication(platform_, window_);
  if (image.IsEmpty()) return nullptr;
  return std::make_shared<const Image>(std::move(image));
}

Point WindowImageProxy::GetOrigin() {
  if (fixed_origin_) return *fixed_origin_;
  const platform::Rect bounds = GetApplicationBounds(platform_, window_);
  return Point{bounds.left, bounds.top};
}

}  // namespace velmo
