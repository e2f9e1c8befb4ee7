// Image features that must occur pixel for pixel inside a found component.
//
// An ImageSelector is built once per finder from a Request.ImageSelector and
// is read-only afterwards; Search() may run on several threads at once.
#ifndef BOX_CORE_FINDER_IMAGE_SELECTOR_H_
#define BOX_CORE_FINDER_IMAGE_SELECTOR_H_

#include <memory>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/finder/finder_result.h"
#include "core/image/image.h"

namespace velmo {

class ImageSelector {
 public:
  static std::shared_ptr<const ImageSelector> Create(
      const contract::Request_ImageSelector& message);

  // True when there is at least one feature and every feature has pixels.
  bool IsActive() const;

  // The target-cell rectangles found inside `area` (the component's rectangle
  // in picture coordinates), in picture coordinates.
  FinderResult<Rectangle> Search(const Image& picture,
                                 const Rectangle& area) const;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_IMAGE_SELECTOR_H_
