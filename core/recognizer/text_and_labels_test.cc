// Text regions and labels.
#include <gtest/gtest.h>

#include "core/common/log_capture.h"
#include "core/recognizer/contour_detector.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/label_recognizer.h"
#include "core/recognizer/test_support.h"
#include "core/recognizer/text_region_recognizer.h"

namespace velmo::recognizer {
namespace {

// Heights 8 to 10 make three entries, so max_x_distance_between_words needs exactly three
// comma-separated values.
TEST(SpacingTableTest, OneValuePerHeight) {
  Config c = testing::ShippedConfig();
  c.min_text_region_height = 8;
  c.max_text_region_height = 10;
  SpacingTable table;
  {
    // The capture is scoped to this block, so only the error of this one call is checked.
    ScopedLogCapture log(LoggerLevel::kError);
    c.max_x_distance_between_words = "4, 5";
    // Two values for three heights fail the count check before any value is parsed.
    EXPECT_FALSE(BuildSpacingTable(c, table));
    EXPECT_TRUE(log.Contains(
        LoggerLevel::kError,
        "Incorrect number of values in 'max_x_distance_between_words'"));
  }
  // Spaces around values are accepted; heights pair with values in order, 8 with 4, 9 with 5, 10
  // with 6.
  c.max_x_distance_between_words = "4, 5,6";
  ASSERT_TRUE(BuildSpacingTable(c, table));
  EXPECT_EQ(table, (SpacingTable{{8, 4}, {9, 5}, {10, 6}}));
  {
    ScopedLogCapture log(LoggerLevel::kError);
    // A value that does not parse makes BuildSpacingTable clear the table and return false; the
    // message checked is the one the conversion logs.
    c.max_x_distance_between_words = "4,x,6";
    EXPECT_FALSE(BuildSpacingTable(c, table));
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, "invalid stoi argument"));
  }
}

// Each test starts from the shipped configuration narrowed to heights 8 to 10 with gaps 4, 5 and
// 6, a search distance of 20 and a stretch of 2.
class TextTest : public ::testing::Test {
 protected:
  TextTest() : config_(testing::ShippedConfig()), visualizer_(false) {
    config_.min_text_region_height = 8;
    config_.max_text_region_height = 10;
    config_.max_x_distance_between_words = "4,5,6";
    config_.max_distance_between_text_regions = 20;
    config_.text_region_stretch = 2;
    EXPECT_TRUE(BuildSpacingTable(config_, spacing_));
  }
  // Takes the regions by value, combines them with a fresh contour detector and returns the
  // result, leaving the caller's vector untouched.
  std::vector<Rectangle> Combined(std::vector<Rectangle> regions) {
    ContourDetector contours(config_, visualizer_);
    TextRegionRecognizer(config_, visualizer_, contours, spacing_)
        .CombineTextRegions(regions);
    return regions;
  }
  Config config_;
  Visualizer visualizer_;
  SpacingTable spacing_;
};

// Traces: for the grown region, gap = 15 - 10 + 1 = 6, height 14 is over 10 so MaxGap gives 6, and
// both centres lie at 7; for centres too far apart, gap 3 is within reach but centres 5 and 11
// differ by 6 against 10 / 2 = 5; in the rescan case, joining the first two shrinks the third's
// gap from 16 to 2; a gap of 31 exceeds 20 and stops the scan.
TEST_F(TextTest, CombineTextRegions) {
  struct Case {
    const char* what;
    std::vector<Rectangle> in;
    std::vector<Rectangle> out;
  } cases[] = {
      // Heights 9 and 10: reference 9, limit 5; gap = 5.
      {"within the limit of the smaller height",
       {{0, 0, 10, 9}, {14, 0, 10, 10}},
       {{0, 0, 24, 10}}},
      {"one pixel beyond it",
       {{0, 0, 10, 9}, {15, 0, 10, 10}},
       {{0, 0, 10, 9}, {15, 0, 10, 10}}},
      // Height 14 (above the table) uses the entry of 10: limit 6.
      {"grown region above the table",
       {{0, 0, 10, 14}, {15, 5, 4, 5}},
       {{0, 0, 19, 14}}},
      // A 3 x 3 fragment touching a taller region joins regardless of the
      // table; one empty row between them and the table decides (vertical
      // centres 1 and 9 apart by more than 8 / 2).
      {"touching fragment", {{0, 0, 3, 3}, {1, 3, 20, 10}}, {{0, 0, 21, 13}}},
      {"fragment one row off",
       {{0, 0, 3, 3}, {1, 4, 20, 10}},
       {{0, 0, 3, 3}, {1, 4, 20, 10}}},
      {"centres too far apart",
       {{0, 0, 10, 10}, {12, 6, 10, 10}},
       {{0, 0, 10, 10}, {12, 6, 10, 10}}},
      // The third is in reach only of the first two joined.
      {"rescan after growing",
       {{0, 0, 10, 10}, {14, 0, 10, 10}, {25, 0, 5, 10}},
       {{0, 0, 30, 10}}},
      {"beyond max_distance_between_text_regions",
       {{0, 0, 10, 10}, {40, 0, 10, 10}},
       {{0, 0, 10, 10}, {40, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Combined(c.in), c.out) << c.what;
  }
}

// An empty table has no entry for 9 and no last entry to fall back on, so MaxGap returns 0 and
// logs.
TEST_F(TextTest, HeightWithoutEntryLogs) {
  ScopedLogCapture log(LoggerLevel::kError);
  ContourDetector contours(config_, visualizer_);
  SpacingTable empty;
  TextRegionRecognizer text(config_, visualizer_, contours, empty);
  EXPECT_EQ(text.MaxGap(9), 0);
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Can't get proper max X distance value"));
}

// A table holding one row with two items: one with no children but three word regions, one holding
// a checkbox and one region.
TEST_F(TextTest, TableItemsGetTextBoxes) {
  auto table = std::static_pointer_cast<Container>(
      CreateElement(ElementType::TABLE, {0, 0, 200, 40}));
  auto row = std::static_pointer_cast<Container>(
      CreateElement(ElementType::ROW, {0, 0, 200, 40}));
  auto empty_item = CreateElement(ElementType::ITEM, {0, 0, 100, 40});
  // The three regions combine to {5, 10, 40, 10}, x 5 to 44 and y 10 to 19, before the stretch.
  empty_item->regions = {{5, 10, 10, 10}, {20, 10, 10, 10}, {35, 12, 10, 8}};
  auto checked_item = std::static_pointer_cast<Container>(
      CreateElement(ElementType::ITEM, {100, 0, 100, 40}));
  checked_item->AddChild(
      CreateElement(ElementType::CHECKBOX, {105, 5, 12, 12}));
  checked_item->regions = {{130, 10, 10, 10}};
  row->AddChild(empty_item);
  row->AddChild(checked_item);
  // The row's own region is dropped, as every table's and row's regions are.
  row->regions = {{1, 1, 2, 2}};
  table->AddChild(row);
  ContourDetector contours(config_, visualizer_);
  TextRegionRecognizer(config_, visualizer_, contours, spacing_)
      .PlaceTextInTables(*table);
  EXPECT_TRUE(row->regions.empty());
  const auto& boxes = static_cast<Container&>(*empty_item).children;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->type, ElementType::TEXTBOX);
  // The text box takes the whole item as its location; only its text part comes from the regions.
  EXPECT_EQ(boxes[0]->location, (Rectangle{0, 0, 100, 40}));
  // The three words plus the stretch of 2, within the item.
  EXPECT_EQ(static_cast<Widget&>(*boxes[0]).text_location,
            (Rectangle{3, 8, 44, 14}));
  // An item that already has a child gets no text box, yet its regions are still cleared.
  EXPECT_EQ(checked_item->children.size(), 1u);
  EXPECT_TRUE(checked_item->regions.empty());
}

// Covers each outcome of CreateTextElements: a widget with one region, a widget with two, a
// checkbox whose regions are consumed without giving it a text location, and a region left on the
// root itself.
TEST_F(TextTest, RegionsBecomeTextLocationsOrLinkLabels) {
  auto root = CreateContainer({0, 0, 300, 100});
  auto frame = CreateWidget({10, 10, 100, 30});  // "element" with one text
  frame->regions = {{20, 15, 30, 12}};
  auto two = CreateWidget({150, 10, 100, 30});  // two texts: a container
  two->regions = {{160, 15, 20, 12}, {200, 15, 20, 12}};
  auto check = CreateElement(ElementType::CHECKBOX, {10, 60, 14, 14});
  check->regions = {{11, 61, 4, 4}, {17, 61, 4, 4}};
  root->AddChild(frame);
  root->AddChild(two);
  root->AddChild(check);
  root->regions = {{40, 80, 30, 10}};
  ContourDetector contours(config_, visualizer_);
  TextRegionRecognizer(config_, visualizer_, contours, spacing_)
      .CreateTextElements(*root);
  // {20, 15, 30, 12} grown by the stretch of 2 on every side gives {18, 13, 34, 16}, inside the
  // frame.
  EXPECT_EQ(frame->text_location, (Rectangle{18, 13, 34, 16}));
  EXPECT_TRUE(frame->regions.empty());
  // Two regions 20 wide are not marks of each other, so the widget is replaced in its place by a
  // container holding two texts.
  EXPECT_EQ(root->children[1]->type, ElementType::DEFAULT_CONTAINER);
  EXPECT_EQ(static_cast<Container&>(*root->children[1]).children.size(), 2u);
  EXPECT_FALSE(IsValidRectangle(static_cast<Widget&>(*check).text_location));
  EXPECT_TRUE(check->regions.empty());
  // The root's own region became a fourth child, appended after the three widgets.
  ASSERT_EQ(root->children.size(), 4u);
  const auto& link = static_cast<Widget&>(*root->children[3]);
  EXPECT_EQ(link.type, ElementType::LINKLABEL);
  EXPECT_EQ(link.text_location, link.location);
}

// The box spans {10, 10, 120, 30}; the regions are stretched by 2 before DropMarks sees them.
TEST_F(TextTest, MarksBesideTheTextArePartsOfTheWidget) {
  struct Case {
    const char* what;
    std::vector<Rectangle> regions;
    bool one_text;
  } cases[] = {
      {"combo box: text and arrow", {{20, 15, 40, 12}, {90, 17, 10, 8}}, true},
      {"spin button: text, minus and plus",
       {{20, 15, 30, 12}, {70, 17, 10, 7}, {90, 15, 12, 12}},
       true},
      {"two words far apart", {{20, 15, 30, 12}, {70, 15, 30, 12}}, false},
      {"a mark as wide as the text", {{20, 15, 12, 12}, {70, 15, 12, 12}},
       false},
  };
  // For the combo box the arrow becomes {88, 15, 14, 12} beside the text {18, 13, 44, 16}: 140 <=
  // 12 * 13 = 156, 12 <= 16 + 4, 14 < 44 and they do not touch, so it is a mark; in the last case
  // both regions stretch to 16 wide, and a mark must be narrower than the text.
  for (const Case& c : cases) {
    auto root = CreateContainer({0, 0, 300, 100});
    auto box = CreateWidget({10, 10, 120, 30});
    box->regions = c.regions;
    root->AddChild(box);
    ContourDetector contours(config_, visualizer_);
    TextRegionRecognizer(config_, visualizer_, contours, spacing_)
        .CreateTextElements(*root);
    ASSERT_EQ(root->children.size(), 1u) << c.what;
    if (c.one_text) {
      EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_WIDGET)
          << c.what;
      // The kept text is the widest region, stretched the same way CreateTextElements stretches
      // it.
      EXPECT_EQ(box->text_location, c.regions[0].Stretch(2, box->location))
          << c.what;
    } else {
      EXPECT_EQ(root->children[0]->type, ElementType::DEFAULT_CONTAINER)
          << c.what;
    }
  }
}

// Multipliers, the bottom extra score, the score cap and the region extend are fixed here so the
// scores below can be worked out by hand.
class LabelTest : public ::testing::Test {
 protected:
  LabelTest() : config_(testing::ShippedConfig()), visualizer_(false) {
    config_.label_left_checkbox_multiplier = 2;
    config_.label_bottom_multiplier = 3;
    config_.label_bottom_extra_score = 7;
    config_.label_max_score = 1000;
    config_.label_region_extend = 2;
  }
  std::shared_ptr<Widget> Make(ElementType type, const Rectangle& r) {
    return std::static_pointer_cast<Widget>(CreateElement(type, r));
  }
  Config config_;
  Visualizer visualizer_;
};

// One checkbox at {100, 100, 14, 14} is scored against labels left of it, below it, overlapping it
// and far off; kNoPair is the expected score where no pair is formed.
TEST_F(LabelTest, PairScores) {
  LabelRecognizer labels(config_, visualizer_);
  auto check = Make(ElementType::CHECKBOX, {100, 100, 14, 14});
  struct Case {
    const char* what;
    Rectangle label;
    int score;
  } cases[] = {
      // Right edge 94: 100 - 94 = 6, times 2.
      {"left, centred", {55, 102, 40, 10}, 12},
      // Top 6 below the bottom row 113, left edges 2 apart.
      {"below", {98, 119, 40, 10}, 6 * 3 + 7 + 2},
      {"overlapping beside", {105, 102, 40, 10}, kNoPair},
      {"far off diagonally", {300, 300, 40, 10}, kNoPair},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labels.PairScore(*check, *Make(ElementType::LINKLABEL, c.label)),
              c.score)
        << c.what;
  }
}

TEST_F(LabelTest, LowerScoreWinsTiesGoToTheEarlierWidget) {
  // A blank canvas holds no lines that could stand between a widget and a label.
  Image image = testing::Canvas(400, 200);
  LineDetector detector(config_);
  detector.Prepare(image, {0, 0, 400, 200});
  LabelRecognizer labels(config_, visualizer_);
  // One label between two checkboxes, 21 pixels from each (score 42 both):
  // the earlier widget wins the tie, and the later one takes its next best
  // label (score 44).
  config_.label_right_checkbox_multiplier = 2;
  auto a = Make(ElementType::CHECKBOX, {100, 100, 14, 14});
  auto b = Make(ElementType::CHECKBOX, {200, 100, 14, 14});
  auto middle = Make(ElementType::LINKLABEL, {134, 102, 46, 10});
  auto right = Make(ElementType::LINKLABEL, {235, 102, 40, 10});
  labels.Assign({a.get(), b.get()}, {middle.get(), right.get()}, detector);
  EXPECT_EQ(a->label, middle.get());
  EXPECT_EQ(b->label, right.get());
  EXPECT_EQ(right->labeled_widget, b.get());

  // Without the second label, b stays unlabelled.
  a->label = b->label = nullptr;
  middle->labeled_widget = right->labeled_widget = nullptr;
  labels.Assign({a.get(), b.get()}, {middle.get()}, detector);
  EXPECT_EQ(a->label, middle.get());
  EXPECT_EQ(b->label, nullptr);
}

// The frame's left side at x 120 lies between the checkbox at x 130 and the outside label ending
// at x 109, but not between the checkbox and the label at x 150.
TEST_F(LabelTest, FrameLineBetweenBlocksThePair) {
  Image image = testing::Canvas(400, 200);
  testing::DrawFrame(image, {120, 80, 200, 60}, Color(0, 90, 200));
  LineDetector detector(config_);
  detector.Prepare(image, {0, 0, 400, 200});
  LabelRecognizer labels(config_, visualizer_);
  auto check = Make(ElementType::CHECKBOX, {130, 100, 14, 14});
  auto inside = Make(ElementType::LINKLABEL, {150, 102, 40, 10});
  auto outside = Make(ElementType::LINKLABEL, {70, 102, 40, 10});
  EXPECT_TRUE(labels.ColorPathIsClear(*check, *inside, detector));
  EXPECT_FALSE(labels.ColorPathIsClear(*check, *outside, detector));
}

// The panel holds an entry with a label to its right; the root holds a second label left of the
// panel, outside it.
TEST_F(LabelTest, SecondPassOffersOnlyUnpairedOnes) {
  Image image = testing::Canvas(400, 200);
  LineDetector detector(config_);
  detector.Prepare(image, {0, 0, 400, 200});
  config_.label_right_default_multiplier = 1;
  auto root = CreateContainer({0, 0, 400, 200});
  auto panel = CreateContainer({100, 50, 200, 100});
  auto entry = Make(ElementType::DEFAULT_WIDGET, {150, 90, 100, 24});
  auto inner_label = Make(ElementType::LINKLABEL, {255, 96, 30, 10});
  panel->AddChild(entry);
  panel->AddChild(inner_label);
  auto outer_label = Make(ElementType::LINKLABEL, {20, 96, 60, 10});
  root->AddChild(panel);
  root->AddChild(outer_label);
  LabelRecognizer(config_, visualizer_).Recognize(*root, detector);
  // Paired inside the panel first; the text outside is not offered to the
  // labelled entry again.
  EXPECT_EQ(entry->label, inner_label.get());
  EXPECT_EQ(outer_label->labeled_widget, nullptr);

  // An entry without a label inside the panel takes the text outside.
  entry->label = nullptr;
  inner_label->labeled_widget = nullptr;
  panel->RemoveChild(inner_label.get());
  LabelRecognizer(config_, visualizer_).Recognize(*root, detector);
  EXPECT_EQ(entry->label, outer_label.get());
}

}  // namespace
}  // namespace velmo::recognizer
