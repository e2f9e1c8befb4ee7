/*
 * Finds icons among the contour regions of each element and turns the accepted ones into ICON
 * elements. Recognize fills each element's `regions` from edge contours and narrows them through a
 * fixed series of filters. Regions that are too tall or too wide are moved into
 * `set_aside_regions` rather than dropped. IconScore later uses those set-aside regions as
 * neighbours, and keeps a candidate only when its score is not positive. The visualizer dumps the
 * tree after every step, and `set_aside_regions` is cleared at the end so that later stages start
 * without it.
 */
#include "core/recognizer/icon_recognizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "core/ocr/ocr.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/region_filters.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// No clipping happens here, so callers first clip the rectangle against the image; a ROI outside
// the Mat is not a valid OpenCV view.
cv::Rect ToCv(const Rectangle& r) { return {r.x, r.y, r.width, r.height}; }

// Blue-green histogram of `image` (where `mask` is set, when given),
// normalized to a sum of 1.
cv::Mat Histogram(const cv::Mat& image, const cv::Mat& mask, int bins) {
  // Channels 0 and 1 of a BGRA picture are blue and green. With 4 bins each axis covers 64 levels,
  // so a pixel with B=200 and G=10 falls into cell (3, 0).
  const int channels[] = {0, 1};
  const int sizes[] = {bins, bins};
  const float range[] = {0, 256};
  const float* ranges[] = {range, range};
  cv::Mat hist;
  cv::calcHist(&image, 1, channels, mask, hist, 2, sizes, ranges);
  // An empty mask leaves every cell at zero, and the division is skipped so no NaNs appear.
  const double sum = cv::sum(hist)[0];
  if (sum > 0) hist /= sum;
  return hist;
}

// Regions found inside these elements are all discarded before any other filter runs.
bool IsTableElement(ElementType t) {
  return t == ElementType::TABLE || t == ElementType::ROW ||
         t == ElementType::ITEM;
}

}  // namespace

// Each region, taken in sorted order, repeatedly absorbs the later regions that are within the
// configured distances or that overlap it.
void IconRecognizer::CombineCloseRegions(
    std::vector<Rectangle>& regions) const {
  const int max_x = config_.min_x_distance_between_icon_and_another_element;
  const int max_y = config_.min_y_distance_between_icon_and_another_element;
  SortRectangles(regions, kByXThenY);
  for (size_t i = 0; i < regions.size(); ++i) {
    bool absorbed = true;
    while (absorbed) {
      absorbed = false;
      for (size_t j = i + 1; j < regions.size(); ++j) {
        Rectangle& p = regions[i];
        const Rectangle& r = regions[j];
        // Horizontal gap between the two boxes, negative when they overlap on x. With p.Right() =
        // 19 and r.x = 25 the gap is 5.
        const int x_gap = std::max(r.x - p.Right() - 1, p.x - r.Right() - 1);
        // The regions are sorted by x, so every later r starts at least as far right. No later
        // region can be within max_x, and the scan stops early.
        if (x_gap > max_x && r.x > p.Right()) break;
        const int y_gap = std::max(r.y - p.Bottom() - 1, p.y - r.Bottom() - 1);
        if ((x_gap <= max_x && y_gap <= max_y) || p.IntersectsWith(r) ||
            p.Includes(r) || r.Includes(p)) {
          // p may have grown, so the scan restarts from i+1: a region skipped before can now be
          // close enough. Erasing keeps the vector in x order.
          p = p.Combine(r);
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
          absorbed = true;
          break;
        }
      }
    }
  }
}

// Scores a candidate as a bias plus a weighted sum of normalised measures, where negative means
// icon-like. The measures are: how the candidate's colours differ from a ring around it, how much
// stays unset after dilation, how many dominant colours it has, and, when there are neighbours,
// how close its histogram comes to theirs.
double IconRecognizer::IconScore(
    const cv::Mat& bgra, const Rectangle& candidate,
    const std::vector<Rectangle>& neighbours) const {
  const Config& c = config_;
  if (candidate.height > c.max_text_region_height) {
    // The caller erases candidates scoring above zero, so +infinity always rejects.
    return std::numeric_limits<double>::infinity();
  }
  const Rectangle image_rect{0, 0, bgra.cols, bgra.rows};
  const Rectangle cand = candidate.Intersection(image_rect);
  const Rectangle around = candidate.Stretch(c.icon_stretch_size, image_rect);
  if (cand.IsEmpty() || around.IsEmpty()) {
    return std::numeric_limits<double>::infinity();
  }
  const cv::Mat surroundings = bgra(ToCv(around));
  cv::Mat gray;
  cv::cvtColor(surroundings, gray, cv::COLOR_BGRA2GRAY);
  // IsMostlyDark takes a raw buffer with no stride. An ROI view of a wider picture is not
  // continuous, so it is copied first.
  const cv::Mat gray_c = gray.isContinuous() ? gray : gray.clone();
  const bool dark = Ocr::IsMostlyDark(gray_c.data, gray_c.cols, gray_c.rows);

  // Surrounding value: the candidate's colours against the ring around it.
  const cv::Mat inside = bgra(ToCv(cand));
  cv::Mat ring_mask(around.height, around.width, CV_8UC1, cv::Scalar(255));
  // The candidate's box is shifted into `around`'s coordinates, so the mask keeps only the ring
  // outside the candidate.
  ring_mask(ToCv(cand.AdjustOffset({-around.x, -around.y}))).setTo(0);
  // Chi-square distance between 4x4 blue-green histograms. When the ring is empty, for example
  // because the stretch gained nothing at the image edges, s is 0.
  const double s = cv::countNonZero(ring_mask) == 0
                       ? 0
                       : cv::compareHist(Histogram(inside, cv::Mat(), 4),
                                         Histogram(surroundings, ring_mask, 4),
                                         cv::HISTCMP_CHISQR);

  // Dilated value: how much background is left once the strokes are
  // thickened by a fifth of the height.
  cv::Mat binary;
  // The threshold is inverted on dark pictures so light and dark themes give the same polarity
  // before the dilation.
  cv::threshold(
      gray_c, binary, 0, 255,
      (dark ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY) | cv::THRESH_OTSU);
  // The kernel size is a fifth of the height, at least 1. A 20-pixel candidate gets a 4x4 ellipse,
  // and a 4-pixel one gets 1x1.
  const int k = std::max(1, candidate.height / 5);
  cv::dilate(binary, binary,
             cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
  // v is the fraction of pixels still zero after the dilation.
  const double v = 1.0 - static_cast<double>(cv::countNonZero(binary)) /
                             static_cast<double>(binary.total());

  const cv::Mat colours = Histogram(inside, cv::Mat(), 8);
  double n = 0;
  // Counts the 8x8 cells holding more than 10% of the pixels. The histogram sums to 1, so n is at
  // most 9.
  for (int i = 0; i < colours.rows; ++i) {
    for (int j = 0; j < colours.cols; ++j) n += colours.at<float>(i, j) > 0.1f;
  }

  if (neighbours.empty()) {
    // A lone candidate is normalised by its own statistics: without
    // neighbours the measures spread differently.
    const double s0 = (s - c.icon_surrounding_value_no_neighbor_mean) * 2 /
                      c.icon_surrounding_value_no_neighbor_max_min;
    const double v0 = (v - c.icon_dilated_value_no_neighbor_mean) * 2 /
                      c.icon_dilated_value_no_neighbor_max_min;
    const double n0 = (n - c.icon_number_of_colors_no_neighbor_mean) * 2 /
                      c.icon_number_of_colors_no_neighbor_max_min;
    return c.icon_bias_no_neighbor_weight +
           c.icon_surrounding_value_no_neighbor_weight * s0 +
           c.icon_dilated_value_no_neighbor_weight * v0 +
           c.icon_number_of_colors_no_neighbor_weight * n0;
  }
  const double s1 = (s - c.icon_surrounding_value_mean) * 2 /
                    c.icon_surrounding_value_max_min;
  const double v1 =
      (v - c.icon_dilated_value_mean) * 2 / c.icon_dilated_value_max_min;
  const double n1 =
      (n - c.icon_number_of_colors_mean) * 2 / c.icon_number_of_colors_max_min;
  const cv::Mat own = Histogram(inside, cv::Mat(), c.icon_histogram_size);
  // o is the smallest Bhattacharyya distance to any neighbour (0 for identical histograms). It
  // stays 1 when every neighbour lies outside the image.
  double o = 1;
  for (const Rectangle& r : neighbours) {
    const Rectangle nb = r.Intersection(image_rect);
    if (nb.IsEmpty()) continue;
    o = std::min(
        o, cv::compareHist(
               own, Histogram(bgra(ToCv(nb)), cv::Mat(), c.icon_histogram_size),
               cv::HISTCMP_BHATTACHARYYA));
  }
  const double o1 = (o - c.icon_neighbor_histo_distance_mean) * 2 /
                    c.icon_neighbor_histo_distance_max_min;
  return c.icon_bias_weight + c.icon_surrounding_value_weight * s1 +
         c.icon_dilated_value_weight * v1 +
         c.icon_number_of_colors_weight * n1 +
         c.icon_neighbor_histo_distance_weight * o1;
}

void IconRecognizer::Recognize(Container& root, const cv::Mat& bgra,
                               const cv::Mat& gray) const {
  const Config& c = config_;
  cv::Mat edges;
  // Fills each element's `regions` with contour boxes from Canny edges, with no blur, within
  // max_icon_size.
  contours_.Detect(root, gray, edges, kNoBlur, c.icon_canny_low_threshold,
                   c.icon_canny_high_threshold, c.max_icon_size,
                   c.max_icon_size);

  VisitChildrenFirst(root, [](Element& e) {
    if (IsTableElement(e.type)) e.regions.clear();
  });
  visualizer_.DumpElements(root, "regions_in_table_filtered_out.png");

  FilterTooLarge(root, c.max_icon_size, c.max_icon_size);
  visualizer_.DumpElements(root, "large_regions_filtered_out.png");

  VisitChildrenFirst(root,
                     [this](Element& e) { CombineCloseRegions(e.regions); });
  visualizer_.DumpElements(root, "combined_regions.png");

  FilterTooSmall(root, c.min_icon_size, c.min_icon_size);
  visualizer_.DumpElements(root, "small_regions_filtered_out.png");

  FilterConflictingRegions(root);
  visualizer_.DumpElements(root, "conflicting_regions_filtered_out.png");

  VisitChildrenFirst(root, [&c](Element& e) {
    std::erase_if(e.regions, [&](const Rectangle& r) {
      // Regions too tall to be text-height or not narrower than the maximum ratio are kept as
      // neighbours for scoring, not lost. Candidates already passed FilterTooSmall, which keeps
      // height above zero for the ratio when min_icon_size is positive.
      const bool aside = r.height > c.max_text_region_height ||
                         !(static_cast<double>(r.width) / r.height <
                           c.max_icon_width_to_height_ratio);
      if (aside) e.set_aside_regions.push_back(r);
      return aside;
    });
  });
  visualizer_.DumpElements(root, "splitted.png");

  // The size and ratio filters run again because combining can have changed the regions.
  FilterTooSmall(root, c.min_icon_size, c.min_icon_size);
  visualizer_.DumpElements(root, "small_regions_filtered_out.png");
  FilterTooLarge(root, c.max_icon_size, c.max_icon_size);
  visualizer_.DumpElements(root, "large_regions_filtered_out.png");
  FilterByAspectRatio(root, c.min_icon_width_to_height_ratio,
                      c.max_icon_width_to_height_ratio);
  visualizer_.DumpElements(root, "incorrect_size_regions_filtered_out.png");

  VisitChildrenFirst(root, [](Element& e) {
    // An element needs at least two regions counting set-aside ones, and at least one candidate.
    // If only regular candidates remain and nothing is set aside, IconScore gets no neighbours and
    // uses the no-neighbour weights.
    if (e.regions.empty() ||
        e.regions.size() + e.set_aside_regions.size() < 2) {
      e.regions.clear();
      e.set_aside_regions.clear();
    }
  });
  visualizer_.DumpElements(root, "single_icons_filtered_out.png");

  VisitChildrenFirst(root, [&](Element& e) {
    std::erase_if(e.regions, [&](const Rectangle& r) {
      // Zero counts as icon-like.
      return IconScore(bgra, r, e.set_aside_regions) > 0;
    });
  });
  visualizer_.DumpElements(root, "non_icons_filtered_out.png");

  CreateElementsFromRegions(root, ElementType::ICON);
  VisitChildrenFirst(root, [](Element& e) { e.set_aside_regions.clear(); });
  visualizer_.DumpElements(root, "icons.png");
}

}  // namespace velmo::recognizer
