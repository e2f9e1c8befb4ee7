#include "core/image/image.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmo {
namespace {

TEST(ImageTest, ColourIsStoredBlueGreenRedAlpha) {
  const Image image(2, 1, Color(3, 2, 1, 4));
  EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + 8),
            (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(image.Pixel(1, 0), 0x04030201u);
}

TEST(ImageTest, DataOfTheWrongSizeGivesTheEmptyImage) {
  EXPECT_TRUE(Image(2, 2, std::vector<uint8_t>(15)).IsEmpty());
  EXPECT_TRUE(Image(0, 4, std::vector<uint8_t>()).IsEmpty());
  EXPECT_FALSE(Image(2, 2, std::vector<uint8_t>(16)).IsEmpty());
}

// Pixels handed over with a deleter: the deleter runs once, when the last
// image holding them lets go; copies own pixels of their own.
TEST(ImageTest, AdoptedPixelsAreReleasedOnceAndNeverShared) {
  int released = 0;
  auto* memory = new uint8_t[8]{1, 2, 3, 4, 5, 6, 7, 8};
  {
    Image adopted(2, 1, std::shared_ptr<uint8_t[]>(memory, [&](uint8_t* p) {
                    ++released;
                    delete[] p;
                  }));
    ASSERT_EQ(adopted.data(), memory);
    Image copy = adopted;
    EXPECT_NE(copy.data(), memory);
    EXPECT_EQ(copy, adopted);
    copy.SetPixel(0, 0, Color(0, 0, 0, 0));
    EXPECT_EQ(adopted.Pixel(0, 0), 0x04030201u);
    EXPECT_FALSE(copy == adopted);

    Image moved = std::move(adopted);
    EXPECT_TRUE(adopted.IsEmpty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(adopted.width(), 0);   // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.data(), memory);
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);

  EXPECT_TRUE(
      Image(0, 1, std::shared_ptr<uint8_t[]>(new uint8_t[4])).IsEmpty());
  EXPECT_TRUE(Image(1, 1, std::shared_ptr<uint8_t[]>()).IsEmpty());
}

TEST(ImageTest, SubImage) {
  Image image(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) image.SetPixel(x, y, Color(x, y, 0));
  }
  const Image part = image.GetSubImage({1, 1, 3, 2});
  ASSERT_EQ(part.width(), 3);
  ASSERT_EQ(part.height(), 2);
  EXPECT_EQ(part.Pixel(0, 0), Color(1, 1, 0).Value());
  EXPECT_EQ(part.Pixel(2, 1), Color(3, 2, 0).Value());

  EXPECT_EQ(image.GetSubImage({0, 0, 4, 3}), image);
  EXPECT_TRUE(image.GetSubImage({1, 0, 4, 3}).IsEmpty());  // one too wide
  EXPECT_TRUE(image.GetSubImage({0, 1, 4, 3}).IsEmpty());  // one too tall
  EXPECT_TRUE(image.GetSubImage({-1, 0, 2, 2}).IsEmpty());
  EXPECT_TRUE(image.GetSubImage({0, 0, 0, 2}).IsEmpty());
}

TEST(ImageTest, ToHls) {
  struct Case {
    Color color;
    Hls hls;
  };
  const Case cases[] = {
      {{255, 0, 0}, {0, 255, 127}},       // red
      {{0, 255, 0}, {80, 255, 127}},      // green
      {{0, 0, 255}, {160, 255, 127}},     // blue
      {{255, 255, 255}, {0, 0, 255}},     // white
      {{0, 0, 0}, {0, 0, 0}},             // black
      {{128, 128, 128}, {0, 0, 128}},     // grey
      {{255, 0, 1}, {240, 255, 127}},     // hue 239.84 rounds up to 240
      {{200, 100, 50}, {13, 152, 125}},   // hue 13.33 rounds down
      {{50, 100, 200}, {147, 152, 125}},  // hue 146.67 rounds up
      {{10, 20, 30}, {140, 127, 20}},
      {{100, 200, 150}, {100, 120, 150}},  // lightness above 128
      // Lightness 1 with a channel sum of 3 gives 381, more than a byte.
      {{3, 0, 0}, {0, 255, 1}},
  };
  for (const Case& c : cases) {
    const Hls got = Image(1, 1, c.color).ToHls()[0];
    EXPECT_EQ(got, c.hls) << int(c.color.r) << "," << int(c.color.g) << ","
                          << int(c.color.b) << " gave " << int(got.h) << ","
                          << int(got.s) << "," << int(got.l);
  }
}

TEST(ImageTest, ToHlsGivesOneValuePerPixelInRowOrder) {
  Image image(2, 2, Color(0, 0, 0));
  image.SetPixel(1, 0, Color(255, 255, 255));
  const std::vector<Hls> hls = image.ToHls();
  ASSERT_EQ(hls.size(), 4u);
  EXPECT_EQ(hls[1].l, 255);
  EXPECT_EQ(hls[2].l, 0);
  EXPECT_TRUE(Image().ToHls().empty());
}

// What broke: the saturation of dark pure colours with an odd channel sum
// wrapped around in its byte, so (3, 0, 0) came out paler than (2, 0, 0).
TEST(ImageTest, DarkPureColoursStayFullySaturated) {
  for (int c = 2; c < 256; ++c) {
    EXPECT_GE(ToHls(c, 0, 0).s, 254) << c;
    EXPECT_GE(ToHls(0, 0, c).s, 254) << c;
  }
}

TEST(ImageTest, HueStaysOnItsScale) {
  for (int r = 0; r < 256; r += 3) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 7) {
        ASSERT_LE(ToHls(r, g, b).h, 240) << r << "," << g << "," << b;
      }
    }
  }
}

}  // namespace
}  // namespace velmo
