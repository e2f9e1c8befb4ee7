/*
 * Tests ComputeFeatureKey and FeatureSearch against simple references and fixed expectations. Key
 * tests use a table of small rows plus a randomized comparison with a nested search over every
 * pair or triple of the rarest values' columns. Find is checked on random noisy pictures against a
 * comparison at every position of the search rectangle, then on its failure messages, empty areas,
 * ignored setter calls, result order and alpha. ImageFeature tests check the match cap at
 * kMaxFeatureMatches and the message for a feature without pixels.
 */
#include "core/image/feature_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace velmo {
namespace {

using Key = FeatureSearch::Key;

constexpr uint32_t A = 0xFF0000AA;
constexpr uint32_t B = 0xFF0000BB;
constexpr uint32_t C = 0xFF0000CC;

// The height is the number of whole rows in `pixels`, e.g. 60 words at width 20 give height 3, so
// each case must hold a multiple of `width` words.
Key KeyOf(const std::vector<uint32_t>& pixels, int width) {
  return ComputeFeatureKey(pixels.data(), width,
                           static_cast<int>(pixels.size()) / width);
}

TEST(FeatureKeyTest, Table) {
  struct Case {
    const char* name;
    int width;
    std::vector<uint32_t> pixels;
    Key key;
  };
  // Worked "two colours": A has columns 0,1,3,4,5,7 and B has 2,6, so B is c1; at p = 2 the
  // nearest A are 1 and 3 at distance 1 each, the tie picks 1, so column 1 and length 1 + 1 = 2.
  const Case cases[] = {
      {"one colour, wide", 20, std::vector<uint32_t>(60, A), {0, 0, 8}},
      {"one colour, narrow", 5, std::vector<uint32_t>(10, A), {0, 0, 5}},
      // B is rarer; at column 2 its nearest A are 1 and 3: the smaller wins.
      {"two colours", 8, {A, A, B, A, A, A, B, A}, {1, 0, 2}},
      // Rarest B (2, 7) and C (3, 6), then A: (2, 3) with A at 1 or 4 both
      // spread 2; A at 1 comes first.
      {"three colours", 8, {A, A, B, C, A, A, C, B}, {1, 0, 3}},
      // Equally rare values are ranked as signed numbers: 0xFF000000 is
      // negative and goes first, so the key is its column 3 with P and Q.
      {"signed ties", 4, {0x1, 0x2, 0x3, 0xFF000000}, {0, 0, 4}},
      // No row has more than 8 / 4 values: all are scanned and the first
      // with the most wins.
      {"key row without stop",
       8,
       {A, A, A, A, A, A, A, A,  //
        A, A, A, B, A, A, A, A,  //
        A, A, A, A, A, C, A, A},
       {2, 1, 2}},
      // Row 1 has 3 > 2 values: the scan stops there, row 2 is not looked at.
      {"key row with stop",
       8,
       {A,   A,   A,   A,   A,   A,   A,   A,  //
        A,   B,   A,   A,   A,   A,   C,   A,  //
        0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8},
       {1, 1, 6}},
  };
  // Key has only operator== here, so its three fields are printed one by one on failure.
  for (const Case& c : cases) {
    EXPECT_EQ(KeyOf(c.pixels, c.width), c.key)
        << c.name << ": got " << KeyOf(c.pixels, c.width).keyColumn << ","
        << KeyOf(c.pixels, c.width).keyRow << ","
        << KeyOf(c.pixels, c.width).keyLength;
  }
}

// The smallest spread of the rarest colours, found by trying every pair or
// triple in nested order, must be what the key computation finds faster.
TEST(FeatureKeyTest, SameAsTryingEveryCombination) {
  // A fixed seed keeps the 300 rows the same on every run.
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const int width = 4 + static_cast<int>(random() % 40);
    // Two to five colours, so a third rarest value exists whenever the row holds three or more.
    const int colours = 2 + static_cast<int>(random() % 4);
    std::vector<uint32_t> row(width);
    for (uint32_t& p : row)
      p = 0xFF000000u + static_cast<uint32_t>(random() % colours);
    std::map<uint32_t, std::vector<int>> columns;
    for (int x = 0; x < width; ++x) columns[row[x]].push_back(x);
    // A one-colour row takes the fixed min(width, 8) key, which this reference does not model.
    if (columns.size() < 2) continue;
    std::vector<std::pair<uint32_t, std::vector<int>>> rare(columns.begin(),
                                                            columns.end());
    // The map yields values in ascending unsigned order and all values here are 0xFF000000 + k,
    // which rank the same as signed numbers, so the stable sort reproduces the signed tie-break of
    // ComputeFeatureKey.
    std::stable_sort(rare.begin(), rare.end(),
                     [](const auto& a, const auto& b) {
                       return a.second.size() < b.second.size();
                     });
    int best = std::numeric_limits<int>::max();
    int column = 0;
    for (int p : rare[0].second) {
      for (int q : rare[1].second) {
        if (rare.size() == 2) {
          // Strict less-than keeps the first combination in nested order, as the key computation
          // must.
          if (std::abs(p - q) < best) {
            best = std::abs(p - q);
            column = std::min(p, q);
          }
          continue;
        }
        for (int r : rare[2].second) {
          // The spread of a triple is the distance between its outermost columns, and the key
          // starts at the lowest of them.
          const int spread = std::max({p, q, r}) - std::min({p, q, r});
          if (spread < best) {
            best = spread;
            column = std::min({p, q, r});
          }
        }
      }
    }
    // One row: it is the key row whatever its count.
    EXPECT_EQ(KeyOf(row, width), (Key{column, 0, best + 1}))
        << "round " << round;
  }
}

// A picture of `width` x `height` with colours from a small palette, so that
// partial matches are frequent.
std::vector<uint32_t> NoisyPicture(int width, int height, int colours,
                                   std::mt19937& random) {
  // Values are drawn from a palette of `colours` words, so with two or three colours many
  // positions partly match a feature.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (uint32_t& p : pixels) {
    p = 0xFF000000u + static_cast<uint32_t>(random() % colours);
  }
  return pixels;
}

// Compares the feature at every top-left corner that keeps it inside `area`; x is the outer loop,
// so the output is already sorted by x, then y, as Find returns it.
std::vector<Rectangle> BruteForce(const std::vector<uint32_t>& picture, int pw,
                                  const std::vector<uint32_t>& feature, int fw,
                                  int fh, const Rectangle& area) {
  std::vector<Rectangle> out;
  // An area narrower than the feature, or with negative width, runs no iterations and gives no
  // matches.
  for (int x = area.x; x + fw <= area.x + area.width; ++x) {
    for (int y = area.y; y + fh <= area.y + area.height; ++y) {
      bool equal = true;
      for (int r = 0; r < fh && equal; ++r) {
        for (int c = 0; c < fw && equal; ++c) {
          equal = picture[(y + r) * pw + x + c] == feature[r * fw + c];
        }
      }
      if (equal) out.push_back({x, y, fw, fh});
    }
  }
  return out;
}

TEST(FeatureSearchTest, FindsWhatComparingEveryPositionFinds) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    const int pw = 8 + static_cast<int>(random() % 60);
    const int ph = 4 + static_cast<int>(random() % 30);
    const int colours = 2 + static_cast<int>(random() % 3);
    std::vector<uint32_t> picture = NoisyPicture(pw, ph, colours, random);
    // At most 12 by 4, and never larger than the picture, so the modulo ranges below are at least
    // 1.
    const int fw = 1 + static_cast<int>(random() % std::min(pw, 12));
    const int fh = 1 + static_cast<int>(random() % std::min(ph, 4));
    // Cut from the picture, so there is at least one occurrence; then
    // pasted elsewhere, sometimes overlapping itself.
    const int fx = static_cast<int>(random() % (pw - fw + 1));
    const int fy = static_cast<int>(random() % (ph - fh + 1));
    std::vector<uint32_t> feature;
    for (int r = 0; r < fh; ++r) {
      for (int c = 0; c < fw; ++c)
        feature.push_back(picture[(fy + r) * pw + fx + c]);
    }
    // Pastes may overlap each other and the cut spot; the reference is computed on the final
    // picture, so it need not be told where copies went.
    for (int paste = 0; paste < 3; ++paste) {
      const int px = static_cast<int>(random() % (pw - fw + 1));
      const int py = static_cast<int>(random() % (ph - fh + 1));
      for (int r = 0; r < fh; ++r) {
        for (int c = 0; c < fw; ++c) {
          picture[(py + r) * pw + px + c] = feature[r * fw + c];
        }
      }
    }
    // The area starts in the picture's upper-left half and its size is at most what remains, so it
    // never reaches outside and Find must succeed.
    const int ax = static_cast<int>(random() % (pw / 2));
    const int ay = static_cast<int>(random() % (ph / 2));
    const Rectangle area{ax, ay, static_cast<int>(random() % (pw - ax + 1)),
                         static_cast<int>(random() % (ph - ay + 1))};

    FeatureSearch search;
    search.SetImage(picture.data(), pw, ph);
    search.SetFeature(feature.data(), fw, fh);
    search.SetSearchRectangle(area);
    // A cap far above pw * ph so the too-many failure cannot trigger.
    const FinderResult<Rectangle> found = search.Find(1000000);
    ASSERT_TRUE(found.success) << found.message;
    ASSERT_EQ(found.values, BruteForce(picture, pw, feature, fw, fh, area))
        << "round " << round;
  }
}

TEST(FeatureSearchTest, Failures) {
  const std::vector<uint32_t> picture(10 * 8, A);
  const std::vector<uint32_t> feature(2 * 2, B);
  struct Case {
    bool with_picture;
    bool with_feature;
    Rectangle area;
    const char* message;
  };
  // Find checks picture, feature, x < 0, y < 0, right edge, bottom edge in that order, so each
  // case trips only the first; e.g. {1, 0, 10, 100} reports x because 1 + 10 > 10 is checked
  // before height.
  const Case cases[] = {
      {false, true, {0, 0, 10, 8}, "There is no image."},
      {false, false, {-1, 0, 10, 8}, "There is no image."},
      {true, false, {-1, 0, 10, 8}, "There is no feature."},
      {true,
       true,
       {-1, -1, 10, 8},
       "Search rectangle is invalid. x is less than 0."},
      {true,
       true,
       {0, -1, 100, 8},
       "Search rectangle is invalid. y is less than 0."},
      {true,
       true,
       {1, 0, 10, 100},
       "Search rectangle is invalid. x is larger than image width."},
      {true,
       true,
       {0, 1, 10, 8},
       "Search rectangle is invalid. y is larger than image height."},
      // No overflow on the way to the answer.
      {true,
       true,
       {std::numeric_limits<int>::max() - 1, 0, 10, 8},
       "Search rectangle is invalid. x is larger than image width."},
  };
  for (const Case& c : cases) {
    FeatureSearch search;
    if (c.with_picture) search.SetImage(picture.data(), 10, 8);
    if (c.with_feature) search.SetFeature(feature.data(), 2, 2);
    search.SetSearchRectangle(c.area);
    const FinderResult<Rectangle> found = search.Find(kMaxFeatureMatches);
    EXPECT_FALSE(found.success);
    EXPECT_EQ(found.message, c.message) << c.area.ToString();
    // A failure carries no partial matches.
    EXPECT_TRUE(found.values.empty());
  }
}

// The rectangle {4, 4, -3, 2} passes every bounds check (4 - 3 <= 10, 4 + 2 <= 8) and then is
// narrower than the feature, which is a success with nothing found.
TEST(FeatureSearchTest, FeatureLargerThanTheAreaFindsNothing) {
  const std::vector<uint32_t> picture(10 * 8, A);
  const std::vector<uint32_t> feature(3 * 3, A);
  for (const Rectangle& area :
       {Rectangle{0, 0, 2, 8}, Rectangle{0, 0, 10, 2}, Rectangle{4, 4, -3, 2},
        Rectangle{0, 0, 0, 0}}) {
    FeatureSearch search;
    search.SetImage(picture.data(), 10, 8);
    search.SetFeature(feature.data(), 3, 3);
    search.SetSearchRectangle(area);
    const FinderResult<Rectangle> found = search.Find(kMaxFeatureMatches);
    EXPECT_TRUE(found.success) << area.ToString();
    EXPECT_TRUE(found.values.empty()) << area.ToString();
  }
}

// Each later call returns early on a null pointer or negative size, so the first picture and
// feature stay, and B is found at columns 1 and 3.
TEST(FeatureSearchTest, MissingPixelsOrNegativeSizesChangeNothing) {
  const std::vector<uint32_t> picture = {A, B, A, B};
  const std::vector<uint32_t> feature = {B};
  FeatureSearch search;
  search.SetImage(picture.data(), 4, 1);
  search.SetFeature(feature.data(), 1, 1);
  search.SetImage(nullptr, 4, 1);
  search.SetImage(picture.data(), -1, 1);
  search.SetFeature(nullptr, 1, 1);
  search.SetFeature(feature.data(), 1, -1);
  search.SetSearchRectangle({0, 0, 4, 1});
  EXPECT_EQ(search.Find(kMaxFeatureMatches).values,
            (std::vector<Rectangle>{{1, 0, 1, 1}, {3, 0, 1, 1}}));
}

TEST(FeatureSearchTest, MatchesAreSortedByXThenY) {
  // B at (3, 0), (1, 1), (3, 2): found row by row, returned by x.
  std::vector<uint32_t> picture(5 * 3, A);
  picture[3] = B;
  picture[5 + 1] = B;
  picture[10 + 3] = B;
  const std::vector<uint32_t> feature = {B};
  FeatureSearch search;
  search.SetImage(picture.data(), 5, 3);
  search.SetFeature(feature.data(), 1, 1);
  search.SetSearchRectangle({0, 0, 5, 3});
  // (1, 1) is found in the second scanned row but has the smallest x, so it comes first.
  EXPECT_EQ(search.Find(kMaxFeatureMatches).values,
            (std::vector<Rectangle>{{1, 1, 1, 1}, {3, 0, 1, 1}, {3, 2, 1, 1}}));
}

// The two picture words differ only in their top byte, and only the one equal to the feature in
// all 32 bits matches.
TEST(FeatureSearchTest, AlphaCounts) {
  const std::vector<uint32_t> picture = {0x00112233, 0xFF112233};
  const std::vector<uint32_t> feature = {0xFF112233};
  FeatureSearch search;
  search.SetImage(picture.data(), 2, 1);
  search.SetFeature(feature.data(), 1, 1);
  search.SetSearchRectangle({0, 0, 2, 1});
  EXPECT_EQ(search.Find(kMaxFeatureMatches).values,
            (std::vector<Rectangle>{{1, 0, 1, 1}}));
}

// Search passes kMaxFeatureMatches to Find, which fails once that many matches are collected, so
// 2999 succeed and 3000 fail.
TEST(ImageFeatureTest, FewerThan3000MatchesAreAllowed) {
  for (int occurrences : {2999, 3000}) {
    // Two rows, the feature (a 1 x 2 column of C over B) at every third
    // column of the first `occurrences`.
    const int width = 3 * 3000;
    // The picture is handed over as bytes to show SetImage reads any buffer laid out as whole
    // pixel words.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * 2 * 4);
    std::vector<uint32_t> words(static_cast<size_t>(width) * 2, A);
    for (int i = 0; i < occurrences; ++i) {
      words[3 * i] = C;
      words[width + 3 * i] = B;
    }
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // Each one-pixel row has a single value, so the key is column 0, row 0, length min(1, 8) = 1.
    const uint32_t feature_words[2] = {C, B};
    const ImageFeature feature(Image(1, 2, feature_words), 0, 0);
    FeatureSearch search;
    search.SetImage(bytes.data(), width, 2);
    search.SetSearchRectangle({0, 0, width, 2});
    const FinderResult<Rectangle> found = feature.Search(search);
    if (occurrences < 3000) {
      EXPECT_TRUE(found.success);
      EXPECT_EQ(found.values.size(), static_cast<size_t>(occurrences));
    } else {
      EXPECT_FALSE(found.success);
      EXPECT_EQ(found.message, "Feature found too many matches in image.");
    }
  }
}

TEST(ImageFeatureTest, FeatureWithoutPixelsIsNotValid) {
  FeatureSearch search;
  // Search returns before SetFeature or Find when the image is empty, so `search` is left
  // untouched.
  const FinderResult<Rectangle> found =
      ImageFeature(Image(), 0, 0).Search(search);
  EXPECT_FALSE(found.success);
  EXPECT_EQ(found.message, "Image feature is not valid.");
}

}  // namespace
}  // namespace velmo
