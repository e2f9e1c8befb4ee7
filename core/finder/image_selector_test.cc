#include "core/finder/image_selector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/log_capture.h"
#include "core/finder/finder.h"
#include "core/finder/test_support.h"
#include "core/image/png.h"

namespace velmo {
namespace {

using Rectangles = std::vector<Rectangle>;

// A picture of random opaque colours, in which a pasted feature occurs only
// where it was pasted.
Image Noise(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.SetPixel(x, y, Color(random(), random(), random()));
    }
  }
  return image;
}

void Paste(Image& picture, const Image& feature, int x, int y) {
  for (int r = 0; r < feature.height(); ++r) {
    std::memcpy(picture.data() + (y + r) * picture.stride() + x * 4,
                feature.data() + r * feature.stride(), feature.stride());
  }
}

ImageSelector Selector(int dimension, int extract_index,
                       std::vector<ImageFeature> features,
                       std::shared_ptr<const Rectangle> bounds = nullptr) {
  return ImageSelector(dimension, extract_index, std::move(bounds),
                       std::move(features));
}

Rectangles Found(const ImageSelector& selector, const Image& picture,
                 const Rectangle& area) {
  const FinderResult<Rectangle> result = selector.Search(picture, area);
  EXPECT_TRUE(result.success) << result.message;
  return result.values;
}

TEST(ImageSelectorTest, SingleFeatureOccurrencesInMatchOrder) {
  const Image feature = Noise(4, 3, 1);
  Image picture = Noise(80, 60, 2);
  Paste(picture, feature, 50, 5);
  Paste(picture, feature, 5, 5);
  Paste(picture, feature, 20, 30);
  const ImageSelector selector = Selector(1, 0, {ImageFeature(feature, 0, 0)});
  EXPECT_EQ(Found(selector, picture, {0, 0, 80, 60}),
            (Rectangles{{5, 5, 4, 3}, {20, 30, 4, 3}, {50, 5, 4, 3}}));
}

TEST(ImageSelectorTest, EquivalentMatchesKeepTheOneMetFirst) {
  // (3, 4) and (4, 3): equal distance, equal size; the smaller x is met
  // first.
  const Image feature(1, 1, Color(1, 2, 3));
  Image picture = Noise(10, 10, 3);
  Paste(picture, feature, 3, 4);
  Paste(picture, feature, 4, 3);
  const ImageSelector selector = Selector(1, 0, {ImageFeature(feature, 0, 0)});
  EXPECT_EQ(Found(selector, picture, {0, 0, 10, 10}),
            (Rectangles{{3, 4, 1, 1}}));
}

TEST(ImageSelectorTest, TheCheaperArrangementWinsAndTheGapIsExtracted) {
  // Features of 10 x 8 in cell (0, 0) and 12 x 8 in cell (0, 2), dimension 3,
  // extractIndex 1 (the empty middle cell). The first occurs at x = 100 and
  // x = 120, the second at x = 150, all on y = 40: the arrangement from 120
  // costs 42 / 10 + 80 = 84 against 62 / 10 + 80 = 86 from 100.
  const Image left = Noise(10, 8, 4);
  const Image right = Noise(12, 8, 5);
  Image picture = Noise(300, 100, 6);
  Paste(picture, left, 100, 40);
  Paste(picture, left, 120, 40);
  Paste(picture, right, 150, 40);
  const ImageSelector selector =
      Selector(3, 1, {ImageFeature(left, 0, 0), ImageFeature(right, 0, 2)});
  EXPECT_EQ(Found(selector, picture, {0, 0, 300, 100}),
            (Rectangles{{130, 40, 20, 8}}));
}

// The search's combination keeps to the selector's work bound: one too
// small for the table fails the search instead of combining.
TEST(ImageSelectorTest, SearchKeepsToItsCombinationWorkBound) {
  const Image left = Noise(10, 8, 4);
  const Image right = Noise(12, 8, 5);
  Image picture = Noise(300, 100, 6);
  Paste(picture, left, 100, 40);
  Paste(picture, left, 120, 40);
  Paste(picture, right, 150, 40);
  ImageSelector selector =
      Selector(3, 1, {ImageFeature(left, 0, 0), ImageFeature(right, 0, 2)});
  selector.set_max_combination_work(1);
  const FinderResult<Rectangle> result =
      selector.Search(picture, {0, 0, 300, 100});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, kTooManyArrangementsMessage);
  selector.set_max_combination_work(kMaxCombinationWork);
  EXPECT_EQ(Found(selector, picture, {0, 0, 300, 100}),
            (Rectangles{{130, 40, 20, 8}}));
}

TEST(ImageSelectorTest, NeighbouringCellsMustTouchExactly) {
  const Image label = Noise(6, 5, 7);
  const Image field = Noise(9, 5, 8);
  for (int gap : {0, 1}) {
    Image picture = Noise(60, 30, 9);
    Paste(picture, label, 10, 12);
    Paste(picture, field, 16 + gap, 12);
    // Target: cell 1, the field.
    const ImageSelector selector =
        Selector(2, 1, {ImageFeature(label, 0, 0), ImageFeature(field, 0, 1)});
    const Rectangles found = Found(selector, picture, {0, 0, 60, 30});
    if (gap == 0) {
      EXPECT_EQ(found, (Rectangles{{16, 12, 9, 5}}));
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
}

TEST(ImageSelectorTest, TargetCellBelowAndBetween) {
  // A 3 x 3 grid: labels above (0, 1) and left (1, 0) of the target (1, 1),
  // and one at (2, 2) diagonally below it. The target's own size is what
  // the enclosing rectangle leaves.
  const Image top = Noise(8, 4, 10);
  const Image left = Noise(5, 6, 11);
  const Image corner = Noise(7, 3, 12);
  Image picture = Noise(100, 60, 13);
  // Column 0 is 5 wide, so the target column starts at 20 + 5 = 25; row 0
  // is 4 tall, so the target row starts at 10 + 4 = 14.
  Paste(picture, top, 25, 10);
  Paste(picture, left, 20, 14);
  // The corner touches the top feature's column (33 = 25 + 8) and the left
  // feature's row (20 = 14 + 6); it only has to keep its order against the
  // cells two away.
  Paste(picture, corner, 33, 20);
  const ImageSelector selector =
      Selector(3, 4,
               {ImageFeature(top, 0, 1), ImageFeature(left, 1, 0),
                ImageFeature(corner, 2, 2)});
  // Column 1 has the top feature (8 wide); row 1 has the left feature (6
  // tall).
  EXPECT_EQ(Found(selector, picture, {0, 0, 100, 60}),
            (Rectangles{{25, 14, 8, 6}}));
}

TEST(ImageSelectorTest, ExtractIndexOutsideTheGridGivesTheEnclosingRectangle) {
  const Image a = Noise(4, 4, 14);
  const Image b = Noise(5, 4, 15);
  Image picture = Noise(40, 20, 16);
  Paste(picture, a, 3, 2);
  Paste(picture, b, 7, 2);
  for (int extract : {2 * 2, 2 * 2 + 1, 100}) {
    const ImageSelector selector =
        Selector(2, extract, {ImageFeature(a, 0, 0), ImageFeature(b, 0, 1)});
    EXPECT_EQ(Found(selector, picture, {0, 0, 40, 20}),
              (Rectangles{{3, 2, 9, 4}}))
        << extract;
  }
}

TEST(ImageSelectorTest, BoundsAreRelativeToTheComponent) {
  const Image feature = Noise(3, 3, 17);
  Image picture = Noise(50, 40, 18);
  Paste(picture, feature, 12, 12);  // inside the bounds
  Paste(picture, feature, 30, 12);  // inside the component, outside the bounds
  const ImageSelector selector =
      Selector(1, 0, {ImageFeature(feature, 0, 0)},
               std::make_shared<const Rectangle>(Rectangle{5, 2, 10, 8}));
  // Component at (5, 10): bounds cover x 10 .. 19, y 12 .. 19.
  EXPECT_EQ(Found(selector, picture, {5, 10, 40, 20}),
            (Rectangles{{12, 12, 3, 3}}));
}

TEST(ImageSelectorTest, FailuresNameTheFeature) {
  const Image a = Noise(2, 2, 19);
  const Image b = Noise(2, 2, 20);
  const Image picture = Noise(20, 10, 21);
  const ImageSelector selector =
      Selector(2, 1, {ImageFeature(a, 0, 0), ImageFeature(b, 1, 1)});
  struct Case {
    Image picture;
    Rectangle area;
    std::string message;
  };
  const Case cases[] = {
      // One pixel wider than the room left in the picture.
      {picture,
       {5, 0, 16, 10},
       "Search rectangle is invalid. x is larger than image width."
       "Image feature at row 0 and column 0."},
      {picture,
       {0, -1, 5, 5},
       "Search rectangle is invalid. y is less than 0."
       "Image feature at row 0 and column 0."},
      {Image(),
       {0, 0, 5, 5},
       "There is no image.Image feature at row 0 and column 0."},
  };
  for (const Case& c : cases) {
    const FinderResult<Rectangle> result = selector.Search(c.picture, c.area);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, c.message);
  }

  // The failing feature is named: here the second one occurs too often.
  const Image flat(1, 1, Color(9, 9, 9));
  const Image many(100, 40, Color(9, 9, 9));
  const ImageSelector second_fails = Selector(
      3, 0, {ImageFeature(Noise(2, 2, 22), 0, 0), ImageFeature(flat, 2, 1)});
  const FinderResult<Rectangle> result =
      second_fails.Search(many, {0, 0, 100, 40});
  EXPECT_EQ(result.message,
            "Feature found too many matches in image."
            "Image feature at row 2 and column 1.");
}

// What broke: input nothing checked divided by zero (dimension 0) or indexed
// outside the width and height tables (cells outside the grid, a negative
// extract index).
TEST(ImageSelectorTest, MalformedSelectorsFailInsteadOfCrashing) {
  const Image a = Noise(2, 2, 23);
  const Image b = Noise(2, 2, 24);
  Image picture = Noise(20, 10, 25);
  Paste(picture, a, 2, 2);
  Paste(picture, b, 4, 2);
  struct Case {
    const char* name;
    int dimension;
    int extract;
    int row_b;
    int column_b;
  };
  const Case cases[] = {
      {"dimension 0", 0, 0, 0, 1},
      {"negative dimension", -3, 0, 0, 1},
      {"column outside", 2, 1, 0, 2},
      {"negative row", 2, 1, -1, 1},
      {"negative extract index", 2, -1, 0, 1},
  };
  for (const Case& c : cases) {
    const ImageSelector selector =
        Selector(c.dimension, c.extract,
                 {ImageFeature(a, 0, 0), ImageFeature(b, c.row_b, c.column_b)});
    const FinderResult<Rectangle> result =
        selector.Search(picture, {0, 0, 20, 10});
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_EQ(result.message, kMalformedImageSelectorMessage) << c.name;
  }
  // A single feature needs no grid.
  const ImageSelector single = Selector(0, -7, {ImageFeature(a, 5, -2)});
  EXPECT_EQ(Found(single, picture, {0, 0, 20, 10}), (Rectangles{{2, 2, 2, 2}}));
}

TEST(ImageSelectorTest, FeatureLargerThanTheAreaFindsNothing) {
  const Image feature = Noise(10, 10, 26);
  Image picture = Noise(30, 30, 27);
  Paste(picture, feature, 0, 0);
  const ImageSelector selector = Selector(1, 0, {ImageFeature(feature, 0, 0)});
  EXPECT_TRUE(Found(selector, picture, {0, 0, 9, 30}).empty());
}

TEST(ImageSelectorTest, CreateFromMessage) {
  const Image a = Noise(3, 2, 28);
  contract::Request_ImageSelector message;
  message.set_dimension(3);
  message.set_extractindex(4);
  auto* feature = message.add_imagefeature();
  const std::vector<uint8_t> png = WritePng(a);
  feature->set_feature(std::string(png.begin(), png.end()));
  feature->set_row(1);
  feature->set_column(2);

  auto selector = ImageSelector::Create(message);
  EXPECT_TRUE(selector->IsActive());
  EXPECT_EQ(selector->dimension(), 3);
  EXPECT_EQ(selector->extractIndex(), 4);
  EXPECT_EQ(selector->bounds(), nullptr);
  ASSERT_EQ(selector->features().size(), 1u);
  EXPECT_EQ(selector->features()[0].image(), a);
  EXPECT_EQ(selector->features()[0].row(), 1);
  EXPECT_EQ(selector->features()[0].column(), 2);

  auto* bounds = message.mutable_bounds();
  bounds->set_xoffset(1);
  bounds->set_yoffset(2);
  bounds->set_width(3);
  bounds->set_height(4);
  selector = ImageSelector::Create(message);
  ASSERT_NE(selector->bounds(), nullptr);
  EXPECT_EQ(*selector->bounds(), (Rectangle{1, 2, 3, 4}));

  // A feature that is not a PNG leaves the selector inactive.
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  message.add_imagefeature()->set_feature("not a png");
  EXPECT_FALSE(ImageSelector::Create(message)->IsActive());
  EXPECT_FALSE(
      ImageSelector::Create(contract::Request_ImageSelector())->IsActive());
}

// --- Through a finder: the features found inside each found component. ---

class PictureAt : public ImageProxy {
 public:
  PictureAt(Image picture, Point origin)
      : picture_(std::make_shared<const Image>(std::move(picture))),
        origin_(origin) {}
  std::shared_ptr<const Image> GetImage() override { return picture_; }
  Point GetOrigin() override { return origin_; }

 private:
  std::shared_ptr<const Image> picture_;
  Point origin_;
};

void AddFeature(contract::Request_ImageSelector& selector, const Image& image,
                int row, int column) {
  const std::vector<uint8_t> png = WritePng(image);
  auto* feature = selector.add_imagefeature();
  feature->set_feature(std::string(png.begin(), png.end()));
  feature->set_row(row);
  feature->set_column(column);
}

class FinderImageTest : public ::testing::Test {
 protected:
  // A label and, touching it on the right, the field to find (cell 1 of a
  // 2 x 2 grid). The picture's top-left pixel is at (90, 40) on the screen.
  FinderImageTest() : label_(Noise(6, 5, 30)), field_(Noise(9, 5, 31)) {
    picture_ = Noise(300, 200, 32);
    // Inside the first button (screen 100, 50 = picture 10, 10) ...
    Paste(picture_, label_, 20, 15);
    Paste(picture_, field_, 26, 15);
    // ... inside the second (screen 200, 60 = picture 110, 20) ...
    Paste(picture_, label_, 120, 30);
    Paste(picture_, field_, 126, 30);
    // ... and outside both, where nothing is searched.
    Paste(picture_, label_, 200, 150);
    Paste(picture_, field_, 206, 150);
    Request_Finder message = test_tree::FinderFromText("B");
    auto* selector = message.mutable_imageselector();
    selector->set_dimension(2);
    selector->set_extractindex(1);
    AddFeature(*selector, label_, 0, 0);
    AddFeature(*selector, field_, 0, 1);
    finder_ = Finder::create(message);
  }

  Image label_;
  Image field_;
  Image picture_;
  std::shared_ptr<const Finder> finder_;
};

TEST_F(FinderImageTest, FindsFeaturesInsideComponentsWithComponentOffsets) {
  const StateChange_Tree tree = test_tree::TreeFromText(
      "R[0,0,800,600](B[100,50,60,40] P[0,0,10,10] B[200,60,50,30])");
  PictureAt image(picture_, {90, 40});
  const FinderResult<Location> found = finder_->findLocations(tree, image);
  ASSERT_TRUE(found.success) << found.message;
  ASSERT_EQ(found.values.size(), 2u);

  EXPECT_EQ(found.values[0].rectangle, (Rectangle{116, 55, 9, 5}));
  EXPECT_EQ(found.values[0].offset, (Point{-100, -50}));
  EXPECT_EQ(found.values[0].GetNodeReference().rectangle,
            (Rectangle{16, 5, 9, 5}));
  EXPECT_EQ(found.values[0].path.ToNodeId(), ":root>B:nth-child(1)");

  EXPECT_EQ(found.values[1].rectangle, (Rectangle{216, 70, 9, 5}));
  EXPECT_EQ(found.values[1].offset, (Point{-200, -60}));
  EXPECT_EQ(found.values[1].GetNodeReference().rectangle,
            (Rectangle{16, 10, 9, 5}));
  EXPECT_EQ(found.values[1].path.ToNodeId(), ":root>B:nth-child(3)");
}

TEST_F(FinderImageTest, ComponentBeyondThePictureFailsTheQuery) {
  // Picture x 260 .. 319 of a picture 300 wide.
  const StateChange_Tree tree =
      test_tree::TreeFromText("R(B[100,50,60,40] B[350,50,60,40])");
  PictureAt image(picture_, {90, 40});
  const FinderResult<Location> found = finder_->findLocations(tree, image);
  EXPECT_FALSE(found.success);
  EXPECT_EQ(found.message,
            "Search rectangle is invalid. x is larger than image width."
            "Image feature at row 0 and column 0.");
}

// --- The combination on its own, with hand-made match tables. ---

FeatureMatchTable Table(
    std::initializer_list<std::tuple<int, int, Rectangles>> cells) {
  FeatureMatchTable table;
  for (const auto& [row, column, matches] : cells) table[row][column] = matches;
  return table;
}

TEST(CombineFeatureMatchesTest,
     ConflictIsSettledAndTheLoserTakesItsAlternative) {
  // Cells (0, 0) and (0, 2). (0, 0) at x 100 and 120, (0, 2) at 150 and 170.
  // Both (0, 0) matches like 150 best: 100 takes it first (cost 86); 120
  // then wants it too (84). Candidates [120, 150] and [100, 150] score
  // 84 + 88 and 86 + 86 with the other's alternative: a tie, the newcomer
  // wins, and 100 falls back to 170.
  const FeatureMatchTable table =
      Table({{0, 0, {{100, 40, 10, 8}, {120, 40, 10, 8}}},
             {0, 2, {{150, 40, 12, 8}, {170, 40, 12, 8}}}});
  const FinderResult<Rectangle> result = CombineFeatureMatches(table, 3);
  ASSERT_TRUE(result.success);
  EXPECT_EQ(result.values, (Rectangles{{100, 40, 82, 8}, {120, 40, 42, 8}}));
}

TEST(CombineFeatureMatchesTest, ScoresFromTenMillionUpChangeNothing) {
  // As above, but every match 500000 tall: each score is above 10000000, so
  // the first arrangement keeps 150.
  const FeatureMatchTable table =
      Table({{0, 0, {{100, 40, 10, 500000}, {120, 40, 10, 500000}}},
             {0, 2, {{150, 40, 12, 500000}, {170, 40, 12, 500000}}}});
  const FinderResult<Rectangle> result = CombineFeatureMatches(table, 3);
  ASSERT_TRUE(result.success);
  EXPECT_EQ(result.values, (Rectangles{{100, 40, 62, 500000}}));
}

TEST(CombineFeatureMatchesTest, CellWithoutMatchesYieldsNothing) {
  const FeatureMatchTable table =
      Table({{0, 0, {{1, 1, 2, 2}}}, {0, 1, {}}, {1, 1, {{3, 3, 2, 2}}}});
  const FinderResult<Rectangle> result = CombineFeatureMatches(table, 2);
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.values.empty());
}

// Every rectangle returned must enclose one match per cell, the matches
// pairwise fitting the grid; none twice. Checked by trying every choice.
TEST(CombineFeatureMatchesTest, ResultsAreValidArrangements) {
  std::mt19937 random(13);
  for (int round = 0; round < 300; ++round) {
    const int dimension = 2 + static_cast<int>(random() % 2);
    std::vector<std::tuple<int, int, Rectangles>> cells;
    std::set<std::pair<int, int>> used;
    const int cell_count = 2 + static_cast<int>(random() % 2);
    while (static_cast<int>(cells.size()) < cell_count) {
      const int row = static_cast<int>(random() % dimension);
      const int column = static_cast<int>(random() % dimension);
      if (!used.insert({row, column}).second) continue;
      Rectangles matches;
      const int w = 2 + static_cast<int>(random() % 2);
      const int h = 2 + static_cast<int>(random() % 2);
      const int count = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < count; ++i) {
        matches.push_back({column * 3 + static_cast<int>(random() % 4),
                           row * 3 + static_cast<int>(random() % 4), w, h});
      }
      cells.emplace_back(row, column, matches);
    }
    FeatureMatchTable table;
    for (const auto& [row, column, matches] : cells)
      table[row][column] = matches;

    // Every choice of one match per cell that fits.
    std::set<std::tuple<int, int, int, int>> valid;
    std::vector<size_t> choice(cells.size(), 0);
    for (bool more = true; more;) {
      bool ok = true;
      Rectangle enclosing;
      for (size_t i = 0; i < cells.size() && ok; ++i) {
        const auto& [ri, ci, mi] = cells[i];
        const Rectangle& a = mi[choice[i]];
        enclosing = enclosing.Combine(a);
        for (size_t j = i + 1; j < cells.size() && ok; ++j) {
          const auto& [rj, cj, mj] = cells[j];
          const Rectangle& b = mj[choice[j]];
          auto axis = [](int ca, int a_at, int a_size, int cb, int b_at,
                         int b_size) {
            if (ca == cb) return a_at == b_at;
            if (ca > cb) {
              std::swap(ca, cb);
              std::swap(a_at, b_at);
              std::swap(a_size, b_size);
            }
            return cb - ca == 1 ? a_at + a_size == b_at : a_at + a_size <= b_at;
          };
          ok = axis(ri, a.y, a.height, rj, b.y, b.height) &&
               axis(ci, a.x, a.width, cj, b.x, b.width);
        }
      }
      if (ok)
        valid.insert(
            {enclosing.x, enclosing.y, enclosing.width, enclosing.height});
      more = false;
      for (size_t i = 0; i < cells.size(); ++i) {
        if (++choice[i] < std::get<2>(cells[i]).size()) {
          more = true;
          break;
        }
        choice[i] = 0;
      }
    }

    const FinderResult<Rectangle> result =
        CombineFeatureMatches(table, dimension);
    ASSERT_TRUE(result.success) << result.message;
    std::set<std::tuple<int, int, int, int>> seen;
    for (const Rectangle& r : result.values) {
      const auto key = std::make_tuple(r.x, r.y, r.width, r.height);
      EXPECT_TRUE(valid.count(key)) << "round " << round << " " << r.ToString();
      EXPECT_TRUE(seen.insert(key).second) << "round " << round << " twice";
    }
  }
}

// What broke: arrangements that shared an occurrence through two different
// but equivalent matches (equal distance and size) took it from each other
// forever, since excluding one did not exclude the other.
TEST(CombineFeatureMatchesTest, ConflictsThroughEquivalentMatchesEnd) {
  const FeatureMatchTable table =
      Table({{0, 0, {{2, 3, 1, 3}, {0, 3, 1, 3}, {2, 2, 1, 3}, {3, 2, 1, 3}}},
             {1, 3, {{10, 5, 2, 2}, {11, 6, 2, 2}}},
             {3, 0, {{2, 11, 1, 1}, {3, 11, 1, 1}, {0, 12, 1, 1}}}});
  // Far below what the endless exchange ran into.
  const FinderResult<Rectangle> result =
      CombineFeatureMatches(table, 4, 10'000);
  ASSERT_TRUE(result.success) << result.message;
  EXPECT_FALSE(result.values.empty());
}

// Dense tables of up to six cells, full of overlapping and equivalent
// matches: the settling of conflicts must come to an end well within the
// work bound.
TEST(CombineFeatureMatchesTest, DenseRandomTablesEnd) {
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    const int dimension = 2 + static_cast<int>(random() % 3);
    const int cell_count =
        std::min(2 + static_cast<int>(random() % 5), dimension * dimension);
    FeatureMatchTable table;
    std::set<std::pair<int, int>> used;
    while (static_cast<int>(used.size()) < cell_count) {
      const int row = static_cast<int>(random() % dimension);
      const int column = static_cast<int>(random() % dimension);
      if (!used.insert({row, column}).second) continue;
      const int w = 1 + static_cast<int>(random() % 3);
      const int h = 1 + static_cast<int>(random() % 3);
      const int count = 1 + static_cast<int>(random() % 20);
      for (int i = 0; i < count; ++i) {
        table[row][column].push_back(
            {column * 3 + static_cast<int>(random() % 4),
             row * 3 + static_cast<int>(random() % 4), w, h});
      }
    }
    const FinderResult<Rectangle> result =
        CombineFeatureMatches(table, dimension, 1'000'000);
    ASSERT_TRUE(result.success) << "round " << round << ": " << result.message;
  }
}

TEST(CombineFeatureMatchesTest,
     TooManyArrangementsFailInsteadOfExhaustingMemory) {
  // Three cells on one row, two columns apart: every left-to-right choice
  // fits, n^3 / 6 arrangements. With a small bound for the test's sake: 10
  // matches a cell stay below it, 200 do not.
  for (int n : {10, 200}) {
    Rectangles matches;
    for (int x = 0; x < n; ++x) matches.push_back({x, 0, 1, 1});
    const FeatureMatchTable table =
        Table({{0, 0, matches}, {0, 2, matches}, {0, 4, matches}});
    const FinderResult<Rectangle> result =
        CombineFeatureMatches(table, 5, 200'000);
    if (n == 10) {
      EXPECT_TRUE(result.success) << result.message;
    } else {
      EXPECT_FALSE(result.success);
      EXPECT_EQ(result.message, kTooManyArrangementsMessage);
    }
  }
}

}  // namespace
}  // namespace velmo
