// The image stage of findLocations: turns found components into the image
// features found inside them. Separate from Finder so that it can be driven
// with any search function (the real one is ImageSelector::Search).
//
// Threading: runs on the querying thread; `image` is the caller's.
#ifndef BOX_CORE_FINDER_IMAGE_STAGE_H_
#define BOX_CORE_FINDER_IMAGE_STAGE_H_

#include <functional>
#include <vector>

#include "core/common/finder_result.h"
#include "core/common/geometry.h"
#include "core/finder/image_proxy.h"
#include "core/finder/location.h"
#include "core/image/image.h"

namespace velmo {

inline constexpr char kNoImageMessage[] =
    "Could not get the application's picture for the image search";

// The rectangles found inside `area` of `picture`, both in picture
// coordinates.
using ImageSearch = std::function<FinderResult<Rectangle>(
    const Image& picture, const Rectangle& area)>;

// For each component in order: searches its rectangle (moved into picture
// coordinates by minus the picture's screen origin) and adds, per rectangle
// found, a location with that rectangle in screen coordinates, offset minus
// the component's top-left corner, and the component's node and path. The
// first failing search fails the whole stage with its message. No picture
// (a null image) fails with kNoImageMessage when there is a component to
// search.
FinderResult<Location> LocateImageFeatures(
    const std::vector<Location>& components, ImageProxy& image,
    const ImageSearch& search);

}  // namespace velmo

#endif  // BOX_CORE_FINDER_IMAGE_STAGE_H_
