/*
 * Tests screen capture against a simulated desktop loaded from JSON: window handles, titles,
 * process ids, rectangles, fill colours and icons. The cases cover the placeholder for minimized,
 * flat, inverted and missing windows, and exact capture of a lone window. They also cover
 * transparent corners around an overhanging menu, a union of three windows, refusal of oversized
 * areas, plain rectangle grabs and icon encoding. The desktop's capture statistics show whether a
 * screen grab of a window took place.
 */
#include "driver/capture.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"
#include "driver/test_support.h"

namespace velmo {
namespace {

// Pixels read as ARGB, so transparent white has zero alpha.
constexpr uint32_t kTransparentWhite = 0x00FFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

class CaptureTest : public SimTest {};

TEST_F(CaptureTest, MinimizedOrEmptyWindowsGiveTheBlackPlaceholder) {
  Load(R"({"windows": [
    {"handle": 1, "title": "Min", "minimized": true, "rect": [0, 0, 300, 200]},
    {"handle": 2, "title": "Flat", "rect": [10, 10, 200, 10]},
    {"handle": 3, "title": "Inverted", "rect": [50, 50, 10, 60]}]})");
  // Handle 4 does not exist, so its empty rectangle also yields the placeholder. Handle 2 has zero
  // height, and handle 3 has a right edge left of its left edge.
  for (platform::WindowHandle w : {1, 2, 3, 4}) {
    const Image image = CaptureApplication(sim_, w);
    ASSERT_EQ(image.width(), kPlaceholderWidth) << w;
    ASSERT_EQ(image.height(), kPlaceholderHeight) << w;
    EXPECT_EQ(image.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(image.Pixel(49, 19), 0xFF000000u);
  }
  // Placeholders are built without grabbing the screen.
  EXPECT_TRUE(sim_.desktop().Stats().captures.empty());
}

TEST_F(CaptureTest, LoneWindowGivesExactlyItsRectangle) {
  Load(R"({"windows": [
    {"handle": 1, "title": "Editor", "processId": 7, "rect": [10, 20, 110, 70],
     "image": {"fill": "#FF0000"}},
    {"handle": 2, "title": "Other app", "processId": 8, "rect": [0, 0, 500, 500]}]})");
  const Image image = CaptureApplication(sim_, 1);
  // The size is 110 - 10 = 100 by 70 - 20 = 50. Window 2 belongs to process 8, so it adds nothing.
  ASSERT_EQ(image.width(), 100);
  ASSERT_EQ(image.height(), 50);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) ASSERT_EQ(image.Pixel(x, y), kRed);
  }
  // Exactly one grab was recorded for window 1.
  EXPECT_EQ(sim_.desktop().Stats().captures.at(1), 1);
}

TEST_F(CaptureTest, OverhangingMenuLeavesTransparentCorners) {
  // An untitled menu of the same process overhangs the lower right corner;
  // a titled dialog of the same process is an application of its own.
  Load(R"({"windows": [
    {"handle": 9, "title": "", "processId": 7, "rect": [80, 40, 130, 90],
     "image": {"fill": "#0000FF"}},
    {"handle": 5, "title": "Dialog", "processId": 7, "rect": [0, 0, 400, 400]},
    {"handle": 1, "title": "Editor", "processId": 7, "rect": [0, 0, 100, 50],
     "image": {"fill": "#FF0000"}}]})");
  // This is the union of the editor (0,0,100,50) and the untitled menu (80,40,130,90). The titled
  // dialog is excluded; otherwise the bounds would be 400 x 400.
  EXPECT_EQ(GetApplicationBounds(sim_, 1), (platform::Rect{0, 0, 130, 90}));
  // The dialog on top hides the editor on the real screen; the sim shows the
  // screen as it is, so lower it first.
  Load(R"({"windows": [
    {"handle": 9, "title": "", "processId": 7, "rect": [80, 40, 130, 90],
     "image": {"fill": "#0000FF"}},
    {"handle": 1, "title": "Editor", "processId": 7, "rect": [0, 0, 100, 50],
     "image": {"fill": "#FF0000"}},
    {"handle": 5, "title": "Dialog", "processId": 7, "rect": [0, 0, 400, 400]}]})");
  const Image image = CaptureApplication(sim_, 1);
  ASSERT_EQ(image.width(), 130);
  ASSERT_EQ(image.height(), 90);
  EXPECT_EQ(image.Pixel(0, 0), kRed);
  EXPECT_EQ(image.Pixel(79, 49), kRed);
  EXPECT_EQ(image.Pixel(85, 45), kBlue);  // the menu over the editor
  EXPECT_EQ(image.Pixel(129, 89), kBlue);
  // (129,0) lies right of the editor and above the menu, so no window covers it.
  EXPECT_EQ(image.Pixel(129, 0), kTransparentWhite);  // upper right
  EXPECT_EQ(image.Pixel(100, 39), kTransparentWhite);
  EXPECT_EQ(image.Pixel(0, 89), kTransparentWhite);  // lower left
  // (79,50) is left of the menu and just below the editor, whose bottom edge at 50 is exclusive.
  EXPECT_EQ(image.Pixel(79, 50), kTransparentWhite);
}

// The region was restarted from the first rectangle whenever the union so
// far was a plain rectangle, so a window that completed such a rectangle was
// dropped from the clip once a later window made the union irregular.
TEST_F(CaptureTest, EveryWindowOfTheApplicationStaysInThePicture) {
  // Window 2 sits under the main window and window 3 beside it, giving bounds of 150 x 100 with an
  // uncovered area right of window 2 and below window 3.
  Load(R"({"windows": [
    {"handle": 1, "title": "Main", "processId": 7, "rect": [0, 0, 100, 50],
     "image": {"fill": "#FF0000"}},
    {"handle": 2, "processId": 7, "rect": [0, 50, 100, 100],
     "image": {"fill": "#0000FF"}},
    {"handle": 3, "processId": 7, "rect": [100, 0, 150, 20],
     "image": {"fill": "#00FF00"}}]})");
  const Image image = CaptureApplication(sim_, 1);
  ASSERT_EQ(image.width(), 150);
  ASSERT_EQ(image.height(), 100);
  EXPECT_EQ(image.Pixel(50, 75), kBlue);
  EXPECT_EQ(image.Pixel(120, 10), 0xFF00FF00u);
  // (120,60) is below window 3, whose bottom is 20, and right of windows 1 and 2, whose right edge
  // is 100.
  EXPECT_EQ(image.Pixel(120, 60), kTransparentWhite);
}

TEST_F(CaptureTest, RefusesAreasTooLargeToAllocate) {
  Load(R"({"windows": [{"handle": 1, "title": "Huge",
                        "rect": [-2000000000, -2000000000, 2000000000, 2000000000]}]})");
  ScopedLogCapture log(LoggerLevel::kError);
  // A square 4e9 pixels on a side is refused with an error log instead of being allocated.
  EXPECT_TRUE(CaptureApplication(sim_, 1).IsEmpty());
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "more than can be captured"));
  // 2^20 x 2^20 is 2^40 pixels, which is expected to exceed the limit.
  EXPECT_TRUE(CaptureScreenRectangle(sim_, {0, 0, 1 << 20, 1 << 20}).IsEmpty());
  // Zero width makes the rectangle empty, so it returns before any size check.
  EXPECT_TRUE(CaptureScreenRectangle(sim_, {5, 5, 5, 9}).IsEmpty());
}

TEST_F(CaptureTest, ScreenRectangleReadsWhateverIsShown) {
  Load(R"({"screen": [100, 100], "windows": [
    {"handle": 1, "title": "A", "rect": [0, 0, 50, 50], "image": {"fill": "#FF0000"}}]})");
  const Image image = CaptureScreenRectangle(sim_, {40, 40, 60, 60});
  ASSERT_EQ(image.width(), 20);
  EXPECT_EQ(image.Pixel(0, 0), kRed);
  // (19,19) maps to screen point (59,59), outside window A, where the screen shows opaque black.
  EXPECT_EQ(image.Pixel(19, 19), 0xFF000000u);
  // Rectangle grabs are not counted as captures of any window.
  EXPECT_TRUE(sim_.desktop().Stats().captures.empty());
}

TEST_F(CaptureTest, IconsAreEncodedAsPng) {
  // The partial alpha checks that the icon survives the PNG round trip unchanged.
  const Image icon(16, 16, Color(1, 2, 3, 200));
  const std::vector<uint8_t> png = WritePng(icon);
  const std::string base64 = Base64(png);
  Load(R"({"windows": [{"handle": 1, "title": "A", "icon": {"png": ")" +
       base64 + R"("}}, {"handle": 2, "title": "B"}]})");
  const std::vector<uint8_t> bytes = GetIconPng(sim_, 1);
  EXPECT_EQ(ReadPng(std::string(bytes.begin(), bytes.end())), icon);
  // Window 2 has no icon and handle 3 has no window; both give no bytes.
  EXPECT_TRUE(GetIconPng(sim_, 2).empty());
  EXPECT_TRUE(GetIconPng(sim_, 3).empty());
}

}  // namespace
}  // namespace velmo
