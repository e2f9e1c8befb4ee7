/*
 * Tests TreeBounds, TranslateTree, NodesEqual and the two diff functions on small trees written in
 * the text form that ParseTreeText reads: a name, an optional box in brackets (x, y, width,
 * height), optional attributes in braces, children in parentheses, and quoted strings as text
 * nodes. Every diff case runs twice, once on protobuf trees and once on snapshots built by
 * TreeSnapshot::FromProto, so both paths must give the same differences and the same failures. The
 * deep-tree tests build chains of up to 200000 levels through Chain, which builds and frees them
 * level by level. The last test covers text that ParseTreeText must refuse.
 */
#include "core/tree/tree_functions.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/tree/tree_text.h"

namespace velmo::tree_utils {
namespace {

// On bad text this records a non-fatal failure and returns an empty tree, so the test goes on and
// fails on its own expectation instead of stopping at a missing value.
StateChange_Tree T(const std::string& text) {
  std::optional<StateChange_Tree> tree = ParseTreeText(text);
  EXPECT_TRUE(tree.has_value()) << "bad tree text: " << text;
  return tree.value_or(StateChange_Tree());
}

// A chain of `levels` components, each the only child of the one above.
// Protobuf builds, copies and destroys trees recursively, so the deep chains
// of these tests are built and taken apart level by level.
class Chain {
 public:
  // Builds levels - 1 components named "Pane", each holding the next, and ends in "Leaf". For
  // example, Chain(3) is Pane, Pane, Leaf. With one level or fewer the loop does not run and the
  // root alone is "Leaf".
  explicit Chain(int levels) {
    StateChange_Tree* node = &root_;
    for (int i = 1; i < levels; ++i) {
      auto* component = node->mutable_component();
      component->set_name("Pane");
      node = component->add_children();
    }
    node->mutable_component()->set_name("Leaf");
  }
  // Walks down the chain and takes each node's last child out of its parent with ReleaseLast, so
  // every node ends up owned by a unique_ptr and has no children. Freeing them then costs protobuf
  // one level each. root_ itself is destroyed after this body, childless by then.
  ~Chain() {
    std::vector<std::unique_ptr<StateChange_Tree>> detached;
    StateChange_Tree* node = &root_;
    while (node->has_component() && node->component().children_size() > 0) {
      detached.emplace_back(
          node->mutable_component()->mutable_children()->ReleaseLast());
      node = detached.back().get();
    }
    // Every detached node is childless now; free them bottom up.
    while (!detached.empty()) detached.pop_back();
  }
  StateChange_Tree& root() { return root_; }

 private:
  StateChange_Tree root_;
};

// Each case gives a tree, a depth and the expected edges. right and bottom are x + width and y +
// height, extended by the children that count at that depth.
TEST(TreeBoundsTest, Cases) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::string tree;
    int depth;
    TreeExtent expected;
  };
  // Worked example for "children extend every edge". A gives 0,0,100,100. B gives left -5 and
  // right 5. C gives top -7 and right 50 + 60 = 110. So the result is -5, -7, 110, 100. In the
  // clamp case, 2147483000 + 1000 passes the largest int32 and -2147483000 - 1000 passes the
  // smallest, so the edges stop at those limits.
  const Case cases[] = {
      {"own box only", "A[10,20,30,40]", 1, {10, 20, 40, 60}},
      {"children extend every edge",
       "A[0,0,100,100](B[-5,10,10,10] C[50,-7,60,10])",
       1,
       {-5, -7, 110, 100}},
      {"text and zero-box children are skipped",
       "A[10,10,10,10](\"text\" B)",
       1,
       {10, 10, 20, 20}},
      {"depth 1 ignores grandchildren",
       "A[10,10,10,10](B[20,20,5,5](C[100,100,10,10]))",
       1,
       {10, 10, 25, 25}},
      {"depth 2 reaches grandchildren",
       "A[10,10,10,10](B[20,20,5,5](C[100,100,10,10]))",
       2,
       {10, 10, 110, 110}},
      {"depth 0 and below give the own box",
       "A[10,10,10,10](B[20,20,5,5])",
       -3,
       {10, 10, 20, 20}},
      // A child without a box still contributes its own zeros once a
      // grandchild made its extent non-zero.
      {"zero-box child with a boxed grandchild",
       "A[10,10,10,10](B(C[50,50,10,10]))",
       2,
       {0, 0, 60, 60}},
      {"missing root box", "A(B[5,5,5,5])", 1, {0, 0, 10, 10}},
      {"text root", "\"text\"", 1, {}},
      {"edges clamp instead of wrapping",
       "A[2147483000,-2147483000,1000,-1000]",
       1,
       {2147483000, -2147483000, kMax, std::numeric_limits<int32_t>::min()}},
  };
  // The case name goes into the failure message, since one loop runs every case.
  for (const Case& c : cases) {
    EXPECT_EQ(TreeBounds(T(c.tree), c.depth), c.expected) << c.name;
  }
}

// A message with neither a component nor a text gives zeros whatever the depth.
TEST(TreeBoundsTest, EmptyNodeGivesZeros) {
  EXPECT_TRUE(TreeBounds(StateChange_Tree(), 5).IsZero());
}

// Components move by minus (dx, dy). A goes from 100,50 to 90,70, and its width stays 10. B had no
// box, so one is created at 0,0 and moved to -10,20. C goes from -5,-5 to -15,15. The text child
// and C's attribute are left as they were.
TEST(TranslateTreeTest, MovesEveryComponentAndCreatesMissingBoxes) {
  StateChange_Tree tree = T("A[100,50,10,10](\"text\" B(C[-5,-5,1,1]{k=v}))");
  TranslateTree(&tree, 10, -20);
  const auto& a = tree.component();
  EXPECT_EQ(a.derivedattributes().boundingbox().x(), 90);
  EXPECT_EQ(a.derivedattributes().boundingbox().y(), 70);
  EXPECT_EQ(a.derivedattributes().boundingbox().width(), 10);
  EXPECT_EQ(a.children(0).text().value(), "text");
  EXPECT_FALSE(a.children(0).has_component());
  const auto& b = a.children(1).component();
  ASSERT_TRUE(b.derivedattributes().has_boundingbox());
  EXPECT_EQ(b.derivedattributes().boundingbox().x(), -10);
  EXPECT_EQ(b.derivedattributes().boundingbox().y(), 20);
  const auto& c = b.children(0).component();
  EXPECT_EQ(c.derivedattributes().boundingbox().x(), -15);
  EXPECT_EQ(c.derivedattributes().boundingbox().y(), 15);
  EXPECT_EQ(c.attributes(0).value(), "v");
}

// -2147483000 - 1000 is below the int32 range and 2147483000 + 1000 is above it, so x and y clamp
// to the two limits.
TEST(TranslateTreeTest, ClampsInsteadOfWrapping) {
  StateChange_Tree tree = T("A[-2147483000,2147483000,1,1]");
  TranslateTree(&tree, 1000, -1000);
  EXPECT_EQ(tree.component().derivedattributes().boundingbox().x(),
            std::numeric_limits<int32_t>::min());
  EXPECT_EQ(tree.component().derivedattributes().boundingbox().y(),
            std::numeric_limits<int32_t>::max());
}

// Each pair is checked in both orders, so NodesEqual must be symmetric. The cases show several
// rules. Attribute order and duplicates count. A missing box equals a zero box. A quoted "x" is a
// text node while a bare x is a component, so those two are unequal.
TEST(NodesEqualTest, Cases) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"A[1,2,3,4]{k=v}", "A[1,2,3,4]{k=v}", true},
      {"A", "B", false},
      {"A{k=v}", "A{k=w}", false},
      {"A{k=v}", "A{j=v}", false},
      {"A{a=1,b=2}", "A{b=2,a=1}", false},
      {"A{a=1}", "A{a=1,a=1}", false},
      {"A[0,0,1,1]", "A[0,0,1,2]", false},
      {"A[0,0,1,1]", "A[0,1,1,1]", false},
      {"A", "A[0,0,0,0]", true},
      // Children are compared by count; their content is the diff's business.
      {"A(B)", "A(C{k=v})", true},
      {"A(B)", "A(B B)", false},
      {"\"x\"", "\"x\"", true},
      {"\"x\"", "\"y\"", false},
      {"\"x\"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodesEqual(T(c.a), T(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(NodesEqual(T(c.b), T(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

// Copies the node and then changes only the fields equality skips: a text node's name, the hints,
// and a derived attribute. The copies must still compare equal.
TEST(NodesEqualTest, IgnoresTextNamesHintsAndOtherDerivedAttributes) {
  StateChange_Tree a = T("\"x\"");
  StateChange_Tree b = a;
  b.mutable_text()->set_name("label");
  EXPECT_TRUE(NodesEqual(a, b));

  StateChange_Tree c = T("A[1,1,1,1]");
  StateChange_Tree d = c;
  d.mutable_component()->mutable_hints()->set_mouseinput(true);
  Attribute* derived =
      d.mutable_component()->mutable_derivedattributes()->add_attributes();
  derived->set_key("velmo_clicked");
  derived->set_value("true");
  EXPECT_TRUE(NodesEqual(c, d));
}

// Empty messages are equal to each other. They are unequal to a component and even to a text node
// whose value is empty.
TEST(NodesEqualTest, NodesOfNeitherKind) {
  EXPECT_TRUE(NodesEqual(StateChange_Tree(), StateChange_Tree()));
  EXPECT_FALSE(NodesEqual(StateChange_Tree(), T("A")));
  EXPECT_FALSE(NodesEqual(T("\"\""), StateChange_Tree()));
}

// One expected difference: its child-index path from the root and the sub-tree in text form.
struct Expected {
  std::vector<int32_t> location;
  std::string tree;
};

// The diff of the protobuf trees, or of their snapshots: both must give the
// same answer.
TreeDiff Diff(bool snapshots, const StateChange_Tree& old_tree,
              const StateChange_Tree& new_tree) {
  // The snapshot path builds fresh snapshots of both trees on every call.
  if (!snapshots) return DiffTrees(old_tree, new_tree);
  return DiffSnapshots(TreeSnapshot::FromProto(old_tree),
                       TreeSnapshot::FromProto(new_tree));
}

// Each case lists the differences in the order DiffTrees must give them, as paths and expected
// sub-trees.
TEST(DiffTreesTest, Cases) {
  struct Case {
    const char* name;
    std::string old_tree;
    std::string new_tree;
    std::vector<Expected> expected;
  };
  // In "breadth first", C at depth 1 comes before B at depth 2, although C's parent index 1 is
  // after A's 0. In "changed parent", A's own attribute differs, so A is reported with all of B
  // inside it, and B is not visited. In "child count", A has one child in the old tree and two in
  // the new, so A is unequal and reported whole.
  const Case cases[] = {
      {"identical trees",
       "R[0,0,9,9](A(B{v=1}) \"t\")",
       "R[0,0,9,9](A(B{v=1}) \"t\")",
       {}},
      {"one leaf attribute",
       "R(A(B{v=1}) C)",
       "R(A(B{v=2}) C)",
       {{{0, 0}, "B{v=2}"}}},
      {"two siblings in child order",
       "R(A{v=1} B C{v=1})",
       "R(A{v=2} B C{v=2})",
       {{{0}, "A{v=2}"}, {{2}, "C{v=2}"}}},
      {"changed parent hides its children",
       "R(A{x=1}(B{v=1}))",
       "R(A{x=2}(B{v=2}))",
       {{{0}, "A{x=2}(B{v=2})"}}},
      {"breadth first: shallow before deep",
       "R(A(B{v=1}) C{v=1})",
       "R(A(B{v=2}) C{v=2})",
       {{{1}, "C{v=2}"}, {{0, 0}, "B{v=2}"}}},
      {"changed root", "R{k=1}(A)", "R{k=2}(A)", {{{}, "R{k=2}(A)"}}},
      {"child count", "R(A(B))", "R(A(B C))", {{{0}, "A(B C)"}}},
      {"moved box", "R(A[0,0,5,5])", "R(A[1,0,5,5])", {{{0}, "A[1,0,5,5]"}}},
      {"text value",
       "R(A(\"a\" \"b\"))",
       "R(A(\"a\" \"c\"))",
       {{{0, 1}, "\"c\""}}},
      {"text became component", "R(\"a\")", "R(a)", {{{0}, "a"}}},
  };
  // The outer loop runs every case on both implementations, and SCOPED_TRACE names the one that
  // failed. A failed ASSERT ends the whole test.
  for (const bool snapshots : {false, true}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(snapshots ? "snapshots" : "protobuf");
    TreeDiff diff = Diff(snapshots, T(c.old_tree), T(c.new_tree));
    ASSERT_TRUE(diff.success) << c.name;
    EXPECT_TRUE(diff.message.empty()) << c.name;
    ASSERT_EQ(diff.differences.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(diff.differences[i].location, c.expected[i].location)
          << c.name << " #" << i;
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
          diff.differences[i].tree, T(c.expected[i].tree)))
          << c.name << " #" << i << ": "
          << diff.differences[i].tree.ShortDebugString();
    }
  }
  }
}

TEST(DiffTreesTest, CopiesTheWholeNewSubTree) {
  // The copy must carry what equality ignores, or listeners would miss it.
  StateChange_Tree old_tree = T("R(A{v=1}(B))");
  StateChange_Tree new_tree = T("R(A{v=2}(B))");
  new_tree.mutable_component()
      ->mutable_children(0)
      ->mutable_component()
      ->mutable_hints()
      ->set_keyinput(true);
  // The expected tree is the new child itself, hints included. For snapshots, this means ToProto
  // must bring back hints that hashing and equality ignore.
  for (const bool snapshots : {false, true}) {
    TreeDiff diff = Diff(snapshots, old_tree, new_tree);
    ASSERT_EQ(diff.differences.size(), 1u);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        diff.differences[0].tree, new_tree.component().children(0)))
        << snapshots;
  }
}

// Only the leaf has a box, 7,8,1,1. Every Pane has no box and gives zeros, which the leaf extends
// to 0,0,8,9 all the way up. Moving by 7,8 then brings the leaf's box to 0,0. box is read again
// after TranslateTree, so the box must be changed in place.
TEST(DeepTreeTest, BoundsAndTranslationWalkAnyDepth) {
  Chain chain(200000);
  StateChange_Tree* node = &chain.root();
  while (node->component().children_size() > 0) {
    node = node->mutable_component()->mutable_children(0);
  }
  BoundingBox* box = node->mutable_component()
                         ->mutable_derivedattributes()
                         ->mutable_boundingbox();
  box->set_x(7);
  box->set_y(8);
  box->set_width(1);
  box->set_height(1);

  TreeExtent extent = TreeBounds(chain.root(), std::numeric_limits<int>::max());
  EXPECT_EQ(extent, (TreeExtent{0, 0, 8, 9}));
  TranslateTree(&chain.root(), 7, 8);
  EXPECT_EQ(box->x(), 0);
  EXPECT_EQ(box->y(), 0);
}

// Exactly kMaxTreeDepth levels is accepted. Renaming the root makes the root the single
// difference. The chains are declared inside the loop, so each implementation gets fresh trees.
TEST(DeepTreeTest, DiffAcceptsTheDepthLimit) {
  for (const bool snapshots : {false, true}) {
    Chain old_tree(kMaxTreeDepth);
    Chain new_tree(kMaxTreeDepth);
    EXPECT_TRUE(Diff(snapshots, old_tree.root(), new_tree.root()).success);
    new_tree.root().mutable_component()->set_name("Changed");
    TreeDiff diff = Diff(snapshots, old_tree.root(), new_tree.root());
    ASSERT_TRUE(diff.success);
    EXPECT_EQ(diff.differences.size(), 1u);
  }
}

// Each case fails with the same message and no differences, whether the trees are identical or the
// root changed. One level over the limit is enough.
TEST(DeepTreeTest, DiffRefusesNewTreesBeyondTheLimit) {
  struct Case {
    const char* name;
    int old_levels;
    int new_levels;
    bool change_root;
  };
  const Case cases[] = {
      {"identical, one level too deep", kMaxTreeDepth + 1, kMaxTreeDepth + 1,
       false},
      {"identical, far too deep", 100000, 100000, false},
      {"changed root over a too deep tree", kMaxTreeDepth + 1,
       kMaxTreeDepth + 1, true},
  };
  for (const bool snapshots : {false, true}) {
    for (const Case& c : cases) {
      Chain old_tree(c.old_levels);
      Chain new_tree(c.new_levels);
      if (c.change_root) new_tree.root().mutable_component()->set_name("X");
      TreeDiff diff = Diff(snapshots, old_tree.root(), new_tree.root());
      EXPECT_FALSE(diff.success) << c.name << " " << snapshots;
      EXPECT_EQ(diff.message, kTreeTooDeepMessage) << c.name;
      EXPECT_TRUE(diff.differences.empty()) << c.name;
    }
  }
}

// Only the new tree's depth is limited. The two roots match as Pane with one child, and so do the
// nodes at {0}. At {0, 0} the new "Leaf" meets an old "Pane", so the names differ and that pair is
// the single difference.
TEST(DeepTreeTest, DeepOldTreeIsOnlyCompared) {
  Chain old_tree(100000);
  Chain new_tree(3);
  for (const bool snapshots : {false, true}) {
    TreeDiff diff = Diff(snapshots, old_tree.root(), new_tree.root());
    ASSERT_TRUE(diff.success);
    ASSERT_EQ(diff.differences.size(), 1u);
    EXPECT_EQ(diff.differences[0].location, (std::vector<int32_t>{0, 0}));
  }
}

// Each string has a defect: an unclosed parenthesis, a box of three numbers, an attribute without
// a value, an empty child, an unclosed quote, two roots, a stray closing parenthesis, or an
// unclosed bracket.
TEST(TreeTextTest, RefusesMalformedText) {
  for (const char* text :
       {"A(", "A[1,2,3]", "A{k}", "A(,)", "\"open", "A B", "A)", "A[1,2,3,4"}) {
    EXPECT_FALSE(ParseTreeText(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace velmo::tree_utils
