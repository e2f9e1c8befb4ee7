// Straight colour edges (lines) in a screenshot, and the line operations
// that turn them into frames.
//
// The detector holds, for one rectangle of the screenshot, the colour
// distance of every pixel to its right neighbour and to the pixel below, so
// that each distance is computed once and read by every stage that looks for
// lines (checkboxes, bordered widgets) or crosses them (labels).
//
// Vertical lines are handled as horizontal lines of the transposed picture:
// a vertical line from (c, r0) to (c, r1) is stored as (r0, c)-(r1, c), and
// every function taking `transposed` reads coordinates that way.
//
// Thread safety: Prepare() writes; afterwards every const function may run
// on several threads at once. The line operations change only the elements
// they are given.
#ifndef BOX_CORE_RECOGNIZER_LINE_DETECTOR_H_
#define BOX_CORE_RECOGNIZER_LINE_DETECTOR_H_

#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"

namespace velmo::recognizer {

// The interface-tuned distance of two HLS colours: hue, lightness and
// saturation parts weighted by the configuration's coefficients.
double ColorDistance(const Hls& a, const Hls& b, const Config& config);

class LineDetector {
 public:
  explicit LineDetector(const Config& config) : config_(config) {}

  // Computes both distance arrays for `area` of `screenshot` (rows in an
  // OpenMP loop). `area` is cut to the screenshot; an empty area leaves no
  // distances. The buffers are reused by the next Prepare(): a detector kept
  // between screenshots does not pay for fresh pages every time.
  void Prepare(const Image& screenshot, const Rectangle& area);

  const Rectangle& area() const { return area_; }

  // Distance between screenshot pixel (x, y) and (x + 1, y), and between
  // (x, y) and (x, y + 1). 0 outside the computed part.
  double HorizontalDistance(int x, int y) const;
  double VerticalDistance(int x, int y) const;

  // Appends to `out` the lines of `element` and, for a container, of its
  // descendants, each line found in the innermost element: the element's
  // own two horizontal sides, then every run of row edges at most
  // `threshold` along the row and above it across the row. With
  // `transposed`, vertical lines in transposed form.
  void DetectLines(const Element& element, double threshold, bool transposed,
                   std::vector<Line>& out) const;

 private:
  const Config& config_;
  Rectangle area_;
  std::vector<double> horizontal_distances_;
  std::vector<double> vertical_distances_;
  std::vector<Hls> hls_;  // kept between pictures with the other buffers
  // The same distances column by column, for the vertical line search.
  std::vector<double> horizontal_transposed_;
  std::vector<double> vertical_transposed_;
};

// Sorts by row, then start, and joins lines of one row of which the next
// starts at most one pixel after the previous ends.
void JoinTouchingLines(std::vector<Line>& lines);

// Keeps the lines whose length (Line::GetLength) is within [min, max].
void FilterLinesByLength(std::vector<Line>& lines, int min_length,
                         int max_length);

// Gives every line to the containers of the tree: a piece of a line that
// runs through a child (its row strictly between the child's top and bottom
// rows) goes to that child when it is a container and is dropped when it is
// a widget; the rest is appended to the container's line lists.
void AssignLines(Element& root, const std::vector<Line>& horizontal,
                 const std::vector<Line>& vertical_transposed);

// Both lists of every container of the tree, in two OpenMP sections per
// container. Children are handled before their container.
void ExtendLines(Element& root, int length);
void CombineNeighbourLines(Element& root, int distance);
void RemoveLinesConflictingWithChildren(Element& root);
// The most frames FormBorders() keeps in one container; a container with
// more keeps none (logged).
inline constexpr size_t kMaxFramesPerContainer = 1000000;

// Appends to each container's regions every rectangle framed by two of its
// horizontal and two of its vertical lines that cross each other, with width
// and height within the limits; then empties its line lists.
void FormBorders(Element& root, int min_width, int min_height, int max_width,
                 int max_height);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_LINE_DETECTOR_H_
