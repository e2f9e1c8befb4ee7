/*
 * Checks the change finder against two plain reference versions: one builds a single mask of the
 * whole picture, traces it with findContours and merges by restarting after every merge; the other
 * is that merge on its own. Fixed cases pin down refusals, alpha, merge distances, shapes, edges
 * and the order of the results. Seeded random rounds and named shape cases compare the real code
 * with the references, both through fresh finders and through one finder reused across pictures of
 * many sizes. Expected vectors list regions in findContours order, so lower contours come first.
 */
#include "core/image/changed_regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/image/image.h"

namespace velmo {
namespace {

// The background of every test picture; changed pixels are painted black, so each one differs from
// grey in its colour channels.
const Color kGrey(128, 128, 128);

// Starts from an empty vector, so the result holds only what Find appended; a refusal fails the
// calling test instead of passing silently as an empty result.
std::vector<Rectangle> Changes(const Image& a, const Image& b, int merge) {
  std::vector<Rectangle> regions;
  EXPECT_TRUE(FindChangedRegions(a, b, merge, regions));
  return regions;
}

// The merge as written: after every merge, start again from the first region.
void MergeByRestarting(int merge_distance, std::vector<Rectangle>& regions) {
  // Distances 0 and 1 leave the regions as they are, as MergeNearbyRegions does, so the cases with
  // merge 0 also check the regions before any merge.
  if (merge_distance <= 1) return;
  // Each merge ends both inner loops, and the outer loop then scans again from region 0; this
  // costs more time but follows the documented rule directly.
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
  // Every pixel gets one mask byte and no row is skipped, so any banding shortcut in the finder
  // must reproduce this result exactly.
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
  // Uses the restarting merge and not MergeNearbyRegions, so a fault in the faster merge cannot
  // also appear in the expected result.
  MergeByRestarting(merge, regions);
  return regions;
}

TEST(ChangedRegionsTest, EqualImagesHaveNoRegions) {
  const Image image(30, 20, kGrey);
  // A picture compared with itself gives no bands and so no contours, yet Find still reports
  // success.
  EXPECT_TRUE(Changes(image, image, 32).empty());
}

TEST(ChangedRegionsTest, EmptyOrDifferentSizesAreRefused) {
  // The vector is filled beforehand, so the last check proves that each refused call appended
  // nothing.
  std::vector<Rectangle> regions = {{1, 2, 3, 4}};
  EXPECT_FALSE(FindChangedRegions(Image(3, 3), Image(3, 4), 32, regions));
  EXPECT_FALSE(FindChangedRegions(Image(3, 3), Image(4, 3), 32, regions));
  EXPECT_FALSE(FindChangedRegions(Image(), Image(), 32, regions));
  EXPECT_EQ(regions, (std::vector<Rectangle>{{1, 2, 3, 4}}));
}

TEST(ChangedRegionsTest, AlphaCountsAndRegionsAreAppended) {
  const Image before(10, 10, Color(1, 2, 3, 255));
  Image after = before;
  // Only alpha changes, from 255 to 254; because whole words are compared, this pixel is still a
  // 1x1 region, and it is appended after the existing entry.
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
  // The two pixels are 40 apart in one row. At 32 they stay apart. At 64 they join into x 10..50,
  // which is 41 wide. At 1 and 0 no merge is done. In the unmerged cases the pixel at x=50 comes
  // first because findContours lists the last-found contour first.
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
  // The order runs from the bottom up: corner (39,29), then the diagonal pair as one 2x2 contour,
  // then the ring spanning rows 5..12 and columns 10..19 (10x8, with no entry for its hole), and
  // last the corner (0,0).
  EXPECT_EQ(Changes(before, after, 0),
            (std::vector<Rectangle>{
                {39, 29, 1, 1}, {30, 20, 2, 2}, {10, 5, 10, 8}, {0, 0, 1, 1}}));
}

// Tracing only the bands of changed rows must give what tracing the whole
// mask gives, in the same order, before and after merging.
TEST(ChangedRegionsTest, SameAsTracingTheWholeMask) {
  // A fixed seed makes every round repeatable, so a failing round number in the message can be
  // rerun.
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
          // About two pixels in three are changed, so blobs are ragged and most bands go through
          // the traced path.
          if (random() % 3 != 0) after.SetPixel(x, y, Color(0, 0, 0));
        }
      }
    }
    // Merge 0 compares the raw contours; 4 and 32 also check that merging keeps the two results
    // the same.
    for (int merge : {0, 4, 32}) {
      ASSERT_EQ(Changes(before, after, merge),
                WholeMaskRegions(before, after, merge))
          << "round " << round << " merge " << merge;
    }
  }
}

// A picture whose pixels `changed` says differ from a grey one.
Image Changed(int width, int height,
              const std::function<bool(int, int)>& changed) {
  // Painting black on grey makes every selected pixel differ from the grey before-picture, and no
  // other pixel does.
  Image after(width, height, kGrey);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (changed(x, y)) after.SetPixel(x, y, Color(0, 0, 0));
    }
  }
  return after;
}

// Bands reported without tracing (one run per row, runs touching) and bands
// traced must both give what tracing the whole mask gives, for a finder used
// once and for one reused across pictures of other sizes.
TEST(ChangedRegionsTest, FinderMatchesTheWholeMaskOnShapes) {
  struct Case {
    std::string name;
    int width;
    int height;
    std::function<bool(int, int)> changed;
  };
  // The shapes test the one-run-per-row shortcut at its edges. In the staircase, runs touch only
  // at corners, which still counts under 8-connectivity. Runs at x=2y miss the run above by one
  // pixel (2y > 2(y-1)+1), so that band is traced. The V and the split runs start out as one blob
  // and then stop being one. The sizes 1x1, single rows and single columns test the block and word
  // scans at their bounds.
  const Case cases[] = {
      {"no change", 64, 48, [](int, int) { return false; }},
      {"full change", 64, 48, [](int, int) { return true; }},
      {"full change, wide", 1920, 12, [](int, int) { return true; }},
      {"1x1 changed", 1, 1, [](int, int) { return true; }},
      {"1x1 unchanged", 1, 1, [](int, int) { return false; }},
      {"one row, scattered", 70, 1, [](int x, int) { return x % 9 == 4; }},
      {"one column, scattered", 1, 70, [](int, int y) { return y % 5 < 2; }},
      {"corners", 33, 21,
       [](int x, int y) { return (x == 0 || x == 32) && (y == 0 || y == 20); }},
      {"edges", 40, 30,
       [](int x, int y) { return x == 0 || y == 29 || (y == 0 && x > 30); }},
      {"full rows at top and bottom", 50, 40,
       [](int, int y) { return y < 3 || y >= 37; }},
      {"a few scattered", 120, 90,
       [](int x, int y) {
         return (x == 5 && y == 7) ||
                (x >= 60 && x < 64 && y >= 40 && y < 43) ||
                (x == 119 && y == 89) || (x >= 10 && x < 90 && y == 60);
       }},
      {"staircase, runs touching at corners", 40, 40,
       [](int x, int y) { return x >= y && x < y + 3; }},
      {"runs one pixel apart row to row", 40, 10,
       [](int x, int y) { return x == 2 * y; }},
      {"trapezoid", 60, 20,
       [](int x, int y) { return x >= 20 - y && x < 30 + y; }},
      {"two bars", 40, 20, [](int x, int) { return x == 5 || x == 30; }},
      {"ring", 30, 30,
       [](int x, int y) {
         return x >= 5 && x < 25 && y >= 5 && y < 25 &&
                !(x >= 10 && x < 20 && y >= 10 && y < 20);
       }},
      {"solid rows, then two runs, then solid", 30, 12,
       [](int x, int y) { return y < 4 || y >= 8 || x < 5 || x > 20; }},
      {"V: two runs joining", 40, 20,
       [](int x, int y) { return x == 10 + y || x == 30 - y; }},
      {"one run, then a second run apart from it", 40, 8,
       [](int x, int y) {
         return (y == 0 && x >= 10 && x <= 12) ||
                (y > 0 && (x == 11 || x == 25));
       }},
      {"checkerboard", 16, 16, [](int x, int y) { return (x + y) % 2 == 0; }},
  };
  // One finder serves every case in both passes, so its buffers, once grown for a large band, must
  // still give correct results for smaller and narrower pictures.
  ChangedRegionsFinder reused;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      const Image before(c.width, c.height, kGrey);
      const Image after = Changed(c.width, c.height, c.changed);
      for (int merge : {0, 32}) {
        const std::vector<Rectangle> expected =
            WholeMaskRegions(before, after, merge);
        EXPECT_EQ(Changes(before, after, merge), expected)
            << c.name << " merge " << merge;
        // A new vector each time, because Find appends to whatever the vector already holds.
        std::vector<Rectangle> regions;
        ASSERT_TRUE(reused.Find(before, after, merge, regions));
        EXPECT_EQ(regions, expected)
            << c.name << " merge " << merge << " reused, pass " << pass;
      }
    }
  }
}

// Solid blocks and whole rows make bands that are reported untraced, next to
// ragged ones that are traced; one finder serves every round.
TEST(ChangedRegionsTest, ReusedFinderMatchesTheWholeMaskOnSolidBlocks) {
  std::mt19937 random(13);
  ChangedRegionsFinder finder;
  for (int round = 0; round < 300; ++round) {
    // Sizes start at 1, so pictures narrower than one memcmp block of 16 pixels also go through
    // FirstDifference and LastDifference.
    const int width = 1 + static_cast<int>(random() % 90);
    const int height = 1 + static_cast<int>(random() % 60);
    const Image before(width, height, kGrey);
    Image after = before;
    const int blocks = static_cast<int>(random() % 6);
    for (int i = 0; i < blocks; ++i) {
      // One block in four covers whole rows; such a band has one run per row and is reported
      // without tracing.
      const bool whole_rows = random() % 4 == 0;
      const int x0 = whole_rows ? 0 : static_cast<int>(random() % width);
      const int y0 = static_cast<int>(random() % height);
      const int w = whole_rows ? width : 1 + static_cast<int>(random() % 30);
      const int h = 1 + static_cast<int>(random() % 20);
      // One block in three is ragged, about half its pixels changed, so the same picture mixes
      // untraced and traced bands.
      const bool ragged = random() % 3 == 0;
      for (int y = y0; y < std::min(height, y0 + h); ++y) {
        for (int x = x0; x < std::min(width, x0 + w); ++x) {
          if (!ragged || random() % 2 == 0)
            after.SetPixel(x, y, Color(0, 0, 0));
        }
      }
    }
    for (int merge : {0, 32}) {
      std::vector<Rectangle> regions;
      ASSERT_TRUE(finder.Find(before, after, merge, regions));
      ASSERT_EQ(regions, WholeMaskRegions(before, after, merge))
          << "round " << round << " merge " << merge;
    }
  }
}

TEST(ChangedRegionsTest, MergeIsTheSameAsRestartingAfterEveryMerge) {
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::vector<Rectangle> regions;
    // Counts can be zero, which checks that both merges handle an empty vector.
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      regions.push_back({static_cast<int>(random() % 400),
                         static_cast<int>(random() % 300),
                         1 + static_cast<int>(random() % 20),
                         1 + static_cast<int>(random() % 20)});
    }
    // Distances 0 and 1 come up here too, where both versions must leave the regions untouched.
    const int merge = static_cast<int>(random() % 40);
    std::vector<Rectangle> expected = regions;
    MergeByRestarting(merge, expected);
    MergeNearbyRegions(merge, regions);
    ASSERT_EQ(regions, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace velmo
