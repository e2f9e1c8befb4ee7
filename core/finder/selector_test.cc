/*
 * Tests the selector search over component trees. A table of tree and selector texts fixes which
 * node ids are found and in what order, and a second table fixes how each attribute rule judges a
 * value. Single tests cover boxes, numbers that fail or overflow, token creation, logging and what
 * hits carry. The last part compares the search with ReferenceWalk, a recursive walk written out
 * here, on random trees and selectors across four tree forms: the contract tree, PlainTree,
 * IndexedTree and a snapshot. Hits are compared as ordered lists of node ids, duplicates included.
 */
#include "core/finder/selector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>

#include "core/common/log_capture.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/test_support.h"
#include "core/finder/tree.h"

namespace velmo {
namespace {

using test_tree::NodeIds;
using test_tree::PlainTree;
using test_tree::SelectorFromText;
using test_tree::SharedTree;
using test_tree::SnapshotOf;
using test_tree::TreeFromText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses the selector text into a request, builds the selector and runs it on a shared tree parsed
// from the tree text; callers check the success flag and the values.
FinderResult<TreeSearchResult> Search(std::string_view tree,
                                      std::string_view selector) {
  return Selector::Create(SelectorFromText(selector)).Select(SharedTree(tree));
}

// One row of the hit-order table: a name that becomes the instance's suffix, tree text, selector
// text and the ids expected in exact order, where an empty list means no hit.
struct OrderCase {
  const char* name;
  const char* tree;
  const char* selector;
  std::vector<std::string> ids;
};

class HitOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Success is asserted first so that a failed search reports its message rather than an id
// mismatch.
TEST_P(HitOrderTest, FindsTheseNodesInThisOrder) {
  const OrderCase& c = GetParam();
  FinderResult<TreeSearchResult> result = Search(c.tree, c.selector);
  ASSERT_TRUE(result.success) << result.message;
  EXPECT_EQ(NodeIds(result), c.ids);
}

// In tree text R(A B) is node R with children A and B, N{k=v} adds attributes, N[..] a box and a
// quoted string a text child; ids give 1-based positions among all children, text included, so in
// "R(P(B B) B)" the last B is :root>B:nth-child(2). A node is tested only after the search below
// it and along its later siblings, so inner and later hits come first.
const OrderCase kOrderCases[] = {
    {"EmptySelectorIsTheStartNode", "R(A B)", "", {":root"}},
    {"DescendantsBeforeLaterSiblings",
     "R(P(B B) B)",
     "B",
     {":root>P:nth-child(1)>B:nth-child(1)",
      ":root>P:nth-child(1)>B:nth-child(2)", ":root>B:nth-child(2)"}},
    {"InnerMatchBeforeOuter",
     "R(B(B))",
     "B",
     {":root>B:nth-child(1)>B:nth-child(1)", ":root>B:nth-child(1)"}},
    {"StartNodeIsTriedLast", "B(B)", "B", {":root>B:nth-child(1)", ":root"}},
    {"ChildOnlyDirectChildren",
     "R(P(B X(B)) B)",
     "P > B",
     {":root>P:nth-child(1)>B:nth-child(1)"}},
    {"DescendantAtAnyDepth",
     "R(P(B X(B)) B)",
     "P B",
     {":root>P:nth-child(1)>B:nth-child(1)",
      ":root>P:nth-child(1)>X:nth-child(2)>B:nth-child(1)"}},
    {"NestedScopesRepeatHits",
     "R(P(P(B)))",
     "P B",
     {":root>P:nth-child(1)>P:nth-child(1)>B:nth-child(1)",
      ":root>P:nth-child(1)>P:nth-child(1)>B:nth-child(1)"}},
    {"LaterSiblingFirst",
     "R(A B B)",
     "A ~ B",
     {":root>B:nth-child(3)", ":root>B:nth-child(2)"}},
    {"SiblingSkipsNonMatching",
     "R(B A C B)",
     "A ~ B",
     {":root>B:nth-child(4)"}},
    {"NeighborIsTheNextSiblingOnly",
     "R(A B B)",
     "A + B",
     {":root>B:nth-child(2)"}},
    {"NeighborMustBeAdjacent", "R(A C B)", "A + B", {}},
    {"FirstTokenChildTriesStartOnly", "A(A)", "> A", {":root"}},
    {"FirstTokenNeighborTriesStartOnly", "R(A)", "+ A", {}},
    {"FirstTokenSiblingTriesStartOnly", "A(A)", "~ A", {":root"}},
    {"RootMatchRestrictsToStart", "A(A(A))", "A:root", {":root"}},
    {"RootMatchOnLaterTokenNeverHolds", "A(B)", "A B:root", {}},
    {"StarAndEmptyNameMatchComponentsNotText",
     "R(\"t\" A)",
     "R > *",
     {":root>A:nth-child(2)"}},
    {"RequiredIndexOneNeverOnStart", "A", "A:nth-child(1)", {}},
    {"TextChildrenCountInPositions",
     "R(\"t\" E E)",
     "E:nth-child(3)",
     {":root>E:nth-child(3)"}},
    {"TypeIndexCountsByName",
     "R(\"t\" E E)",
     "E:nth-of-type(2)",
     {":root>E:nth-child(3)"}},
    {"LastChild",
     "R(B B C)",
     "R > :nth-last-child(1)",
     {":root>C:nth-child(3)"}},
    {"LastOfType",
     "R(B B C)",
     "B:nth-last-of-type(1)",
     {":root>B:nth-child(2)"}},
    {"ChildWithIndexVisitsOnlyThatChild",
     // Only child 3 is visited, so it is the first B visited at its level.
     "R(B B B)",
     "R > B:nth-child(3):nth-of-type(1)",
     {":root>B:nth-child(3)"}},
    {"ChildWithNegativeIndexOutOfRange", "R(B)", "R > B:nth-last-child(2)", {}},
    // A sibling chain visits the later B before the earlier B's own test, so
    // the earlier B already sees two visits of its name.
    {"SiblingChainVisitsCountForTypeIndex",
     "R(A B B)",
     "A ~ B:nth-of-type(1)",
     {}},
    {"SiblingChainVisitsCountForTypeIndexTwice",
     "R(A B B)",
     "A ~ B:nth-of-type(2)",
     {":root>B:nth-child(3)", ":root>B:nth-child(2)"}},
    {"PathsThroughDeepSiblingChains",
     "R(P(A X B))",
     "P > A ~ B",
     {":root>P:nth-child(1)>B:nth-child(3)"}},
};

// The third argument names each instance after the row's name field, so every name must be unique
// and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Selectors, HitOrderTest,
                         ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return info.param.name; });

// One row for a single bracket test on a node N whose only attribute has the key t.
struct AttributeCase {
  const char* name;
  const char* attribute;  // selector text of the test, e.g. "t~=OK"
  std::string value;      // the node's value of key t
  bool holds;
};

class AttributeRuleTest : public ::testing::TestWithParam<AttributeCase> {};

// The tree is the single node N, so a hit count of 1 means the bracket test held and 0 means it
// did not.
TEST_P(AttributeRuleTest, Holds) {
  const AttributeCase& c = GetParam();
  StateChange_Tree tree = TreeFromText("N");
  Attribute* a = tree.mutable_component()->add_attributes();
  a->set_key("t");
  a->set_value(c.value);
  FinderResult<TreeSearchResult> result =
      Selector::Create(SelectorFromText(std::string("N[") + c.attribute + "]"))
          .Select(tree);
  ASSERT_TRUE(result.success);
  EXPECT_EQ(result.values.size(), c.holds ? 1u : 0u);
}

// Numeric rules read a leading integer after blanks, so " 42abc" gives 42 and "+3" gives 3, while
// "abc" or a lone "-" gives no number and the test fails. Word match splits on any blanks and
// compares whole words, and an empty word never holds, while an empty prefix or infix always does.
const AttributeCase kAttributeCases[] = {
    {"NonePresent", "t", "", true},
    {"NoneAbsentKey", "u", "", false},
    {"EqualsExact", "t=OK", "OK", true},
    {"EqualsIsCaseSensitive", "t=OK", "ok", false},
    {"EqualsDoesNotTrim", "t=OK", "OK ", false},
    {"PrefixEmptyAlwaysHolds", "t^=\"\"", "anything", true},
    {"PrefixLongerThanValue", "t^=OKAY", "OK", false},
    {"Prefix", "t^=Cl", "Click", true},
    {"InfixEmptyHolds", "t*=\"\"", "", true},
    {"Infix", "t*=lic", "Click", true},
    {"Suffix", "t$=ck", "Click", true},
    {"SuffixLongerThanValue", "t$=Click", "ck", false},
    {"WordInside", "t~=OK", "Click OK now", true},
    {"WordWithOtherBlanks", "t~=OK", "a\tOK\nb", true},
    {"WordWithPunctuationIsAnotherWord", "t~=OK", "OK.", false},
    {"WordIsCaseSensitive", "t~=OK", "ok", false},
    {"WordEmptyNeverHolds", "t~=\"\"", "a  b", false},
    {"GteLeadingBlanksAndTrailingText", "t>=40", " 42abc", true},
    {"GteEqual", "t>=42", "42", true},
    {"GteLess", "t>=43", "42", false},
    {"GteSigns", "t>=-5", "+3", true},
    {"LteNegative", "t<=-1", "-2", true},
    {"LteGreater", "t<=1", "2", false},
    {"GteNoNumber", "t>=40", "abc", false},
    {"GteSignWithoutDigits", "t>=0", "-", false},
    {"LteTestValueNoNumber", "t<=x", "1", false},
    {"GteAtInt32Limits", "t>=-2147483648", "2147483647", true},
};

INSTANTIATE_TEST_SUITE_P(Rules, AttributeRuleTest,
                         ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return info.param.name; });

// When a key repeats, only its last value is tested: a=1 followed by a=2 leaves a=2.
TEST(AttributeTest, RepeatedKeyKeepsLastValue) {
  EXPECT_THAT(NodeIds(Search("R(N{a=1,a=2})", "N[a=2]")),
              ElementsAre(":root>N:nth-child(1)"));
  EXPECT_THAT(NodeIds(Search("R(N{a=1,a=2})", "N[a=1]")), IsEmpty());
}

// N[5,-3,100,20] gives N a box, which is read through @x, @y, @width and @height. A derived
// attribute with the same key loses to the box, so @x stays 5 and not 77. A derived key such as d
// is reached only with the @ prefix.
TEST(AttributeTest, DerivedBoxReplacesDerivedAttributesOfTheSameKey) {
  StateChange_Tree tree = TreeFromText("N[5,-3,100,20]");
  auto* derived = tree.mutable_component()->mutable_derivedattributes();
  Attribute* x = derived->add_attributes();
  x->set_key("x");
  x->set_value("77");
  Attribute* d = derived->add_attributes();
  d->set_key("d");
  d->set_value("v");
  const auto count = [&](std::string_view s) {
    return Selector::Create(SelectorFromText(s)).Select(tree).values.size();
  };
  EXPECT_EQ(count("N[@x=5][@y=-3][@width=100][@height=20]"), 1u);
  EXPECT_EQ(count("N[@x=77]"), 0u);
  EXPECT_EQ(count("N[@d=v]"), 1u);
  EXPECT_EQ(count("N[d=v]"), 0u);  // not an ordinary attribute
  EXPECT_EQ(count("N[@x>=5][@y<=-3]"), 1u);
  EXPECT_EQ(count("N[@x=5]"), 1u);
}

// A node without a box reads every box value as zero.
TEST(AttributeTest, MissingBoxIsZeros) {
  EXPECT_THAT(NodeIds(Search("N", "N[@width=0][@x=0]")), ElementsAre(":root"));
}

// A value that is not a number makes the test fail for that node, which is then no hit, and the
// failure is logged as an error.
TEST(AttributeTest, InvalidNumberFailsAndLogs) {
  ScopedLogCapture capture(LoggerLevel::kError);
  EXPECT_THAT(NodeIds(Search("R(N{t=abc})", "N[t<=1]")), IsEmpty());
  EXPECT_TRUE(capture.Contains(
      LoggerLevel::kError,
      "Token match LTE Invalid argument: invalid stoi argument"));
}

// What broke: a number beyond 32 bits must void only the visit of its node,
// including what that visit found below the node, and nothing else.
TEST(AttributeTest, OutOfRangeNumberVoidsOnlyThatVisit) {
  ScopedLogCapture capture(LoggerLevel::kError);
  FinderResult<TreeSearchResult> result =
      Search("R(A{n=7}(B{n=9}) C{n=99999999999}(D{n=6}) E{n=5})", "[n>=5]");
  // The result still succeeds, since the overflow removes hits rather than failing the search.
  ASSERT_TRUE(result.success);
  // A and the B below it are found. C's value does not fit 32 bits, so C's visit and D found below
  // it yield nothing, while the later sibling E is still found.
  EXPECT_THAT(NodeIds(result),
              ElementsAre(":root>A:nth-child(1)>B:nth-child(1)",
                          ":root>A:nth-child(1)", ":root>E:nth-child(3)"));
  EXPECT_TRUE(capture.Contains(
      LoggerLevel::kError, "TraverseTree error stoi argument out of range"));
}

// When the test value itself does not fit 32 bits, every visit that evaluates it is voided, so the
// nested A nodes give no hit even though 1 <= the limit.
TEST(AttributeTest, OutOfRangeTestValueVoidsEveryVisit) {
  ScopedLogCapture capture(LoggerLevel::kError);
  FinderResult<TreeSearchResult> result =
      Search("R(A{n=1}(A{n=1}))", "A[n<=2147483648]");
  ASSERT_TRUE(result.success);
  EXPECT_THAT(NodeIds(result), IsEmpty());
}

TEST(AttributeTest, AllTestsAreEvaluatedSoALaterOverflowStillVoids) {
  ScopedLogCapture capture(LoggerLevel::kError);
  // A's first test fails, but the second still runs and overflows, which
  // voids A's visit and with it the hit of B found below A.
  FinderResult<TreeSearchResult> result =
      Search("R(A{a=1,n=3000000000}(B{a=2,n=1}))", "[a=2][n>=0]");
  // Voided visits drop hits but leave success set.
  ASSERT_TRUE(result.success);
  EXPECT_THAT(NodeIds(result), IsEmpty());
  EXPECT_TRUE(capture.Contains(LoggerLevel::kError, "TraverseTree error"));
}

// Enum values outside the known range fall back to defaults: combinator 9 becomes DESCENDANT and
// rule 8 becomes NONE. The named combinators map one to one onto relations.
TEST(TokenTest, CreateMapsRelationsAndRules) {
  Request_SelectorToken message;
  message.set_combinator(static_cast<contract::Request_SelectorCombinator>(9));
  Request_SelectorTokenAttribute* a = message.add_attributes();
  a->set_attributematchrule(
      static_cast<contract::Request_AttributeSelector>(8));
  a->set_attribute("k");
  a->set_attributevalue("v");
  const Token token = Token::Create(message);
  EXPECT_EQ(token.relation, Token::Relation::DESCENDANT);
  EXPECT_EQ(token.attributes[0].matchRule(),
            contract::Request_AttributeSelector_NONE);
  message.set_combinator(contract::Request_SelectorCombinator_CHILD);
  EXPECT_EQ(Token::Create(message).relation, Token::Relation::CHILD);
  message.set_combinator(contract::Request_SelectorCombinator_SIBLING);
  EXPECT_EQ(Token::Create(message).relation, Token::Relation::SIBLING);
  message.set_combinator(contract::Request_SelectorCombinator_NEIGHBOR);
  EXPECT_EQ(Token::Create(message).relation, Token::Relation::NEIGHBOR);
}

// The exact expected text pins the debug line written for each token match, so any change to its
// format breaks this test.
TEST(TokenTest, MatchLogLine) {
  ScopedLogCapture capture(LoggerLevel::kDebug);
  Search("R(Button{title=OK})", "Button[title^=O][title]:nth-child(1)");
  EXPECT_TRUE(capture.Contains(LoggerLevel::kDebug,
                               "Token: 3 Button[title ^= O,title unknown "
                               ",]:1/0/0 <:Matches:> 1 Button"));
}

// Tokens are stored last first, so for "A > B ~ C" index 0 holds C and index 2 holds A. The walks
// therefore take tokens.back() as the selector's first token, and pop_back advances to the next
// one.
TEST(SelectorTest, TokensAreKeptInReverseOrder) {
  const Selector selector = Selector::Create(SelectorFromText("A > B ~ C"));
  ASSERT_EQ(selector.tokens().size(), 3u);
  EXPECT_EQ(selector.tokens()[0].name, "C");
  EXPECT_EQ(selector.tokens()[2].name, "A");
}

// The given path places the start node as P at index 2, so B below it gets the id
// :root>P:nth-child(2)>B:nth-child(2).
TEST(SelectorTest, SelectWithNodePathContinuesThePath) {
  const Selector selector = Selector::Create(SelectorFromText("B"));
  NodePath path;
  path.Append("P", 2);
  FinderResult<TreeSearchResult> result =
      selector.SelectWithNodePath(SharedTree("P(X B)"), path);
  EXPECT_THAT(NodeIds(result),
              ElementsAre(":root>P:nth-child(2)>B:nth-child(2)"));
  // The start node's index is the last entry of the given path.
  EXPECT_EQ(Selector::Create(SelectorFromText("P:nth-child(2)"))
                .SelectWithNodePath(SharedTree("P"), path)
                .values.size(),
            1u);
}

// A hit carries the node's box as its rectangle, a zero offset here, and a pointer to the node
// with its subtree.
TEST(SelectorTest, HitsCarryTextRectangleAndSubtree) {
  FinderResult<TreeSearchResult> result =
      Search("R(B[1,2,3,4]{k=v}(\"hi\"))", "B");
  ASSERT_EQ(result.values.size(), 1u);
  const Location& location = result.values[0].location;
  EXPECT_EQ(location.rectangle, (Rectangle{1, 2, 3, 4}));
  EXPECT_EQ(location.offset, (Point{0, 0}));
  EXPECT_EQ(location.node->component().children(0).text().value(), "hi");
  // An empty selector on a text root: the hit's text is the node's value.
  EXPECT_EQ(Search("\"hello\"", "").values[0].text, "hello");
}

// The tree leaves scope before the hits are read, so each hit must keep its own node alive. "P B"
// reaches B once through each P, and both hits point to the same node object.
TEST(SelectorTest, CopiedHitsOutliveTheTreeAndShareDuplicates) {
  FinderResult<TreeSearchResult> result;
  {
    StateChange_Tree tree = TreeFromText("R(P(P(B{k=v})))");
    result = Selector::Create(SelectorFromText("P B")).Select(tree);
  }
  ASSERT_EQ(result.values.size(), 2u);
  EXPECT_EQ(result.values[0].location.node->component().attributes(0).value(),
            "v");
  EXPECT_EQ(result.values[0].location.node, result.values[1].location.node);
}

// ---------------------------------------------------------------------------
// The search against a direct transcription of the recursive walk, on random
// trees and selectors: hit order, paths, counters and voided visits.

struct OutOfRange : std::runtime_error {
  // Raised by the reference walk when a match reports kOutOfRange, and caught by the visit that
  // raised it.
  OutOfRange() : std::runtime_error("out of range") {}
};

// A plain recursive form of the search that returns hit ids in walk order. Per name, totalCount
// counts the nodes in a sibling group. visitedCount counts visits in that group, including visits
// made through sibling chains before a node's own test.
class ReferenceWalk {
 public:
  explicit ReferenceWalk(const StateChange_Tree& root) : root_(root) {}

  // The root forms a group of one, so its name's total starts at 1. Tokens are passed by value and
  // consumed from the back.
  std::vector<std::string> TraverseTree(std::vector<Token> tokens) {
    Names names;
    names[std::string(Name(root_))].totalCount += 1;
    Path path;
    return TraverseNode(&root_, {}, names, tokens, true, path);
  }

 private:
  using Names = std::map<std::string, NameCount>;
  using Path = std::vector<std::pair<std::string, int>>;
  using Nodes = std::vector<const StateChange_Tree*>;

  // A text node is named by its text's name, a component by its component name.
  static std::string_view Name(const StateChange_Tree& n) {
    return n.has_component() ? n.component().name() : n.text().name();
  }
  // The path holds (name, 1-based index) pairs below the root, so an empty path gives the root's
  // id.
  static std::string Id(const Path& path) {
    NodePath p;
    for (const auto& [name, index] : path) p.Append(name, index);
    return p.ToNodeId();
  }
  // Text nodes yield no children.
  static Nodes Children(const StateChange_Tree* n) {
    Nodes children;
    if (n->has_component()) {
      for (const auto& c : n->component().children()) children.push_back(&c);
    }
    return children;
  }

  // following holds node's later siblings in order. names is shared with those siblings' visits
  // but is new for each children group. isRoot is true only for the start node. A kOutOfRange here
  // discards everything this visit gathered, while deeper visits catch their own.
  std::vector<std::string> TraverseNode(const StateChange_Tree* node,
                                        Nodes following, Names& names,
                                        std::vector<Token> tokens, bool isRoot,
                                        Path& path) {
    try {
      std::vector<std::string> r;
      // With no tokens left the node itself is the hit, which only happens for an empty selector.
      if (tokens.empty()) return {Id(path)};
      // The count rises before the sibling chain is walked, so later siblings' visits also count
      // before this node's own test.
      names[std::string(Name(*node))].visitedCount += 1;
      const Token t = tokens.back();
      // Before the node is tested, a SIBLING token is sought among later siblings and a DESCENDANT
      // token below the node. A rootMatch token can hold only on the start node, so it is sought
      // nowhere else. CHILD and NEIGHBOR tokens test only this node, because the parent or the
      // previous sibling already brought the walk here.
      if (!t.rootMatch) {
        if (t.relation == Token::Relation::SIBLING) {
          r = TraverseNextSibling(following, names, tokens, path);
        } else if (t.relation == Token::Relation::DESCENDANT) {
          r = TraverseChildren(node, tokens, path);
        }
      }
      // The node's position is its last path entry, and the root takes index 0.
      const int index = path.empty() ? 0 : path.back().second;
      // Read after the searches above, so visits made along the sibling chain are already
      // included.
      const NameCount counts = names[std::string(Name(*node))];
      StateChangeTreeAdapter adapter(*node);
      const MatchOutcome m =
          t.Matches(adapter, index, following.size(), counts.visitedCount,
                    counts.totalCount, isRoot);
      // Raised after the searches, so the hits already in r are dropped together with this visit.
      if (m == MatchOutcome::kOutOfRange) throw OutOfRange();
      // A match consumes the token and goes on by the next token's relation: CHILD and DESCENDANT
      // continue among this node's children, while SIBLING and NEIGHBOR continue with the next
      // later sibling. These hits follow those already in r.
      if (m == MatchOutcome::kMatch) {
        tokens.pop_back();
        std::vector<std::string> more;
        if (tokens.empty()) {
          more = {Id(path)};
        } else if (tokens.back().relation == Token::Relation::CHILD ||
                   tokens.back().relation == Token::Relation::DESCENDANT) {
          more = TraverseChildren(node, tokens, path);
        } else {
          more = TraverseNextSibling(following, names, tokens, path);
        }
        r.insert(r.end(), more.begin(), more.end());
      }
      return r;
    } catch (const OutOfRange&) {
      return {};
    }
  }

  // Every child of node shares one new name count whose totals cover all the children. A CHILD
  // token with a required index visits only the child at that position, counting from the front
  // when positive and from the back when negative: with n = 3, -1 gives i - n = -1 at i = 2, the
  // last child.
  std::vector<std::string> TraverseChildren(const StateChange_Tree* node,
                                            std::vector<Token> tokens,
                                            Path& path) {
    std::vector<std::string> r;
    const Nodes children = Children(node);
    Names names;
    for (const auto* c : children) names[std::string(Name(*c))].totalCount += 1;
    const int n = static_cast<int>(children.size());
    for (int i = 0; i < n; ++i) {
      const Token& t = tokens.back();
      if (t.relation == Token::Relation::CHILD && t.requiredIndex != 0) {
        const int ri = t.requiredIndex;
        if (ri > 0 ? ri != i + 1 : ri != i - n) continue;
      }
      path.push_back({std::string(Name(*children[i])), i + 1});
      // The children after i become the child's following siblings, and the shared names let their
      // visits add to the same counts.
      std::vector<std::string> more = TraverseNode(
          children[i], Nodes(children.begin() + i + 1, children.end()), names,
          tokens, false, path);
      path.pop_back();
      r.insert(r.end(), more.begin(), more.end());
    }
    return r;
  }

  // Steps to the first later sibling by rewriting the last path entry with that sibling's name and
  // the index plus one, then restores the entry. A NEIGHBOR token stops after this one step, while
  // a SIBLING token keeps stepping because the sibling's visit takes the SIBLING branch again.
  std::vector<std::string> TraverseNextSibling(Nodes following, Names& names,
                                               std::vector<Token> tokens,
                                               Path& path) {
    // The root is visited with no following siblings, so this return runs before path.back() is
    // read on an empty path.
    if (following.empty()) return {};
    const StateChange_Tree* sibling = following.front();
    const auto saved = path.back();
    path.back() = {std::string(Name(*sibling)), saved.second + 1};
    std::vector<std::string> r =
        TraverseNode(sibling, Nodes(following.begin() + 1, following.end()),
                     names, tokens, false, path);
    path.back() = saved;
    return r;
  }

  const StateChange_Tree& root_;
};

// Builds a random tree to depth 4. Below the root a node is text about one time in six. A
// component gets one of three names, an attribute n half the time, and zero to four children. The
// values include a non-number and one beyond the 32-bit signed range, to exercise failing and
// voided tests.
void RandomTree(std::mt19937& rng, StateChange_Tree* node, int depth) {
  static const char* kNames[] = {"A", "B", "C"};
  static const char* kValues[] = {"1", "2", "x", "3000000000"};
  if (depth > 0 && rng() % 6 == 0) {
    node->mutable_text()->set_value("t");
    return;
  }
  auto* component = node->mutable_component();
  component->set_name(kNames[rng() % 3]);
  if (rng() % 2 == 0) {
    Attribute* a = component->add_attributes();
    a->set_key("n");
    a->set_value(kValues[rng() % 4]);
  }
  if (depth >= 4) return;
  const int children = static_cast<int>(rng() % 5);
  for (int i = 0; i < children; ++i) {
    RandomTree(rng, component->add_children(), depth + 1);
  }
}

// Builds one to three tokens, each with a random combinator from enum values 0 to 3 and a name
// that can be empty or a star. A token sometimes gets a required index or type index from -2 to 2,
// a rootMatch flag, or an n test using GTE or EQUALS.
Request_Selector RandomSelector(std::mt19937& rng) {
  static const char* kNames[] = {"A", "B", "C", "", "*"};
  Request_Selector selector;
  const int tokens = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < tokens; ++i) {
    Request_SelectorToken* t = selector.add_token();
    t->set_combinator(
        static_cast<contract::Request_SelectorCombinator>(rng() % 4));
    t->set_name(kNames[rng() % 5]);
    if (rng() % 4 == 0) t->set_requiredindex(static_cast<int>(rng() % 5) - 2);
    if (rng() % 8 == 0) {
      t->set_requiredtypeindex(static_cast<int>(rng() % 5) - 2);
    }
    if (rng() % 10 == 0) t->set_rootmatch(true);
    if (rng() % 4 == 0) {
      Request_SelectorTokenAttribute* a = t->add_attributes();
      a->set_attribute("n");
      a->set_attributematchrule(
          rng() % 2 ? contract::Request_AttributeSelector_GTE
                    : contract::Request_AttributeSelector_EQUALS);
      a->set_attributevalue(rng() % 2 ? "1" : "2");
    }
  }
  return selector;
}

// The contract tree, the virtual interface and the index (scanning, or
// walking when there are type indices) all give the walk's hits.
TEST(SelectorTest, AgreesWithTheRecursiveWalkOnRandomTrees) {
  // Only fatal lines are captured, which keeps the expected error logs of bad or overflowing
  // values quiet.
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  // A fixed seed repeats the same rounds on every run, and each assertion prints the failing
  // message and tree.
  std::mt19937 rng(20261213);
  int with_hits = 0;
  for (int round = 0; round < 3000; ++round) {
    auto tree = std::make_shared<StateChange_Tree>();
    RandomTree(rng, tree.get(), 0);
    const Request_Selector message = RandomSelector(rng);
    const Selector selector = Selector::Create(message);
    const std::vector<std::string> expected =
        ReferenceWalk(*tree).TraverseTree(selector.tokens());
    // Counts the rounds that produce at least one hit, and the last check requires more than 300
    // of the 3000.
    with_hits += !expected.empty();
    FinderResult<TreeSearchResult> fast =
        selector.Select(std::shared_ptr<const StateChange_Tree>(tree));
    FinderResult<TreeSearchResult> plain =
        selector.Select(std::make_shared<PlainTree>(tree));
    FinderResult<TreeSearchResult> indexed =
        selector.Select(IndexedTree::Create(tree));
    FinderResult<TreeSearchResult> snapshot = selector.Select(SnapshotOf(tree));
    ASSERT_EQ(NodeIds(fast), expected) << message.DebugString() << "\n"
                                       << tree->DebugString();
    ASSERT_EQ(NodeIds(snapshot), expected) << message.DebugString() << "\n"
                                           << tree->DebugString();
    // The snapshot's hits alias the contract nodes their paths lead to.
    for (const TreeSearchResult& hit : snapshot.values) {
      // Follows each path entry's 1-based index down from the root to reach a contract node, which
      // must be the very object the snapshot hit points to.
      const StateChange_Tree* node = tree.get();
      for (const NodePathEntry& e : hit.location.path.entries()) {
        node = &node->component().children(e.index - 1);
      }
      ASSERT_EQ(hit.location.node.get(), node) << hit.location.path.ToNodeId();
    }
    ASSERT_EQ(NodeIds(plain), expected) << message.DebugString();
    ASSERT_EQ(NodeIds(indexed), expected) << message.DebugString() << "\n"
                                          << tree->DebugString();
  }
  EXPECT_GT(with_hits, 300);  // the cases are not trivially empty
}

// Longer chains of mostly unnamed tokens reach nodes in many ways, which
// the search shares: the hits, duplicates and order stay the walk's.
TEST(SelectorTest, SharedStatesAgreeWithTheRecursiveWalk) {
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  std::mt19937 rng(20261214);
  // Counts the rounds in which some node id is hit more than once.
  int with_duplicates = 0;
  for (int round = 0; round < 1500; ++round) {
    auto tree = std::make_shared<StateChange_Tree>();
    RandomTree(rng, tree.get(), 0);
    Request_Selector message;
    // Three to six tokens give longer chains, so a node can be reached by several routes.
    const int tokens = 3 + static_cast<int>(rng() % 4);
    for (int i = 0; i < tokens; ++i) {
      Request_SelectorToken* t = message.add_token();
      // Mostly descendants and siblings, the relations that reconverge.
      static const contract::Request_SelectorCombinator kRelations[] = {
          contract::Request_SelectorCombinator_DESCENDANT,
          contract::Request_SelectorCombinator_DESCENDANT,
          contract::Request_SelectorCombinator_SIBLING,
          contract::Request_SelectorCombinator_SIBLING,
          contract::Request_SelectorCombinator_CHILD,
          contract::Request_SelectorCombinator_NEIGHBOR};
      t->set_combinator(kRelations[rng() % 6]);
      static const char* kNames[] = {"*", "", "*", "A", "B"};
      t->set_name(kNames[rng() % 5]);
      if (rng() % 8 == 0) t->set_requiredindex(static_cast<int>(rng() % 5) - 2);
      if (rng() % 10 == 0) {
        t->set_requiredtypeindex(static_cast<int>(rng() % 5) - 2);
      }
      if (rng() % 12 == 0) t->set_rootmatch(true);
      if (rng() % 6 == 0) {
        Request_SelectorTokenAttribute* a = t->add_attributes();
        a->set_attribute("n");
        a->set_attributematchrule(contract::Request_AttributeSelector_GTE);
        a->set_attributevalue("1");
      }
    }
    const Selector selector = Selector::Create(message);
    const std::vector<std::string> expected =
        ReferenceWalk(*tree).TraverseTree(selector.tokens());
    // Sorting a copy and removing adjacent equals leaves the distinct ids, so a shorter result
    // means a duplicate.
    std::vector<std::string> distinct = expected;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()),
                   distinct.end());
    with_duplicates += distinct.size() < expected.size();
    // Each of the four tree forms must reproduce the walk's list exactly, with duplicates and
    // order.
    ASSERT_EQ(
        NodeIds(selector.Select(std::shared_ptr<const StateChange_Tree>(tree))),
        expected)
        << message.DebugString() << "\n"
        << tree->DebugString();
    ASSERT_EQ(NodeIds(selector.Select(std::make_shared<PlainTree>(tree))),
              expected)
        << message.DebugString();
    ASSERT_EQ(NodeIds(selector.Select(IndexedTree::Create(tree))), expected)
        << message.DebugString();
    ASSERT_EQ(NodeIds(selector.Select(SnapshotOf(tree))), expected)
        << message.DebugString();
  }
  EXPECT_GT(with_duplicates, 40);  // the cases do reconverge
}

}  // namespace
}  // namespace velmo
