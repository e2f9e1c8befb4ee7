// Radio buttons: small circular contours that pass a circle test, found
// with three blur variants on copies of the tree, and kept only beside an
// aligned sibling of the same size.
//
// Thread safety: one recognition at a time; the three variants run as
// parallel OpenMP iterations, each on its own copy of the tree.
#ifndef BOX_CORE_RECOGNIZER_RADIO_BUTTON_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_RADIO_BUTTON_RECOGNIZER_H_

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "core/image/image.h"
#include "core/recognizer/contour_detector.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/reference_images.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

// One blur variant's settings: "combine_distance, combine_extra,
// circle_margin, circle_threshold".
struct CircleDetectionConfig {
  int combine_distance = 0;
  int combine_extra = 0;
  int circle_margin = 0;
  double circle_threshold = 0;

  // Anything but four values logs "Incorrect format of circle detection cfg
  // parameter" and gives all zeros; a value that is not a number logs the
  // conversion error ("invalid stoi argument", ...) and gives all zeros.
  static CircleDetectionConfig Parse(const std::string& text);
};

// The largest count of edge distances in [m, m + 1) divided by m, over the
// edge pixels of `rect` stretched by `margin` of `edges` whose distance from
// the rectangle's centre lies within the ring around the expected radius
// (w + h) / 4 of `rect` itself.
double RingDensity(const cv::Mat& edges, const Rectangle& rect,
                   double inner_distance, double outer_distance,
                   int margin = 0);

// The share of 16 equal angles around the rectangle's centre that hold an
// edge pixel of that ring: a circle's edge goes all the way round, two
// letters side by side leave angles empty.
double RingCoverage(const cv::Mat& edges, const Rectangle& rect,
                    double inner_distance, double outer_distance,
                    int margin = 0);

class RadioButtonRecognizer {
 public:
  // All must outlive the recognizer.
  RadioButtonRecognizer(const Config& config, Visualizer& visualizer,
                        const ContourDetector& contours,
                        const ReferenceImages& whitelist);

  void Recognize(Container& root, const Image& screenshot,
                 const cv::Mat& gray) const;

  // Candidates of every element without an aligned sibling of similar
  // width are removed.
  void FilterByLayout(Element& root) const;

  const std::array<CircleDetectionConfig, 3>& circle_configs() const {
    return circle_configs_;
  }

 private:
  std::vector<Rectangle> DetectVariant(const Container& root,
                                       const Image& screenshot,
                                       const cv::Mat& gray,
                                       int blur_type) const;

  const Config& config_;
  Visualizer& visualizer_;
  const ContourDetector& contours_;
  const ReferenceImages& whitelist_;
  std::array<CircleDetectionConfig, 3> circle_configs_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_RADIO_BUTTON_RECOGNIZER_H_
