/*
 * Checks TreeNodeBuilder's depth and sibling limits, the depth and index attributes, the dropping
 * of empty values, text nodes and the box and hint setters, each on a fresh StateChange_Tree.
 */
#include "core/tree/tree_node_builder.h"

#include <gtest/gtest.h>

namespace velmo::tree_utils {
namespace {

// maxDepth 1 refuses children at the root itself. maxDepth 2 refuses them at depth 2. With 0, a
// chain of 50 is still allowed, built by assigning each child's builder over the parent's.
TEST(TreeNodeBuilderTest, DepthLimitRefusesChildrenAtTheLimit) {
  StateChange_Tree tree;
  ExtractSettings one{.maxDepth = 1};
  EXPECT_FALSE(TreeNodeBuilder(one, &tree).CanAddChild());

  ExtractSettings two{.maxDepth = 2};
  TreeNodeBuilder root(two, &tree);
  ASSERT_TRUE(root.CanAddChild());
  TreeNodeBuilder child = root.AddChild();
  EXPECT_FALSE(child.CanAddChild());

  ExtractSettings unlimited{.maxDepth = 0};
  TreeNodeBuilder deep(unlimited, &tree);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(deep.CanAddChild());
    deep = deep.AddChild();
  }
}

// The limit counts AddChild calls on this builder. The returned child builders are thrown away
// here.
TEST(TreeNodeBuilderTest, SiblingLimitCountsChildrenAdded) {
  StateChange_Tree tree;
  ExtractSettings settings{.maxSiblings = 3};
  TreeNodeBuilder root(settings, &tree);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(root.CanAddChild()) << i;
    root.AddChild();
  }
  EXPECT_FALSE(root.CanAddChild());
  EXPECT_EQ(root.child_count(), 3);
}

// The root gets depth "1" and index "0" ahead of "name". The third child was added after two
// children whose builders were dropped, so its index and path end in 2, and its depth is 2.
TEST(TreeNodeBuilderTest, DepthAndIndexComeFirst) {
  StateChange_Tree tree;
  ExtractSettings settings{.enableDepthAndIndexAttributes = true};
  TreeNodeBuilder root(settings, &tree);
  root.SetName("window");
  root.AddAttribute("name", "Main");
  root.AddChild();
  root.AddChild();
  TreeNodeBuilder third = root.AddChild();
  third.AddAttribute("name", "OK");

  const auto& r = tree.component();
  ASSERT_EQ(r.attributes_size(), 3);
  EXPECT_EQ(r.attributes(0).key(), "depth");
  EXPECT_EQ(r.attributes(0).value(), "1");
  EXPECT_EQ(r.attributes(1).key(), "index");
  EXPECT_EQ(r.attributes(1).value(), "0");

  const auto& c = r.children(2).component();
  ASSERT_EQ(c.attributes_size(), 3);
  EXPECT_EQ(c.attributes(0).value(), "2");
  EXPECT_EQ(c.attributes(1).value(), "2");
  EXPECT_EQ(third.path(), (std::vector<int32_t>{0, 2}));
}

// Both empty values are dropped, yet the node has still become a component.
TEST(TreeNodeBuilderTest, EmptyValuesAreNotWrittenButMakeAComponent) {
  StateChange_Tree tree;
  ExtractSettings settings;
  TreeNodeBuilder root(settings, &tree);
  root.AddAttribute("name", "");
  root.AddDerivedAttribute("tree_mode", "");
  EXPECT_TRUE(tree.has_component());
  EXPECT_EQ(tree.component().attributes_size(), 0);
  EXPECT_EQ(tree.component().derivedattributes().attributes_size(), 0);
}

// A child created as a component becomes a text node once SetTextValue runs, and its name stays
// empty.
TEST(TreeNodeBuilderTest, TextValueMakesATextNodeWithoutName) {
  StateChange_Tree tree;
  ExtractSettings settings;
  TreeNodeBuilder root(settings, &tree);
  TreeNodeBuilder child = root.AddChild();
  child.SetTextValue("Hello");
  const StateChange_Tree& node = tree.component().children(0);
  ASSERT_TRUE(node.has_text());
  EXPECT_EQ(node.text().value(), "Hello");
  EXPECT_EQ(node.text().name(), "");
}

// keyinput was never set, so it reads false. A negative integer attribute is written with its
// sign.
TEST(TreeNodeBuilderTest, SettersWriteBoxAndHints) {
  StateChange_Tree tree;
  ExtractSettings settings;
  TreeNodeBuilder root(settings, &tree);
  root.SetBoundingBox(5, -3, 100, 20);
  root.SetMouseInput(true);
  root.SetEnumerable(true);
  root.AddIntAttribute("count", -7);
  const auto& c = tree.component();
  EXPECT_EQ(c.derivedattributes().boundingbox().y(), -3);
  EXPECT_EQ(c.derivedattributes().boundingbox().width(), 100);
  EXPECT_TRUE(c.hints().mouseinput());
  EXPECT_FALSE(c.hints().keyinput());
  EXPECT_TRUE(c.hints().enumerable());
  EXPECT_EQ(c.attributes(0).value(), "-7");
}

}  // namespace
}  // namespace velmo::tree_utils
