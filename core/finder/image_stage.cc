/*
 * Maps each component's screen rectangle into picture coordinates, runs the given search there,
 * and maps each hit back to screen coordinates as a location tied to that component.
 */
#include "core/finder/image_stage.h"

namespace velmo {

FinderResult<Location> LocateImageFeatures(
    const std::vector<Location>& components, ImageProxy& image,
    const ImageSearch& search) {
  // This check comes before GetImage, so an empty list never needs a picture.
  if (components.empty()) return FinderResult<Location>::Success();
  const Point origin = image.GetOrigin();
  const std::shared_ptr<const Image> picture = image.GetImage();
  if (picture == nullptr) {
    return FinderResult<Location>::Failure(kNoImageMessage);
  }
  std::vector<Location> found;
  for (const Location& component : components) {
    // With origin (100, 50), a component at (120, 70) is searched at (20, 20) in the picture.
    const Rectangle area =
        component.rectangle.AdjustOffset({-origin.x, -origin.y});
    FinderResult<Rectangle> rectangles = search(*picture, area);
    // Locations already collected are dropped, not returned.
    if (!rectangles.success) {
      return FinderResult<Location>::Failure(std::move(rectangles.message));
    }
    for (const Rectangle& r : rectangles.values) {
      Location location;
      location.rectangle = r.AdjustOffset(origin);
      // For that component, a hit at screen (125, 75) is reported as (5, 5).
      location.offset = {-component.rectangle.x, -component.rectangle.y};
      location.node = component.node;
      location.path = component.path;
      found.push_back(std::move(location));
    }
  }
  return FinderResult<Location>::Success(std::move(found));
}

}  // namespace velmo
