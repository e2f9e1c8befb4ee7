// Checkboxes: small near-square frames found with the line machinery and
// the checkbox thresholds, kept when their layout fits a checkbox and no
// black-list picture occurs in them.
//
// Thread safety: one recognition at a time.
#ifndef BOX_CORE_RECOGNIZER_CHECKBOX_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_CHECKBOX_RECOGNIZER_H_

#include "core/image/image.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/line_detector.h"
#include "core/recognizer/reference_images.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

class CheckboxRecognizer {
 public:
  // All must outlive the recognizer.
  CheckboxRecognizer(const Config& config, Visualizer& visualizer,
                     const ReferenceImages& blacklist)
      : config_(config), visualizer_(visualizer), blacklist_(blacklist) {}

  // REQUIRES: `detector` prepared for the root's location on `screenshot`.
  void Recognize(Container& root, const Image& screenshot,
                 const LineDetector& detector) const;

  // Step 12: candidates whose size and position do not fit a checkbox in
  // their element are removed.
  void FilterByLayout(Element& root) const;

 private:
  const Config& config_;
  Visualizer& visualizer_;
  const ReferenceImages& blacklist_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_CHECKBOX_RECOGNIZER_H_
