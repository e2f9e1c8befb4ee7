// A read-only form of one component tree made for search and diff: every
// node in one array in document order (a node before its children, children
// in order), names and attribute keys interned, values and text in one
// string arena, boxes inline, and a hash of every sub-tree computed while the
// snapshot is built.
//
// Protobuf trees cost about fifteen heap objects a node and a pointer chase
// for every field; a snapshot is a few flat arrays, so a walk over it touches
// memory in order and two snapshots of one window can be diffed by comparing
// sub-tree hashes instead of nodes.
//
// Sub-tree hashes cover exactly what the tree diff compares (NodesEqual in
// tree_functions.h): a component's name, derived bounding box, attributes
// and child count, a text node's value, the kind of every node, and the same
// of every descendant in order. Hints, the other derived attributes and text
// names are kept for the protobuf form but left out of the hash. The hash is
// keyed with a seed drawn once per process, so snapshots of one process are
// comparable with each other and an application cannot plan a collision
// without knowing the seed; two different sub-trees share a hash with
// probability about 2^-64.
//
// Invariants (i a node index, n the node count):
//  1. Node 0 is the root; parent < i for every i > 0, and the root's parent
//     is kNoNode.
//  2. The sub-tree of i is the index range [i, i + subtree_size).
//  3. The first child of i is i + 1 (when child_count > 0); next_sibling is
//     i + subtree_size of i when a later sibling exists, else kNoNode.
//  4. children_of(i)[k] is the index of the k-th child of i: a node's
//     children are also listed side by side, for random access.
//  5. String id 0 is the empty string.
//
// Thread safety: a built snapshot is immutable; any number of threads may
// read it at once. Building is single-threaded. The search index is built on
// its first use, once, whichever threads ask for it at the same time.
// Ownership: the snapshot owns its arrays and strings; string_views it hands
// out live as long as the snapshot.
#ifndef BOX_CORE_TREE_TREE_SNAPSHOT_H_
#define BOX_CORE_TREE_TREE_SNAPSHOT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract.h"

namespace velmo::tree_utils {

// Strings named by dense ids, each with a seeded 64-bit hash of its bytes
// kept beside it. Interned strings are held once however often they are
// interned; added ones are held as often as they are added. Names and keys
// repeat across a tree and are interned; values are mostly distinct, and
// looking each up would cost a cache miss in a large table, so they are
// added.
class StringPool {
 public:
  StringPool();

  // The id of `s`, adding it when new.
  uint32_t Intern(std::string_view s);
  // A new id for `s` (0 for the empty string); Find() does not see it.
  uint32_t Add(std::string_view s);

  std::string_view Get(uint32_t id) const {
    return std::string_view(bytes_.data() + offsets_[id],
                            offsets_[id + 1] - offsets_[id]);
  }
  uint64_t HashOf(uint32_t id) const { return hashes_[id]; }
  // The id of `s`, or nothing when the pool does not hold it.
  std::optional<uint32_t> Find(std::string_view s) const;
  size_t size() const { return hashes_.size(); }
  // Bytes held by the pool's arrays.
  size_t MemoryBytes() const;

 private:
  void Grow();

  std::string bytes_;
  std::vector<uint32_t> offsets_;  // size() + 1 entries
  std::vector<uint64_t> hashes_;
  std::vector<uint32_t> slots_;  // open addressing: id + 1, 0 when free
};

class TreeSnapshot {
 public:
  static constexpr uint32_t kNoNode = 0xffffffffu;

  enum class Kind : uint8_t { kEmpty = 0, kComponent = 1, kText = 2 };

  // Which optional protobuf parts a component had, and its hints.
  enum Flag : uint8_t {
    kHasDerivedAttributes = 1 << 0,
    kHasBoundingBox = 1 << 1,
    kHasHints = 1 << 2,
    kMouseInput = 1 << 3,
    kKeyInput = 1 << 4,
    kEnumerable = 1 << 5,
    kScrollable = 1 << 6,
  };

  struct Box {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  struct AttributeIds {
    uint32_t key;
    uint32_t value;
  };

  struct Node {
    uint64_t hash;  // of the whole sub-tree
    uint32_t parent;
    uint32_t next_sibling;
    uint32_t subtree_size;  // the node and all below it
    uint32_t child_count;
    uint32_t index_in_parent;  // 0 for the root
    uint32_t children;         // into children_: the first child's entry
    // A component's name, or a text node's name.
    uint32_t name;
    // A text node's value; 0 (empty) for a component.
    uint32_t value;
    // attributes_[attributes, attributes + attribute_count) are the
    // component's attributes; the derived_count after them its derived ones.
    uint32_t attributes;
    uint32_t attribute_count;
    uint32_t derived_count;
    Box box;  // the derived bounding box; zeros when missing
    Kind kind;
    uint8_t flags;
  };

  // An empty snapshot: no nodes.
  TreeSnapshot() = default;

  // Builds the snapshot of `tree`. Iterative: any depth.
  // REQUIRES: fewer than 2^32 - 1 nodes and attributes.
  static TreeSnapshot FromProto(const StateChange_Tree& tree);

  // The sub-tree at `index` in protobuf form, into `out` (cleared first).
  // Iterative on our side; protobuf itself recurses when the result is
  // copied, serialized or destroyed, so callers bound the depth.
  // REQUIRES: index < size(), out != nullptr.
  void ToProto(uint32_t index, StateChange_Tree* out) const;

  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  const Node& node(uint32_t index) const { return nodes_[index]; }
  // kNoNode when the node has no children.
  uint32_t first_child(uint32_t index) const {
    return nodes_[index].child_count > 0 ? index + 1 : kNoNode;
  }
  const std::vector<Node>& nodes() const { return nodes_; }
  std::string_view str(uint32_t id) const { return strings_.Get(id); }
  const StringPool& strings() const { return strings_; }
  const AttributeIds* attributes(uint32_t index) const {
    return attributes_.data() + nodes_[index].attributes;
  }
  const AttributeIds* derived_attributes(uint32_t index) const {
    return attributes(index) + nodes_[index].attribute_count;
  }
  // The children of `index` side by side: child_count entries.
  const uint32_t* children_of(uint32_t index) const {
    return children_.data() + nodes_[index].children;
  }
  // The node's level: 1 for the root. Walks up, so costs the depth.
  uint32_t Depth(uint32_t index) const;
  // Levels of the tree (root = 1); 0 when empty.
  uint32_t levels() const { return levels_; }

  // The child indexes from the root down to `index` (empty for the root).
  // REQUIRES: index < size().
  std::vector<int32_t> Location(uint32_t index) const;

  // Whether node `i` of `a` and node `j` of `b` are equal as NodesEqual
  // (tree_functions.h) counts them: the nodes themselves, not their
  // children's content. Compares bytes, so works across snapshots.
  static bool OwnEqual(const TreeSnapshot& a, uint32_t i, const TreeSnapshot& b,
                       uint32_t j);

  // Bytes held by the snapshot's arrays (capacity, not just size).
  size_t MemoryBytes() const;

  // A component in a list ordered by post-order number.
  struct Ranked {
    uint32_t post;
    uint32_t node;
  };

  // What a selector search needs beyond the snapshot itself. Searches that
  // try a token on every node below another visit nodes in post-order, so
  // the components are listed by post-order number: those below node i are
  // the range of post-order numbers [post[i] - subtree_size + 1, post[i]).
  // Text nodes are in no list (no token matches them).
  struct SearchIndex {
    std::vector<uint32_t> depth;   // levels above the node (0: the root)
    std::vector<uint32_t> height;  // levels below the node in its sub-tree
    std::vector<uint32_t> post;    // post-order number
    // by_name[name_begin[id], name_begin[id + 1]) are the components named
    // by string id `id`, for ids up to the largest component name's.
    std::vector<uint32_t> name_begin;
    std::vector<Ranked> by_name;
    std::vector<Ranked> components;  // all of them

    // The components named `name_id` (any string id), in post-order.
    const Ranked* begin(uint32_t name_id) const {
      return name_id + 1 < name_begin.size()
                 ? by_name.data() + name_begin[name_id]
                 : by_name.data();
    }
    const Ranked* end(uint32_t name_id) const {
      return name_id + 1 < name_begin.size()
                 ? by_name.data() + name_begin[name_id + 1]
                 : by_name.data();
    }
  };

  // Built on first call: the update loop makes a snapshot of every rebuilt
  // tree, most of which are never searched. Safe from any thread.
  const SearchIndex& search_index() const;

 private:
  struct LazyIndex {
    std::once_flag once;
    SearchIndex index;
  };

  std::vector<Node> nodes_;
  std::vector<AttributeIds> attributes_;
  std::vector<uint32_t> children_;
  StringPool strings_;
  uint32_t levels_ = 0;
  // Shared by copies, which hold the same tree.
  std::shared_ptr<LazyIndex> lazy_ = std::make_shared<LazyIndex>();
};

// The seed of every snapshot hash of this process.
uint64_t SnapshotHashSeed();

}  // namespace velmo::tree_utils

#endif  // BOX_CORE_TREE_TREE_SNAPSHOT_H_
