// Small pictures shipped as named resources that veto checkbox candidates
// (black list) or accept radio-button candidates (white list), and the exact
// search for them inside a candidate.
//
// Thread safety: ReferenceImages is immutable after construction; Occurs()
// works on its own FeatureSearch.
#ifndef BOX_CORE_RECOGNIZER_REFERENCE_IMAGES_H_
#define BOX_CORE_RECOGNIZER_REFERENCE_IMAGES_H_

#include <string>
#include <vector>

#include "core/common/geometry.h"
#include "core/image/feature_search.h"
#include "core/image/image.h"

namespace velmo::recognizer {

class ReferenceImages {
 public:
  ReferenceImages() = default;
  explicit ReferenceImages(std::vector<Image> images)
      : images_(std::move(images)) {}

  // Reads every comma-separated, trimmed name of `names` as the resource
  // `folder` + "/" + name + ".png". A name that cannot be read logs
  // "Failed to read " + the path (warning) and is skipped.
  static ReferenceImages Load(const std::string& names,
                              const std::string& folder);

  const std::vector<Image>& images() const { return images_; }
  bool empty() const { return images_.empty(); }

  // True when one of the images occurs pixel for pixel inside `area` of the
  // picture that `search` holds (SetImage done by the caller, once per
  // screenshot).
  bool Occurs(FeatureSearch& search, const Rectangle& area) const;

 private:
  std::vector<Image> images_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_REFERENCE_IMAGES_H_
