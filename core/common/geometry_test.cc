/*
 * Checks Rectangle's inclusive edges and emptiness rules, the line intersection helpers and
 * BinaryLocation's mask, each against coordinates worked by hand.
 */
#include "core/common/geometry.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(RectangleTest, EdgesAreInclusive) {
  // Right() is 10 + 5 - 1 = 14 and Bottom() is 20 + 4 - 1 = 23; a width of 6 would reach x 15.
  Rectangle r{10, 20, 5, 4};
  EXPECT_EQ(r.Right(), 14);
  EXPECT_EQ(r.Bottom(), 23);
  EXPECT_TRUE(r.Includes(Point{14, 23}));
  EXPECT_FALSE(r.Includes(Point{15, 23}));
  EXPECT_FALSE(r.Includes(Point{14, 24}));
  EXPECT_TRUE(r.Includes(r));
  EXPECT_FALSE(r.Includes(Rectangle{10, 20, 6, 4}));
}

TEST(RectangleTest, IntersectionNeedsASharedPixel) {
  struct Case {
    Rectangle a, b;
    bool intersects;
  } cases[] = {
      {{0, 0, 10, 10}, {9, 9, 5, 5}, true},    // corner pixel shared
      {{0, 0, 10, 10}, {10, 0, 5, 5}, false},  // touching edges
      {{0, 0, 10, 10}, {2, 2, 0, 5}, false},   // empty rectangle
      {{-5, -5, 10, 10}, {0, 0, 1, 1}, true},
  };
  // Each case is checked in both orders, since the answer must not depend on which rectangle asks.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IntersectsWith(c.b), c.intersects) << c.b.ToString();
    EXPECT_EQ(c.b.IntersectsWith(c.a), c.intersects) << c.b.ToString();
  }
  EXPECT_EQ((Rectangle{0, 0, 10, 10}.Intersection({9, 9, 5, 5})),
            (Rectangle{9, 9, 1, 1}));
}

TEST(RectangleTest, StretchSqueezeCombineTranspose) {
  Rectangle r{10, 10, 4, 2};
  EXPECT_EQ(r.Stretch(2), (Rectangle{8, 8, 8, 6}));
  // A height of 2 squeezed by 1 on both sides leaves 0: an empty rectangle, still returned with
  // its moved corner.
  EXPECT_EQ(r.Squeeze(1), (Rectangle{11, 11, 2, 0}));
  EXPECT_EQ(r.Stretch(5, Rectangle{0, 0, 12, 100}), (Rectangle{5, 5, 7, 12}));
  EXPECT_EQ(r.Stretch(1, 3), (Rectangle{9, 7, 6, 8}));
  // Right max(13, 0) = 13 and bottom max(11, 0) = 11 give width 14 and height 12 from corner
  // (0,0).
  EXPECT_EQ(r.Combine(Rectangle{0, 0, 1, 1}), (Rectangle{0, 0, 14, 12}));
  EXPECT_EQ(r.Combine(Rectangle{}), r);
  // The empty middle entry is skipped, and the other two span x 0..5 and y 5..10.
  EXPECT_EQ(Rectangle::Combine({{5, 5, 1, 1}, {}, {0, 9, 2, 2}}),
            (Rectangle{0, 5, 6, 6}));
  EXPECT_EQ(r.Transpose(), (Rectangle{10, 10, 2, 4}));
  EXPECT_EQ(r.AdjustOffset({-10, 5}), (Rectangle{0, 15, 4, 2}));
  EXPECT_EQ(r.ToString(), "(10, 10, 4, 2)");
}

TEST(RectangleTest, SidesAndLines) {
  Rectangle r{1, 2, 3, 4};
  auto [top, bottom] = r.GetHorizontalSides();
  EXPECT_EQ(top, (Line{{1, 2}, {3, 2}}));
  EXPECT_EQ(bottom, (Line{{1, 5}, {3, 5}}));
  auto [left, right] = r.GetVerticalSides();
  EXPECT_EQ(left, (Line{{1, 2}, {1, 5}}));
  EXPECT_EQ(right, (Line{{3, 2}, {3, 5}}));
  EXPECT_TRUE(r.IntersectsWith(Line{{0, 3}, {1, 3}}));
  // Column 0 lies left of x 1, so this vertical line misses the rectangle.
  EXPECT_FALSE(r.IntersectsWith(Line{{0, 3}, {0, 9}}));
}

TEST(LineTest, LengthAndIntersections) {
  Line h{{2, 5}, {8, 5}};
  Line v{{4, 0}, {4, 9}};
  EXPECT_EQ(h.GetLength(), 7);
  EXPECT_EQ(v.GetLength(), 10);
  EXPECT_TRUE(h.IntersectsWith(v));
  EXPECT_EQ(h.GetIntersectionWithPerpendicularLine(v), (Point{4, 5}));
  EXPECT_EQ(v.GetIntersectionWithPerpendicularLine(h), (Point{4, 5}));
  EXPECT_EQ(h.GetIntersectionWithPerpendicularLine(Line{{9, 0}, {9, 9}}),
            (Point{-1, -1}));

  EXPECT_EQ(h.GetIntersectionWithParallelLine(Line{{7, 5}, {12, 5}}),
            (Line{{7, 5}, {8, 5}}));
  // Only start.x is checked, because any -1 coordinate means no line.
  EXPECT_EQ(h.GetIntersectionWithParallelLine(Line{{9, 5}, {12, 5}}).start.x,
            -1);
  EXPECT_EQ(h.GetIntersectionWithParallelLine(Line{{2, 6}, {8, 6}}).start.x, -1);
  // Sharing only the end pixel (4,9) gives a one-pixel line.
  EXPECT_EQ(v.GetIntersectionWithParallelLine(Line{{4, 9}, {4, 20}}),
            (Line{{4, 9}, {4, 9}}));
}

TEST(BinaryLocationTest, ExcludedAreasAndOutsideAreNotIn) {
  BinaryLocation mask(10, 5);
  mask.ExcludeLocation({2, 1, 3, 2});
  // Clipped to x 8..9 and y 3..4, so (9,4) is excluded.
  mask.ExcludeLocation({8, 3, 50, 50});  // clipped to the area
  EXPECT_TRUE(mask.IsInLocation(1, 1));
  EXPECT_FALSE(mask.IsInLocation(2, 1));
  EXPECT_FALSE(mask.IsInLocation(4, 2));
  EXPECT_TRUE(mask.IsInLocation(5, 2));
  EXPECT_FALSE(mask.IsInLocation(9, 4));
  EXPECT_FALSE(mask.IsInLocation(-1, 0));
  EXPECT_FALSE(mask.IsInLocation(10, 0));
}

}  // namespace
}  // namespace velmo
