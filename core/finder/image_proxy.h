// What a finder query needs to look at an application's pixels, supplied by
// the caller. Only queries whose finder has an active image selector use it.
//
// Threading: a proxy is the caller's and is used only on the querying thread;
// implementations need no synchronization of their own.
#ifndef BOX_CORE_FINDER_IMAGE_PROXY_H_
#define BOX_CORE_FINDER_IMAGE_PROXY_H_

#include <memory>

#include "core/common/geometry.h"
#include "core/image/image.h"

namespace velmo {

class ImageProxy {
 public:
  virtual ~ImageProxy() = default;

  // The picture of the searched application, taken when first asked for.
  // Null when no picture can be had.
  virtual std::shared_ptr<const Image> GetImage() = 0;
  // The screen position of the picture's top-left pixel.
  virtual Point GetOrigin() = 0;
};

// For callers that have no picture (command-line tools, trees without a
// window): no image, origin (0, 0).
class NoImageProxy final : public ImageProxy {
 public:
  std::shared_ptr<const Image> GetImage() override { return nullptr; }
  Point GetOrigin() override { return {}; }
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_IMAGE_PROXY_H_
