#include "core/image/changed_regions.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "core/image/image.h"

namespace velmo {
namespace {

const Color kGrey(128, 128, 128);

std::vector<Rectangle> Changes(const Image& a, const Image& b, int merge) {
  std::vector<Rectangle> regions;
  EXPECT_TRUE(FindChangedRegions(a, b, merge, regions));
  return regions;
}

// The merge as written: after every merge, start again from the first region.
void MergeByRestarting(int merge_distance, std::vector<Rectangle>& regions) {
  if (merge_distance <= 1) return;
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t p = 0; p < regions.size() && !merged; ++p) {
      const Rectangle grown = regions[p].Stretch(merge_distance);
      for (size_t q = p + 1; q < regions.size(); ++q) {
        if (grown.Includes(regions[q]) || grown.IntersectsWith(regions[q])) {
          regions[p] = regions[p].Combine(regions[q]);
          regions.erase(regions.begin() + q);
          merged = true;
          break;
        }
      }
    }
  }
}

// The whole-picture pipeline: one mask, one findContours.
std::vector<Rectangle> WholeMaskRegions(const Image& a, const Image& b,
                                        int merge) {
  cv::Mat mask(a.height(), a.width(), CV_8UC1);
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      mask.at<uint8_t>(y, x) = a.Pixel(x, y) != b.Pixel(x, y) ? 255 : 0;
    }
  }
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  std::vector<Rectangle> regions;
  for (const auto& c : contours) {
    const cv::Rect r = cv::boundingRect(c);
    regions.push_back({r.x, r.y, r.width, r.height});
  }
  MergeByRestarting(merge, regions);
  return regions;
}

TEST(ChangedRegionsTest, EqualImagesHaveNoRegions) {
  const Image image(30, 20, kGrey);
  EXPECT_TRUE(Changes(image, image, 32).empty());
}

TEST(ChangedRegionsTest, EmptyOrDifferentSizesAreRefused) {
  std::vector<Rectangle> regions = {{1, 2, 3, 4}};
  EXPECT_FALSE(FindChangedRegions(Image(3, 3), Image(3, 4), 32, regions));
  EXPECT_FALSE(FindChangedRegions(Image(3, 3), Image(4, 3), 32, regions));
  EXPECT_FALSE(FindChangedRegions(Image(), Image(), 32, regions));
  EXPECT_EQ(regions, (std::vector<Rectangle>{{1, 2, 3, 4}}));
}

TEST(ChangedRegionsTest, AlphaCountsAndRegionsAreAppended) {
  const Image before(10, 10, Color(1, 2, 3, 255));
  Image after = before;
  after.SetPixel(4, 6, Color(1, 2, 3, 254));
  std::vector<Rectangle> regions = {{0, 0, 1, 1}};
  ASSERT_TRUE(FindChangedRegions(before, after, 32, regions));
  EXPECT_EQ(regions, (std::vector<Rectangle>{{0, 0, 1, 1}, {4, 6, 1, 1}}));
}

TEST(ChangedRegionsTest, MergeDistance) {
  const Image before(100, 30, kGrey);
  Image after = before;
  after.SetPixel(10, 10, Color(0, 0, 0));
  after.SetPixel(50, 10, Color(0, 0, 0));  // 40 pixels to the right
  struct Case {
    int merge;
    std::vector<Rectangle> regions;
  };
  const Case cases[] = {
      {32, {{50, 10, 1, 1}, {10, 10, 1, 1}}},
      {64, {{10, 10, 41, 1}}},
      {1, {{50, 10, 1, 1}, {10, 10, 1, 1}}},
      {0, {{50, 10, 1, 1}, {10, 10, 1, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Changes(before, after, c.merge), c.regions) << c.merge;
  }
}

TEST(ChangedRegionsTest, ShapesAndEdges) {
  const Image before(40, 30, kGrey);
  Image after = before;
  // A ring (its hole is not a region of its own), a diagonal pair (one
  // contour under 8-connectivity), and the picture's corners.
  for (int x = 10; x < 20; ++x) {
    after.SetPixel(x, 5, Color(0, 0, 0));
    after.SetPixel(x, 12, Color(0, 0, 0));
  }
  for (int y = 5; y < 13; ++y) {
    after.SetPixel(10, y, Color(0, 0, 0));
    after.SetPixel(19, y, Color(0, 0, 0));
  }
  after.SetPixel(30, 20, Color(0, 0, 0));
  after.SetPixel(31, 21, Color(0, 0, 0));
  after.SetPixel(0, 0, Color(0, 0, 0));
  after.SetPixel(39, 29, Color(0, 0, 0));
  EXPECT_EQ(Changes(before, after, 0),
            (std::vector<Rectangle>{
                {39, 29, 1, 1}, {30, 20, 2, 2}, {10, 5, 10, 8}, {0, 0, 1, 1}}));
}

// Tracing only the bands of changed rows must give what tracing the whole
// mask gives, in the same order, before and after merging.
TEST(ChangedRegionsTest, SameAsTracingTheWholeMask) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const int width = 20 + static_cast<int>(random() % 100);
    const int height = 20 + static_cast<int>(random() % 80);
    const Image before(width, height, kGrey);
    Image after = before;
    const int blobs = static_cast<int>(random() % 12);
    for (int i = 0; i < blobs; ++i) {
      const int x0 = static_cast<int>(random() % width);
      const int y0 = static_cast<int>(random() % height);
      const int w = 1 + static_cast<int>(random() % 8);
      const int h = 1 + static_cast<int>(random() % 8);
      for (int y = y0; y < std::min(height, y0 + h); ++y) {
        for (int x = x0; x < std::min(width, x0 + w); ++x) {
          if (random() % 3 != 0) after.SetPixel(x, y, Color(0, 0, 0));
        }
      }
    }
    for (int merge : {0, 4, 32}) {
      ASSERT_EQ(Changes(before, after, merge),
                WholeMaskRegions(before, after, merge))
          << "round " << round << " merge " << merge;
    }
  }
}

TEST(ChangedRegionsTest, MergeIsTheSameAsRestartingAfterEveryMerge) {
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::vector<Rectangle> regions;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      regions.push_back({static_cast<int>(random() % 400),
                         static_cast<int>(random() % 300),
                         1 + static_cast<int>(random() % 20),
                         1 + static_cast<int>(random() % 20)});
    }
    const int merge = static_cast<int>(random() % 40);
    std::vector<Rectangle> expected = regions;
    MergeByRestarting(merge, expected);
    MergeNearbyRegions(merge, regions);
    ASSERT_EQ(regions, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace velmo
