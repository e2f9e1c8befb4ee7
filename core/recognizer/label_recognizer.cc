/*
 * Pairs widgets with LINKLABEL elements and records each pair in widget->label and
 * label->labeled_widget. PairScore gives a distance-based cost, ColorPathIsClear rejects pairs
 * separated by a colour change, and Assign pairs greedily from the lowest cost. Recognize first
 * pairs siblings in each container, then pairs a container's still-unpaired labels with the
 * unlabelled widgets of its child containers.
 */
#include "core/recognizer/label_recognizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// Clamps into [INT_MIN + 1, kNoPair], so a product too large for int becomes kNoPair and is never
// paired.
int Clamp(int64_t v) {
  return static_cast<int>(
      std::min<int64_t>(std::max<int64_t>(v, INT_MIN + 1), kNoPair));
}

}  // namespace

int LabelRecognizer::PairScore(const Widget& widget,
                               const Widget& label) const {
  const Config& cf = config_;
  const Rectangle& w = widget.location;
  const Rectangle& l = label.location;
  const int64_t c = l.y + l.height / 2;
  // The label's vertical centre lies within the widget's rows, for example 101 to 118 for y = 100
  // and height 20, so the label is beside the widget.
  if (w.y < c && c < static_cast<int64_t>(w.y) + w.height - 1) {
    int left = cf.label_left_default_multiplier;
    int right = cf.label_right_default_multiplier;
    switch (widget.type) {
      case ElementType::ICON:
        left = cf.label_left_icon_multiplier;
        right = cf.label_right_icon_multiplier;
        break;
      case ElementType::CHECKBOX:
        left = cf.label_left_checkbox_multiplier;
        right = cf.label_right_checkbox_multiplier;
        break;
      case ElementType::RADIOBUTTON:
        left = cf.label_left_radio_multiplier;
        right = cf.label_right_radio_multiplier;
        break;
      default:
        break;
    }
    // The gap times the side's multiplier: with w.x = 200, l.Right() = 190 and a multiplier of 3
    // the score is 30. Horizontally overlapping boxes get kNoPair.
    if (l.Right() < w.x) return Clamp(int64_t{w.x - l.Right()} * left);
    if (w.Right() < l.x) return Clamp(int64_t{l.x - w.Right()} * right);
    return kNoPair;
  }
  // Boxes that overlap on x make an above-or-below pair. Because the centre test failed, c > w.y
  // here means the label is below.
  if (l.x < w.Right() && l.Right() > w.x) {
    int64_t score;
    if (c > w.y) {
      const int64_t d = std::max(0, l.y - w.Bottom());
      score = d * cf.label_bottom_multiplier + cf.label_bottom_extra_score;
    } else {
      const int64_t d = std::max(0, w.y - l.Bottom());
      score = d * cf.label_top_multiplier + cf.label_top_extra_score;
    }
    // Adds the smallest misalignment of the left edges, the centres or the right edges, so a label
    // aligned any one of those ways pays nothing extra.
    const int64_t align =
        std::min({std::abs(int64_t{l.x} - w.x),
                  std::abs(int64_t{l.x + l.width / 2} - (w.x + w.width / 2)),
                  std::abs(int64_t{l.x + l.width} - (w.x + w.width))});
    return Clamp(score + align);
  }
  // A label that is neither beside nor above or below the widget can't be paired.
  return kNoPair;
}

bool LabelRecognizer::ColorPathIsClear(const Widget& widget,
                                       const Widget& label,
                                       const LineDetector& detector) const {
  const Rectangle w = widget.location.Stretch(config_.label_region_extend);
  const Rectangle l = label.location.Stretch(config_.label_region_extend);
  const double t = config_.label_color_diff_threshold;
  // Points inside either stretched box are skipped, so edges of the two elements themselves don't
  // block. A colour distance over the threshold anywhere between them does.
  for (const Point& p : GetLinePoints(widget.location, label.location)) {
    if (w.Includes(p) || l.Includes(p)) continue;
    if (detector.HorizontalDistance(p.x, p.y) > t ||
        detector.VerticalDistance(p.x, p.y) > t) {
      return false;
    }
  }
  return true;
}

void LabelRecognizer::Assign(const std::vector<Widget*>& widgets,
                             const std::vector<Widget*>& labels,
                             const LineDetector& detector) const {
  if (widgets.empty() || labels.empty()) return;
  const size_t nw = widgets.size();
  const size_t nl = labels.size();
  // A row-major nw x nl matrix: entry i * nl + j is the cost of widget i with label j.
  std::vector<int> scores(nw * nl, kNoPair);
  const int max_score = config_.label_max_score;
#pragma omp parallel for schedule(static) if (nw * nl > 64)
  for (int64_t i = 0; i < static_cast<int64_t>(nw); ++i) {
    for (size_t j = 0; j < nl; ++j) {
      const int score = PairScore(*widgets[static_cast<size_t>(i)], *labels[j]);
      if (score <= max_score &&
          ColorPathIsClear(*widgets[static_cast<size_t>(i)], *labels[j],
                           detector)) {
        scores[static_cast<size_t>(i) * nl + j] = score;
      }
    }
  }
  // Each round takes the cheapest pair, then blanks its row and column, so every widget and every
  // label is used at most once. For costs {{5, 2}, {3, 9}}, widget 0 takes label 1, then widget 1
  // takes label 0.
  for (;;) {
    // The first smallest entry in row-major order: earliest widget, then
    // earliest label.
    const auto best = std::min_element(scores.begin(), scores.end());
    // kNoPair entries are never pairs, whatever label_max_score says.
    if (*best > max_score || *best == kNoPair) return;
    const size_t at = static_cast<size_t>(best - scores.begin());
    const size_t wi = at / nl;
    const size_t li = at % nl;
    widgets[wi]->label = labels[li];
    labels[li]->labeled_widget = widgets[wi];
    std::fill_n(scores.begin() + static_cast<std::ptrdiff_t>(wi * nl), nl,
                kNoPair);
    for (size_t k = 0; k < nw; ++k) scores[k * nl + li] = kNoPair;
  }
}

void LabelRecognizer::InOneContainer(Container& c,
                                     const LineDetector& detector) const {
  for (const auto& child : c.children) {
    if (child->IsContainer()) {
      InOneContainer(static_cast<Container&>(*child), detector);
    }
  }
  std::vector<Widget*> widgets;
  std::vector<Widget*> labels;
  // Only direct children take part here. Nested containers were already handled by the recursion
  // above.
  for (const auto& child : c.children) {
    if (!child->IsWidget()) continue;
    auto* w = static_cast<Widget*>(child.get());
    (w->type == ElementType::LINKLABEL ? labels : widgets).push_back(w);
  }
  Assign(widgets, labels, detector);
}

void LabelRecognizer::InParentContainer(Container& c,
                                        const LineDetector& detector) const {
  for (const auto& child : c.children) {
    if (child->IsContainer()) {
      InParentContainer(static_cast<Container&>(*child), detector);
    }
  }
  // Labels are this container's direct children not yet paired. Widgets are the unlabelled ones
  // one level down inside child containers, so a label can reach a widget that sits inside a
  // neighbouring group.
  std::vector<Widget*> labels;
  std::vector<Widget*> widgets;
  for (const auto& child : c.children) {
    if (child->IsWidget()) {
      auto* l = static_cast<Widget*>(child.get());
      if (l->type == ElementType::LINKLABEL && l->labeled_widget == nullptr) {
        labels.push_back(l);
      }
      continue;
    }
    if (!child->IsContainer()) continue;
    for (const auto& grandchild : static_cast<Container&>(*child).children) {
      if (!grandchild->IsWidget()) continue;
      auto* w = static_cast<Widget*>(grandchild.get());
      if (w->type != ElementType::LINKLABEL && w->label == nullptr) {
        widgets.push_back(w);
      }
    }
  }
  Assign(widgets, labels, detector);
}

void LabelRecognizer::Recognize(Container& root,
                                const LineDetector& detector) const {
  // Order matters: the second pass relies on the pairs made by the first to skip labels and
  // widgets already taken.
  InOneContainer(root, detector);
  visualizer_.DumpElements(root, "labels_in_one_container.png");
  InParentContainer(root, detector);
  visualizer_.DumpElements(root, "labels_in_parent_container.png");
}

}  // namespace velmo::recognizer
