/*
 * Tests node paths, locations and the StateChange.Tree adapter. The test_tree helpers build
 * contract trees from a compact text such as B[5,-3,100,20]{a=1}(C): the brackets give the box x,
 * y, width and height, the braces give attributes and the parentheses give children. Path tests
 * cover node-id text, deferred entries built once under concurrent reads, and independence of
 * copies. Location tests cover applying the offset and which fields equality compares. Adapter
 * tests cover repeated keys, box-derived attributes, text nodes, aliased children, name counts and
 * result records.
 */
#include "core/finder/tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/finder/location.h"
#include "core/finder/node_path.h"
#include "core/finder/test_support.h"

namespace velmo {
namespace {

using test_tree::SharedTree;
using test_tree::TreeFromText;
using ::testing::ElementsAre;
using ::testing::Pair;

// An empty path is ":root", and each entry adds ">Name:nth-child(i)". A name with a space or a
// leading digit comes out in CSS escaped form. AddToLastIndex(2) takes Edit's index from 1 to 3.
TEST(NodePathTest, NodeIds) {
  EXPECT_EQ(NodePath().ToNodeId(), ":root");
  NodePath path;
  path.Append("Pane", 2);
  path.Append("Edit", 1);
  EXPECT_EQ(path.ToNodeId(), ":root>Pane:nth-child(2)>Edit:nth-child(1)");
  NodePath escaped;
  escaped.Append("My Button", 3);
  escaped.Append("1a", 1);
  EXPECT_EQ(escaped.ToNodeId(),
            ":root>My\\ Button:nth-child(3)>\\31 a:nth-child(1)");
  path.AddToLastIndex(2);
  EXPECT_EQ(path.back().index, 3);
  path.RemoveLast();
  EXPECT_EQ(path.ToNodeId(), ":root>Pane:nth-child(2)");
}

// Entries of a deferred path, counting how often they are made.
class CountingEntries final : public DeferredPathEntries {
 public:
  // Passes the entry count to the base so size() and empty() are answered without calling Make.
  explicit CountingEntries(std::vector<NodePathEntry> entries)
      : DeferredPathEntries(entries.size()), entries_(std::move(entries)) {}
  int made() const { return made_.load(); }

 private:
  std::vector<NodePathEntry> Make() const override {
    ++made_;
    return entries_;
  }
  std::vector<NodePathEntry> entries_;
  // Atomic because Make runs on a reader thread in the concurrency test.
  mutable std::atomic<int> made_{0};
};

TEST(NodePathTest, DeferredPathsAreMadeOnceWhenFirstRead) {
  auto entries = std::make_shared<CountingEntries>(
      std::vector<NodePathEntry>{{"Pane", 2}, {"Edit", 1}});
  const NodePath path(entries);
  const NodePath copy = path;
  EXPECT_EQ(path.size(), 2u);
  EXPECT_FALSE(copy.empty());
  EXPECT_EQ(entries->made(), 0);  // the size is known without the entries
  std::vector<std::thread> readers;
  std::vector<std::string> ids(4);
  // Even readers use `path` and odd ones use `copy`, so all four share the same deferred entries.
  // made() == 1 afterwards shows a single build served every reader.
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&, i] { ids[i] = (i % 2 ? copy : path).ToNodeId(); });
  }
  for (std::thread& t : readers) t.join();
  for (const std::string& id : ids) {
    EXPECT_EQ(id, ":root>Pane:nth-child(2)>Edit:nth-child(1)");
  }
  EXPECT_EQ(entries->made(), 1);
  NodePath eager;
  eager.Append("Pane", 2);
  eager.Append("Edit", 1);
  // A deferred path compares equal to an eagerly built one with the same entries.
  EXPECT_EQ(path, eager);
  EXPECT_EQ(path.back().index, 1);
}

TEST(NodePathTest, ChangingADeferredPathLeavesItsCopiesAlone) {
  const NodePath path(std::make_shared<CountingEntries>(
      std::vector<NodePathEntry>{{"Pane", 2}}));
  // Append then AddToLastIndex(1) take the copy's Edit entry from 1 to 2 while the original keeps
  // its single entry. After RemoveLast the two compare equal again.
  NodePath changed = path;
  changed.Append("Edit", 1);
  changed.AddToLastIndex(1);
  EXPECT_EQ(changed.ToNodeId(), ":root>Pane:nth-child(2)>Edit:nth-child(2)");
  EXPECT_EQ(path.ToNodeId(), ":root>Pane:nth-child(2)");
  EXPECT_EQ(path.size(), 1u);
  changed.RemoveLast();
  EXPECT_EQ(changed, path);
}

// The offset is added to the rectangle's position: 100 - 90 = 10 and 50 - 40 = 10, with the size
// unchanged. A default reference is valid, with an empty id and a zero rectangle.
TEST(LocationTest, NodeReferenceAppliesTheOffset) {
  Location location;
  location.rectangle = {100, 50, 10, 10};
  location.offset = {-90, -40};
  location.path.Append("B", 1);
  const NodeReference reference = location.GetNodeReference();
  EXPECT_TRUE(reference.valid);
  EXPECT_EQ(reference.nodeId, ":root>B:nth-child(1)");
  EXPECT_EQ(reference.rectangle, (Rectangle{10, 10, 10, 10}));
  EXPECT_EQ(NodeReference(), (NodeReference{true, "", {0, 0, 0, 0}}));
}

// A component location built from tree text, with the default rectangle {1, 2, 3, 4} and the
// default path and offset.
Location At(const char* tree, Rectangle rectangle = {1, 2, 3, 4}) {
  Location location;
  location.node = SharedTree(tree);
  location.rectangle = rectangle;
  return location;
}

struct EqualityCase {
  const char* name;
  Location a;
  Location b;
  bool equal;
};

class LocationEqualityTest : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(LocationEqualityTest, Equal) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(c.a == c.b, c.equal);
}

// Adds a path entry and an offset, both of which equality must ignore.
Location WithPath(Location location) {
  location.path.Append("X", 9);
  location.offset = {5, 5};
  return location;
}

// Copies the shared node before adding the derived attribute, so the tree made by At is left
// unchanged.
Location WithDerived(const char* tree, const char* key, const char* value) {
  Location location = At(tree);
  auto node = std::make_shared<StateChange_Tree>(*location.node);
  Attribute* a =
      node->mutable_component()->mutable_derivedattributes()->add_attributes();
  a->set_key(key);
  a->set_value(value);
  location.node = node;
  return location;
}

// Equality compares the name, the rectangle, the child count, attributes in order, and derived
// attributes including the box, but not grandchildren, the path or the offset. Text nodes and
// default locations are unequal even to identical ones.
INSTANTIATE_TEST_SUITE_P(
    Locations, LocationEqualityTest,
    ::testing::Values(
        EqualityCase{"Same", At("B[1,1,1,1]{k=v}(C)"), At("B[1,1,1,1]{k=v}(C)"),
                     true},
        EqualityCase{"GrandchildrenAreNotCompared", At("B(C(D))"),
                     At("B(C(E F))"), true},
        EqualityCase{"PathAndOffsetAreNotCompared", At("B"), WithPath(At("B")),
                     true},
        EqualityCase{"Rectangle", At("B", {1, 2, 3, 4}), At("B", {1, 2, 3, 5}),
                     false},
        EqualityCase{"Name", At("B"), At("C"), false},
        EqualityCase{"ChildCount", At("B(C)"), At("B(C C)"), false},
        EqualityCase{"AttributeOrder", At("B{a=1,b=2}"), At("B{b=2,a=1}"),
                     false},
        EqualityCase{"AttributeValue", At("B{a=1}"), At("B{a=2}"), false},
        EqualityCase{"DerivedBox", At("B[0,0,1,1]"), At("B[0,0,1,2]"), false},
        EqualityCase{"DerivedAttribute", WithDerived("B", "d", "1"),
                     WithDerived("B", "d", "2"), false},
        EqualityCase{"TextNodesEqualNothing", At("\"t\""), At("\"t\""), false},
        EqualityCase{"DefaultLocationsAreNotComponents", Location(), Location(),
                     false}),
    [](const auto& info) { return info.param.name; });

// The second value of "a" replaces the first.
TEST(StateChangeTreeAdapterTest, AttributesKeepTheLastOfARepeatedKey) {
  StateChangeTreeAdapter adapter(TreeFromText("B{a=1,a=2,b=3}"));
  EXPECT_THAT(adapter.GetAttributes(),
              ElementsAre(Pair("a", "2"), Pair("b", "3")));
}

// The box's x of 5 replaces the derived x of 9, the unrelated "z" survives, and the map iterates
// in key order.
TEST(StateChangeTreeAdapterTest, DerivedAttributesTakeTheBox) {
  StateChange_Tree tree = TreeFromText("B[5,-3,100,20]");
  auto* derived = tree.mutable_component()->mutable_derivedattributes();
  for (auto [k, v] : {std::pair{"x", "9"}, std::pair{"z", "1"}}) {
    Attribute* a = derived->add_attributes();
    a->set_key(k);
    a->set_value(v);
  }
  StateChangeTreeAdapter adapter(tree);
  EXPECT_THAT(adapter.GetDerivedAttributes(),
              ElementsAre(Pair("height", "20"), Pair("width", "100"),
                          Pair("x", "5"), Pair("y", "-3"), Pair("z", "1")));
}

// A text node takes its name and text from the text message, has no attributes, gets "0" for all
// four box keys and has no children.
TEST(StateChangeTreeAdapterTest, TextNode) {
  StateChange_Tree tree;
  tree.mutable_text()->set_name("label");
  tree.mutable_text()->set_value("hello");
  StateChangeTreeAdapter adapter(tree);
  EXPECT_TRUE(adapter.IsText());
  EXPECT_EQ(adapter.GetName(), "label");
  EXPECT_EQ(adapter.GetText(), "hello");
  EXPECT_TRUE(adapter.GetAttributes().empty());
  EXPECT_THAT(adapter.GetDerivedAttributes(),
              ElementsAre(Pair("height", "0"), Pair("width", "0"),
                          Pair("x", "0"), Pair("y", "0")));
  EXPECT_TRUE(adapter.GetChildren().empty());
}

// The text child has no name here, so it counts under the empty key. children[3] points into the
// shared tree's fourth child itself rather than into a copy.
TEST(StateChangeTreeAdapterTest, ChildrenShareTheTreeAndCountNames) {
  auto tree = SharedTree("R(\"t\" B C B)");
  StateChangeTreeAdapter adapter(tree);
  const auto children = adapter.GetChildren();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_TRUE(children[0]->IsText());
  EXPECT_EQ(children[3]->GetName(), "B");
  EXPECT_EQ(children[3]->GetContractNode().get(),
            &tree->component().children(3));
  const NameCounts counts = adapter.GetChildNameCounts();
  EXPECT_EQ(counts.at("B").totalCount, 2);
  EXPECT_EQ(counts.at("").totalCount, 1);
  EXPECT_EQ(counts.at("B").visitedCount, 0);
}

// A component's result has empty text and a rectangle from its box, and the node it records keeps
// its child.
TEST(StateChangeTreeAdapterTest, CreateResult) {
  StateChangeTreeAdapter adapter(TreeFromText("B[1,2,3,4](C)"));
  NodePath path;
  path.Append("B", 2);
  const TreeSearchResult result = adapter.CreateResult(path);
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.location.rectangle, (Rectangle{1, 2, 3, 4}));
  EXPECT_EQ(result.location.path, path);
  EXPECT_EQ(result.location.node->component().children_size(), 1);
}

}  // namespace
}  // namespace velmo
