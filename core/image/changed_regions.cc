#include "core/image/changed_regions.h"

#include <algorithm>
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
  // Every row so far has its changes in one run, and each run touches the
  // one above (8-connectivity): the band is one blob, whose only outer
  // contour bounds exactly [left, right] x [top, bottom).
  bool one_blob;
  // The run of the band's last row, while one_blob holds.
  int last_left;
  int last_right;
};

// Equal rows are skipped this many pixels at a time: memcmp of a block is
// vectorised by the C library, a word loop with an early exit is not.
constexpr int kBlockPixels = 16;

uint32_t Word(const uint8_t* row, int x) {
  uint32_t word;
  std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
  return word;
}

// REQUIRES: the rows differ somewhere in [0, width).
int FirstDifference(const uint8_t* a, const uint8_t* b, int width) {
  int x = 0;
  while (x + kBlockPixels <= width &&
         std::memcmp(a + x * 4, b + x * 4, kBlockPixels * 4) == 0) {
    x += kBlockPixels;
  }
  while (Word(a, x) == Word(b, x)) ++x;
  return x;
}

// REQUIRES: the rows differ somewhere in [0, width).
int LastDifference(const uint8_t* a, const uint8_t* b, int width) {
  int end = width;
  while (end >= kBlockPixels &&
         std::memcmp(a + (end - kBlockPixels) * 4, b + (end - kBlockPixels) * 4,
                     kBlockPixels * 4) == 0) {
    end -= kBlockPixels;
  }
  int x = end - 1;
  while (Word(a, x) == Word(b, x)) --x;
  return x;
}

// A branch-free loop over plain words, which the compiler vectorises.
int CountEqual(const uint8_t* a, const uint8_t* b, int pixels) {
  int equal = 0;
  for (int x = 0; x < pixels; ++x) equal += Word(a, x) == Word(b, x) ? 1 : 0;
  return equal;
}

// The bands of changed rows, top to bottom. An unchanged row separates
// bands: no contour can cross a row of zeros in the mask.
void FindBands(const Image& a, const Image& b, std::vector<Band>& bands) {
  bands.clear();
  const size_t stride = a.stride();
  const int width = a.width();
  bool open = false;
  for (int y = 0; y < a.height(); ++y) {
    const uint8_t* row_a = a.data() + y * stride;
    const uint8_t* row_b = b.data() + y * stride;
    if (std::memcmp(row_a, row_b, stride) == 0) {
      open = false;
      continue;
    }
    const int left = FirstDifference(row_a, row_b, width);
    const int right = LastDifference(row_a, row_b, width);
    Band* band = open ? &bands.back() : nullptr;
    // Once a band is known to need tracing, its rows need no more counting.
    const bool counted = band == nullptr || band->one_blob;
    const bool one_run =
        counted &&
        CountEqual(row_a + left * 4, row_b + left * 4, right - left + 1) == 0;
    if (band != nullptr) {
      band->bottom = y + 1;
      band->one_blob = band->one_blob && one_run &&
                       left <= band->last_right + 1 &&
                       band->last_left <= right + 1;
      band->left = std::min(band->left, left);
      band->right = std::max(band->right, right);
      band->last_left = left;
      band->last_right = right;
    } else {
      bands.push_back({y, y + 1, left, right, one_run, left, right});
      open = true;
    }
  }
}

bool Meets(const Rectangle& grown, const Rectangle& other) {
  return grown.Includes(other) || grown.IntersectsWith(other);
}

}  // namespace

struct ChangedRegionsFinder::Buffers {
  std::vector<Band> bands;
  std::vector<uint8_t> mask;
  std::vector<std::vector<cv::Point>> contours;
  std::vector<Rectangle> found;

  // 255 where the band's pixels differ, one byte per pixel, in `mask`.
  cv::Mat Mask(const Image& a, const Image& b, const Band& band) {
    const int rows = band.bottom - band.top;
    const int columns = band.right - band.left + 1;
    const size_t bytes = static_cast<size_t>(rows) * columns;
    if (mask.size() < bytes) mask.resize(bytes);
    const size_t offset = band.top * a.stride() + band.left * 4;
    // One 32-bit word per pixel, so that compare sees whole pixels.
    const cv::Mat words_a(rows, columns, CV_32SC1,
                          const_cast<uint8_t*>(a.data() + offset), a.stride());
    const cv::Mat words_b(rows, columns, CV_32SC1,
                          const_cast<uint8_t*>(b.data() + offset), b.stride());
    cv::Mat out(rows, columns, CV_8UC1, mask.data());
    cv::compare(words_a, words_b, out, cv::CMP_NE);
    return out;
  }
};

ChangedRegionsFinder::ChangedRegionsFinder()
    : buffers_(std::make_unique<Buffers>()) {}
ChangedRegionsFinder::~ChangedRegionsFinder() = default;
ChangedRegionsFinder::ChangedRegionsFinder(ChangedRegionsFinder&&) noexcept =
    default;
ChangedRegionsFinder& ChangedRegionsFinder::operator=(
    ChangedRegionsFinder&&) noexcept = default;

bool ChangedRegionsFinder::Find(const Image& previous, const Image& current,
                                int merge_distance,
                                std::vector<Rectangle>& regions) {
  if (previous.IsEmpty() || current.IsEmpty() ||
      previous.width() != current.width() ||
      previous.height() != current.height()) {
    return false;
  }
  if (!buffers_) buffers_ = std::make_unique<Buffers>();  // moved from
  Buffers& buffers = *buffers_;
  std::vector<Rectangle>& found = buffers.found;
  found.clear();
  try {
    FindBands(previous, current, buffers.bands);
    // findContours lists the contours of a mask last-found first; a lower
    // band's contours all start after an upper band's in raster order.
    for (auto band = buffers.bands.rbegin(); band != buffers.bands.rend();
         ++band) {
      if (band->one_blob) {
        found.push_back({band->left, band->top, band->right - band->left + 1,
                         band->bottom - band->top});
        continue;
      }
      const cv::Mat mask = buffers.Mask(previous, current, *band);
      cv::findContours(mask, buffers.contours, cv::RETR_EXTERNAL,
                       cv::CHAIN_APPROX_NONE);
      for (const auto& contour : buffers.contours) {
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

bool FindChangedRegions(const Image& previous, const Image& current,
                        int merge_distance, std::vector<Rectangle>& regions) {
  return ChangedRegionsFinder().Find(previous, current, merge_distance,
                                     regions);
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
