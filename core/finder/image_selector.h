// Image features that must occur pixel for pixel inside a found component.
//
// The features sit on a square grid of `dimension` rows and columns and
// describe a pattern around one target cell (`extractIndex`, counted row by
// row). Search() finds every exact occurrence of every feature, keeps the
// arrangements in which the features touch the way the grid says, settles
// arrangements that share an occurrence by a size cost, and returns the
// target cell of each surviving arrangement. With a single feature it returns
// that feature's occurrences.
//
// Input that would otherwise divide by zero or leave the grid is refused by
// Search() with kMalformedImageSelectorMessage when there is more than one
// feature: `dimension` < 1, a feature's row or column outside
// 0 .. dimension - 1, or `extractIndex` < 0.
//
// An ImageSelector is built once per finder and is read-only afterwards;
// Search() may run on several threads at once (each call has its own working
// state).
#ifndef BOX_CORE_FINDER_IMAGE_SELECTOR_H_
#define BOX_CORE_FINDER_IMAGE_SELECTOR_H_

#include <map>
#include <memory>
#include <vector>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/common/geometry.h"
#include "core/image/feature_search.h"
#include "core/image/image.h"

namespace velmo {

inline constexpr char kMalformedImageSelectorMessage[] =
    "Image selector is malformed: with several features the grid dimension "
    "must be at least 1, every feature must lie inside the grid and the "
    "extract index must not be negative.";
inline constexpr char kTooManyImageFeaturesMessage[] =
    "Image selector has more than 1000 features.";
inline constexpr char kTooManyArrangementsMessage[] =
    "Image features form too many arrangements to combine.";

// Combination bounds. Cells are combined recursively, one level per cell;
// the work bound stops pathological match tables (thousands of occurrences
// in cells far apart) from exhausting memory and time.
inline constexpr int kMaxImageFeatures = 1000;
inline constexpr int64_t kMaxCombinationWork = 20'000'000;

class ImageSelector {
 public:
  // Builds the selector of a Request.ImageSelector: every feature's bytes
  // are read as PNG (a feature that does not decode holds no pixels and
  // leaves the selector inactive); `bounds` is kept only when the message
  // has it.
  static std::shared_ptr<const ImageSelector> Create(
      const contract::Request_ImageSelector& message);

  ImageSelector() = default;
  ImageSelector(int dimension, int extractIndex,
                std::shared_ptr<const Rectangle> bounds,
                std::vector<ImageFeature> features);

  int dimension() const { return dimension_; }
  int extractIndex() const { return extract_index_; }
  // A search rectangle relative to the component's top-left corner; null
  // when the component's rectangle is searched.
  const std::shared_ptr<const Rectangle>& bounds() const { return bounds_; }
  const std::vector<ImageFeature>& features() const { return features_; }

  // True when there is at least one feature and every feature has pixels.
  bool IsActive() const;

  // The target-cell rectangles found inside `area` (the component's rectangle
  // in picture coordinates), in picture coordinates. The first feature whose
  // search fails fails the whole search, with the search's message followed
  // by "Image feature at row R and column C.".
  FinderResult<Rectangle> Search(const Image& picture,
                                 const Rectangle& area) const;

  // The work bound of Search's combination (CombineFeatureMatches), by
  // default kMaxCombinationWork: about two seconds and a few hundred
  // megabytes at worst. Instrumented builds (fuzzing), which run the same
  // work a hundred times slower, use less.
  void set_max_combination_work(int64_t work) { max_combination_work_ = work; }

 private:
  int64_t max_combination_work_ = kMaxCombinationWork;
  int dimension_ = 0;
  int extract_index_ = 0;
  std::shared_ptr<const Rectangle> bounds_;
  std::vector<ImageFeature> features_;
};

// The occurrences of each grid cell's feature: row -> column -> rectangles.
using FeatureMatchTable = std::map<int, std::map<int, std::vector<Rectangle>>>;

// The enclosing rectangles of the arrangements that survive the combination
// of `table` on a grid of `dimension` (the steps of ImageSelector::Search
// before the target cells are cut out). Fails with
// kTooManyArrangementsMessage when the work (nodes visited, matches copied)
// exceeds `max_work`.
// REQUIRES: with more than one cell, dimension >= 1 and every cell inside the
// grid.
FinderResult<Rectangle> CombineFeatureMatches(
    const FeatureMatchTable& table, int dimension,
    int64_t max_work = kMaxCombinationWork);

}  // namespace velmo

#endif  // BOX_CORE_FINDER_IMAGE_SELECTOR_H_
