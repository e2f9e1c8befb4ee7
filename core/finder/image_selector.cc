#include "core/finder/image_selector.h"

namespace velmo {

// Placeholder until the feature search lands: no selector is active, so
// finders skip the image stage.
std::shared_ptr<const ImageSelector> ImageSelector::Create(
    const contract::Request_ImageSelector&) {
  return std::make_shared<ImageSelector>();
}

bool ImageSelector::IsActive() const { return false; }

FinderResult<Rectangle> ImageSelector::Search(const Image&,
                                              const Rectangle&) const {
  return FinderResult<Rectangle>::Success();
}

}  // namespace velmo
