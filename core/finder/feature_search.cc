#include "core/finder/feature_search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>

#if defined(__SSE2__) || defined(_M_X64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define BOX_FEATURE_SEARCH_SSE2 1
#endif

namespace velmo {
namespace {

bool CopyPixels(const void* pixels, int width, int height,
                std::vector<uint32_t>& out, int& out_width, int& out_height) {
  if (pixels == nullptr || width < 0 || height < 0) return false;
  out.resize(static_cast<size_t>(width) * height);
  if (!out.empty()) std::memcpy(out.data(), pixels, out.size() * 4);
  out_width = width;
  out_height = height;
  return true;
}

// Calls on_hit(p) for every p in [begin, end), ascending, with
// row[p] == first and row[p + gap] == last, until on_hit returns false.
// Returns false when it was stopped.
// REQUIRES: row[begin .. end - 1 + gap] are readable.
template <typename OnHit>
bool ScanRow(const uint32_t* row, int begin, int end, int gap, uint32_t first,
             uint32_t last, OnHit&& on_hit) {
  int p = begin;
#ifdef BOX_FEATURE_SEARCH_SSE2
  const __m128i want_first = _mm_set1_epi32(static_cast<int>(first));
  const __m128i want_last = _mm_set1_epi32(static_cast<int>(last));
  for (; p + 8 <= end; p += 8) {
    const auto* at = reinterpret_cast<const __m128i*>(row + p);
    const auto* at_gap = reinterpret_cast<const __m128i*>(row + p + gap);
    const __m128i low =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(at), want_first),
                      _mm_cmpeq_epi32(_mm_loadu_si128(at_gap), want_last));
    const __m128i high =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(at + 1), want_first),
                      _mm_cmpeq_epi32(_mm_loadu_si128(at_gap + 1), want_last));
    unsigned hits =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low))) |
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high))) << 4;
    while (hits != 0) {
      if (!on_hit(p + std::countr_zero(hits))) return false;
      hits &= hits - 1;
    }
  }
#else
  for (; p + 8 <= end; p += 8) {
    unsigned hits = 0;
    for (int i = 0; i < 8; ++i) {
      hits |=
          static_cast<unsigned>(row[p + i] == first && row[p + i + gap] == last)
          << i;
    }
    while (hits != 0) {
      if (!on_hit(p + std::countr_zero(hits))) return false;
      hits &= hits - 1;
    }
  }
#endif
  for (; p < end; ++p) {
    if (row[p] == first && row[p + gap] == last && !on_hit(p)) return false;
  }
  return true;
}

int32_t AsSigned(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

FeatureSearch::Key ComputeFeatureKey(const uint32_t* pixels, int width,
                                     int height) {
  // 1. The key row.
  std::vector<uint32_t> sorted(static_cast<size_t>(width));
  int key_row = 0;
  size_t most = 0;
  for (int row = 0; row < height; ++row) {
    const uint32_t* begin = pixels + static_cast<size_t>(row) * width;
    sorted.assign(begin, begin + width);
    std::sort(sorted.begin(), sorted.end());
    const size_t count = static_cast<size_t>(
        std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    if (count > most) {
      most = count;
      key_row = row;
    }
    if (count > static_cast<size_t>(width / 4)) break;
  }
  if (most == 1) return {0, key_row, std::min(width, 8)};

  // 2. The rarest values of the key row and their columns.
  std::map<uint32_t, std::vector<int>> columns_of;
  const uint32_t* row = pixels + static_cast<size_t>(key_row) * width;
  for (int x = 0; x < width; ++x) columns_of[row[x]].push_back(x);
  std::vector<std::pair<uint32_t, const std::vector<int>*>> rarest;
  for (const auto& [value, columns] : columns_of) {
    rarest.emplace_back(value, &columns);
  }
  std::sort(rarest.begin(), rarest.end(), [](const auto& a, const auto& b) {
    if (a.second->size() != b.second->size()) {
      return a.second->size() < b.second->size();
    }
    return AsSigned(a.first) < AsSigned(b.first);
  });
  const std::vector<int>& c1 = *rarest[0].second;
  const std::vector<int>& c2 = *rarest[1].second;

  // 3. The first pair or triple of their columns with the smallest spread.
  // Spreads only shrink by a strict improvement, so a (p, q) that is already
  // as far apart as the best spread cannot win and is skipped.
  int best_spread = std::numeric_limits<int>::max();
  int best_column = 0;
  if (rarest.size() == 2) {
    for (int p : c1) {
      const auto above = std::lower_bound(c2.begin(), c2.end(), p);
      // The nearest q; on a tie the smaller one, met first.
      int q;
      if (above == c2.begin()) {
        q = *above;
      } else if (above == c2.end() || p - *(above - 1) <= *above - p) {
        q = *(above - 1);
      } else {
        q = *above;
      }
      const int spread = std::abs(p - q);
      if (spread < best_spread) {
        best_spread = spread;
        best_column = std::min(p, q);
      }
    }
  } else {
    const std::vector<int>& c3 = *rarest[2].second;
    for (int p : c1) {
      auto q_it = best_spread == std::numeric_limits<int>::max()
                      ? c2.begin()
                      : std::upper_bound(c2.begin(), c2.end(), p - best_spread);
      for (; q_it != c2.end() && *q_it - p < best_spread; ++q_it) {
        const int q = *q_it;
        const int lo = std::min(p, q);
        const int hi = std::max(p, q);
        // The first r with the smallest spread: any r inside [lo, hi] gives
        // hi - lo, else the nearest r outside, the lower one on a tie.
        const auto inside = std::lower_bound(c3.begin(), c3.end(), lo);
        int spread;
        int low_end;
        if (inside != c3.end() && *inside <= hi) {
          spread = hi - lo;
          low_end = lo;
        } else {
          const bool has_below = inside != c3.begin();
          const bool has_above = inside != c3.end();
          const int below_spread =
              has_below ? hi - *(inside - 1) : std::numeric_limits<int>::max();
          const int above_spread =
              has_above ? *inside - lo : std::numeric_limits<int>::max();
          if (below_spread <= above_spread) {
            spread = below_spread;
            low_end = *(inside - 1);
          } else {
            spread = above_spread;
            low_end = lo;
          }
        }
        if (spread < best_spread) {
          best_spread = spread;
          best_column = low_end;
        }
      }
    }
  }
  return {best_column, key_row, best_spread + 1};
}

void FeatureSearch::SetImage(const void* pixels, int width, int height) {
  CopyPixels(pixels, width, height, picture_, picture_width_, picture_height_);
}

void FeatureSearch::SetFeature(const void* pixels, int width, int height) {
  if (!CopyPixels(pixels, width, height, feature_, feature_width_,
                  feature_height_)) {
    return;
  }
  key_ = Key();
  row_order_.clear();
  if (feature_.empty()) return;
  key_ = ComputeFeatureKey(feature_.data(), width, height);
  // The key row has matched partly already; then the row farthest from it,
  // which a candidate near a lone match of the key leaves first.
  row_order_.push_back(key_.keyRow);
  const int far_row = key_.keyRow < height / 2 ? height - 1 : 0;
  if (far_row != key_.keyRow) row_order_.push_back(far_row);
  for (int r = 0; r < height; ++r) {
    if (r != key_.keyRow && r != far_row) row_order_.push_back(r);
  }
}

bool FeatureSearch::MatchesAt(int x, int y) const {
  const size_t row_bytes = static_cast<size_t>(feature_width_) * 4;
  for (int r : row_order_) {
    const uint32_t* want =
        feature_.data() + static_cast<size_t>(r) * feature_width_;
    const uint32_t* got =
        picture_.data() + static_cast<size_t>(y + r) * picture_width_ + x;
    // The last word first: a candidate shifted against a match differs at
    // its far end, where memcmp would look last.
    if (got[feature_width_ - 1] != want[feature_width_ - 1] ||
        std::memcmp(got, want, row_bytes) != 0) {
      return false;
    }
  }
  return true;
}

FinderResult<Rectangle> FeatureSearch::Find(int maxMatches) const {
  using Result = FinderResult<Rectangle>;
  if (picture_.empty()) return Result::Failure("There is no image.");
  if (feature_.empty()) return Result::Failure("There is no feature.");
  // 64-bit: the rectangle comes from a request and may be anything.
  const int64_t x0 = search_rectangle_.x;
  const int64_t y0 = search_rectangle_.y;
  const int64_t w = search_rectangle_.width;
  const int64_t h = search_rectangle_.height;
  if (x0 < 0)
    return Result::Failure("Search rectangle is invalid. x is less than 0.");
  if (y0 < 0)
    return Result::Failure("Search rectangle is invalid. y is less than 0.");
  if (x0 + w > picture_width_) {
    return Result::Failure(
        "Search rectangle is invalid. x is larger than image width.");
  }
  if (y0 + h > picture_height_) {
    return Result::Failure(
        "Search rectangle is invalid. y is larger than image height.");
  }
  std::vector<Rectangle> matches;
  if (w < feature_width_ || h < feature_height_) return Result::Success();

  // Candidate left edges x0 .. x_last and tops y0 .. y_last all keep the
  // feature inside the picture, so the scan and compare need no checks.
  const int x_last = static_cast<int>(x0 + w - feature_width_);
  const int y_last = static_cast<int>(y0 + h - feature_height_);
  const uint32_t* key = feature_.data() +
                        static_cast<size_t>(key_.keyRow) * feature_width_ +
                        key_.keyColumn;
  const int gap = key_.keyLength - 1;
  const size_t inner_bytes = key_.keyLength > 2 ? (key_.keyLength - 2) * 4 : 0;
  bool too_many = false;
  for (int y = static_cast<int>(y0); y <= y_last && !too_many; ++y) {
    const uint32_t* row =
        picture_.data() + static_cast<size_t>(y + key_.keyRow) * picture_width_;
    auto on_key = [&](int at) {
      if (inner_bytes != 0 &&
          std::memcmp(row + at + 1, key + 1, inner_bytes) != 0) {
        return true;
      }
      const int x = at - key_.keyColumn;
      if (!MatchesAt(x, y)) return true;
      matches.push_back({x, y, feature_width_, feature_height_});
      too_many = static_cast<int>(matches.size()) >= maxMatches;
      return !too_many;
    };
    ScanRow(row, static_cast<int>(x0) + key_.keyColumn,
            x_last + key_.keyColumn + 1, gap, key[0], key[gap], on_key);
  }
  if (too_many) {
    return Result::Failure("Feature found too many matches in image.");
  }
  // Found row by row; a stable sort keeps equal x in ascending y.
  std::stable_sort(
      matches.begin(), matches.end(),
      [](const Rectangle& a, const Rectangle& b) { return a.x < b.x; });
  return Result::Success(std::move(matches));
}

FinderResult<Rectangle> ImageFeature::Search(FeatureSearch& search) const {
  if (image_.IsEmpty()) {
    return FinderResult<Rectangle>::Failure("Image feature is not valid.");
  }
  search.SetFeature(image_.data(), image_.width(), image_.height());
  return search.Find(kMaxFeatureMatches);
}

}  // namespace velmo
