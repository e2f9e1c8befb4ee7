/*
 * Finds straight colour edges in a screenshot and turns them into rectangular frames of the
 * element tree. ColorDistance scores two HLS colours, and Prepare stores that distance from every
 * pixel of an area to its right and lower neighbours, plus transposed copies, so DetectLines can
 * scan rows of either orientation in memory order. The free line operations then work container by
 * container: AssignLines hands each line piece to the innermost container it runs through,
 * ExtendLines and CombineNeighbourLines close gaps and merge close lines, and
 * RemoveLinesConflictingWithChildren drops lines through children. FormBorders turns crossing line
 * pairs into regions and empties the lists, so later line steps find nothing.
 */
#include "core/recognizer/line_detector.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <opencv2/core.hpp>

#include "core/common/logging.h"

namespace velmo::recognizer {
namespace {

// Row first, then start column, then end column; the early break in GroupNeighbours and the width
// break in FormContainerBorders both rely on this row-first order.
bool LineLess(const Line& a, const Line& b) {
  if (a.start.y != b.start.y) return a.start.y < b.start.y;
  if (a.start.x != b.start.x) return a.start.x < b.start.x;
  return a.end.x < b.end.x;
}

// Swaps the axes for the vertical pass, so one row scan serves both directions.
Rectangle Oriented(const Rectangle& r, bool transposed) {
  return transposed ? r.Transpose() : r;
}

// Runs `f(lines, transposed)` on both lists of `element` as two OpenMP
// sections.
// Below this many lines a team costs more than the work it shares.
constexpr size_t kParallelLines = 256;

// The two calls touch different lists of the element, so the sections share no data; under the
// threshold the if clause runs both on the calling thread.
template <typename F>
void BothDirections(Element& element, F&& f) {
#pragma omp parallel sections if (element.horizontal_lines.size() +   \
                                      element.vertical_lines.size() > \
                                  kParallelLines)
  {
#pragma omp section
    f(element.horizontal_lines, false);
#pragma omp section
    f(element.vertical_lines, true);
  }
}

// Children are visited before their container; a widget is skipped along with anything under it,
// since only containers carry lines.
template <typename F>
void ForEachContainer(Element& element, F&& f) {
  if (!element.IsContainer()) return;
  auto& container = static_cast<Container&>(element);
  for (const auto& child : container.children) ForEachContainer(*child, f);
  f(container);
}

// Takes pieces by value and narrows them child by child: each child cuts the pieces that cross it,
// keeps the parts left and right of it for the next child and passes the part over it down.
// Example: a piece on row 10 from x 0 to 50, and a child with x 20 and Right() 30 whose rows
// strictly contain 10, leave 0..19 and 31..50 here and send 20..30 to the child.
void AssignPieces(Element& element, std::vector<Line> pieces, bool transposed) {
  if (!element.IsContainer()) return;  // widgets receive no lines
  auto& container = static_cast<Container&>(element);
  for (const auto& child : container.children) {
    const Rectangle c = Oriented(child->location, transposed);
    std::vector<Line> kept;
    std::vector<Line> inside;
    for (const Line& piece : pieces) {
      // Pieces are one row high, so start.y is the row of the whole piece; a piece lying on the
      // child's top or bottom row is not cut and stays with this container.
      const int row = piece.start.y;
      if (row <= c.y || row >= c.Bottom() || piece.end.x < c.x ||
          piece.start.x > c.Right()) {
        kept.push_back(piece);
        continue;
      }
      if (piece.start.x < c.x) {
        kept.push_back({piece.start, {c.x - 1, row}});
      }
      if (piece.end.x > c.Right()) {
        kept.push_back({{c.Right() + 1, row}, piece.end});
      }
      inside.push_back({{std::max(piece.start.x, c.x), row},
                        {std::min(piece.end.x, c.Right()), row}});
    }
    // Only the parts outside this child are tested against later children, so each pixel of a line
    // goes to at most one child.
    pieces = std::move(kept);
    // A widget child gets the inside part and discards it in its own early return.
    if (!inside.empty()) AssignPieces(*child, std::move(inside), transposed);
  }
  auto& list =
      transposed ? container.vertical_lines : container.horizontal_lines;
  list.insert(list.end(), pieces.begin(), pieces.end());
}

// One transitive group of lines: start and end are the columns spanned, min_row and max_row the
// rows, members index into the line list, and combined is the single line CombineGroups makes of
// them.
struct Group {
  int start = 0;
  int end = 0;
  int min_row = 0;
  int max_row = 0;
  std::vector<size_t> members;
  Line combined;
};

// Transitive groups of lines whose rows differ by at most `distance` and
// whose extents touch or overlap.
std::vector<Group> GroupNeighbours(const std::vector<Line>& lines,
                                   int distance) {
  // Sorting indices, not lines, keeps the members as indices into the caller's list.
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&lines](size_t a, size_t b) {
    return LineLess(lines[a], lines[b]);
  });
  std::vector<size_t> parent(lines.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Union-find root lookup with path halving; parent[i] == i marks a root.
  auto find = [&parent](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  // As order is row-sorted, the inner scan stops at the first line more than distance rows below
  // a. Example with distance 1: row 5 spanning x 0..10 and row 6 spanning 11..20 join, since
  // min(10, 20) + 1 = 11 is not below max(0, 11) = 11.
  for (size_t i = 0; i < order.size(); ++i) {
    const Line& a = lines[order[i]];
    for (size_t j = i + 1; j < order.size(); ++j) {
      const Line& b = lines[order[j]];
      if (b.start.y - a.start.y > distance) break;
      if (std::min(a.end.x, b.end.x) + 1 >= std::max(a.start.x, b.start.x)) {
        parent[find(order[j])] = find(order[i]);
      }
    }
  }
  std::vector<Group> groups;
  std::vector<int> group_of(lines.size(), -1);
  // Walking in sorted order numbers the groups by their first line in LineLess order and seeds
  // each bounding box with that line.
  for (size_t i : order) {
    const size_t root = find(i);
    if (group_of[root] < 0) {
      group_of[root] = static_cast<int>(groups.size());
      groups.push_back({lines[i].start.x,
                        lines[i].end.x,
                        lines[i].start.y,
                        lines[i].start.y,
                        {},
                        {}});
    }
    Group& g = groups[static_cast<size_t>(group_of[root])];
    g.members.push_back(i);
    g.start = std::min(g.start, lines[i].start.x);
    g.end = std::max(g.end, lines[i].end.x);
    g.min_row = std::min(g.min_row, lines[i].start.y);
    g.max_row = std::max(g.max_row, lines[i].start.y);
  }
  return groups;
}

// Gives each group one line across its whole extent on a single row: the container's first edge if
// any member lies on it, else its last edge, else the members' rounded mean row. Example: members
// on rows 10, 11 and 11, none on an edge, give lround(32 / 3) = 11. A container's own side thus
// never moves off the container.
void CombineGroups(std::vector<Group>& groups, const std::vector<Line>& lines,
                   int first_edge, int last_edge) {
  for (Group& g : groups) {
    bool on_first = false;
    bool on_last = false;
    double sum = 0;
    for (size_t m : g.members) {
      on_first |= lines[m].start.y == first_edge;
      on_last |= lines[m].start.y == last_edge;
      sum += lines[m].start.y;
    }
    int row = on_first  ? first_edge
              : on_last ? last_edge
                        : static_cast<int>(std::lround(sum / g.members.size()));
    g.combined = {{g.start, row}, {g.end, row}};
  }
}

// Works on copies because the groups index the lines as they were; the lists are refilled at the
// end with one combined line per group and re-sorted.
void CombineContainerLines(Container& c, int distance) {
  const std::vector<Line> h = c.horizontal_lines;
  const std::vector<Line> v = c.vertical_lines;
  std::vector<Group> hg;
  std::vector<Group> vg;
  const Rectangle loc = c.location;
#pragma omp parallel sections if (h.size() + v.size() > kParallelLines)
  {
#pragma omp section
    {
      hg = GroupNeighbours(h, distance);
      CombineGroups(hg, h, loc.y, loc.Bottom());
    }
#pragma omp section
    {
      vg = GroupNeighbours(v, distance);
      CombineGroups(vg, v, loc.x, loc.Right());
    }
  }
  // Where the frames' sides met before combining, make the combined sides
  // meet too: averaging rows can pull a corner apart by a pixel.
  for (Group& a : hg) {
    for (Group& b : vg) {
      // Bounding boxes first: a's columns against b's rows (transposed).
      if (b.max_row < a.start || b.min_row > a.end || a.max_row < b.start ||
          a.min_row > b.end) {
        continue;
      }
      bool meet = false;
      for (size_t i : a.members) {
        const Line& hl = h[i];
        for (size_t j : b.members) {
          const Line& vl = v[j];
          // Turns the transposed vertical line back into screen coordinates so both lines are
          // tested in one system.
          const Line upright{{vl.start.y, vl.start.x}, {vl.end.y, vl.end.x}};
          if (hl.IntersectsWith(upright)) {
            meet = true;
            break;
          }
        }
        if (meet) break;
      }
      if (!meet) continue;
      // In transposed form b's start.y is its screen column and its start.x..end.x its rows; each
      // combined line is only stretched to reach the other, never shortened. Example: a horizontal
      // line ending at column 99 whose group met a vertical line combined at column 100 now ends
      // at 100.
      const int column = b.combined.start.y;
      const int row = a.combined.start.y;
      a.combined.start.x = std::min(a.combined.start.x, column);
      a.combined.end.x = std::max(a.combined.end.x, column);
      b.combined.start.x = std::min(b.combined.start.x, row);
      b.combined.end.x = std::max(b.combined.end.x, row);
    }
  }
  c.horizontal_lines.clear();
  c.vertical_lines.clear();
  for (const Group& g : hg) c.horizontal_lines.push_back(g.combined);
  for (const Group& g : vg) c.vertical_lines.push_back(g.combined);
  std::sort(c.horizontal_lines.begin(), c.horizontal_lines.end(), LineLess);
  std::sort(c.vertical_lines.begin(), c.vertical_lines.end(), LineLess);
}

// Each pair of horizontal lines, upper first, fixes top and bottom; each pair of vertical lines
// spanning both rows and standing within both horizontal extents fixes left and right. Example:
// rows 10 and 29 give height 20, crossing columns 5 and 44 give width 40 and the region {5, 10,
// 40, 20}.
void FormContainerBorders(Container& c, int min_width, int min_height,
                          int max_width, int max_height) {
  const std::vector<Line>& h = c.horizontal_lines;
  const std::vector<Line>& v = c.vertical_lines;
  // Kept so that an overflow removes only the regions this call added.
  const size_t regions_before = c.regions.size();
  size_t formed = 0;
  std::vector<size_t> crossing;
  for (size_t upper = 0; upper < h.size(); ++upper) {
    for (size_t lower = upper + 1; lower < h.size(); ++lower) {
      const int top = h[upper].start.y;
      const int bottom = h[lower].start.y;
      const int height = bottom - top + 1;
      if (height < min_height || height > max_height) continue;
      // Vertical lines crossing both rows within both horizontal extents;
      // sorted by column since the list is.
      crossing.clear();
      for (size_t k = 0; k < v.size(); ++k) {
        const int column = v[k].start.y;
        if (v[k].start.x <= top && v[k].end.x >= bottom &&
            column >= h[upper].start.x && column <= h[upper].end.x &&
            column >= h[lower].start.x && column <= h[lower].end.x) {
          crossing.push_back(k);
        }
      }
      for (size_t a = 0; a < crossing.size(); ++a) {
        for (size_t b = a + 1; b < crossing.size(); ++b) {
          const int left = v[crossing[a]].start.y;
          const int right = v[crossing[b]].start.y;
          const int width = right - left + 1;
          if (width < min_width) continue;
          // crossing ascends by column as long as v is in LineLess order, so every later b for
          // this a is wider still.
          if (width > max_width) break;
          if (++formed > kMaxFramesPerContainer) {
            // Every pair of lines of a lattice frames a rectangle; past this
            // the later steps (quadratic in the frames) would stall the
            // caller for minutes. A smaller tree is the better answer.
            BOX_LOG_ERROR(log::kIsa)
                << "More than " << kMaxFramesPerContainer << " frames in "
                << c.location.ToString() << "; none of them is kept";
            c.regions.resize(regions_before);
            c.horizontal_lines.clear();
            c.vertical_lines.clear();
            return;
          }
          c.regions.push_back({left, top, width, height});
        }
      }
    }
  }
  // The lines are used up: both lists end empty whether or not any frame was formed.
  c.horizontal_lines.clear();
  c.vertical_lines.clear();
}

}  // namespace

// A sum of three parts. The hue difference on the circular 0-240 scale counts up to 80, scaled by
// the larger saturation and by a weight that falls as lightness moves away from 128. Lightness
// counts its difference, plus extra for the stretch of [lo, hi] above lightness_extra_begin or
// below lightness_dark_extra_end. Saturation counts its difference, weighted by lightness and by
// hue_red_green_coef when both hues are at most 80.
double ColorDistance(const Hls& a, const Hls& b, const Config& config) {
  // Hue: circular on the 0-240 scale, capped at a third of the circle.
  const int d = std::abs(static_cast<int>(a.h) - static_cast<int>(b.h));
  double hue_difference;
  if (std::min(d, 240 - d) >= 80) {
    hue_difference = 80;
  } else {
    const int lo = std::min(a.h, b.h);
    const int hi = std::max(a.h, b.h);
    // Example: hues 10 and 230 give d = 220 and a circular difference of 20; since lo is at most
    // 80 and hi at least 160, the wrapped (10 + 240) - 230 = 20 is used.
    hue_difference = (lo <= 80 && hi >= 160) ? (lo + 240) - hi : hi - lo;
  }
  auto hue_weight = [&config](const Hls& p) {
    return std::max(0.0, 1 - config.lightness_coef_for_hue *
                                 std::abs(static_cast<int>(p.l) - 128) / 128.0);
  };
  const double hue_part = std::max(a.s, b.s) / 255.0 * hue_difference *
                          std::max(hue_weight(a), hue_weight(b));

  const double hi = std::max(a.l, b.l);
  const double lo = std::min(a.l, b.l);
  const double begin = config.lightness_extra_begin;
  double lightness_part = (hi - lo) * config.lightness_delta_coef;
  // Only the stretch of [lo, hi] above begin gets the extra coefficient. Example with begin 200:
  // lo 190 and hi 220 add 20 times it; lo 210 and hi 220 add 220 - 210 = 10 times.
  if (hi > begin) {
    lightness_part += config.lightness_delta_coef_extra_add * (hi - begin);
    if (lo > begin) {
      lightness_part -= config.lightness_delta_coef_extra_add * (lo - begin);
    }
  }
  // The same below a lightness for dark themes, which draw frames a few
  // levels off a dark window.
  const double end = config.lightness_dark_extra_end;
  // Mirror image for the stretch below end: with end 40, lo 30 and hi 50 add 10 times the dark
  // coefficient.
  if (lo < end) {
    lightness_part += config.lightness_delta_coef_dark_extra_add * (end - lo);
    if (hi < end) {
      lightness_part -= config.lightness_delta_coef_dark_extra_add * (end - hi);
    }
  }

  const double f = (a.h <= 80 && b.h <= 80) ? config.hue_red_green_coef : 1.0;
  // Unlike hue_weight this is signed: pixels darker than 128 weigh above 1, lighter ones below it,
  // down to 0.
  auto saturation_weight = [&config](const Hls& p) {
    return std::max(0.0, 1 - config.lightness_coef_for_saturation *
                                 (static_cast<int>(p.l) - 128) / 128.0);
  };
  const double s = (saturation_weight(a) + saturation_weight(b)) / 2;
  const double saturation_part =
      config.saturation_coef *
      std::abs(static_cast<int>(a.s) - static_cast<int>(b.s)) * f * s;
  return hue_part + lightness_part + saturation_part;
}

// Fills hls_ and the four distance arrays for area_ in three passes: colour conversion per row,
// neighbour distances per row, then two transposes. The buffers are cleared and resized, never
// replaced, so their capacity carries over.
void LineDetector::Prepare(const Image& screenshot, const Rectangle& area) {
  area_ = area.Intersection({0, 0, screenshot.width(), screenshot.height()});
  horizontal_distances_.clear();
  vertical_distances_.clear();
  horizontal_transposed_.clear();
  vertical_transposed_.clear();
  // This return leaves the distance vectors empty, which the lookups below treat as nothing
  // computed.
  if (area_.IsEmpty()) return;
  const int w = area_.width;
  const int h = area_.height;
  const size_t n = static_cast<size_t>(w) * h;
  // HLS of the area, converted once per run of equal pixels: interface rows
  // are long runs of one colour.
  hls_.resize(n);
  Hls* const hls = hls_.data();
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    // Four bytes per pixel starting at the area's left column; of the 32-bit value, bits 16-23 are
    // read as red, 8-15 as green and 0-7 as blue.
    const uint8_t* src =
        screenshot.data() +
        (static_cast<size_t>(area_.y) + r) * screenshot.stride() +
        static_cast<size_t>(area_.x) * 4;
    Hls* dst = hls + static_cast<size_t>(r) * w;
    uint32_t last = 0;
    Hls value;
    for (int c = 0; c < w; ++c) {
      uint32_t pixel;
      std::memcpy(&pixel, src + static_cast<size_t>(c) * 4, 4);
      pixel &= 0x00ffffff;  // alpha plays no part
      // c == 0 forces a conversion because value starts unset and last starts at 0, which a first
      // pixel could equal.
      if (c == 0 || pixel != last) {
        last = pixel;
        value = ToHls(static_cast<uint8_t>(pixel >> 16),
                      static_cast<uint8_t>(pixel >> 8),
                      static_cast<uint8_t>(pixel));
      }
      dst[c] = value;
    }
  }
  // Every entry is written below except the last column of the horizontal
  // distances and the last row of the vertical ones.
  horizontal_distances_.resize(n);
  vertical_distances_.resize(n);
  // The last row has no pixel below and the loop skips it, so it is zeroed here.
  std::fill(vertical_distances_.end() - w, vertical_distances_.end(), 0.0);
  horizontal_transposed_.resize(n);
  vertical_transposed_.resize(n);
  // Interfaces are mostly flat colour: equal neighbours are at distance 0
  // without the arithmetic.
  auto distance = [this](const Hls& a, const Hls& b) {
    return a == b ? 0.0 : ColorDistance(a, b, config_);
  };
  // Row r computes the distances to the right in row r and downwards from
  // row r; the last row has no pixel below.
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    const size_t row = static_cast<size_t>(r) * w;
    for (int c = 0; c < w - 1; ++c) {
      horizontal_distances_[row + c] = distance(hls[row + c], hls[row + c + 1]);
    }
    horizontal_distances_[row + w - 1] = 0.0;
    if (r + 1 < h) {
      for (int c = 0; c < w; ++c) {
        vertical_distances_[row + c] = distance(hls[row + c], hls[row + w + c]);
      }
    }
  }
  // OpenCV's blocked transpose: far faster than scattered writes above.
  cv::transpose(cv::Mat(h, w, CV_64F, horizontal_distances_.data()),
                cv::Mat(w, h, CV_64F, horizontal_transposed_.data()));
  // The cv::Mat headers wrap the vectors' own memory; the w-by-h result holds original column c as
  // row c, the layout DetectLines' transposed scan reads.
  cv::transpose(cv::Mat(h, w, CV_64F, vertical_distances_.data()),
                cv::Mat(w, h, CV_64F, vertical_transposed_.data()));
}

// Converts screenshot coordinates to the area's row-major index; outside the area, or with nothing
// prepared, the answer is 0, as for equal colours.
double LineDetector::HorizontalDistance(int x, int y) const {
  const int c = x - area_.x;
  const int r = y - area_.y;
  if (c < 0 || r < 0 || c >= area_.width || r >= area_.height ||
      horizontal_distances_.empty()) {
    return 0;
  }
  return horizontal_distances_[static_cast<size_t>(r) * area_.width + c];
}

double LineDetector::VerticalDistance(int x, int y) const {
  const int c = x - area_.x;
  const int r = y - area_.y;
  if (c < 0 || r < 0 || c >= area_.width || r >= area_.height ||
      vertical_distances_.empty()) {
    return 0;
  }
  return vertical_distances_[static_cast<size_t>(r) * area_.width + c];
}

// Works in the element's oriented frame. Children are scanned first by recursion and then masked
// out, so each edge is reported by the innermost element containing it. A pixel counts as edge
// when its distances to the next row at x and at x + 1 exceed threshold and the distance along the
// row stays within threshold on row y or on row y + 1.
void LineDetector::DetectLines(const Element& element, double threshold,
                               bool transposed, std::vector<Line>& out) const {
  const Rectangle location = Oriented(element.location, transposed);
  if (!IsaCheck(IsValidRectangle(location), "location.IsValid()")) return;
  const auto sides = location.GetHorizontalSides();
  out.push_back(sides.first);
  out.push_back(sides.second);

  BinaryLocation mask(location.width, location.height);
  if (element.IsContainer()) {
    for (const auto& child : static_cast<const Container&>(element).children) {
      DetectLines(*child, threshold, transposed, out);
      mask.ExcludeLocation(Oriented(child->location, transposed)
                               .AdjustOffset({-location.x, -location.y}));
    }
  }

  // Row-major arrays in the scan's own orientation: the vertical pass reads
  // the transposed copies, so both passes walk memory in order.
  const double* along =
      transposed ? vertical_transposed_.data() : horizontal_distances_.data();
  const double* across =
      transposed ? horizontal_transposed_.data() : vertical_distances_.data();
  const Rectangle computed = Oriented(area_, transposed);
  const Rectangle scan = location.Intersection(computed);
  std::vector<Line> found;
  // With no distances, or the element wholly outside the computed area, only the sides and the
  // children's lines are reported.
  if (along == nullptr || scan.IsEmpty()) return;
  auto at = [&computed](int x, int y) {
    return static_cast<size_t>(y - computed.y) * computed.width +
           (x - computed.x);
  };
  // The scan leaves out the element's first two rows and the rows next to its Bottom(), which its
  // own sides stand for; the reads below also take row y + 1 and column x + 1.
  for (int y = std::max(location.y + 2, scan.y);
       y <= std::min(location.Bottom() - 3, scan.Bottom() - 1); ++y) {
    int run_start = -1;
    const int last = std::min(location.Right() - 1, scan.Right() - 1);
    for (int x = scan.x; x <= last; ++x) {
      const size_t i = at(x, y);
      const bool edge =
          across[i] > threshold && across[i + 1] > threshold &&
          (along[i] <= threshold || along[i + computed.width] <= threshold) &&
          mask.IsInLocation(x - location.x, y - location.y);
      if (edge) {
        if (run_start < 0) run_start = x;
        continue;
      }
      if (run_start >= 0) found.push_back({{run_start, y}, {x, y}});
      run_start = -1;
    }
    if (run_start >= 0) found.push_back({{run_start, y}, {last + 1, y}});
  }
  // Runs of one row that touch are merged before they join the descendants' lines in out.
  JoinTouchingLines(found);
  out.insert(out.end(), found.begin(), found.end());
}

// Sorting puts every line of a row together by start, so one pass suffices; max() keeps the end
// when a line lies inside the previous one. Example: 0..5 and 6..9 become 0..9, while 0..5 and
// 7..9 stay apart.
void JoinTouchingLines(std::vector<Line>& lines) {
  std::sort(lines.begin(), lines.end(), LineLess);
  std::vector<Line> joined;
  for (const Line& l : lines) {
    if (!joined.empty() && joined.back().start.y == l.start.y &&
        l.start.x <= joined.back().end.x + 1) {
      joined.back().end.x = std::max(joined.back().end.x, l.end.x);
      continue;
    }
    joined.push_back(l);
  }
  lines = std::move(joined);
}

void FilterLinesByLength(std::vector<Line>& lines, int min_length,
                         int max_length) {
  std::erase_if(lines, [&](const Line& l) {
    const int length = l.GetLength();
    return length < min_length || length > max_length;
  });
}

// The sections write different lists of each container, horizontal against vertical, so they can
// run at once.
void AssignLines(Element& root, const std::vector<Line>& horizontal,
                 const std::vector<Line>& vertical_transposed) {
#pragma omp parallel sections if (horizontal.size() +              \
                                      vertical_transposed.size() > \
                                  kParallelLines)
  {
#pragma omp section
    AssignPieces(root, horizontal, false);
#pragma omp section
    AssignPieces(root, vertical_transposed, true);
  }
}

void ExtendLines(Element& root, int length) {
  ForEachContainer(root, [length](Container& c) {
    BothDirections(c, [&c, length](std::vector<Line>& lines, bool transposed) {
      const Rectangle edges = Oriented(c.location, transposed);
      for (Line& l : lines) {
        l.start.x = std::max(l.start.x - length, edges.x);
        l.end.x = std::min(l.end.x + length, edges.Right());
      }
      JoinTouchingLines(lines);
    });
  });
}

// Joined again because combined lines of different groups can now share a row and touch.
void CombineNeighbourLines(Element& root, int distance) {
  ForEachContainer(root, [distance](Container& c) {
    CombineContainerLines(c, distance);
    BothDirections(
        c, [](std::vector<Line>& lines, bool) { JoinTouchingLines(lines); });
  });
}

// Each child's rectangle, oriented like the list and passed through Squeeze(1), erases every line
// of this container that intersects it.
void RemoveLinesConflictingWithChildren(Element& root) {
  ForEachContainer(root, [](Container& c) {
    BothDirections(c, [&c](std::vector<Line>& lines, bool transposed) {
      for (const auto& child : c.children) {
        const Rectangle interior =
            Oriented(child->location, transposed).Squeeze(1);
        std::erase_if(lines, [&interior](const Line& l) {
          return interior.IntersectsWith(l);
        });
      }
    });
  });
}

void FormBorders(Element& root, int min_width, int min_height, int max_width,
                 int max_height) {
  ForEachContainer(root, [=](Container& c) {
    FormContainerBorders(c, min_width, min_height, max_width, max_height);
  });
}

}  // namespace velmo::recognizer
