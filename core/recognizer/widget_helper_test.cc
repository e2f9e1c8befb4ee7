/*
 * Unit tests of the widget helpers: PositionHash grid cells and refused arguments, SortRectangles
 * orders and stability, PlaceRegion, SortChildren, BuildTree and GetLinePoints. Tests that expect
 * an error capture the error log in scope and check that it holds the condition or message,
 * besides checking the returned value.
 */
#include "core/recognizer/widget_helper.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/test_support.h"

namespace velmo::recognizer {
namespace {

TEST(PositionHashTest, GridCells) {
  // The shipped configuration; its hash divisor limits accept 16 and 5 and refuse 17 and 6, as the
  // next test checks.
  const Config c = testing::ShippedConfig();
  struct Case {
    int x, y, xd, yd;
    const char* hash;
  } cases[] = {
      {0, 0, 16, 5, "0x000000"},  {15, 4, 15, 4, "0x001001"},
      {31, 9, 16, 5, "0x001001"}, {32, 10, 16, 5, "0x002002"},
      {15, 4, 16, 5, "0x000000"}, {1023, 767, 16, 5, "0x03f099"},
  };
  // Divisors 15 and 4 put (15, 4) in cell (1, 1), giving 0x001001. (31, 9) over 16 and 5 lands in
  // that same cell, and (15, 4) over 16 and 5 stays in cell (0, 0).
  for (const Case& k : cases) {
    EXPECT_EQ(PositionHash(k.x, k.y, k.xd, k.yd, c), k.hash)
        << k.x << "," << k.y;
  }
}

TEST(PositionHashTest, BrokenConditionsAreLoggedAndGiveNothing) {
  const Config c = testing::ShippedConfig();
  struct Case {
    int x, y, xd, yd;
    const char* condition;
  } cases[] = {
      {-1, 0, 16, 5, "x >= 0"},
      {0, -1, 16, 5, "y >= 0"},
      {0, 0, 17, 5, "x_div > 0 && x_div <= Config::Get().max_x_hash_divisor"},
      {0, 0, 0, 5, "x_div > 0"},
      {0, 0, 16, 6, "y_div > 0 && y_div <= Config::Get().max_y_hash_divisor"},
  };
  // A fresh capture per case, so one case's log cannot satisfy another case's check. A zero x
  // divisor breaks the same condition as 17, and the logged text of that condition begins with
  // "x_div > 0".
  for (const Case& k : cases) {
    ScopedLogCapture log(LoggerLevel::kError);
    EXPECT_EQ(PositionHash(k.x, k.y, k.xd, k.yd, c), "");
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, k.condition)) << k.condition;
  }
}

TEST(SortRectanglesTest, Types) {
  const Rectangle wide{0, 10, 100, 10};   // area 1000, centre x 50
  const Rectangle narrow{20, 0, 10, 10};  // area 100, centre x 25
  const Rectangle mid{5, 5, 20, 20};      // area 400, centre x 15
  struct Case {
    int type;
    std::vector<Rectangle> expected;
  } cases[] = {
      {kLargestAreaFirst, {wide, mid, narrow}},
      {kSmallestAreaFirst, {narrow, mid, wide}},
      {kByXThenY, {wide, mid, narrow}},
      {kByYThenXThenSize, {narrow, mid, wide}},
      // The narrow element's centre lies left of the wide one's although the
      // wide one starts further left.
      {kByCenterXThenY, {mid, narrow, wide}},
  };
  for (const Case& k : cases) {
    // Each case starts from the same unsorted order, so no result carries over between cases.
    std::vector<Rectangle> r = {wide, narrow, mid};
    SortRectangles(r, k.type);
    EXPECT_EQ(r, k.expected) << k.type;
  }
  ScopedLogCapture log(LoggerLevel::kError);
  std::vector<Rectangle> r = {wide, narrow};
  // 5 is one past the last SortingType, so the default branch runs.
  SortRectangles(r, 5);
  EXPECT_EQ(r, (std::vector<Rectangle>{wide, narrow}));
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "Unknown sorting type"));
}

TEST(SortRectanglesTest, StableOnEqualKeys) {
  // All three areas are 10, so a stable sort must leave the order alone.
  std::vector<Rectangle> r = {{0, 0, 2, 5}, {9, 9, 5, 2}, {4, 4, 1, 10}};
  SortRectangles(r, kLargestAreaFirst);
  EXPECT_EQ(
      r, (std::vector<Rectangle>{{0, 0, 2, 5}, {9, 9, 5, 2}, {4, 4, 1, 10}}));
}

TEST(PlaceRegionTest, LandsInInnermostIncludingElement) {
  auto root = CreateContainer({0, 0, 100, 100});
  auto child = CreateContainer({0, 0, 50, 50});
  auto grandchild = CreateContainer({10, 10, 20, 20});
  auto sibling = CreateContainer({50, 0, 50, 50});
  child->AddChild(grandchild);
  root->AddChild(child);
  root->AddChild(sibling);
  // {12, 12, 5, 5} fits in root, then in child (the first child that includes it), then in
  // grandchild.
  PlaceRegion(*root, {12, 12, 5, 5});
  EXPECT_EQ(grandchild->regions, (std::vector<Rectangle>{{12, 12, 5, 5}}));
  // Overlaps both children: stays in the parent.
  PlaceRegion(*root, {45, 5, 10, 5});
  // The region spans x 45 to 55, while child ends and sibling starts at x 50.
  EXPECT_EQ(root->regions, (std::vector<Rectangle>{{45, 5, 10, 5}}));
  EXPECT_TRUE(child->regions.empty());
}

TEST(SortChildrenTest, ByTopThenLeftRecursively) {
  auto root = CreateContainer({0, 0, 100, 100});
  auto box = CreateContainer({0, 50, 100, 50});
  auto a = CreateWidget({50, 60, 5, 5});
  auto b = CreateWidget({10, 60, 5, 5});
  box->AddChild(a);
  box->AddChild(b);
  auto top = CreateWidget({80, 0, 5, 5});
  root->AddChild(box);
  root->AddChild(top);
  // top (y 0) comes before box (y 50); inside box, b (x 10) comes before a (x 50) at equal y.
  SortChildren(*root);
  EXPECT_EQ(root->children[0], top);
  EXPECT_EQ(box->children[0], b);
}

TEST(BuildTreeTest, NestsByInclusionLargestFirst) {
  auto small = CreateWidget({12, 12, 5, 5});
  auto panel = CreateContainer({10, 10, 30, 30});
  auto outside = CreateWidget({200, 200, 5, 5});
  auto root = CreateContainer({0, 0, 100, 100});
  // Areas are 10000, 900, 25 and 25: root first, then panel, which takes small. outside lies
  // beyond the root and is left out, hence one child.
  auto tree = BuildTree({small, panel, outside, root});
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->location, root->location);
  auto& children = static_cast<Container&>(*tree).children;
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->location, panel->location);
  EXPECT_EQ(static_cast<Container&>(*children[0]).children.at(0)->location,
            small->location);

  ScopedLogCapture log(LoggerLevel::kError);
  // An empty list is refused and its condition is logged.
  EXPECT_EQ(BuildTree({}), nullptr);
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "!elements.empty()"));
}

TEST(GetLinePointsTest, Directions) {
  struct Case {
    Rectangle a, b;
    std::vector<Point> points;
  } cases[] = {
      // Centres (1, 1) and (1, 3): vertical.
      {{0, 0, 3, 3}, {0, 2, 3, 3}, {{1, 1}, {1, 2}, {1, 3}}},
      // Centres (3, 1) and (1, 1): horizontal, from the smaller x.
      {{2, 0, 3, 3}, {0, 0, 3, 3}, {{1, 1}, {2, 1}, {3, 1}}},
      // Centres (0, 0) and (4, 2): flat, x steps.
      {{0, 0, 1, 1}, {4, 2, 1, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      // Centres (2, 4) and (0, 0): steep, y steps from the smaller y.
      {{2, 4, 1, 1}, {0, 0, 1, 1}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(GetLinePoints(k.a, k.b), k.points);
  }
}

}  // namespace
}  // namespace velmo::recognizer
