#include "core/image/feature_search.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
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

// Four words of a picture row that a candidate must show, as offsets from the
// key's position: the key's first and last word, and the first and last word
// of the feature's key row.
struct Probe {
  int last_offset;
  int left_offset;
  int right_offset;
  uint32_t first;
  uint32_t last;
  uint32_t left;
  uint32_t right;
};

// Calls on_hit(p) for every p in [begin, end), ascending, at which the row
// shows all four probe words, until on_hit returns false. Returns false when
// it was stopped. Sixteen positions at a time are first tested for the key's
// first word alone, so a picture without it costs one load and compare per
// four words; only around a hit are the other three words tested, which also
// thins out a picture full of the key (a flat feature on a flat area)
// before any whole compare.
// REQUIRES: row[p + offset] is readable for every p in [begin, end) and
// every offset of `probe`.
template <typename OnHit>
bool ScanRow(const uint32_t* row, int begin, int end, const Probe& probe,
             OnHit&& on_hit) {
  int p = begin;
#ifdef BOX_FEATURE_SEARCH_SSE2
  auto load = [](const uint32_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  auto mask = [](__m128i equal) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
  };
  const __m128i first = _mm_set1_epi32(static_cast<int>(probe.first));
  const __m128i last = _mm_set1_epi32(static_cast<int>(probe.last));
  const __m128i left = _mm_set1_epi32(static_cast<int>(probe.left));
  const __m128i right = _mm_set1_epi32(static_cast<int>(probe.right));
  for (; p + 16 <= end; p += 16) {
    const uint32_t* at = row + p;
    const __m128i e0 = _mm_cmpeq_epi32(load(at), first);
    const __m128i e1 = _mm_cmpeq_epi32(load(at + 4), first);
    const __m128i e2 = _mm_cmpeq_epi32(load(at + 8), first);
    const __m128i e3 = _mm_cmpeq_epi32(load(at + 12), first);
    if (mask(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))) == 0) {
      continue;
    }
    unsigned hits = 0;
    const __m128i firsts[4] = {e0, e1, e2, e3};
    for (int i = 0; i < 4; ++i) {
      const uint32_t* q = at + 4 * i;
      __m128i all = _mm_and_si128(
          firsts[i], _mm_cmpeq_epi32(load(q + probe.last_offset), last));
      all = _mm_and_si128(all,
                          _mm_cmpeq_epi32(load(q + probe.left_offset), left));
      all = _mm_and_si128(all,
                          _mm_cmpeq_epi32(load(q + probe.right_offset), right));
      hits |= mask(all) << (4 * i);
    }
    while (hits != 0) {
      if (!on_hit(p + std::countr_zero(hits))) return false;
      hits &= hits - 1;
    }
  }
#endif
  for (; p < end; ++p) {
    if (row[p] == probe.first && row[p + probe.last_offset] == probe.last &&
        row[p + probe.left_offset] == probe.left &&
        row[p + probe.right_offset] == probe.right && !on_hit(p)) {
      return false;
    }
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

void FeatureSearch::Pixels::CopyFrom(const void* pixels, int w, int h) {
  if (pixels == nullptr || w < 0 || h < 0) return;
  size = static_cast<size_t>(w) * h;
  words = std::make_unique_for_overwrite<uint32_t[]>(size);
  if (size != 0) std::memcpy(words.get(), pixels, size * 4);
  width = w;
  height = h;
}

void FeatureSearch::SetImage(const void* pixels, int width, int height) {
  picture_.CopyFrom(pixels, width, height);
}

void FeatureSearch::SetFeature(const void* pixels, int width, int height) {
  if (pixels == nullptr || width < 0 || height < 0) return;
  feature_.CopyFrom(pixels, width, height);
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
  const int w = feature_.width;
  auto want = [&](int r) {
    return feature_.data() + static_cast<size_t>(r) * w;
  };
  auto got = [&](int r) {
    return picture_.data() + static_cast<size_t>(y + r) * picture_.width + x;
  };
  // The edge words of every row first: a candidate that is shifted against
  // a match, or sits near one, differs at some row's ends, and the cheapest
  // way to find out is before any whole row is compared.
  for (int r : row_order_) {
    if (got(r)[w - 1] != want(r)[w - 1] || got(r)[0] != want(r)[0]) {
      return false;
    }
  }
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  for (int r : row_order_) {
    if (std::memcmp(got(r), want(r), row_bytes) != 0) return false;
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
  if (x0 < 0) {
    return Result::Failure("Search rectangle is invalid. x is less than 0.");
  }
  if (y0 < 0) {
    return Result::Failure("Search rectangle is invalid. y is less than 0.");
  }
  if (x0 + w > picture_.width) {
    return Result::Failure(
        "Search rectangle is invalid. x is larger than image width.");
  }
  if (y0 + h > picture_.height) {
    return Result::Failure(
        "Search rectangle is invalid. y is larger than image height.");
  }
  std::vector<Rectangle> matches;
  if (w < feature_.width || h < feature_.height) return Result::Success();

  // Candidate left edges x0 .. x_last and tops y0 .. y_last all keep the
  // feature inside the picture, so the scan and compare need no checks.
  const int x_last = static_cast<int>(x0 + w - feature_.width);
  const int y_last = static_cast<int>(y0 + h - feature_.height);
  const uint32_t* key_row =
      feature_.data() + static_cast<size_t>(key_.keyRow) * feature_.width;
  const Probe probe{key_.keyLength - 1,
                    -key_.keyColumn,
                    feature_.width - 1 - key_.keyColumn,
                    key_row[key_.keyColumn],
                    key_row[key_.keyColumn + key_.keyLength - 1],
                    key_row[0],
                    key_row[feature_.width - 1]};
  bool too_many = false;
  for (int y = static_cast<int>(y0); y <= y_last && !too_many; ++y) {
    const uint32_t* row =
        picture_.data() + static_cast<size_t>(y + key_.keyRow) * picture_.width;
    auto on_key = [&](int at) {
      const int x = at - key_.keyColumn;
      if (!MatchesAt(x, y)) return true;
      matches.push_back({x, y, feature_.width, feature_.height});
      too_many = static_cast<int>(matches.size()) >= maxMatches;
      return !too_many;
    };
    ScanRow(row, static_cast<int>(x0) + key_.keyColumn,
            x_last + key_.keyColumn + 1, probe, on_key);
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
