// The exact search of a small picture (a feature) inside a larger one, and
// the image features of image selectors.
//
// Pixels are compared as whole 32-bit words (0xAARRGGBB), alpha included: no
// tolerance, scaling or colour conversion. Candidates come from the feature's
// key, the shortest stretch of one row that shows the row's rarest two or
// three colours; only where the key occurs is the whole feature compared.
//
// A FeatureSearch is the working object of one search and owns copies of the
// picture and of the current feature. Not synchronized: one thread per
// search. ImageFeature is an immutable value.
#ifndef BOX_CORE_IMAGE_FEATURE_SEARCH_H_
#define BOX_CORE_IMAGE_FEATURE_SEARCH_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/common/finder_result.h"
#include "core/common/geometry.h"
#include "core/image/image.h"

namespace velmo {

// Image features may occur fewer times than this; it bounds the work of
// combining them.
inline constexpr int kMaxFeatureMatches = 3000;

class FeatureSearch {
 public:
  // The run of `keyLength` pixels of feature row `keyRow` that starts at
  // column `keyColumn`.
  struct Key {
    int keyColumn = 0;
    int keyRow = 0;
    int keyLength = 0;

    friend bool operator==(const Key&, const Key&) = default;
  };

  // Copy width * height pixel words (the layout of velmo::Image). Do nothing
  // when `pixels` is null or a size is negative; a size of 0 leaves no
  // pixels. SetFeature() also computes the key.
  void SetImage(const void* pixels, int width, int height);
  void SetFeature(const void* pixels, int width, int height);

  // Where Find() looks, in picture coordinates. Set before the first Find().
  void SetSearchRectangle(const Rectangle& r) { search_rectangle_ = r; }
  const Rectangle& searchRectangle() const { return search_rectangle_; }

  const Key& key() const { return key_; }

  // Every occurrence of the current feature that lies inside the search
  // rectangle, sorted by ascending x (then y). Fails when the picture or the
  // feature has no pixels, when the search rectangle reaches outside the
  // picture, or when `maxMatches` occurrences are found.
  FinderResult<Rectangle> Find(int maxMatches) const;

 private:
  // True when the feature lies at (x, y) of the picture.
  // REQUIRES: the feature fits inside the picture at (x, y).
  bool MatchesAt(int x, int y) const;

  // Pixel words without the zero-filling of a vector: the picture is copied
  // once per searched component, and that copy is most of the cost of a
  // search that finds nothing.
  struct Pixels {
    std::unique_ptr<uint32_t[]> words;
    size_t size = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return size == 0; }
    const uint32_t* data() const { return words.get(); }
    // Does nothing when `pixels` is null or a size is negative.
    void CopyFrom(const void* pixels, int w, int h);
  };

  Pixels picture_;
  Pixels feature_;
  Rectangle search_rectangle_;
  Key key_;
  // Feature rows in the order MatchesAt() compares them: the rows most
  // likely to differ first.
  std::vector<int> row_order_;
};

// The key of a feature of width x height pixel words:
//  1. Rows are scanned from the top, counting their distinct values, up to
//     the first row with more than width / 4; keyRow is the scanned row with
//     the most (the first on ties).
//  2. When that row has one value: column 0, length min(width, 8).
//  3. Otherwise c1, c2 (and c3 with three or more values) are the values of
//     the key row with the fewest columns (ties: the smaller value as a
//     signed 32-bit number), and the key is the first pair (triple) of their
//     columns, taken in nested ascending order, with the smallest spread.
// REQUIRES: width > 0, height > 0, pixels holds width * height words.
FeatureSearch::Key ComputeFeatureKey(const uint32_t* pixels, int width,
                                     int height);

// One feature of an image selector: a picture and the grid cell it stands
// for.
class ImageFeature {
 public:
  ImageFeature(Image image, int row, int column)
      : image_(std::move(image)), row_(row), column_(column) {}

  const Image& image() const { return image_; }
  int row() const { return row_; }
  int column() const { return column_; }

  // Sets this feature into `search` and finds it (at most
  // kMaxFeatureMatches - 1 occurrences). Fails with "Image feature is not
  // valid." when the feature has no pixels.
  FinderResult<Rectangle> Search(FeatureSearch& search) const;

 private:
  Image image_;
  int row_;
  int column_;
};

}  // namespace velmo

#endif  // BOX_CORE_IMAGE_FEATURE_SEARCH_H_
