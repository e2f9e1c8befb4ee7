// Text regions: clusters of small edge contours joined into words and lines
// with a height-dependent spacing table. A widget holding one region takes
// it as its text location, a table item without children becomes a text
// box, and every other region becomes a free-standing text ("linklabel").
//
// Thread safety: one recognition at a time; the spacing table is immutable.
#ifndef BOX_CORE_RECOGNIZER_TEXT_REGION_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_TEXT_REGION_RECOGNIZER_H_

#include <map>
#include <opencv2/core.hpp>
#include <vector>

#include "core/recognizer/contour_detector.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

// Text height -> the largest horizontal gap at which two regions of that
// height still belong to one text.
using SpacingTable = std::map<int, int>;

// Reads max_x_distance_between_words: one value per height from
// min_text_region_height to max_text_region_height. A wrong count logs
// "Incorrect number of values in 'max_x_distance_between_words'", a value
// that is not a number logs the conversion error; both return false.
bool BuildSpacingTable(const Config& config, SpacingTable& table);

class TextRegionRecognizer {
 public:
  // All must outlive the recognizer.
  TextRegionRecognizer(const Config& config, Visualizer& visualizer,
                       const ContourDetector& contours,
                       const SpacingTable& spacing)
      : config_(config),
        visualizer_(visualizer),
        contours_(contours),
        spacing_(spacing) {}

  void Recognize(Container& root, const cv::Mat& gray) const;

  // Joins the regions of one element into words and lines.
  void CombineTextRegions(std::vector<Rectangle>& regions) const;
  // Step 3: tables and rows lose their regions; an item's regions become a
  // text box when it has no children.
  void PlaceTextInTables(Element& root) const;
  // Steps 7 to 10.
  void CreateTextElements(Container& root) const;

  // The gap limit for reference height `h` (0 with "Can't get proper max X
  // distance value" when the table has none).
  int MaxGap(int h) const;

 private:
  const Config& config_;
  Visualizer& visualizer_;
  const ContourDetector& contours_;
  const SpacingTable& spacing_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_TEXT_REGION_RECOGNIZER_H_
