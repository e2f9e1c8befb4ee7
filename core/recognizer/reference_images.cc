/*
 * Loads a list of reference pictures from named PNG resources, and tells whether any of them
 * occurs inside an area of a screenshot. Load skips every name it cannot read. Occurs reuses the
 * caller's FeatureSearch, which already holds the screenshot.
 */
#include "core/recognizer/reference_images.h"

#include "core/common/logging.h"
#include "core/common/resources.h"
#include "core/common/string_util.h"
#include "core/image/png.h"

namespace velmo::recognizer {

ReferenceImages ReferenceImages::Load(const std::string& names,
                                      const std::string& folder) {
  std::vector<Image> images;
  // An empty list gives an empty set without any warning.
  if (names.empty()) return ReferenceImages();
  for (std::string name : string_util::Split(names, ",")) {
    string_util::Trim(name);
    // Empty names from doubled or trailing commas are skipped silently.
    if (name.empty()) continue;
    const std::string path = folder + "/" + name + ".png";
    std::string bytes;
    Image image;
    // If the resource cannot be loaded the image stays empty, so both failures end in the same
    // warning.
    if (LoadBinaryResource(path, bytes)) image = ReadPng(bytes);
    if (image.IsEmpty()) {
      BOX_LOG_WARNING(log::kIsa) << "Failed to read " << path;
      continue;
    }
    images.push_back(std::move(image));
  }
  return ReferenceImages(std::move(images));
}

bool ReferenceImages::Occurs(FeatureSearch& search,
                             const Rectangle& area) const {
  // The area is set once; each picture then replaces the feature and is searched in that area.
  search.SetSearchRectangle(area);
  for (const Image& image : images_) {
    search.SetFeature(image.data(), image.width(), image.height());
    const FinderResult<Rectangle> found = search.Find(kMaxFeatureMatches);
    // Too many matches still means the picture is there.
    if (!found.values.empty() ||
        found.message == "Feature found too many matches in image.") {
      // The first picture found decides; the rest are not searched.
      return true;
    }
  }
  return false;
}

}  // namespace velmo::recognizer
