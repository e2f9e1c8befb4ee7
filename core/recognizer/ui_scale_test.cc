/*
 * Checks that the scale estimate follows the width of drawn frame lines on light and dark
 * backgrounds, that strokes shorter than a line are not counted, and that HalfSize averages each
 * 2x2 block with rounding.
 */
#include "core/recognizer/ui_scale.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/recognizer/test_support.h"

namespace velmo::recognizer {
namespace {

using testing::Canvas;
using testing::FillRect;

// A frame with sides `line` pixels wide.
void Frame(Image& image, const Rectangle& r, int line, const Color& color) {
  // Each side is drawn inside r, so the frame keeps r's outer size at any line width.
  FillRect(image, {r.x, r.y, r.width, line}, color);
  FillRect(image, {r.x, r.Bottom() - line + 1, r.width, line}, color);
  FillRect(image, {r.x, r.y, line, r.height}, color);
  FillRect(image, {r.Right() - line + 1, r.y, line, r.height}, color);
}

TEST(UiScaleTest, LineWidthTellsTheScale) {
  // Mid gray differs from both the white and the dark background by far more than the 16 levels
  // MeasureLineWidths needs for an edge.
  const Color gray(138, 138, 138);
  struct Case {
    const char* what;
    std::vector<Rectangle> frames;
    int line;
    Color background;
    int scale;
  } cases[] = {
      {"text boxes at scale 1", {{10, 10, 200, 34}, {10, 60, 160, 34}}, 1,
       Color(255, 255, 255), 1},
      {"the same at scale 2", {{20, 20, 400, 68}, {20, 120, 320, 68}}, 2,
       Color(255, 255, 255), 2},
      {"scale 2 on a dark theme", {{20, 20, 400, 68}}, 2, Color(53, 53, 53),
       2},
      // Frames touching at scale 1 make a line two pixels wide; the
      // others keep the picture at scale 1.
      {"touching frames among others at scale 1",
       {{10, 10, 100, 26}, {10, 36, 100, 26}, {10, 100, 200, 34},
        {10, 150, 200, 34}, {10, 200, 200, 34}},
       1, Color(255, 255, 255), 1},
      {"no frame", {}, 1, Color(255, 255, 255), 1},
  };
  for (const Case& c : cases) {
    Image image = Canvas(480, 260, c.background);
    // Each case draws its frames on a fresh canvas.
    for (const Rectangle& r : c.frames) Frame(image, r, c.line, gray);
    EXPECT_EQ(EstimateUiScale(image), c.scale) << c.what;
  }
}

TEST(UiScaleTest, TextIsNoLine) {
  // Strokes shorter than a line: glyphs' bars.
  Image image = Canvas(200, 60);
  // Each stroke is 8 pixels long, below the default minimum length of 24, so none is counted.
  for (int x = 10; x < 190; x += 12) FillRect(image, {x, 20, 8, 2}, {0, 0, 0});
  const LineWidths widths = MeasureLineWidths(image);
  EXPECT_EQ(widths.one, 0);
  EXPECT_EQ(widths.two, 0);
}

TEST(UiScaleTest, HalfSizeAveragesBlocks) {
  Image image = Canvas(4, 2, Color(0, 0, 0));
  image.SetPixel(0, 0, Color(200, 100, 40));
  image.SetPixel(1, 1, Color(200, 100, 40));
  image.SetPixel(2, 0, Color(255, 255, 255));
  image.SetPixel(3, 0, Color(255, 255, 255));
  image.SetPixel(2, 1, Color(255, 255, 255));
  image.SetPixel(3, 1, Color(255, 255, 255));
  // Red: (200 + 0 + 0 + 200 + 2) / 4 = 100, green (100 + 100 + 2) / 4 = 50, blue (40 + 40 + 2) / 4
  // = 20; the 4 x 2 image halves to 2 x 1.
  const Image half = HalfSize(image);
  ASSERT_EQ(half.width(), 2);
  ASSERT_EQ(half.height(), 1);
  // Two of the four pixels coloured, two black: half the colour.
  EXPECT_EQ(half.Pixel(0, 0), Color(100, 50, 20).Value());
  EXPECT_EQ(half.Pixel(1, 0), Color(255, 255, 255).Value());
}

}  // namespace
}  // namespace velmo::recognizer
