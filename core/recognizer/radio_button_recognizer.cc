/*
 * Finds radio buttons as small round contours. Recognize runs DetectVariant once per blur variant,
 * each on its own clone of the tree with that variant's CircleDetectionConfig. Each variant
 * narrows the contours by size and shape, then by two ring measures taken on the variant's edge
 * map: RingDensity and RingCoverage. Recognize places the candidates of all variants back into the
 * real tree and merges duplicates. It then keeps only candidates that have an aligned sibling of
 * similar width, and turns the survivors into RADIOBUTTON elements.
 */
#include "core/recognizer/radio_button_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "core/common/logging.h"
#include "core/common/string_util.h"
#include "core/image/feature_search.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/region_filters.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// Flattens the regions of the whole cloned tree into one list, so they survive the clone being
// dropped; containers contribute their own regions first, then their children's.
void CollectRegions(const Element& e, std::vector<Rectangle>& out) {
  out.insert(out.end(), e.regions.begin(), e.regions.end());
  if (e.IsContainer()) {
    for (const auto& child : static_cast<const Container&>(e).children) {
      CollectRegions(*child, out);
    }
  }
}

}  // namespace

// Split on commas gives the four fields in order, e.g. "2,1,3,2.5" gives combine_distance 2,
// combine_extra 1, circle_margin 3, circle_threshold 2.5.
CircleDetectionConfig CircleDetectionConfig::Parse(const std::string& text) {
  CircleDetectionConfig c;
  const std::vector<std::string> values = string_util::Split(text, ",");
  if (values.size() != 4) {
    BOX_LOG_ERROR(log::kIsa)
        << "Incorrect format of circle detection cfg parameter";
    return c;
  }
  // A bad value in isa.cfg must not end the host process: the conversion
  // errors are logged and the variant finds nothing.
  if (!StringToInt(values[0], c.combine_distance) ||
      !StringToInt(values[1], c.combine_extra) ||
      !StringToInt(values[2], c.circle_margin) ||
      !StringToDouble(values[3], c.circle_threshold)) {
    // A fresh object rather than `c`, because fields converted before the failing one would
    // otherwise keep their values.
    return CircleDetectionConfig();
  }
  return c;
}

double RingDensity(const cv::Mat& edges, const Rectangle& rect,
                   double inner_distance, double outer_distance, int margin) {
  // Centre in pixel-corner coordinates: for rect {13,13,15,15} it is (20.5, 20.5), and pixel (c,
  // r) is measured from its own centre (c + 0.5, r + 0.5).
  const double cx = rect.x + rect.width / 2.0;
  const double cy = rect.y + rect.height / 2.0;
  // The radius is the candidate's own: the margin widens the area searched,
  // not the ring (a filled disc has one edge, and a ring expected a margin
  // further out missed most of it).
  const double radius = (rect.width + rect.height) / 4.0;
  // Clipped to the image so the row pointers below stay inside `edges`; an empty result skips the
  // loops and gives density 0.
  const Rectangle area =
      rect.Stretch(margin).Intersection({0, 0, edges.cols, edges.rows});
  std::vector<double> distances;
  for (int r = area.y; r <= area.Bottom() && !area.IsEmpty(); ++r) {
    const uint8_t* row = edges.ptr<uint8_t>(r);
    for (int c = area.x; c <= area.Right(); ++c) {
      if (row[c] == 0) continue;
      const double d = std::hypot(c + 0.5 - cx, r + 0.5 - cy);
      // Only pixels strictly inside the open ring (radius - inner, radius + outer) count; with
      // radius 7.5 and 2/2 that is (5.5, 9.5), so a square's far corners drop out.
      if (d > radius - inner_distance && d < radius + outer_distance) {
        distances.push_back(d);
      }
    }
  }
  // Sorting lets lower_bound find, for each distance m, how many pixels lie in [m, m + 1).
  std::sort(distances.begin(), distances.end());
  double best = 0;
  for (size_t i = 0; i < distances.size(); ++i) {
    const double m = distances[i];
    if (m <= 0) continue;  // the centre pixel says nothing about a ring
    const auto end =
        std::lower_bound(distances.begin() + static_cast<std::ptrdiff_t>(i),
                         distances.end(), m + 1);
    const double count =
        static_cast<double>(end - distances.begin()) - static_cast<double>(i);
    // Dividing by m compares rings of different radii. For example, 28 pixels within one pixel of
    // distance 7 give 28 / 7 = 4. The same number of pixels spread over a wider band splits into
    // smaller windows and scores less.
    best = std::max(best, count / m);
  }
  // Zero when no edge pixel falls in the ring.
  return best;
}

double RingCoverage(const cv::Mat& edges, const Rectangle& rect,
                    double inner_distance, double outer_distance, int margin) {
  constexpr int kSectors = 16;
  const double cx = rect.x + rect.width / 2.0;
  const double cy = rect.y + rect.height / 2.0;
  // Same centre, radius, area and ring as RingDensity, so the two measures judge the same pixels.
  const double radius = (rect.width + rect.height) / 4.0;
  const Rectangle area =
      rect.Stretch(margin).Intersection({0, 0, edges.cols, edges.rows});
  std::array<bool, kSectors> covered{};
  for (int r = area.y; r <= area.Bottom() && !area.IsEmpty(); ++r) {
    const uint8_t* row = edges.ptr<uint8_t>(r);
    for (int c = area.x; c <= area.Right(); ++c) {
      if (row[c] == 0) continue;
      const double dx = c + 0.5 - cx;
      const double dy = r + 0.5 - cy;
      const double d = std::hypot(dx, dy);
      if (d <= radius - inner_distance || d >= radius + outer_distance) {
        continue;
      }
      // atan2 gives (-pi, pi], shifted and scaled to a turn in [0, 1]: a pixel straight right of
      // the centre (dy 0, dx > 0) gives 0.5 and lands in sector 8.
      const double turn =
          (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
      // A turn of exactly 1 (atan2 = pi) would index sector 16, so it is clamped into the last
      // one.
      covered[static_cast<size_t>(
          std::min(kSectors - 1, static_cast<int>(turn * kSectors)))] = true;
    }
  }
  // Counts sectors, not pixels: a full circle scores 16 / 16 = 1 however thin, and a shape that
  // leaves 4 sectors empty scores 0.75.
  return static_cast<double>(std::count(covered.begin(), covered.end(), true)) /
         kSectors;
}

// Index 0, 1 and 2 of circle_configs_ follow this order and are the blur types the variants pass
// to the contour detector.
RadioButtonRecognizer::RadioButtonRecognizer(const Config& config,
                                             Visualizer& visualizer,
                                             const ContourDetector& contours,
                                             const ReferenceImages& whitelist)
    : config_(config),
      visualizer_(visualizer),
      contours_(contours),
      whitelist_(whitelist),
      circle_configs_{
          CircleDetectionConfig::Parse(config.radio_guassian_blur_cfg),
          CircleDetectionConfig::Parse(config.radio_standard_blur_cfg),
          CircleDetectionConfig::Parse(config.radio_none_blur_cfg)} {}

std::vector<Rectangle> RadioButtonRecognizer::DetectVariant(
    const Container& root, const Image& screenshot, const cv::Mat& gray,
    int blur_type) const {
  const Config& c = config_;
  const CircleDetectionConfig& circle = circle_configs_[blur_type];
  // Each variant works on its own copy, so the three parallel variants never share a tree and
  // `root` is left unchanged.
  std::shared_ptr<Element> copy = CloneTree(root);
  if (!copy) return {};
  cv::Mat edges;
  // Fills `edges`, which the ring tests below read; it must run before them.
  contours_.Detect(*copy, gray, edges, blur_type, c.radio_canny_low_threshold,
                   c.radio_canny_high_threshold, c.max_radio_size,
                   c.max_radio_size);

  // Joins nearby fragments of one round outline before the size checks, with this variant's
  // distances.
  CombineRegions(*copy, circle.combine_distance, circle.combine_extra);
  visualizer_.DumpElements(*copy, "neighbors_combined.png");

  FilterByAspectRatio(*copy, c.min_radio_width_to_height_ratio,
                      c.max_radio_width_to_height_ratio);
  FilterTooSmall(*copy, c.min_radio_size, c.min_radio_size);
  FilterTooLarge(*copy, c.max_radio_size, c.max_radio_size);
  visualizer_.DumpElements(*copy,
                           "regions_with_incorrect_size_filtered_out.png");

  // Nested contours of one circle (inner and outer edge of an outline) reduce to the outer one.
  KeepOuterOnly(*copy);
  visualizer_.DumpElements(*copy, "inner_regions_filtered_out.png");

  FeatureSearch search;
  // Occurs needs the screenshot set on the search first; it is set once per variant and only when
  // there are pictures to look for.
  if (!whitelist_.empty()) {
    search.SetImage(screenshot.data(), screenshot.width(), screenshot.height());
  }
  VisitChildrenFirst(*copy, [&](Element& e) {
    std::erase_if(e.regions, [&](const Rectangle& r) {
      // A whitelisted picture keeps its candidate whatever the ring tests would say.
      if (!whitelist_.empty() && whitelist_.Occurs(search, r)) return false;
      const double density = RingDensity(
          edges, r, c.inner_distance_from_point_to_radius,
          c.outer_distance_from_point_to_radius, circle.circle_margin);
      // Density must exceed the threshold strictly, so with the all-zero config of a bad setting a
      // candidate with no ring pixels is dropped.
      if (!(circle.circle_threshold < density)) return true;
      // Remaining candidates must also reach the configured share of the 16 sectors.
      return RingCoverage(edges, r, c.inner_distance_from_point_to_radius,
                          c.outer_distance_from_point_to_radius,
                          circle.circle_margin) < c.min_radio_ring_coverage;
    });
  });
  visualizer_.DumpElements(*copy, "detected_circles.png");

  std::vector<Rectangle> found;
  CollectRegions(*copy, found);
  return found;
}

void RadioButtonRecognizer::Recognize(Container& root, const Image& screenshot,
                                      const cv::Mat& gray) const {
  // One slot per variant, so parallel iterations write to different vectors; a failed variant
  // leaves its slot empty and the others still count.
  std::array<std::vector<Rectangle>, 3> found;
  // Exceptions must not leave an OpenMP region; each variant keeps its own.
#pragma omp parallel for schedule(dynamic, 1)
  for (int variant = 0; variant < 3; ++variant) {
    try {
      found[static_cast<size_t>(variant)] =
          DetectVariant(root, screenshot, gray, variant);
    } catch (const std::exception& e) {
      BOX_LOG_ERROR(log::kIsa)
          << "Radio-button variant " << variant << " failed: " << e.what();
    }
  }
  for (const auto& list : found) {
    // Results of all three variants land in the same tree, so one button is usually placed up to
    // three times.
    for (const Rectangle& r : list) PlaceRegion(root, r);
  }
  visualizer_.DumpElements(root, "assigned_candidates.png");

  // Removes candidates nested in another, including repeats of the same rectangle from several
  // variants (the first of equals stays); CombineRegions with 0, 0 then merges those that still
  // intersect.
  KeepOuterOnly(root);
  CombineRegions(root, 0, 0);
  FilterByLayout(root);
  visualizer_.DumpElements(root, "circles_not_fitting_layout_filtered_out.png");

  // Only regions that passed the layout filter become elements.
  CreateElementsFromRegions(root, ElementType::RADIOBUTTON);
  visualizer_.DumpElements(root, "radiobuttons.png");
}

void RadioButtonRecognizer::FilterByLayout(Element& root) const {
  const Config& c = config_;
  VisitChildrenFirst(root, [&c](Element& e) {
    std::vector<Rectangle>& r = e.regions;
    // As for checkboxes: nothing above the configured line (a title bar's
    // round buttons) is a radio button.
    std::erase_if(r, [&c](const Rectangle& x) {
      // Centre y uses integer division: a region at y 10 with height 15 has centre 17.
      return x.y + x.height / 2 < c.min_radio_center_y;
    });
    // Sorting by centre x lets the inner loop stop at the first region that is too far right.
    SortRectangles(r, kByCenterXThenY);
    std::vector<bool> paired(r.size(), false);
    for (size_t i = 0; i < r.size(); ++i) {
      const int xi = r[i].x + r[i].width / 2;
      const int yi = r[i].y + r[i].height / 2;
      for (size_t j = i + 1; j < r.size(); ++j) {
        const int dx = r[j].x + r[j].width / 2 - xi;
        const int dy = r[j].y + r[j].height / 2 - yi;
        // Sorted by centre x, every later j lies at least this far right, so none can pair.
        if (dx > c.max_radio_x_center_distance) break;
        // A row match allows any dx up to the x limit but almost no vertical offset. A column
        // match needs almost no dx and allows a larger dy. For example, centres (17,17) and
        // (18,47) differ by dx 1 and dy 30, so they are judged as a column.
        const bool row = std::abs(dy) <= c.max_radio_center_delta;
        const bool column = dx <= c.max_radio_center_delta &&
                            std::abs(dy) <= c.max_radio_y_center_distance;
        // Both partners are marked, so a button is kept even when it is the later of the pair.
        if ((row || column) &&
            std::abs(r[i].width - r[j].width) <= c.max_radio_diameter_delta) {
          paired[i] = paired[j] = true;
        }
      }
    }
    std::vector<Rectangle> kept;
    for (size_t i = 0; i < r.size(); ++i) {
      if (paired[i]) kept.push_back(r[i]);
    }
    r = std::move(kept);
  });
}

}  // namespace velmo::recognizer
