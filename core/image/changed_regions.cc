#include "core/image/changed_regions.h"

#include <cstring>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/common/logging.h"

namespace velmo {
namespace {

// Consecutive changed rows [top, bottom) whose differing pixels all lie in
// columns [left, right].
struct Band {
  int top;
  int bottom;
  int left;
  int right;
};

uint32_t Word(const uint8_t* row, int x) {
  uint32_t word;
  std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
  return word;
}

// The bands of changed rows, top to bottom. An unchanged row separates
// bands: no contour can cross a row of zeros in the mask.
std::vector<Band> FindBands(const Image& a, const Image& b) {
  std::vector<Band> bands;
  const size_t stride = a.stride();
  bool open = false;
  for (int y = 0; y < a.height(); ++y) {
    const uint8_t* row_a = a.data() + y * stride;
    const uint8_t* row_b = b.data() + y * stride;
    if (std::memcmp(row_a, row_b, stride) == 0) {
      open = false;
      continue;
    }
    int left = 0;
    while (Word(row_a, left) == Word(row_b, left)) ++left;
    int right = a.width() - 1;
    while (Word(row_a, right) == Word(row_b, right)) --right;
    if (open) {
      Band& band = bands.back();
      band.bottom = y + 1;
      band.left = std::min(band.left, left);
      band.right = std::max(band.right, right);
    } else {
      bands.push_back({y, y + 1, left, right});
      open = true;
    }
  }
  return bands;
}

void FillMask(const Image& a, const Image& b, const Band& band, cv::Mat& mask) {
  const int columns = band.right - band.left + 1;
  mask.create(band.bottom - band.top, columns, CV_8UC1);
  for (int y = band.top; y < band.bottom; ++y) {
    const uint8_t* row_a = a.data() + y * a.stride() + band.left * 4;
    const uint8_t* row_b = b.data() + y * b.stride() + band.left * 4;
    uint8_t* out = mask.ptr<uint8_t>(y - band.top);
    for (int x = 0; x < columns; ++x) {
      out[x] = Word(row_a, x) != Word(row_b, x) ? 255 : 0;
    }
  }
}

bool Meets(const Rectangle& grown, const Rectangle& other) {
  return grown.Includes(other) || grown.IntersectsWith(other);
}

}  // namespace

bool FindChangedRegions(const Image& previous, const Image& current,
                        int merge_distance, std::vector<Rectangle>& regions) {
  if (previous.IsEmpty() || current.IsEmpty() ||
      previous.width() != current.width() ||
      previous.height() != current.height()) {
    return false;
  }
  std::vector<Rectangle> found;
  try {
    const std::vector<Band> bands = FindBands(previous, current);
    cv::Mat mask;
    std::vector<std::vector<cv::Point>> contours;
    // findContours lists the contours of a mask last-found first; a lower
    // band's contours all start after an upper band's in raster order.
    for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
      FillMask(previous, current, *band, mask);
      cv::findContours(mask, contours, cv::RETR_EXTERNAL,
                       cv::CHAIN_APPROX_NONE);
      for (const auto& contour : contours) {
        const cv::Rect r = cv::boundingRect(contour);
        found.push_back({r.x + band->left, r.y + band->top, r.width, r.height});
      }
    }
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kUnknown) << "Could not compare images: " << e.what();
    return false;
  }
  MergeNearbyRegions(merge_distance, found);
  regions.insert(regions.end(), found.begin(), found.end());
  return true;
}

void MergeNearbyRegions(int merge_distance, std::vector<Rectangle>& regions) {
  if (merge_distance <= 1) return;
  // Equivalent to restarting from the first region after every merge, without
  // the rescans: before p, no grown region meets a later one, and a merge
  // changes only p. So after p grows, only an earlier region that now meets p
  // can merge (the first such one takes p over), and otherwise the scan
  // resumes at p.
  size_t p = 0;
  while (p < regions.size()) {
    size_t q = p + 1;
    const Rectangle grown = regions[p].Stretch(merge_distance);
    while (q < regions.size() && !Meets(grown, regions[q])) ++q;
    if (q == regions.size()) {
      ++p;
      continue;
    }
    regions[p] = regions[p].Combine(regions[q]);
    regions.erase(regions.begin() + q);
    for (bool moved = true; moved;) {
      moved = false;
      for (size_t k = 0; k < p; ++k) {
        if (Meets(regions[k].Stretch(merge_distance), regions[p])) {
          regions[k] = regions[k].Combine(regions[p]);
          regions.erase(regions.begin() + p);
          p = k;
          moved = true;
          break;
        }
      }
    }
  }
}

}  // namespace velmo
