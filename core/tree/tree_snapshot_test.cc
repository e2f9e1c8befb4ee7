/*
 * Checks that snapshots built from protobuf trees give back each sub-tree as the same protobuf,
 * keep the documented links, sizes and locations, intern names and keys once, and build a
 * post-ordered search index that is shared by threads and copies. It also checks that sub-tree
 * hashes are equal exactly when DiffTrees finds no difference. A seeded random tree generator with
 * random edits checks DiffSnapshots against DiffTrees, difference by difference. Most trees are
 * written in the text form ParseTreeText reads, and DocumentOrder gives the protobuf node that
 * each snapshot index should map back to.
 */
#include "core/tree/tree_snapshot.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/tree/tree_functions.h"
#include "core/tree/tree_text.h"

namespace velmo::tree_utils {
namespace {

using google::protobuf::util::MessageDifferencer;

// On bad text this records a test failure and returns the empty message, so the test goes on and
// fails in its own assertions instead of stopping on an empty optional.
StateChange_Tree T(const std::string& text) {
  std::optional<StateChange_Tree> tree = ParseTreeText(text);
  EXPECT_TRUE(tree.has_value()) << "bad tree text: " << text;
  return tree.value_or(StateChange_Tree());
}

// The nodes of `tree` in document order, as a snapshot numbers them.
std::vector<const StateChange_Tree*> DocumentOrder(
    const StateChange_Tree& tree) {
  std::vector<const StateChange_Tree*> order;
  // This is a pre-order walk with an explicit stack. It pushes children last-first so the first
  // child is popped next, which gives a node before its children and children in order, as
  // invariant 1 numbers them.
  std::vector<const StateChange_Tree*> stack = {&tree};
  while (!stack.empty()) {
    const StateChange_Tree* node = stack.back();
    stack.pop_back();
    order.push_back(node);
    // Text nodes and nodes of neither kind have no children to push.
    if (!node->has_component()) continue;
    const auto& children = node->component().children();
    for (int i = children.size() - 1; i >= 0; --i)
      stack.push_back(&children[i]);
  }
  return order;
}

// Trees with every optional part a snapshot must carry back: hints (set and
// present-but-false), derived attributes with and without a box, a present
// zero box, text names, nodes of neither kind, and strings with bytes that
// are not plain ASCII.
std::vector<StateChange_Tree> RoundTripTrees() {
  // DocumentOrder counts the empty message as one node, so the size assertion requires its
  // snapshot to hold one node as well, not zero.
  std::vector<StateChange_Tree> trees = {
      StateChange_Tree(),
      T("A"),
      T("\"just text\""),
      T("R[1,2,3,4]{id=r,name=Root}(A(B{v=1} \"t\") C[0,0,0,0] D(E(F)))"),
      T("R(A A A(A A) \"\" \"x\")"),
  };
  StateChange_Tree rich = T("W[5,6,7,8]{k=v}(P(Q) \"label\" S)");
  auto* w = rich.mutable_component();
  w->mutable_hints()->set_mouseinput(true);
  w->mutable_hints()->set_scrollable(true);
  auto* derived = w->mutable_derivedattributes()->add_attributes();
  derived->set_key("velmo_clicked");
  derived->set_value("true");
  auto* p = w->mutable_children(0)->mutable_component();
  p->mutable_hints();              // present, all false
  p->mutable_derivedattributes();  // present, no box
  w->mutable_children(1)->mutable_text()->set_name("caption");
  w->mutable_children(2)
      ->mutable_component()
      ->mutable_derivedattributes()
      ->mutable_boundingbox();  // present, all zeros
  w->add_children();            // neither kind
  auto* odd = w->add_children()->mutable_component();
  // The explicit length keeps the embedded NUL; a plain C string would stop at it.
  odd->set_name(std::string("n\0ul", 4));
  auto* a = odd->add_attributes();
  a->set_key("bytes");
  // The length of 3 keeps the trailing NUL byte in the value.
  a->set_value(std::string("\xc3\xa9\0", 3));
  trees.push_back(rich);
  return trees;
}

TEST(TreeSnapshotTest, RoundTripsEverySubTree) {
  for (const StateChange_Tree& tree : RoundTripTrees()) {
    SCOPED_TRACE(tree.ShortDebugString());
    const TreeSnapshot snapshot = TreeSnapshot::FromProto(tree);
    const std::vector<const StateChange_Tree*> order = DocumentOrder(tree);
    ASSERT_EQ(snapshot.size(), order.size());
    for (uint32_t i = 0; i < snapshot.size(); ++i) {
      StateChange_Tree back;
      snapshot.ToProto(i, &back);
      // The byte comparison is stricter than Equals: ToProto must also rebuild the message so that
      // it serializes to the same bytes.
      EXPECT_TRUE(MessageDifferencer::Equals(back, *order[i])) << "node " << i;
      EXPECT_EQ(back.SerializeAsString(), order[i]->SerializeAsString())
          << "node " << i;
    }
  }
}

// Indexes are R0 A1 B2 C3 D4 t5 E6 F7 G8. For example, A's next sibling is 1 + its size 4 = 5, and
// C has none because it is A's last child.
TEST(TreeSnapshotTest, LinksSizesAndLocations) {
  const StateChange_Tree tree = T("R(A(B C(D)) \"t\" E(F G))");
  const TreeSnapshot s = TreeSnapshot::FromProto(tree);
  //                                  R  A  B  C  D  t  E  F  G
  const std::vector<uint32_t> size = {9, 4, 1, 2, 1, 1, 3, 1, 1};
  const std::vector<uint32_t> next = {TreeSnapshot::kNoNode,
                                      5,
                                      3,
                                      TreeSnapshot::kNoNode,
                                      TreeSnapshot::kNoNode,
                                      6,
                                      TreeSnapshot::kNoNode,
                                      8,
                                      TreeSnapshot::kNoNode};
  const std::vector<uint32_t> parent = {
      TreeSnapshot::kNoNode, 0, 1, 1, 3, 0, 0, 6, 6};
  const std::vector<uint32_t> depth = {1, 2, 3, 3, 4, 2, 2, 3, 3};
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s.levels(), 4u);
  for (uint32_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s.node(i).subtree_size, size[i]) << i;
    EXPECT_EQ(s.node(i).next_sibling, next[i]) << i;
    EXPECT_EQ(s.node(i).parent, parent[i]) << i;
    EXPECT_EQ(s.Depth(i), depth[i]) << i;
    if (i > 0) {
      const TreeSnapshot::Node& p = s.node(parent[i]);
      // Looking a node up in its parent's side-by-side child list at index_in_parent must give
      // back the node itself (invariant 4).
      EXPECT_EQ(s.children_of(parent[i])[s.node(i).index_in_parent], i) << i;
      EXPECT_LT(s.node(i).index_in_parent, p.child_count) << i;
    }
  }
  EXPECT_EQ(s.Location(0), (std::vector<int32_t>{}));
  // D is child 0 of C, C is child 1 of A, and A is child 0 of R.
  EXPECT_EQ(s.Location(4), (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(s.Location(8), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(s.first_child(6), 7u);
  // Node 5 is the text node, which has no children.
  EXPECT_EQ(s.first_child(5), TreeSnapshot::kNoNode);
}

TEST(TreeSnapshotTest, InternsNamesAndKeysOnce) {
  const TreeSnapshot s = TreeSnapshot::FromProto(
      T("Button{name=OK}(Button{name=OK} Button{name=Cancel} \"\")"));
  // "", "Button", "name", and the three values; the empty text is "".
  EXPECT_EQ(s.strings().size(), 6u);
  EXPECT_EQ(s.node(0).name, s.node(1).name);
  EXPECT_EQ(s.attributes(0)[0].key, s.attributes(2)[0].key);
  EXPECT_EQ(s.str(s.attributes(2)[0].value), "Cancel");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.node(3).value, 0u);
  // Find sees interned keys and names, and it matches whole strings only, never a prefix.
  EXPECT_EQ(s.strings().Find("name"), s.attributes(2)[0].key);
  EXPECT_EQ(s.strings().Find("nam"), std::nullopt);
}

TEST(TreeSnapshotTest, SearchIndexNumbersAndListsInPostOrder) {
  // Indexes are R0 A1 A2 t3 B4 A5 B6 A7 C8 D9. Post-order numbers count text nodes too: t gets 1.
  // Take A1 as an example: its subtree_size is 5 and post[1] is 4, so the components below it have
  // post-order numbers in [0, 4).
  const TreeSnapshot s =
      TreeSnapshot::FromProto(T("R(A(A \"t\" B(A)) B(A C(D)))"));
  //                R  A  A  t  B  A  B  A  C  D
  const std::vector<uint32_t> post = {9, 4, 0, 1, 3, 2, 8, 5, 7, 6};
  // Depth here counts levels above the node from 0, whereas Depth() starts at 1 for the root.
  const std::vector<uint32_t> depth = {0, 1, 2, 2, 2, 3, 1, 2, 2, 3};
  const std::vector<uint32_t> height = {3, 2, 0, 0, 1, 0, 2, 0, 1, 0};
  const TreeSnapshot::SearchIndex& index = s.search_index();
  ASSERT_EQ(s.size(), post.size());
  EXPECT_EQ(index.post, post);
  EXPECT_EQ(index.depth, depth);
  EXPECT_EQ(index.height, height);
  const auto list = [&](std::string_view name) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const std::optional<uint32_t> id = s.strings().Find(name);
    if (!id.has_value()) return out;
    for (const auto* r = index.begin(*id); r != index.end(*id); ++r) {
      out.push_back({r->post, r->node});
    }
    return out;
  };
  using List = std::vector<std::pair<uint32_t, uint32_t>>;
  // Each list is sorted by post-order number, not by node index; node 1 comes after node 5.
  EXPECT_EQ(list("A"), (List{{0, 2}, {2, 5}, {4, 1}, {5, 7}}));
  EXPECT_EQ(list("B"), (List{{3, 4}, {8, 6}}));
  EXPECT_EQ(list("D"), (List{{6, 9}}));
  // Whether or not Find returns id 0 for the empty string, the list is empty, because the text
  // node is not listed.
  EXPECT_EQ(list(""), List{});  // the text node is in no list
  List all;
  // Every component appears here once in post-order; the text node's number 1 is skipped.
  for (const TreeSnapshot::Ranked& r : index.components) {
    all.push_back({r.post, r.node});
  }
  EXPECT_EQ(all, (List{{0, 2}, {2, 5}, {3, 4}, {4, 1}, {5, 7}, {6, 9},
                       {7, 8}, {8, 6}, {9, 0}}));
}

// The index is built once and shared, however many threads ask at once,
// and by copies of the snapshot.
TEST(TreeSnapshotTest, SearchIndexIsBuiltOnceForAllThreads) {
  const TreeSnapshot s = TreeSnapshot::FromProto(T("R(A(B) A C)"));
  std::vector<const TreeSnapshot::SearchIndex*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // Each thread stores the address it got back. Equal addresses show that one index was built
    // and shared, not one per caller.
    threads.emplace_back([&s, &seen, t] { seen[t] = &s.search_index(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const TreeSnapshot::SearchIndex* index : seen) {
    EXPECT_EQ(index, seen[0]);
  }
  // The copy shares lazy_ through the shared_ptr, so it returns the index the original already
  // built.
  const TreeSnapshot copy = s;
  EXPECT_EQ(&copy.search_index(), seen[0]);
  EXPECT_EQ(seen[0]->components.size(), 5u);
}

// Sub-tree hashes are equal exactly when the diff counts the sub-trees
// equal: checked on every pair of sub-trees of a table of small trees that
// differ in one thing each, or in something the diff ignores.
TEST(TreeSnapshotTest, HashesEqualExactlyForEqualSubTrees) {
  // Several pairs would be confused by a hash over joined bytes or over the set of items:
  // key/value splits, attribute order, text boundaries, and where a child sits. A hash must keep
  // these apart exactly as far as the diff does.
  std::vector<StateChange_Tree> trees;
  for (const char* text : {
           "R(A(B) C)",  "R(A(B) C)",  "R(A(B{v=1}) C)", "R(A(B{v=2}) C)",
           "R(A B(C))",  "R(A(C) B)",  "R(A(X) A)",      "R(A A(X))",
           "R{ab=c}",    "R{a=bc}",    "R{a=b,c=d}",     "R{c=d,a=b}",
           "R[0,0,1,1]", "R[0,0,0,0]", "R[1,0,0,0]",     "R[0,1,0,0]",
           "R",          "\"R\"",      "\"\"",           "R(\"a\" \"b\")",
           "R(\"ab\")",  "R(\"a\")",   "R(a)",           "R(A A)",
           "R(A)",       "{a=}",       "{=a}",
       }) {
    trees.push_back(T(text));
  }
  trees.push_back(StateChange_Tree());
  // Differs from "R(A(B) C)" only where the diff does not look.
  StateChange_Tree ignored = T("R(A(B) C)");
  ignored.mutable_component()->mutable_hints()->set_keyinput(true);
  ignored.mutable_component()
      ->mutable_derivedattributes()
      ->add_attributes()
      ->set_key("velmo_clicked");
  trees.push_back(ignored);
  // A text node's name is outside the hash and the diff, so this tree must match "R(\"a\")".
  StateChange_Tree named_text = T("R(\"a\")");
  named_text.mutable_component()->mutable_children(0)->mutable_text()->set_name(
      "other");
  trees.push_back(named_text);

  struct Sub {
    uint64_t hash;
    StateChange_Tree tree;
  };
  std::vector<Sub> subs;
  for (const StateChange_Tree& tree : trees) {
    const TreeSnapshot s = TreeSnapshot::FromProto(tree);
    for (uint32_t i = 0; i < s.size(); ++i) {
      // Every sub-tree of every tree is listed, and "R(A(B) C)" appears twice in the table, so
      // pairs that are equal but distinct are present.
      subs.push_back({s.node(i).hash, {}});
      s.ToProto(i, &subs.back().tree);
    }
  }
  for (const Sub& a : subs) {
    for (const Sub& b : subs) {
      // All ordered pairs are compared, including each sub-tree with itself, so the cost grows
      // with the square of the sub-tree count.
      const TreeDiff diff = DiffTrees(a.tree, b.tree);
      ASSERT_TRUE(diff.success);
      // Equality has to hold both ways: equal hashes with a difference fail, and so do unequal
      // hashes with none.
      EXPECT_EQ(a.hash == b.hash, diff.differences.empty())
          << a.tree.ShortDebugString() << " vs " << b.tree.ShortDebugString();
    }
  }
}

// Random trees over a small alphabet (so that equal sub-trees are common and
// hashes skip a lot), edited at random places; the snapshot diff must give
// what DiffTrees gives, difference by difference.
class RandomTrees {
 public:
  // A fixed mt19937 seed makes each test seed give the same trees and edits every run.
  explicit RandomTrees(uint32_t seed) : random_(seed) {}

  // Nodes are built breadth-first through a queue that grows while it is read. The root is always
  // a component, and any other node becomes text one time in six.
  StateChange_Tree Tree(int max_nodes) {
    StateChange_Tree root;
    std::vector<StateChange_Tree*> queue = {&root};
    int created = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      StateChange_Tree* node = queue[head];
      if (head > 0 && Pick(6) == 0) {
        node->mutable_text()->set_value(Word());
        continue;
      }
      auto* c = node->mutable_component();
      FillComponent(c);
      // Capping at the nodes still allowed keeps the total at max_nodes or below; once it is
      // reached, every later component gets no children.
      const int children = std::min(Pick(4), max_nodes - created);
      for (int i = 0; i < children; ++i) queue.push_back(c->add_children());
      created += children;
    }
    return root;
  }

  // One random change at a random node: some the diff sees, some it does not.
  void Edit(StateChange_Tree* tree) {
    std::vector<StateChange_Tree*> nodes;
    std::vector<StateChange_Tree*> stack = {tree};
    while (!stack.empty()) {
      StateChange_Tree* n = stack.back();
      stack.pop_back();
      nodes.push_back(n);
      if (!n->has_component()) continue;
      for (auto& child : *n->mutable_component()->mutable_children()) {
        stack.push_back(&child);
      }
    }
    // Pick needs n of at least 1; the list always holds the root.
    StateChange_Tree* n = nodes[Pick(static_cast<int>(nodes.size()))];
    if (n->has_text()) {
      if (Pick(2) == 0) {
        n->mutable_text()->set_value(Word());
      } else {
        // The text name is a change the diff ignores, so this edit may leave no differences.
        n->mutable_text()->set_name(Word());
      }
      return;
    }
    auto* c = n->mutable_component();
    switch (Pick(8)) {
      case 0:
        c->set_name(Word());
        break;
      case 1:
        if (c->attributes_size() > 0) {
          c->mutable_attributes(Pick(c->attributes_size()))->set_value(Word());
        }
        break;
      case 2:
        // The new x may equal the old one, so this edit may change nothing.
        c->mutable_derivedattributes()->mutable_boundingbox()->set_x(Pick(3));
        break;
      case 3:
        FillComponent(c->add_children()->mutable_component());
        break;
      case 4:
        if (c->children_size() > 0) c->mutable_children()->RemoveLast();
        break;
      case 5:
        // Hints are outside the diff, so this edit alone gives no difference.
        c->mutable_hints()->set_enumerable(Pick(2) == 1);
        break;
      case 6:
        n->mutable_text()->set_value(Word());  // the component becomes text
        break;
      case 7:
        if (c->children_size() > 1) {
          // Swapping the first and last child reorders them without changing the child count.
          c->mutable_children()->SwapElements(0, c->children_size() - 1);
        }
        break;
    }
  }

 private:
  int Pick(int n) {
    // The result is uniform over [0, n - 1].
    return std::uniform_int_distribution<int>(0, n - 1)(random_);
  }
  std::string Word() {
    // Only three one-letter words exist, so equal names, values and sub-trees are frequent.
    return std::string(1, static_cast<char>('a' + Pick(3)));
  }
  // Each component gets zero to two attributes, and in half the cases a box with x and width from
  // 0 to 2.
  void FillComponent(StateChange_Tree_Component* c) {
    c->set_name(Word());
    for (int i = Pick(3); i > 0; --i) {
      Attribute* a = c->add_attributes();
      a->set_key(Word());
      a->set_value(Word());
    }
    if (Pick(2) == 0) {
      auto* box = c->mutable_derivedattributes()->mutable_boundingbox();
      box->set_x(Pick(3));
      box->set_width(Pick(3));
    }
  }

  std::mt19937 random_;
};

TEST(DiffSnapshotsTest, AgreesWithDiffTreesOnRandomEdits) {
  // Tree sizes run from 1 to 60 nodes, and edit counts from 0 to 4 (seed % 5), so some seeds
  // compare a tree with an unchanged copy.
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    RandomTrees random(seed);
    const StateChange_Tree old_tree =
        random.Tree(1 + static_cast<int>(seed % 60));
    StateChange_Tree new_tree = old_tree;
    for (uint32_t e = seed % 5; e > 0; --e) random.Edit(&new_tree);

    const TreeDiff expected = DiffTrees(old_tree, new_tree);
    const TreeDiff actual = DiffSnapshots(TreeSnapshot::FromProto(old_tree),
                                          TreeSnapshot::FromProto(new_tree));
    ASSERT_EQ(actual.success, expected.success) << "seed " << seed;
    ASSERT_EQ(actual.differences.size(), expected.differences.size())
        << "seed " << seed;
    // Differences must come in the same order as DiffTrees gives them, with equal locations and
    // byte-equal trees.
    for (size_t k = 0; k < expected.differences.size(); ++k) {
      EXPECT_EQ(actual.differences[k].location,
                expected.differences[k].location)
          << "seed " << seed << " #" << k;
      EXPECT_EQ(actual.differences[k].tree.SerializeAsString(),
                expected.differences[k].tree.SerializeAsString())
          << "seed " << seed << " #" << k;
    }
  }
}

TEST(DiffSnapshotsTest, EmptySnapshotIsTheEmptyMessage) {
  const TreeSnapshot none;
  const TreeSnapshot a = TreeSnapshot::FromProto(T("A"));
  EXPECT_TRUE(DiffSnapshots(none, none).differences.empty());
  // The default snapshot has no nodes, while the snapshot of the empty message has one. Both diff
  // as the same empty tree.
  EXPECT_TRUE(DiffSnapshots(none, TreeSnapshot::FromProto(StateChange_Tree()))
                  .differences.empty());
  const TreeDiff diff = DiffSnapshots(none, a);
  ASSERT_EQ(diff.differences.size(), 1u);
  // When the old side is empty, the single difference carries the whole new tree.
  EXPECT_EQ(diff.differences[0].tree.component().name(), "A");
  ASSERT_EQ(DiffSnapshots(a, none).differences.size(), 1u);
}

}  // namespace
}  // namespace velmo::tree_utils
