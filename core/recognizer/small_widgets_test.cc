// Checkboxes, radio buttons and icons.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "core/common/log_capture.h"
#include "core/recognizer/checkbox_recognizer.h"
#include "core/recognizer/contour_detector.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/icon_recognizer.h"
#include "core/recognizer/radio_button_recognizer.h"
#include "core/recognizer/test_support.h"

namespace velmo::recognizer {
namespace {

using testing::Canvas;
using testing::DrawFrame;

// Runs the recognizers with the shipped settings; the visualizer is built with false.
class SmallWidgetsTest : public ::testing::Test {
 protected:
  SmallWidgetsTest() : config_(testing::ShippedConfig()), visualizer_(false) {}

  std::shared_ptr<Container> Checkboxes(const Image& image,
                                        const ReferenceImages& blacklist) {
    // The root covers the whole image, and candidates become its children.
    auto root = CreateContainer({0, 0, image.width(), image.height()});
    LineDetector detector(config_);
    detector.Prepare(image, root->location);
    CheckboxRecognizer(config_, visualizer_, blacklist)
        .Recognize(*root, image, detector);
    return root;
  }

  Config config_;
  Visualizer visualizer_;
};

TEST_F(SmallWidgetsTest, SquareFrameWithinSizesIsCheckbox) {
  // With sizes from 10 to 16, a 13-pixel frame is accepted and a 20-pixel frame is too large.
  config_.min_checkbox_size = 10;
  config_.max_checkbox_size = 16;
  struct Case {
    int size;
    bool checkbox;
  } cases[] = {{13, true}, {20, false}};
  for (const Case& c : cases) {
    Image image = Canvas(120, 60);
    DrawFrame(image, {20, 20, c.size, c.size});
    auto root = Checkboxes(image, ReferenceImages());
    ASSERT_EQ(root->children.size(), c.checkbox ? 1u : 0u) << c.size;
    if (c.checkbox) {
      EXPECT_EQ(root->children[0]->type, ElementType::CHECKBOX);
      EXPECT_EQ(root->children[0]->location,
                (Rectangle{20, 20, c.size, c.size}));
    }
  }
}

// A dark theme's check box (a frame 19 levels darker than the window) was
// no checkbox.
TEST_F(SmallWidgetsTest, FaintSquareOnDarkWindowIsCheckbox) {
  // Window 68, box fill 54 and frame 49: the frame is 19 levels darker than the window.
  Image image = Canvas(120, 60, Color(68, 68, 68));
  testing::FillRect(image, {20, 20, 16, 16}, Color(54, 54, 54));
  DrawFrame(image, {20, 20, 16, 16}, Color(49, 49, 49));
  auto root = Checkboxes(image, ReferenceImages());
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0]->type, ElementType::CHECKBOX);
  const Rectangle box{20, 20, 16, 16};
  EXPECT_TRUE(root->children[0]->location.Includes(box));
  // The found box may grow by at most one pixel around the drawn frame.
  EXPECT_TRUE(box.Stretch(1).Includes(root->children[0]->location));
}

TEST_F(SmallWidgetsTest, BlacklistedPictureVetoesCheckbox) {
  Image image = Canvas(120, 60);
  DrawFrame(image, {20, 20, 14, 14});
  testing::FillRect(image, {24, 24, 6, 6}, Color(200, 0, 0));
  // The 8 x 8 cut holds the red square and a one-pixel margin of background, all inside the frame;
  // it therefore occurs in the candidate and vetoes it.
  Image mark = image.GetSubImage({23, 23, 8, 8});
  EXPECT_EQ(Checkboxes(image, ReferenceImages({mark}))->children.size(), 0u);
  // A blue block occurs nowhere in the image, so the frame stays a checkbox.
  Image other(8, 8, Color(0, 0, 200));
  EXPECT_EQ(Checkboxes(image, ReferenceImages({other}))->children.size(), 1u);
}

TEST(ReferenceImagesTest, UnreadableNameIsSkippedWithWarning) {
  ScopedLogCapture log(LoggerLevel::kWarning);
  // The name is trimmed before the path is built, giving "nowhere/missing_one.png".
  ReferenceImages images = ReferenceImages::Load(" missing_one ", "nowhere");
  EXPECT_TRUE(images.empty());
  EXPECT_TRUE(log.Contains(LoggerLevel::kWarning,
                           "Failed to read nowhere/missing_one.png"));
}

// A one-pixel circle of edge pixels, the kind of map RingDensity and RingCoverage read.
cv::Mat CircleEdges(int size, const cv::Point& centre, int radius) {
  cv::Mat edges(size, size, CV_8UC1, cv::Scalar(0));
  cv::circle(edges, centre, radius, cv::Scalar(255), 1, cv::LINE_8);
  return edges;
}

TEST(CircleTest, RingDensitySeparatesCirclesFromSquares) {
  const cv::Mat circle = CircleEdges(40, {20, 20}, 7);
  cv::Mat square(40, 40, CV_8UC1, cv::Scalar(0));
  cv::rectangle(square, cv::Point(13, 13), cv::Point(27, 27), cv::Scalar(255));
  // Centre (20.5, 20.5) and radius (15 + 15) / 4 = 7.5, so the ring with 2 and 2 is (5.5, 9.5);
  // the square's sides lie about 7 from the centre, its corners beyond 9.5.
  const Rectangle rect{13, 13, 15, 15};
  const double round = RingDensity(circle, rect, 2, 2);
  const double boxy = RingDensity(square, rect, 2, 2);
  EXPECT_GT(round, 3.5);  // the shipped circle threshold
  EXPECT_LT(boxy, round);
  // No edge pixels give no distances and a density of exactly 0.
  EXPECT_EQ(RingDensity(cv::Mat(40, 40, CV_8UC1, cv::Scalar(0)), rect, 2, 2),
            0);
}

// A circle is found from its one edge as well as from its outline's two: the
// ring was expected a margin outside the candidate, where a filled disc has
// no edge.
TEST(CircleTest, RingOfTheCandidateItself) {
  const cv::Mat circle = CircleEdges(40, {20, 20}, 7);
  const Rectangle rect{13, 13, 15, 15};
  EXPECT_GT(RingDensity(circle, rect, 2, 2, 1), 3.5);
  // All circle pixels already lie in the rectangle, so the margin adds only empty pixels and
  // leaves the density unchanged.
  EXPECT_NEAR(RingDensity(circle, rect, 2, 2, 1),
              RingDensity(circle, rect, 2, 2), 1e-9);
}

TEST(CircleTest, RingCoverageTellsCirclesFromLetterPairs) {
  const Rectangle rect{13, 13, 15, 15};
  // A letter pair: an upright stroke and a bowl beside it.
  cv::Mat pair(40, 40, CV_8UC1, cv::Scalar(0));
  // A vertical stroke at x 14 and a half-ellipse drawn from -90 to 180 degrees leave part of the
  // ring empty, so coverage stays below 0.9.
  cv::line(pair, {14, 13}, {14, 27}, cv::Scalar(255));
  cv::ellipse(pair, {22, 22}, {5, 5}, 0, -90, 180, cv::Scalar(255));
  struct Case {
    const char* what;
    cv::Mat edges;
    double at_least, at_most;
  } cases[] = {
      {"circle", CircleEdges(40, {20, 20}, 7), 1.0, 1.0},
      {"letter pair", pair, 0.0, 0.9},
      {"nothing", cv::Mat(40, 40, CV_8UC1, cv::Scalar(0)), 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const double coverage = RingCoverage(c.edges, rect, 2, 2, 1);
    EXPECT_GE(coverage, c.at_least) << c.what;
    EXPECT_LE(coverage, c.at_most) << c.what;
  }
}

TEST(CircleTest, ConfigStrings) {
  // Spaces around the values do not stop the conversion.
  const CircleDetectionConfig c = CircleDetectionConfig::Parse(" 2, 1 ,3, 2.5");
  EXPECT_EQ(c.combine_distance, 2);
  EXPECT_EQ(c.combine_extra, 1);
  EXPECT_EQ(c.circle_margin, 3);
  EXPECT_DOUBLE_EQ(c.circle_threshold, 2.5);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1, 2, 3", "Incorrect format of circle detection cfg parameter"},
      {"1, 2, 3, 4, 5", "Incorrect format of circle detection cfg parameter"},
      {"a, 2, 3, 4", "invalid stoi argument"},
      {"1, 2, 99999999999, 4", "stoi argument out of range"},
      {"1, 2, 3, x", "invalid stod argument"},
  };
  // Each bad string must log its own error and leave the fields at zero.
  for (const Case& k : cases) {
    ScopedLogCapture log(LoggerLevel::kError);
    const CircleDetectionConfig bad = CircleDetectionConfig::Parse(k.text);
    EXPECT_EQ(bad.combine_distance, 0) << k.text;
    EXPECT_EQ(bad.circle_threshold, 0) << k.text;
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, k.error)) << k.text;
  }
}

// Candidates are set directly on the root, so only FilterByLayout is tested, not detection.
TEST_F(SmallWidgetsTest, RadioButtonNeedsAnAlignedSibling) {
  ContourDetector contours(config_, visualizer_);
  RadioButtonRecognizer radios(config_, visualizer_, contours,
                               ReferenceImages());
  struct Case {
    std::vector<Rectangle> regions;
    size_t kept;
  } cases[] = {
      {{{10, 10, 14, 14}}, 0},                    // alone
      {{{10, 10, 14, 14}, {80, 11, 14, 14}}, 2},  // side by side
      {{{10, 10, 14, 14}, {11, 40, 14, 14}}, 2},  // one above the other
      {{{10, 10, 14, 14}, {80, 40, 14, 14}}, 0},  // neither
      {{{10, 10, 14, 14}, {80, 10, 20, 20}}, 0},  // other size
  };
  for (const Case& c : cases) {
    auto root = CreateContainer({0, 0, 200, 100});
    root->regions = c.regions;
    radios.FilterByLayout(*root);
    EXPECT_EQ(root->regions.size(), c.kept);
  }
}

TEST_F(SmallWidgetsTest, TwoDrawnRadioButtonsInARowAreFound) {
  Image image = Canvas(200, 60);
  // The Mat wraps the image's pixels, so drawing on it draws into `image`.
  cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.data());
  for (int x : {30, 110}) {
    // Radius 7 gives a diameter of 15; anti-aliasing may widen the found box, hence the tolerance
    // of 2.
    cv::circle(bgra, {x, 30}, 7, cv::Scalar(80, 80, 80, 255), 1, cv::LINE_AA);
  }
  cv::Mat gray;
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  auto root = CreateContainer({0, 0, 200, 60});
  ContourDetector contours(config_, visualizer_);
  RadioButtonRecognizer(config_, visualizer_, contours, ReferenceImages())
      .Recognize(*root, image, gray);
  ASSERT_EQ(root->children.size(), 2u);
  for (const auto& c : root->children) {
    EXPECT_EQ(c->type, ElementType::RADIOBUTTON);
    EXPECT_NEAR(c->location.width, 15, 2);
  }
}

// A dark theme's radio buttons (filled discs 18 levels darker than the
// window, no outline) were no radio buttons.
TEST_F(SmallWidgetsTest, DarkFilledDiscsInARowAreRadioButtons) {
  Image image = Canvas(200, 60, Color(68, 68, 68));
  cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.data());
  for (int x : {30, 110}) {
    // Radius 8 filled discs with no outline: only the disc's one edge is there for the ring tests,
    // and the expected width is 17.
    cv::circle(bgra, {x, 30}, 8, cv::Scalar(50, 50, 50, 255), cv::FILLED,
               cv::LINE_AA);
  }
  cv::Mat gray;
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  auto root = CreateContainer({0, 0, 200, 60});
  ContourDetector contours(config_, visualizer_);
  RadioButtonRecognizer(config_, visualizer_, contours, ReferenceImages())
      .Recognize(*root, image, gray);
  ASSERT_EQ(root->children.size(), 2u);
  for (const auto& c : root->children) {
    EXPECT_EQ(c->type, ElementType::RADIOBUTTON);
    EXPECT_NEAR(c->location.width, 17, 2);
  }
}

TEST_F(SmallWidgetsTest, NoIconsInTablesOrAlone) {
  // A table cell with a coloured square, and a lone square in the root.
  Image image = Canvas(200, 100);
  testing::FillRect(image, {20, 20, 16, 16}, Color(200, 30, 30));
  testing::FillRect(image, {120, 40, 16, 16}, Color(30, 30, 200));
  auto root = CreateContainer({0, 0, 200, 100});
  // The red square lies in the table's item and the blue one alone in the root; neither may become
  // an icon.
  auto table = std::static_pointer_cast<Container>(
      CreateElement(ElementType::TABLE, {10, 10, 60, 40}));
  auto row = std::static_pointer_cast<Container>(
      CreateElement(ElementType::ROW, {10, 10, 60, 40}));
  auto item = CreateElement(ElementType::ITEM, {10, 10, 60, 40});
  row->AddChild(item);
  table->AddChild(row);
  root->AddChild(table);
  cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.data());
  cv::Mat gray;
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  ContourDetector contours(config_, visualizer_);
  IconRecognizer(config_, visualizer_, contours).Recognize(*root, bgra, gray);
  // The root keeps only the table, and the item gains no children.
  EXPECT_EQ(root->children.size(), 1u);  // the table alone
  EXPECT_TRUE(static_cast<Container&>(*item).children.empty());
}

TEST_F(SmallWidgetsTest, LongStraightEdgesAreErased) {
  cv::Mat edges(20, 40, CV_8UC1, cv::Scalar(0));
  edges.row(5).colRange(0, 30).setTo(255);   // 30 long: erased with limit 20
  edges.row(10).colRange(0, 10).setTo(255);  // kept
  // The 30-pixel run exceeds the limit of 20 and is cleared; the 10-pixel run stays whole.
  RemoveLongStraightEdges(edges, 20, 20);
  EXPECT_EQ(cv::countNonZero(edges.row(5)), 0);
  EXPECT_EQ(cv::countNonZero(edges.row(10)), 10);
}

}  // namespace
}  // namespace velmo::recognizer
