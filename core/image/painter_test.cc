/*
 * Tests the painter by drawing red ink into fresh, all-zero images and comparing them as rows of
 * text. When nothing may be drawn, the result is compared with a new blank image of the same size
 * instead. Error-level log captures check that each refused call names the condition or line it
 * rejected.
 */
#include "core/image/painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/log_capture.h"

namespace velmo {
namespace {

const Color kInk(255, 0, 0);

// The image as rows of '#' (ink) and '.' (anything else).
std::vector<std::string> Picture(const Image& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    rows.emplace_back();
    for (int x = 0; x < image.width(); ++x) {
      // Cleared pixels read 0 and ink has alpha 255, so only painted pixels show as '#'.
      rows.back() += image.Pixel(x, y) == kInk.Value() ? '#' : '.';
    }
  }
  return rows;
}

TEST(PainterTest, Rectangles) {
  struct Case {
    Rectangle rect;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {{1, 1, 4, 3}, {"......", ".####.", ".#..#.", ".####.", "......"}},
      // One pixel wide: a vertical line.
      {{2, 0, 1, 3}, {"..#...", "..#...", "..#...", "......", "......"}},
      {{0, 4, 6, 1}, {"......", "......", "......", "......", "######"}},
      {{5, 4, 1, 1}, {"......", "......", "......", "......", ".....#"}},
  };
  for (const Case& c : cases) {
    Image image(6, 5);
    Painter(image).DrawRectangle(c.rect, kInk);
    EXPECT_EQ(Picture(image), c.picture) << c.rect.ToString();
  }
}

TEST(PainterTest, RectanglePartlyOutsideDrawsNothingAndLogs) {
  Image image(6, 5);
  ScopedLogCapture logs(LoggerLevel::kError);
  // Columns 3 to 6 would be drawn, one past the 6-pixel width, so the whole outline is refused
  // rather than clipped.
  Painter(image).DrawRectangle({3, 2, 4, 2}, kInk);
  EXPECT_EQ(image, Image(6, 5));
  EXPECT_TRUE(logs.Contains(
      LoggerLevel::kError,
      "Image 4x2, cannot be drawn correctly at point: [3 2] on buffer: 6x5"));
}

TEST(PainterTest, Lines) {
  Image image(5, 3);
  Painter painter(image);
  painter.DrawLine({{1, 0}, {3, 0}}, kInk);
  painter.DrawLine({{0, 1}, {0, 2}}, kInk);
  EXPECT_EQ(Picture(image),
            (std::vector<std::string>{".###.", "#....", "#...."}));

  ScopedLogCapture logs(LoggerLevel::kError);
  // Neither x nor y matches between the ends, so DrawLine logs and leaves the picture as it was.
  painter.DrawLine({{1, 1}, {2, 2}}, kInk);
  EXPECT_TRUE(logs.Contains(
      LoggerLevel::kError, "Line (1,1)->(2,2) must be vertical or horizontal"));
  EXPECT_EQ(Picture(image),
            (std::vector<std::string>{".###.", "#....", "#...."}));
}

// What broke: the preconditions were only debug assertions, so a release
// build wrote outside the image; negative coordinates were not checked at all.
TEST(PainterTest, BrokenPreconditionsAreLoggedAndDrawNothing) {
  struct Case {
    const char* name;
    // A plain function pointer works because the lambdas capture nothing; kInk is a
    // namespace-level constant.
    void (*draw)(Painter&);
    const char* condition;
  };
  const Case cases[] = {
      {"pixel right", [](Painter& p) { p.DrawPixel(4, 0, kInk); },
       "x < image_.width_"},
      {"pixel below", [](Painter& p) { p.DrawPixel(0, 3, kInk); },
       "y < image_.height_"},
      {"pixel left", [](Painter& p) { p.DrawPixel(-1, 0, kInk); }, "0 <= x"},
      {"pixel above", [](Painter& p) { p.DrawPixel(0, -1, kInk); }, "0 <= y"},
      {"slanted horizontal",
       [](Painter& p) {
         p.DrawHorizontalLine({{0, 0}, {2, 1}}, kInk);
       },
       "line.IsHorizontal()"},
      {"horizontal too long",
       [](Painter& p) {
         // end.x 4 equals the width of the 4 x 3 image, one past the last column.
         p.DrawHorizontalLine({{0, 1}, {4, 1}}, kInk);
       },
       "line.end.x < image_.width_"},
      {"horizontal below",
       [](Painter& p) {
         // Passes the first four checks and fails only on end.y 3, which equals the height.
         p.DrawHorizontalLine({{0, 3}, {1, 3}}, kInk);
       },
       "line.end.y < image_.height_"},
      {"horizontal from the left",
       [](Painter& p) {
         p.DrawHorizontalLine({{-2, 1}, {1, 1}}, kInk);
       },
       "0 <= line.start.x"},
      {"slanted vertical",
       [](Painter& p) {
         p.DrawVerticalLine({{0, 0}, {1, 2}}, kInk);
       },
       "line.IsVertical()"},
  };
  for (const Case& c : cases) {
    Image image(4, 3);
    Painter painter(image);
    ScopedLogCapture logs(LoggerLevel::kError);
    c.draw(painter);
    // Image(4, 3) is all zero, so equality shows no pixel was written.
    EXPECT_EQ(image, Image(4, 3)) << c.name;
    EXPECT_TRUE(logs.Contains(LoggerLevel::kError, c.condition)) << c.name;
  }
}

TEST(PainterTest, VerticalLineDrawsTheRowsInsideAndLogsTheOthers) {
  Image image(2, 3);
  ScopedLogCapture logs(LoggerLevel::kError);
  // Rows 1 and 2 are inside the 3-row image; rows 3 and 4 each fail the height check in DrawPixel.
  Painter(image).DrawVerticalLine({{1, 1}, {1, 4}}, kInk);
  EXPECT_EQ(Picture(image), (std::vector<std::string>{"..", ".#", ".#"}));
  EXPECT_TRUE(logs.Contains(LoggerLevel::kError, "y < image_.height_"));
}

}  // namespace
}  // namespace velmo
