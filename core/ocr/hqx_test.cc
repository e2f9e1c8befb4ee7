#include "core/ocr/hqx.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/ocr/leptonica_image.h"

namespace velmo::hqx {
namespace {

const Color kWhite(255, 255, 255);
const Color kBlack(0, 0, 0);

Image Mirror(const Image& image) {
  Image out(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      uint32_t p = image.Pixel(image.width() - 1 - x, y);
      out.SetPixel(x, y,
                   Color(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff, p >> 24));
    }
  }
  return out;
}

Image Transpose(const Image& image) {
  Image out(image.height(), image.width());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      uint32_t p = image.Pixel(x, y);
      out.SetPixel(y, x,
                   Color(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff, p >> 24));
    }
  }
  return out;
}

Image RandomTwoColour(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Image image(width, height, kWhite);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (rng() % 3 == 0) image.SetPixel(x, y, kBlack);
    }
  }
  return image;
}

TEST(HqxTest, FactorTable) {
  const struct {
    double requested;
    int applied;
  } cases[] = {{0.5, 1},  {1.4, 1},  {1.5, 2},  {2.0, 2},  {2.49, 2},
               {2.5, 3},  {3.49, 3}, {3.5, 4},  {4.99, 4}, {5.0, 6},
               {6.49, 6}, {6.5, 8},  {8.49, 8}, {8.5, 9},  {20, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppliedFactor(c.requested), c.applied) << c.requested;
    Image scaled = ScaleByFactor(Image(3, 2, kWhite), c.requested);
    EXPECT_EQ(scaled.width(), 3 * c.applied) << c.requested;
    EXPECT_EQ(scaled.height(), 2 * c.applied) << c.requested;
  }
}

TEST(HqxTest, UniformStaysUniformAndEmptyStaysEmpty) {
  for (int n = 2; n <= 4; ++n) {
    EXPECT_EQ(Scale(Image(4, 3, Color(10, 20, 30)), n),
              Image(4 * n, 3 * n, Color(10, 20, 30)));
    EXPECT_TRUE(Scale(Image(), n).IsEmpty());
  }
}

TEST(HqxTest, IsolatedPixelKeepsMostOfItsColour) {
  Image dot(3, 3, kWhite);
  dot.SetPixel(1, 1, kBlack);
  // hq2x: every quarter of the dot is 14 parts black, 2 parts white.
  Image scaled = Scale(dot, 2);
  const uint8_t mixed = 2 * 255 / 16;
  for (int y = 2; y < 4; ++y) {
    for (int x = 2; x < 4; ++x) {
      EXPECT_EQ(scaled.Pixel(x, y), Color(mixed, mixed, mixed, 255).Value());
    }
  }
  // hq3x keeps the middle cell exactly.
  EXPECT_EQ(Scale(dot, 3).Pixel(4, 4), kBlack.Value());
}

TEST(HqxTest, YuvThresholdsDecideWhatCountsAsAnEdge) {
  const struct {
    uint8_t centre;
    uint8_t expected;
  } cases[] = {
      // Y differs by about 17 (< 48): no edge, an even 2:1:1 blend.
      {120, (2 * 120 + 100 + 100) / 4},
      // Y differs by about 86: an isolated pixel, 14:1:1.
      {200, (14 * 200 + 100 + 100) / 16},
  };
  for (const auto& c : cases) {
    Image image(3, 3, Color(100, 100, 100));
    image.SetPixel(1, 1, Color(c.centre, c.centre, c.centre));
    EXPECT_EQ(Scale(image, 2).Pixel(2, 2),
              Color(c.expected, c.expected, c.expected).Value())
        << int{c.centre};
  }
}

// Every part of a block applies the top-left rules to a mirrored or turned
// neighbourhood; a wrong mapping breaks the symmetry of the result.
TEST(HqxTest, MirroredAndTransposedInputsGiveMirroredAndTransposedOutputs) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    Image image = RandomTwoColour(9, 7, seed);
    for (int n = 2; n <= 4; ++n) {
      EXPECT_EQ(Scale(Mirror(image), n), Mirror(Scale(image, n)))
          << "n=" << n << " seed=" << seed;
      EXPECT_EQ(Scale(Transpose(image), n), Transpose(Scale(image, n)))
          << "n=" << n << " seed=" << seed;
    }
  }
}

// testdata/hqx_reference_Nx.png were made from hqx_input.png (random black
// and white pixels) by an independent hqx implementation:
//   ffmpeg -i hqx_input.png -vf "format=rgb32,hqx=n=N" -pix_fmt rgb24 ...
TEST(HqxTest, MatchesAnIndependentImplementation) {
  const std::string dir =
      std::string(BOX_OCR_SOURCE_DIR) + "/core/ocr/testdata/";
  Image input = ReadImageFile(dir + "hqx_input.png");
  ASSERT_FALSE(input.IsEmpty());
  for (int n = 2; n <= 4; ++n) {
    Image reference =
        ReadImageFile(dir + "hqx_reference_" + std::to_string(n) + "x.png");
    EXPECT_EQ(Scale(input, n), reference) << n;
  }
}

}  // namespace
}  // namespace velmo::hqx
