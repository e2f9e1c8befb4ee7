// Labels: pairs a free-standing text ("linklabel") with the widget it
// describes (a text beside a checkbox, above a text box). Every pair gets a
// geometric score; a pair is allowed only when its score is within
// label_max_score and the straight path between the two crosses no colour
// edge; pairs are then chosen greedily, lowest score first, earliest widget
// and label on ties, one label per widget.
//
// Thread safety: one recognition at a time; the scores of one assignment are
// computed in an OpenMP loop that only reads the tree and the detector.
#ifndef BOX_CORE_RECOGNIZER_LABEL_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_LABEL_RECOGNIZER_H_

#include <climits>
#include <vector>

#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/line_detector.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

inline constexpr int kNoPair = INT_MAX;

class LabelRecognizer {
 public:
  // Both must outlive the recognizer.
  LabelRecognizer(const Config& config, Visualizer& visualizer)
      : config_(config), visualizer_(visualizer) {}

  // First within each container, then between a container's texts and the
  // widgets of its child containers.
  void Recognize(Container& root, const LineDetector& detector) const;

  // kNoPair when the label is neither beside the widget (its vertical centre
  // within the widget's rows) nor above or below it (overlapping columns).
  int PairScore(const Widget& widget, const Widget& label) const;
  // True when no point of the path between the centres, outside both
  // rectangles grown by label_region_extend, lies on a colour edge.
  bool ColorPathIsClear(const Widget& widget, const Widget& label,
                        const LineDetector& detector) const;
  // Pairs widgets with labels; neither list is changed.
  void Assign(const std::vector<Widget*>& widgets,
              const std::vector<Widget*>& labels,
              const LineDetector& detector) const;

 private:
  void InOneContainer(Container& c, const LineDetector& detector) const;
  void InParentContainer(Container& c, const LineDetector& detector) const;

  const Config& config_;
  Visualizer& visualizer_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_LABEL_RECOGNIZER_H_
