// Compact edge contours of a gray screenshot, placed as candidate regions in
// the innermost elements that include them. Shared by the radio-button,
// icon and text stages.
//
// Thread safety: Detect() keeps no state; several calls may run at once on
// different trees (the radio-button stage does).
#ifndef BOX_CORE_RECOGNIZER_CONTOUR_DETECTOR_H_
#define BOX_CORE_RECOGNIZER_CONTOUR_DETECTOR_H_

#include <opencv2/core.hpp>

#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

enum BlurType : int { kGaussianBlur = 0, kBoxBlur = 1, kNoBlur = 2 };

class ContourDetector {
 public:
  // Both must outlive the detector.
  ContourDetector(const Config& config, Visualizer& visualizer)
      : config_(config), visualizer_(visualizer) {}

  // Blurs `gray` (8-bit, one channel), finds Canny edges, erases straight
  // runs longer than the limits and edges along element borders, and places
  // the bounding rectangle of every outer contour with PlaceRegion();
  // regions that overlap an existing child are dropped. `edges` receives
  // the edge image that the contours were found on. An unknown blur type
  // logs "Unknown blur type" and blurs nothing.
  void Detect(Element& root, const cv::Mat& gray, cv::Mat& edges, int blur_type,
              int canny_low, int canny_high, int max_line_x,
              int max_line_y) const;

 private:
  const Config& config_;
  Visualizer& visualizer_;
};

// Sets to 0 every horizontal run of non-zero pixels longer than
// `max_length_x` and every vertical run longer than `max_length_y`.
void RemoveLongStraightEdges(cv::Mat& edges, int max_length_x,
                             int max_length_y);

// An 8-bit gray or edge picture as a velmo::Image, for the dumps.
Image GrayToImage(const cv::Mat& gray);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_CONTOUR_DETECTOR_H_
