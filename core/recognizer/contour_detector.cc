/*
 * Turns a gray screenshot into candidate regions. It blurs the picture, finds Canny edges, erases
 * long straight runs and the pixels along every element border, and takes the bounding rectangle
 * of each outer contour. Those rectangles are placed in the tree and then pruned by
 * FilterConflictingRegions. The edge picture is changed in place from step to step and is also
 * handed back to the caller. RemoveLongStraightEdges and GrayToImage are exposed as helpers of
 * their own.
 */
#include "core/recognizer/contour_detector.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "core/common/logging.h"
#include "core/recognizer/region_filters.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// Draws a black outline over the element's location and then recurses into its children, so the
// edges of every nested border are cleared too. An element with an empty location is skipped, but
// its children are still visited.
void EraseBorders(const Element& e, cv::Mat& edges, int thickness) {
  const Rectangle& r = e.location;
  if (!r.IsEmpty()) {
    cv::rectangle(edges, cv::Point(r.x, r.y), cv::Point(r.Right(), r.Bottom()),
                  cv::Scalar(0), thickness, cv::LINE_8);
  }
  if (e.IsContainer()) {
    for (const auto& child : static_cast<const Container&>(e).children) {
      EraseBorders(*child, edges, thickness);
    }
  }
}

}  // namespace

void RemoveLongStraightEdges(cv::Mat& edges, int max_length_x,
                             int max_length_y) {
  // Runs are found on the unchanged picture, so a long horizontal run does
  // not cut a vertical one in two before it is measured.
  const cv::Mat original = edges.clone();
  // Each row is scanned for runs of non-zero pixels. The clone `original` is read, while only
  // `edges` is cleared.
  for (int y = 0; y < original.rows; ++y) {
    const uint8_t* row = original.ptr<uint8_t>(y);
    int start = -1;
    // The loop runs one step past the last column, so a run that touches the right edge is still
    // closed and measured there.
    for (int x = 0; x <= original.cols; ++x) {
      const bool on = x < original.cols && row[x] != 0;
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        // A run is as long as its pixel count: with a limit of 3, a run from x = 2 to x = 6 ends
        // at x = 7 with length 5, which is more than 3, so it is cleared.
        if (x - start > max_length_x) {
          std::fill(edges.ptr<uint8_t>(y) + start, edges.ptr<uint8_t>(y) + x,
                    0);
        }
        start = -1;
      }
    }
  }
  // Vertical runs row by row, one open run per column, so that memory is
  // read in order.
  std::vector<int> start_of(static_cast<size_t>(original.cols), -1);
  // The extra pass at y == rows has no row, so every column's open run is closed and measured at
  // the bottom edge.
  for (int y = 0; y <= original.rows; ++y) {
    const uint8_t* row = y < original.rows ? original.ptr<uint8_t>(y) : nullptr;
    for (int x = 0; x < original.cols; ++x) {
      int& start = start_of[static_cast<size_t>(x)];
      const bool on = row != nullptr && row[x] != 0;
      if (on) {
        if (start < 0) start = y;
        continue;
      }
      // A vertical run is cleared only when it is strictly longer than the limit; a run exactly
      // equal to `max_length_y` stays.
      if (start >= 0 && y - start > max_length_y) {
        for (int k = start; k < y; ++k) edges.at<uint8_t>(k, x) = 0;
      }
      start = -1;
    }
  }
}

Image GrayToImage(const cv::Mat& gray) {
  Image image(gray.cols, gray.rows);
  // An empty image is returned as it is, so no Mat header is laid over a buffer that does not
  // exist.
  if (image.IsEmpty()) return image;
  // This Mat header wraps the image's own buffer without copying, so cvtColor writes the
  // four-channel result straight into `image`.
  cv::Mat out(gray.rows, gray.cols, CV_8UC4, image.data());
  cv::cvtColor(gray, out, cv::COLOR_GRAY2BGRA);
  return image;
}

void ContourDetector::Detect(Element& root, const cv::Mat& gray, cv::Mat& edges,
                             int blur_type, int canny_low, int canny_high,
                             int max_line_x, int max_line_y) const {
  cv::Mat blurred;
  const int size = config_.blur_size;
  switch (blur_type) {
    case kGaussianBlur:
      cv::GaussianBlur(gray, blurred, cv::Size(size, size), 0);
      break;
    case kBoxBlur:
      cv::blur(gray, blurred, cv::Size(size, size));
      break;
    case kNoBlur:
      // Assigning a Mat shares the pixel data, so with no blur, Canny reads `gray` itself.
      blurred = gray;
      break;
    default:
      BOX_LOG_ERROR(log::kIsa) << "Unknown blur type";
      blurred = gray;
  }
  // Canny uses a 3×3 Sobel aperture and the cheaper L1 gradient norm.
  cv::Canny(blurred, edges, canny_low, canny_high, 3, false);
  visualizer_.DumpImage(GrayToImage(edges), "edges.png");

  RemoveLongStraightEdges(edges, max_line_x, max_line_y);
  visualizer_.DumpImage(GrayToImage(edges), "long_lines_filtered_out.png");

  EraseBorders(
      root, edges,
      std::max(1, 2 * config_.min_distance_between_edge_and_border + 1));
  visualizer_.DumpImage(GrayToImage(edges), "incorrect_edges_filtered_out.png");

  std::vector<std::vector<cv::Point>> contours;
  // The clone is what findContours gets, so `edges` stays as the caller receives it.
  cv::findContours(edges.clone(), contours, cv::RETR_EXTERNAL,
                   cv::CHAIN_APPROX_NONE);
  std::vector<Rectangle> rectangles;
  rectangles.reserve(contours.size());
  for (const auto& contour : contours) {
    const cv::Rect b = cv::boundingRect(contour);
    rectangles.push_back({b.x, b.y, b.width, b.height});
  }
  visualizer_.DumpRectangles(rectangles, "contours.png");

  // Regions are placed in contour order, which then decides which ones FilterConflictingRegions
  // sees first.
  for (const Rectangle& r : rectangles) PlaceRegion(root, r);
  visualizer_.DumpElements(root, "assigned_contours.png");

  FilterConflictingRegions(root);
  visualizer_.DumpElements(root, "conflicting_regions_filtered_out.png");
}

}  // namespace velmo::recognizer
