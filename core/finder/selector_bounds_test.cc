// Selectors whose walk reaches the same node in very many ways (several
// descendant or sibling tokens on deep or wide trees): the search shares
// what it found, so it answers within its bounds instead of exhausting
// time and memory. Every form of tree gives the same answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/log_capture.h"
#include "core/finder/finder.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/selector_search.h"
#include "core/finder/test_support.h"

namespace velmo {
namespace {

using test_tree::DeepChain;
using test_tree::FinderFromText;
using test_tree::NodeIds;
using test_tree::PlainTree;
using test_tree::Shared;
using test_tree::SelectorFromText;
using test_tree::SharedTree;
using test_tree::SnapshotOf;
using ::testing::HasSubstr;



// The search of `selector` on every form of `tree`.
std::vector<FinderResult<TreeSearchResult>> SearchEveryForm(
    const std::shared_ptr<const StateChange_Tree>& tree,
    std::string_view selector) {
  const Selector s = Selector::Create(SelectorFromText(selector));
  return {s.Select(tree), s.Select(*tree),
          s.Select(std::make_shared<StateChangeTreeAdapter>(tree)),
          s.Select(std::make_shared<PlainTree>(tree)),
          s.Select(IndexedTree::Create(tree)), s.Select(SnapshotOf(tree))};
}

struct BoundCase {
  const char* name;
  int levels;            // a chain of this many "P"
  const char* selector;
  bool fails;            // with the hit bound's message
  size_t hits;           // otherwise
};

class ChainBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ChainBoundTest, EveryFormAnswersTheSame) {
  const BoundCase& c = GetParam();
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  const auto tree = Shared(DeepChain(c.levels));
  for (const FinderResult<TreeSearchResult>& r :
       SearchEveryForm(tree, c.selector)) {
    if (c.fails) {
      EXPECT_FALSE(r.success);
      EXPECT_EQ(r.message,
                selector_search::TooManyHitsMessage(kMaxSelectorHits));
      EXPECT_THAT(r.message, HasSubstr(std::to_string(kMaxSelectorHits)));
      EXPECT_TRUE(r.values.empty());
    } else {
      ASSERT_TRUE(r.success) << r.message;
      EXPECT_EQ(r.values.size(), c.hits);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, ChainBoundTest,
    ::testing::Values(
        // C(1000, 8) ways: far beyond the bound, refused.
        BoundCase{"EightDescendantTokens", 1000, "* * * * * * * *", true, 0},
        BoundCase{"EightNamedTokens", 1000, "P P P P P P P P", true, 0},
        // As many ways, none ending in a hit: an empty answer.
        BoundCase{"EightTokensNoHit", 1000, "* * * * * * * X", false, 0},
        BoundCase{"SevenTokensThenChild", 1000, "* * * * * * * > X", false, 0},
        // One token: each node once.
        BoundCase{"OneToken", 1000, "*", false, 1000},
        // Two tokens: each node once per ancestor, 999 * 1000 / 2 in all.
        BoundCase{"TwoTokensBeyondTheBound", 1000, "* *", true, 0},
        // Within it, the duplicates share their paths.
        BoundCase{"TwoTokensManyDuplicates", 400, "* *", false, 400 * 399 / 2},
        // A node and its parent: 29 pairs on a chain of 30.
        BoundCase{"ChildAfterDescendants", 30, "* * > P", false, 29 * 28 / 2}),
    [](const auto& info) { return std::string(info.param.name); });

// One token on a wide tree: forms that collect such a selector's hits before
// counting them refuse it as the others do, with no results.
TEST(SelectorBoundsTest, OneTokenOnAWideTreeIsRefusedByEveryForm) {
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  auto root = std::make_shared<StateChange_Tree>();
  auto* component = root->mutable_component();
  component->set_name("R");
  for (size_t i = 0; i <= kMaxSelectorHits; ++i) {
    component->add_children()->mutable_component()->set_name("P");
  }
  for (const FinderResult<TreeSearchResult>& r : SearchEveryForm(root, "P")) {
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, selector_search::TooManyHitsMessage(kMaxSelectorHits));
    EXPECT_TRUE(r.values.empty());
  }
}

// The hits up to the bound are kept, in order; one more refuses the search.
TEST(SelectorBoundsTest, TheBoundIsExact) {
  const auto tree = Shared(DeepChain(30));
  const std::vector<Token> tokens =
      Selector::Create(SelectorFromText("* *")).tokens();
  const size_t all = 30 * 29 / 2;
  FinderResult<TreeSearchResult> at = selector_search::SearchContractTree(
      tokens, tree, NodePath(), SearchLimits{all, kMaxSelectorChainVisits});
  ASSERT_TRUE(at.success) << at.message;
  EXPECT_EQ(NodeIds(at),
            NodeIds(Selector::Create(SelectorFromText("* *")).Select(tree)));
  FinderResult<TreeSearchResult> over = selector_search::SearchContractTree(
      tokens, tree, NodePath(),
      SearchLimits{all - 1, kMaxSelectorChainVisits});
  EXPECT_FALSE(over.success);
  EXPECT_EQ(over.message, selector_search::TooManyHitsMessage(all - 1));
}

// A duplicate found through two ways is the same hit twice, in walk order:
// inner pair first, as the walk finds them.
TEST(SelectorBoundsTest, SharedHitsKeepTheirDuplicatesAndOrder) {
  EXPECT_THAT(
      NodeIds(Selector::Create(SelectorFromText("P P"))
                  .Select(SharedTree("P(P(P))"))),
      ::testing::ElementsAre(":root>P:nth-child(1)>P:nth-child(1)",
                             ":root>P:nth-child(1)>P:nth-child(1)",
                             ":root>P:nth-child(1)"));
}

// Under type indices, sibling visits cannot be shared; their number is
// bounded instead.
TEST(SelectorBoundsTest, SiblingChainsUnderTypeIndicesAreBounded) {
  std::string text = "R(";
  for (int i = 0; i < 60; ++i) text += "A ";
  text += ")";
  const auto tree = SharedTree(text);
  const std::vector<Token> tokens =
      Selector::Create(SelectorFromText("A ~ A ~ A ~ A:nth-of-type(1)"))
          .tokens();
  FinderResult<TreeSearchResult> r = selector_search::SearchContractTree(
      tokens, tree, NodePath(), SearchLimits{kMaxSelectorHits, 10'000});
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, selector_search::TooManyVisitsMessage(10'000));
  // Within the bound the same selector answers.
  const auto small = SharedTree("R(A A A A A)");
  EXPECT_TRUE(selector_search::SearchContractTree(
                  tokens, small, NodePath(),
                  SearchLimits{kMaxSelectorHits, 10'000})
                  .success);
}

// Finder queries and find() pass the bound's failure on.
TEST(SelectorBoundsTest, FinderQueriesReportTheBound) {
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  const auto tree = Shared(DeepChain(1000));
  NoImageProxy image;
  auto finder = Finder::create(FinderFromText("* * * * * * * *"));
  FinderResult<Location> located = finder->findLocations(tree, image);
  EXPECT_FALSE(located.success);
  EXPECT_EQ(located.message,
            selector_search::TooManyHitsMessage(kMaxSelectorHits));
  FinderResult<std::string> found = Finder::create(FinderFromText(""))->find(
      tree, image, Selector(),
      Selector::Create(SelectorFromText("* * * * * * * *")));
  EXPECT_FALSE(found.success);
  EXPECT_EQ(found.message,
            selector_search::TooManyHitsMessage(kMaxSelectorHits));
}

}  // namespace
}  // namespace velmo
