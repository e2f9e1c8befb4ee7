/*
 * Tests of the bordered widget recognizer, driven either by images drawn on a canvas or by regions
 * set by hand on a root container. Each test either runs the whole stage through the fixture's
 * Recognize, or builds a LineDetector and calls one step directly: line detection, line merging,
 * or one of the recognizer's public filtering and table steps. The helpers Grid, BoxedCells and
 * LinedTable draw the three kinds of table input, and FindTable picks the table out of a root's
 * children.
 */
#include "core/recognizer/bordered_widget_recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/line_detector.h"
#include "core/recognizer/test_support.h"

namespace velmo::recognizer {
namespace {

using testing::Canvas;
using testing::DrawFrame;

class BorderedTest : public ::testing::Test {
 protected:
  // config_ is a value member copied from the shipped configuration, so a test may change fields
  // such as min_border_height without touching other tests.
  BorderedTest() : config_(testing::ShippedConfig()), visualizer_(false) {}

  // Runs the stage on `image` and returns the root.
  std::shared_ptr<Container> Recognize(const Image& image) {
    // The root covers the whole image, and the detector is prepared for exactly that location, as
    // Recognize requires.
    auto root = CreateContainer({0, 0, image.width(), image.height()});
    LineDetector detector(config_);
    detector.Prepare(image, root->location);
    // The recognizer is a temporary that lives only for this statement, so the references it keeps
    // to config_ and visualizer_ never outlive the fixture.
    BorderedWidgetRecognizer(config_, visualizer_).Recognize(*root, detector);
    return root;
  }

  Config config_;
  Visualizer visualizer_;
};

// A 1-pixel frame gives two edges per dark line: the top and bottom lines give four horizontal
// edges, and the root's own two sides make six.
TEST_F(BorderedTest, OnePixelFrameIsOneRegion) {
  Image image = Canvas(80, 50);
  DrawFrame(image, {10, 10, 30, 15});
  LineDetector detector(config_);
  detector.Prepare(image, {0, 0, 80, 50});
  auto root = CreateContainer({0, 0, 80, 50});
  std::vector<Line> horizontal, vertical;
  // The boolean picks the direction: false fills the horizontal lines, true the vertical ones, as
  // the vectors they fill and the expected counts show.
  detector.DetectLines(*root, config_.border_threshold, false, horizontal);
  detector.DetectLines(*root, config_.border_threshold, true, vertical);
  // Both edges of each dark line, and the root's own two sides.
  EXPECT_EQ(horizontal.size(), 6u);
  EXPECT_EQ(vertical.size(), 6u);
  AssignLines(*root, horizontal, vertical);
  // Merging at border_combine_distance folds the two edges of each 1-pixel line into one, so six
  // lines become four.
  CombineNeighbourLines(*root, config_.border_combine_distance);
  EXPECT_EQ(root->horizontal_lines.size(), 4u);  // frame: 2, root: 2
  EXPECT_EQ(root->vertical_lines.size(), 4u);

  root = Recognize(image);
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_WIDGET);
  EXPECT_EQ(root->children[0]->location, (Rectangle{10, 10, 30, 15}));
}

TEST_F(BorderedTest, SmallFrameIsNoRegion) {
  Image image = Canvas(80, 50);
  // A frame one pixel narrower than min_border_width yields no region at all.
  DrawFrame(image, {10, 10, config_.min_border_width - 1, 20});
  EXPECT_TRUE(Recognize(image)->children.empty());
}

TEST_F(BorderedTest, EdgeNearContainerTopIsNotALine) {
  Image image = Canvas(60, 30);
  // A dark band two pixels high against the top edge gives no line of its own. Only the root's
  // sides remain: y 0 and y 29, each from x 0 to x 59 for a 60-pixel-wide root.
  testing::FillRect(image, {0, 0, 60, 2}, Color(0, 0, 0));
  auto root = CreateContainer({0, 0, 60, 30});
  LineDetector detector(config_);
  detector.Prepare(image, root->location);
  std::vector<Line> lines;
  detector.DetectLines(*root, config_.border_threshold, false, lines);
  // Only the root's own sides.
  EXPECT_EQ(lines, (std::vector<Line>{{{0, 0}, {59, 0}}, {{0, 29}, {59, 29}}}));
}

TEST_F(BorderedTest, ParallelLinesTwoApartCombine) {
  auto root = CreateContainer({0, 0, 100, 100});
  root->horizontal_lines = {{{5, 40}, {50, 40}}, {{5, 42}, {50, 42}}};
  // With distance 2, lines at y 40 and y 42 merge into their middle, y 41. With distance 1 the
  // same pair stays as two lines.
  CombineNeighbourLines(*root, 2);
  EXPECT_EQ(root->horizontal_lines, (std::vector<Line>{{{5, 41}, {50, 41}}}));
  root->horizontal_lines = {{{5, 40}, {50, 40}}, {{5, 42}, {50, 42}}};
  CombineNeighbourLines(*root, 1);
  EXPECT_EQ(root->horizontal_lines.size(), 2u);
}

TEST_F(BorderedTest, FrameEqualToParentWithinDistanceIsDropped) {
  auto root = CreateContainer({0, 0, 100, 100});
  const int n = config_.min_distance_from_child_to_parent;
  // The first region is inset exactly n on every side, so it matches the parent within the allowed
  // distance and is dropped. The second sits n+1 in from the top left, and its right edge is 9+n
  // short of the parent's right edge, so it stays.
  root->regions = {{n, n, 100 - 2 * n, 100 - 2 * n},
                   {n + 1, n + 1, 90 - 2 * n, 90 - 2 * n}};
  BorderedWidgetRecognizer(config_, visualizer_).RemoveSimilarToParent(*root);
  EXPECT_EQ(root->regions,
            (std::vector<Rectangle>{{n + 1, n + 1, 90 - 2 * n, 90 - 2 * n}}));
}

TEST_F(BorderedTest, FalseBorders) {
  config_.min_border_height = 5;
  struct Case {
    int bottom_gap;
    size_t kept;
  } cases[] = {{3, 1}, {5, 2}};
  for (const Case& c : cases) {
    auto root = CreateContainer({0, 0, 200, 200});
    const Rectangle tall{10, 10, 50, 30};
    const Rectangle shorter{10, 10, 50, 30 - c.bottom_gap};
    root->regions = {tall, shorter};
    BorderedWidgetRecognizer(config_, visualizer_).RemoveFalseBorders(*root);
    ASSERT_EQ(root->regions.size(), c.kept) << c.bottom_gap;
    if (c.kept == 1) {
      EXPECT_EQ(root->regions[0], shorter);
    }
  }
}

// A grid of 1-pixel lines at the given columns and rows.
Image Grid(const std::vector<int>& columns,
           const std::vector<std::vector<int>>& inner_columns_per_row,
           const std::vector<int>& rows) {
  Image image = Canvas(240, 180);
  Painter p(image);
  const Color black(0, 0, 0);
  // Every row line spans from the first column to the last.
  for (int y : rows)
    p.DrawLine({{columns.front(), y}, {columns.back(), y}}, black);
  // Only the outer two columns are drawn the full height. Inner dividers are drawn per row, so
  // inner_columns_per_row needs one entry for each gap between rows.
  for (int x : {columns.front(), columns.back()}) {
    p.DrawLine({{x, rows.front()}, {x, rows.back()}}, black);
  }
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    for (int x : inner_columns_per_row[r]) {
      p.DrawLine({{x, rows[r]}, {x, rows[r + 1]}}, black);
    }
  }
  return image;
}

const Container* FindTable(const Container& root) {
  for (const auto& c : root.children) {
    // Only the first TABLE among the root's direct children is returned. The cast relies on table
    // elements being containers.
    if (c->type == ElementType::TABLE) return static_cast<Container*>(c.get());
  }
  return nullptr;
}

TEST_F(BorderedTest, FramedGridBecomesTableOfRowsAndItems) {
  auto root =
      Recognize(Grid({10, 80, 150}, {{80}, {80}, {80}}, {10, 35, 60, 85}));
  const Container* table = FindTable(*root);
  ASSERT_NE(table, nullptr);
  // Locations count both boundary pixels: 150-10+1 = 141 wide and 85-10+1 = 76 high.
  EXPECT_EQ(table->location, (Rectangle{10, 10, 141, 76}));
  ASSERT_EQ(table->children.size(), 3u);
  for (const auto& row : table->children) {
    EXPECT_EQ(row->type, ElementType::ROW);
    const auto& items = static_cast<Container&>(*row).children;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->type, ElementType::ITEM);
    EXPECT_EQ(items[0]->location.x, 10);
    EXPECT_EQ(items[1]->location.x, 80);
    EXPECT_EQ(items[1]->location.y, row->location.y);
  }
}

TEST_F(BorderedTest, GridsThatAreNotTables) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> inner;
    int max_row_height;
  } cases[] = {
      // Lines closer than border_combine_distance merge, so the drawn
      // boundary is further off; RegionGridMisalignedByOnePixel covers one.
      {"second row's boundary further right", {{80}, {86}, {80}}, 40},
      {"one column", {{}, {}, {}}, 40},
      {"rows taller than max_table_row_height", {{80}, {80}, {80}}, 20},
  };
  for (const Case& c : cases) {
    config_.max_table_row_height = c.max_row_height;
    auto root = Recognize(Grid({10, 80, 150}, c.inner, {10, 35, 60, 85}));
    EXPECT_EQ(FindTable(*root), nullptr) << c.what;
  }
}

TEST_F(BorderedTest, RegionGridMisalignedByOnePixel) {
  // Rows of two cells; the second row's boundary one pixel right.
  auto root = CreateContainer({0, 0, 300, 200});
  // The regions are an outer frame, two full-width rows and two cells per row. In this first set
  // the second row splits at x 81 rather than 80, so no table forms.
  root->regions = {{10, 10, 141, 51}, {10, 10, 141, 26}, {10, 35, 141, 26},
                   {10, 10, 71, 26},  {80, 10, 71, 26},  {10, 35, 72, 26},
                   {81, 35, 70, 26}};
  BorderedWidgetRecognizer(config_, visualizer_).ExtractTables(*root);
  EXPECT_EQ(FindTable(*root), nullptr);
  // Regions are reset before the second call. The first call made no table, so FindTable can only
  // see the one made here.
  root->regions = {{10, 10, 141, 51}, {10, 10, 141, 26}, {10, 35, 141, 26},
                   {10, 10, 71, 26},  {80, 10, 71, 26},  {10, 35, 71, 26},
                   {80, 35, 71, 26}};
  BorderedWidgetRecognizer(config_, visualizer_).ExtractTables(*root);
  ASSERT_NE(FindTable(*root), nullptr);
  EXPECT_EQ(FindTable(*root)->children.size(), 2u);
  // The regions used for the table are consumed, leaving none behind.
  EXPECT_TRUE(root->regions.empty());
}

// A grid of separately framed cells, `gap` pixels apart (0: the frames touch
// and their lines double).
Image BoxedCells(const std::vector<int>& widths, int rows, int row_height,
                 int gap, std::vector<std::vector<Rectangle>>& cells) {
  Image image = Canvas(320, 220);
  // cells is an output parameter. It is reset to one empty row per table row, and each drawn cell
  // rectangle is appended to it.
  cells.assign(static_cast<size_t>(rows), {});
  int y = 10;
  for (int r = 0; r < rows; ++r) {
    int x = 10;
    for (int w : widths) {
      const Rectangle cell{x, y, w, row_height};
      DrawFrame(image, cell, Color(138, 138, 138));
      cells[static_cast<size_t>(r)].push_back(cell);
      // With gap 0 the next frame starts on the pixel right after the previous frame's right side.
      // For widths 70, 90, 60 the cells start at x 10, 80 and 170.
      x += w + gap;
    }
    y += row_height + gap;
  }
  return image;
}

TEST_F(BorderedTest, GridOfFramedCellsBecomesTableOfRowsAndItems) {
  struct Case {
    const char* what;
    std::vector<int> widths;
    int rows;
    int gap;
  } cases[] = {
      {"frames touching, lines doubled", {70, 90, 60}, 4, 0},
      {"frames one pixel apart", {70, 90}, 3, 1},
      {"frames three pixels apart", {80, 60, 60, 50}, 2, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Rectangle>> cells;
    auto root = Recognize(BoxedCells(c.widths, c.rows, 26, c.gap, cells));
    const Container* table = FindTable(*root);
    ASSERT_NE(table, nullptr) << c.what;
    // Nothing but the table: no cell is a widget of its own.
    EXPECT_EQ(root->children.size(), 1u) << c.what;
    ASSERT_EQ(table->children.size(), cells.size()) << c.what;
    for (size_t r = 0; r < cells.size(); ++r) {
      const auto& row = static_cast<const Container&>(*table->children[r]);
      EXPECT_EQ(row.type, ElementType::ROW) << c.what;
      ASSERT_EQ(row.children.size(), cells[r].size()) << c.what;
      for (size_t k = 0; k < cells[r].size(); ++k) {
        EXPECT_EQ(row.children[k]->type, ElementType::ITEM) << c.what;
        // Doubled lines may merge into one between the two frames.
        const Rectangle got = row.children[k]->location;
        const Rectangle want = cells[r][k];
        // Every edge may be off by one pixel, because doubled lines between touching frames can
        // merge into one line between them.
        EXPECT_LE(std::abs(got.x - want.x), 1) << c.what << " " << r << k;
        EXPECT_LE(std::abs(got.Right() - want.Right()), 1) << c.what;
        EXPECT_LE(std::abs(got.y - want.y), 1) << c.what;
        EXPECT_LE(std::abs(got.Bottom() - want.Bottom()), 1) << c.what;
      }
    }
  }
}

TEST_F(BorderedTest, FramedCellsOffTheGridAreNoTable) {
  struct Case {
    const char* what;
    std::vector<Rectangle> frames;
  } cases[] = {
      // Two boxes side by side: a text box and its button.
      {"one row", {{10, 10, 120, 26}, {129, 10, 30, 26}}},
      {"columns that do not line up",
       {{10, 10, 70, 26}, {79, 10, 70, 26}, {10, 35, 90, 26},
        {99, 35, 50, 26}}},
      {"rows far apart",
       {{10, 10, 70, 26}, {79, 10, 70, 26}, {10, 60, 70, 26},
        {79, 60, 70, 26}}},
  };
  for (const Case& c : cases) {
    Image image = Canvas(240, 120);
    for (const Rectangle& r : c.frames) DrawFrame(image, r);
    EXPECT_EQ(FindTable(*Recognize(image)), nullptr) << c.what;
  }
}

TEST_F(BorderedTest, FramesInsideWidgetHighFrameAreItsParts) {
  // A text box's height; its parts keep clear of its frame by more than
  // border_extend_length.
  const Rectangle box{20, 20, 200, 36};
  struct Case {
    const char* what;
    Rectangle part;
    bool filled;
  } cases[] = {
      {"selected text's highlight", {27, 29, 48, 18}, true},
      {"a small box near the text's start", {28, 28, 20, 20}, false},
  };
  for (const Case& c : cases) {
    Image image = Canvas(260, 80);
    // A part must keep clear of the box's frame by more than border_extend_length. For the
    // highlight case, 29-20-1 = 8 pixels lie between the box's top line and the part's top.
    ASSERT_GT(c.part.y - box.y - 1, config_.border_extend_length);
    ASSERT_GT(box.Bottom() - c.part.Bottom() - 1, config_.border_extend_length);
    DrawFrame(image, box);
    if (c.filled) {
      testing::FillRect(image, c.part, Color(53, 132, 228));
    } else {
      DrawFrame(image, c.part);
    }
    auto root = Recognize(image);
    ASSERT_EQ(root->children.size(), 1u) << c.what;
    EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_WIDGET) << c.what;
    EXPECT_EQ(root->children[0]->location, box) << c.what;
  }
}

// A text box's selection split the box: the selection's edges and its
// letters' stems, once lines were extended, made frames side by side inside
// the box, and those came out as widgets instead of the box. Only a divider
// drawn across the whole frame splits it.
TEST_F(BorderedTest, OnlyDrawnDividersSplitAWidgetHighFrame) {
  const Rectangle box{20, 20, 200, 30};
  // left ends at x 110 (20+91-1), which is where right starts. right ends at 219, the box's own
  // right side.
  const Rectangle left{20, 20, 91, 30};
  const Rectangle right{110, 20, 110, 30};
  struct Case {
    const char* what;
    bool divider_drawn;
  } cases[] = {
      {"selection ending at the divider", false},
      {"line from the top to the bottom", true},
  };
  for (const Case& c : cases) {
    Image image = Canvas(260, 80);
    DrawFrame(image, box, Color(120, 120, 120));
    if (c.divider_drawn) {
      Painter(image).DrawLine({{110, box.y}, {110, box.Bottom()}},
                              Color(120, 120, 120));
    } else {
      // The selection fill spans x 27 to 110 (27+84-1), so its edge lands on the column where left
      // and right meet, but no line is drawn there from top to bottom.
      testing::FillRect(image, {27, 24, 84, 22}, Color(53, 132, 228));
    }
    auto root = CreateContainer({0, 0, image.width(), image.height()});
    root->regions = {box, left, right};
    LineDetector detector(config_);
    detector.Prepare(image, root->location);
    BorderedWidgetRecognizer(config_, visualizer_)
        .RemoveUndrawnDividers(*root, detector);
    const std::vector<Rectangle> expected =
        c.divider_drawn ? std::vector<Rectangle>{box, left, right}
                        : std::vector<Rectangle>{box};
    EXPECT_EQ(root->regions, expected) << c.what;
  }
}

TEST_F(BorderedTest, TextBoxWithAttachedButtonsIsOneWidget) {
  struct Case {
    const char* what;
    std::vector<int> dividers;  // x of the lines between the parts
  } cases[] = {
      {"spin button", {240, 275}},
      {"combo box with an entry", {275}},
  };
  // The box runs from x 10 to 309 and is 34 high. With dividers at 240 and 275 the two end parts
  // are 36 and 35 wide, about square. These are the attached buttons, which are merged into one
  // widget with the box.
  const Rectangle box{10, 10, 300, 34};
  for (const Case& c : cases) {
    Image image = Canvas(340, 70);
    DrawFrame(image, box);
    for (int x : c.dividers) {
      Painter(image).DrawLine({{x, box.y}, {x, box.Bottom()}}, Color(0, 0, 0));
    }
    auto root = Recognize(image);
    ASSERT_EQ(root->children.size(), 1u) << c.what;
    EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_WIDGET) << c.what;
    EXPECT_EQ(root->children[0]->location, box) << c.what;
  }
}

// Dark themes drew text boxes whose frames were too faint to be found: a
// frame 14 levels darker than a dark window around a slightly darker inside.
TEST_F(BorderedTest, FaintFrameOnDarkWindowIsWidget) {
  const Rectangle box{27, 15, 162, 29};
  auto draw = [&box](int window) {
    Image image = Canvas(220, 60, Color(window, window, window));
    // At window level 68 the inside is 51 and the frame 54, so the frame is only 14 levels darker
    // than the window.
    testing::FillRect(image, box, Color(window - 17, window - 17, window - 17));
    DrawFrame(image, box, Color(window - 14, window - 14, window - 14));
    return image;
  };
  auto root = Recognize(draw(68));
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_WIDGET);
  // The edge to the window is the frame's; the one inside is fainter.
  EXPECT_TRUE(root->children[0]->location.Includes(box));
  // The result must cover the box and reach at most one pixel beyond it on each side.
  EXPECT_TRUE(box.Stretch(1).Includes(root->children[0]->location));

  // As faint a step on a mid-grey window is not taken for a line.
  EXPECT_TRUE(Recognize(draw(150))->children.empty());
}

// A header on a tint, then rows with a line under each, and a word in
// every cell of three columns.
Image LinedTable(int rows, int row_height) {
  Image image = Canvas(300, 220);
  // Only the first row sits on the tint, which makes it the header.
  testing::FillRect(image, {10, 10, 240, row_height}, Color(210, 210, 210));
  for (int r = 0; r < rows; ++r) {
    const int top = 10 + r * row_height;
    // Each row's line lies on its last pixel, y = top+row_height-1, spanning x 10 to 249.
    Painter(image).DrawLine({{10, top + row_height - 1}, {249, top + row_height - 1}},
                            Color(138, 138, 138));
    for (int x : {18, 98, 178}) {
      // Each word is 40 wide and 8 high, starting 9 pixels below the row's top, at x 18, 98 and
      // 178. The blank stripes between the words are where the columns must fall.
      testing::FillRect(image, {x, top + 9, 40, 8}, Color(40, 40, 40));
    }
  }
  return image;
}

TEST_F(BorderedTest, LinesUnderRowsMakeTableWithColumnsBetweenTheTexts) {
  const int row_height = 26;
  auto root = Recognize(LinedTable(4, row_height));
  const Container* table = FindTable(*root);
  ASSERT_NE(table, nullptr);
  EXPECT_LE(std::abs(table->location.x - 10), 1);
  EXPECT_LE(std::abs(table->location.y - 10), 1);
  EXPECT_LE(std::abs(table->location.Right() - 249), 1);
  ASSERT_EQ(table->children.size(), 4u);
  for (size_t r = 0; r < 4; ++r) {
    const auto& row = static_cast<const Container&>(*table->children[r]);
    EXPECT_LE(std::abs(row.location.y - (10 + static_cast<int>(r) * row_height)),
              1);
    ASSERT_EQ(row.children.size(), 3u) << r;
    // Each item holds its column's word.
    for (size_t c = 0; c < 3; ++c) {
      // Word c starts at 18+80c and ends at 39 pixels past that, so each item must span that whole
      // range.
      const int word = 18 + 80 * static_cast<int>(c);
      EXPECT_LE(row.children[c]->location.x, word) << r << c;
      EXPECT_GE(row.children[c]->location.Right(), word + 39) << r << c;
    }
  }
}

TEST_F(BorderedTest, TextBoxesOneUnderAnotherAreNoLinedTable) {
  Image image = Canvas(300, 160);
  // Four full frames 35 apart: their horizontal lines have frame sides along them, so they remain
  // four separate widgets.
  for (int y : {10, 45, 80, 115}) DrawFrame(image, {10, y, 240, 30});
  auto root = Recognize(image);
  EXPECT_EQ(FindTable(*root), nullptr);
  EXPECT_EQ(root->children.size(), 4u);
}

TEST_F(BorderedTest, TallEmptyFrameIsContainerLowOneIsElement) {
  Image image = Canvas(200, 150);
  // One frame is 10 pixels taller than max_widget_height and the other 10 pixels lower. The
  // expected child order puts the tall, left frame first.
  DrawFrame(image, {10, 10, 60, config_.max_widget_height + 10});
  DrawFrame(image, {100, 10, 60, config_.max_widget_height - 10});
  auto root = Recognize(image);
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_CONTAINER);
  EXPECT_EQ(root->children[1]->type, ElementType::DEFAULT_WIDGET);
}

TEST_F(BorderedTest, RegionsInsideRegionsNest) {
  Image image = Canvas(240, 160);
  DrawFrame(image, {10, 10, 200, 120});
  DrawFrame(image, {30, 40, 80, 25});
  auto root = Recognize(image);
  ASSERT_EQ(root->children.size(), 1u);
  const auto& box = static_cast<Container&>(*root->children[0]);
  EXPECT_EQ(box.type, ElementType::DEFAULT_CONTAINER);
  ASSERT_EQ(box.children.size(), 1u);
  // The inner frame becomes the outer container's only child and keeps its exact drawn location.
  EXPECT_EQ(box.children[0]->location, (Rectangle{30, 40, 80, 25}));
}

}  // namespace
}  // namespace velmo::recognizer
