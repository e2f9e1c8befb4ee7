// Icons: compact contours whose colours stand out from their surroundings,
// decided by a weighted score of four measures (see IconScore()).
//
// Thread safety: one recognition at a time.
#ifndef BOX_CORE_RECOGNIZER_ICON_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_ICON_RECOGNIZER_H_

#include <opencv2/core.hpp>
#include <vector>

#include "core/image/image.h"
#include "core/recognizer/contour_detector.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

class IconRecognizer {
 public:
  // All must outlive the recognizer.
  IconRecognizer(const Config& config, Visualizer& visualizer,
                 const ContourDetector& contours)
      : config_(config), visualizer_(visualizer), contours_(contours) {}

  // `bgra`: the screenshot as an 8-bit four-channel picture.
  void Recognize(Container& root, const cv::Mat& bgra,
                 const cv::Mat& gray) const;

  // Negative for icon-like candidates. `neighbours` are the element's
  // set-aside regions; with none the no-neighbour weights apply. A candidate
  // taller than max_text_region_height scores +infinity.
  double IconScore(const cv::Mat& bgra, const Rectangle& candidate,
                   const std::vector<Rectangle>& neighbours) const;

  // Step 4: sorted by x, a region absorbs following ones that are close
  // (both gaps within the configured distances) or overlap it.
  void CombineCloseRegions(std::vector<Rectangle>& regions) const;

 private:
  const Config& config_;
  Visualizer& visualizer_;
  const ContourDetector& contours_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_ICON_RECOGNIZER_H_
