// Deep and wide trees: nothing may use the call stack per level or per
// sibling, and trees beyond the supported depth are refused, not crashed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/finder/finder.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/test_support.h"

namespace velmo {
namespace {

using test_tree::DeepChain;
using test_tree::FinderFromText;
using test_tree::NodeIds;
using test_tree::PlainTree;
using test_tree::Shared;
using test_tree::SelectorFromText;


TEST(DeepTreeTest, AtTheLimitEveryLevelIsFound) {
  auto tree = Shared(DeepChain(kMaxTreeDepth));
  const Selector selector = Selector::Create(SelectorFromText("P"));
  FinderResult<TreeSearchResult> result = selector.Select(tree);
  ASSERT_TRUE(result.success) << result.message;
  ASSERT_EQ(result.values.size(), static_cast<size_t>(kMaxTreeDepth));
  // The deepest node comes first; its path has one entry per level below
  // the root.
  EXPECT_EQ(result.values.front().location.path.size(),
            static_cast<size_t>(kMaxTreeDepth - 1));
  EXPECT_TRUE(result.values.back().location.path.empty());
  // The copying, virtual-interface and index searches cope too; copying
  // the root copies all 1000 levels.
  FinderResult<TreeSearchResult> copied = Selector().Select(*tree);
  ASSERT_TRUE(copied.success) << copied.message;
  EXPECT_NE(copied.values[0].location.node.get(), tree.get());
  EXPECT_TRUE(
      selector.Select(std::make_shared<StateChangeTreeAdapter>(tree)).success);
  FinderResult<TreeSearchResult> indexed =
      selector.Select(IndexedTree::Create(tree));
  ASSERT_TRUE(indexed.success);
  EXPECT_EQ(indexed.values.size(), static_cast<size_t>(kMaxTreeDepth));
}

TEST(DeepTreeTest, ParsedTreesAtTheLimitAreSearched) {
  const std::string bytes = DeepChain(kMaxTreeDepth).SerializeAsString();
  auto parsed = std::make_shared<StateChange_Tree>();
  ASSERT_TRUE(ParseContract(bytes.data(), bytes.size(), parsed.get()));
  auto finder = Finder::create(FinderFromText("P > P > P"));
  NoImageProxy image;
  FinderResult<Location> result = finder->findLocations(
      std::shared_ptr<const StateChange_Tree>(parsed), image);
  ASSERT_TRUE(result.success) << result.message;
  EXPECT_EQ(result.values.size(), static_cast<size_t>(kMaxTreeDepth - 2));
}

TEST(DeepTreeTest, BeyondTheLimitIsRefused) {
  auto tree = Shared(DeepChain(kMaxTreeDepth + 1));
  const Selector selector = Selector::Create(SelectorFromText("P"));
  const Selector typed = Selector::Create(SelectorFromText("P:nth-of-type(1)"));
  for (const FinderResult<TreeSearchResult>& result :
       {selector.Select(tree), selector.Select(*tree),
        selector.Select(std::make_shared<StateChangeTreeAdapter>(tree)),
        selector.Select(IndexedTree::Create(tree)),
        typed.Select(IndexedTree::Create(tree))}) {
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, kTreeTooDeepMessage);
    EXPECT_TRUE(result.values.empty());
  }
  auto finder = Finder::create(FinderFromText("P"));
  NoImageProxy image;
  FinderResult<Location> locations = finder->findLocations(tree, image);
  EXPECT_FALSE(locations.success);
  EXPECT_EQ(locations.message, kTreeTooDeepMessage);
  FinderResult<std::string> found =
      finder->find(*tree, image, Selector(), Selector());
  EXPECT_FALSE(found.success);
  EXPECT_EQ(found.message, kTreeTooDeepMessage);
}

TEST(DeepTreeTest, StartPathCountsTowardsTheDepth) {
  NodePath path;
  for (int i = 0; i < kMaxTreeDepth - 2; ++i) path.Append("P", 1);
  const Selector selector = Selector::Create(SelectorFromText("P"));
  EXPECT_TRUE(selector.SelectWithNodePath(Shared(DeepChain(2)), path).success);
  EXPECT_FALSE(selector.SelectWithNodePath(Shared(DeepChain(3)), path).success);
}

TEST(DeepTreeTest, ASearchThatStaysShallowIsNotRefused) {
  // Only the levels a search reaches count: a child chain of two tokens
  // from the root never goes deeper than level 3.
  auto tree = Shared(DeepChain(kMaxTreeDepth + 500));
  const Selector selector =
      Selector::Create(SelectorFromText("> P:root > P > P"));
  for (const FinderResult<TreeSearchResult>& result :
       {selector.Select(tree), selector.Select(IndexedTree::Create(tree))}) {
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.values.size(), 1u);
  }
}

// The index refused a root-only token tried below a matched node as soon as
// the subtree was deep, where the walk only tries it on the children: the
// same find answered "Could not find scope node" on the contract tree and
// kTreeTooDeepMessage on the index.
TEST(DeepTreeTest, ARootOnlyTokenBelowAMatchGoesNoDeeperThanTheChildren) {
  auto tree = Shared(DeepChain(kMaxTreeDepth + 500));
  const Selector selector = Selector::Create(SelectorFromText("P:root P:root"));
  for (const FinderResult<TreeSearchResult>& result :
       {selector.Select(tree), selector.Select(*tree),
        selector.Select(std::make_shared<StateChangeTreeAdapter>(tree)),
        selector.Select(IndexedTree::Create(tree))}) {
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_TRUE(result.values.empty());
  }
  auto finder = Finder::create(FinderFromText("P:root P:root"));
  NoImageProxy image;
  for (const FinderResult<std::string>& found :
       {finder->find(*tree, image, Selector(), Selector()),
        finder->find(std::shared_ptr<const Tree>(IndexedTree::Create(tree)),
                     image, Selector(), Selector())}) {
    EXPECT_FALSE(found.success);
    EXPECT_EQ(found.message, kNoScopeMessage);
  }
}

TEST(DeepTreeTest, CopyingADeepHitIsRefused) {
  // The copying overload would copy the hit's subtree recursively.
  StateChange_Tree tree = DeepChain(kMaxTreeDepth + 500);
  const Selector root_only = Selector::Create(SelectorFromText(""));
  FinderResult<TreeSearchResult> copied = root_only.Select(tree);
  EXPECT_FALSE(copied.success);
  EXPECT_EQ(copied.message, kTreeTooDeepMessage);
  // Shared, nothing is copied, so the same search succeeds.
  EXPECT_TRUE(root_only
                  .Select(std::shared_ptr<const StateChange_Tree>(
                      std::shared_ptr<const void>(), &tree))
                  .success);
}

StateChange_Tree Wide(int children) {
  StateChange_Tree tree;
  auto* root = tree.mutable_component();
  root->set_name("R");
  root->add_children()->mutable_component()->set_name("A");
  for (int i = 1; i < children; ++i) {
    root->add_children()->mutable_component()->set_name("B");
  }
  return tree;
}

TEST(WideTreeTest, LongSiblingChainsDoNotRecurse) {
  constexpr int kChildren = 100'000;
  auto tree = Shared(Wide(kChildren));
  FinderResult<TreeSearchResult> result =
      Selector::Create(SelectorFromText("A ~ B")).Select(tree);
  ASSERT_TRUE(result.success);
  const Selector last_child =
      Selector::Create(SelectorFromText("A ~ B:nth-last-child(1)"));
  EXPECT_THAT(NodeIds(last_child.Select(IndexedTree::Create(tree))),
              ::testing::ElementsAre(":root>B:nth-child(100000)"));
  ASSERT_EQ(result.values.size(), static_cast<size_t>(kChildren - 1));
  EXPECT_EQ(result.values.front().location.path.ToNodeId(),
            ":root>B:nth-child(100000)");
  EXPECT_EQ(result.values.back().location.path.ToNodeId(),
            ":root>B:nth-child(2)");
  // Each B is tested after the chain beyond it was visited, so every B
  // already sees all visits of its name: all count as the last of type.
  FinderResult<TreeSearchResult> last =
      Selector::Create(SelectorFromText("A ~ B:nth-last-of-type(1)"))
          .Select(tree);
  ASSERT_TRUE(last.success);
  EXPECT_EQ(last.values.size(), static_cast<size_t>(kChildren - 1));
}

}  // namespace
}  // namespace velmo
