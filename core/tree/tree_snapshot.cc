/*
 * Turns a StateChange_Tree into a flat snapshot and back without recursion. The snapshot's nodes
 * sit in document order, each with its parent, sub-tree size, next sibling, an offset into one
 * shared attribute array, and string ids from a StringPool. FromProto numbers the nodes with an
 * explicit stack. It then walks them backwards to finish sub-tree sizes and per-node hashes:
 * seeded XXH3 over a node's own compared fields and its children's hashes. After that it fills the
 * children table. ToProto, OwnEqual, Location and the search index all read this layout, and the
 * search index is built lazily, at most once per snapshot.
 */
#include "core/tree/tree_snapshot.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>
#include <utility>

namespace velmo::tree_utils {
namespace {

// Two 32-bit draws are combined into one 64-bit seed. std::random_device may throw when no entropy
// source exists, and the clock value is used then.
uint64_t DrawSeed() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (const std::exception&) {
    // No entropy source: the clock still keeps the seed unknown to
    // applications in practice.
    return static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

// Every string hash and every node hash uses the one seed of the process, so hashes of snapshots
// from the same process can be compared.
uint64_t HashBytes(const void* data, size_t size) {
  return XXH3_64bits_withSeed(data, size, SnapshotHashSeed());
}

// Proto3 strings have no presence: an empty one is left unset, which spares
// an allocation and reads the same.
template <typename Message>
void Assign(Message* message, std::string* (Message::*field)(),
            std::string_view value) {
  if (!value.empty()) (message->*field)()->assign(value.data(), value.size());
}

// Casting to uint32_t first stops a negative value from sign-extending into the high half. For
// example, a = -1 and b = 2 give all ones in the upper 32 bits and 2 in the lower.
uint64_t BoxWord(int32_t a, int32_t b) {
  return (uint64_t{static_cast<uint32_t>(a)} << 32) | static_cast<uint32_t>(b);
}

}  // namespace

// A function-local static is initialised once, even with concurrent first calls, and keeps the
// same seed for the rest of the process.
uint64_t SnapshotHashSeed() {
  static const uint64_t seed = DrawSeed();
  return seed;
}

// offsets_ holds end offsets behind a leading 0, so string k lies between offsets_[k] and
// offsets_[k + 1]. The slot count must stay a power of two for the masks to work. Interning ""
// first makes the empty string id 0, which Add returns for empty input.
StringPool::StringPool() {
  offsets_.push_back(0);
  slots_.assign(64, 0);
  Intern("");
}

// Doubles the table and places every id in hashes_ again by its stored hash with linear probing,
// so no string is hashed twice. This includes ids that came from Add. A slot holds id + 1, and 0
// marks an empty slot.
void StringPool::Grow() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (uint32_t id = 0; id < hashes_.size(); ++id) {
    size_t at = hashes_[id] & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = id + 1;
  }
  slots_ = std::move(slots);
}

// A lookup that never inserts. The loop ends because the table always keeps empty slots (at most
// half full after Intern).
std::optional<uint32_t> StringPool::Find(std::string_view s) const {
  const uint64_t hash = HashBytes(s.data(), s.size());
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const uint32_t id = slots_[at] - 1;
    if (hashes_[id] == hash && Get(id) == s) return id;
  }
  return std::nullopt;
}

// Appends without looking for an equal string and without entering the table, so repeated values
// get separate ids. Empty input costs nothing and returns id 0.
uint32_t StringPool::Add(std::string_view s) {
  if (s.empty()) return 0;
  const uint32_t id = static_cast<uint32_t>(hashes_.size());
  bytes_.append(s);
  offsets_.push_back(static_cast<uint32_t>(bytes_.size()));
  hashes_.push_back(HashBytes(s.data(), s.size()));
  return id;
}

// Probes from the hash. A miss ends on an empty slot, and that slot receives the new id. With 64
// slots, growing starts once 33 strings are counted, since 66 > 64.
uint32_t StringPool::Intern(std::string_view s) {
  const uint64_t hash = HashBytes(s.data(), s.size());
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0) {
    const uint32_t id = slots_[at] - 1;
    if (hashes_[id] == hash && Get(id) == s) return id;
    at = (at + 1) & mask;
  }
  const uint32_t id = static_cast<uint32_t>(hashes_.size());
  bytes_.append(s);
  offsets_.push_back(static_cast<uint32_t>(bytes_.size()));
  hashes_.push_back(hash);
  slots_[at] = id + 1;
  // Kept at most half full, so probes stay short.
  if (hashes_.size() * 2 > slots_.size()) Grow();
  return id;
}

// Counts reserved capacity rather than the bytes in use.
size_t StringPool::MemoryBytes() const {
  return bytes_.capacity() + offsets_.capacity() * sizeof(uint32_t) +
         hashes_.capacity() * sizeof(uint64_t) +
         slots_.capacity() * sizeof(uint32_t);
}

// Names and attribute keys are interned, so repeats share an id. Attribute and text values go
// through Add.
TreeSnapshot TreeSnapshot::FromProto(const StateChange_Tree& tree) {
  TreeSnapshot snapshot;
  std::vector<Node>& nodes = snapshot.nodes_;
  std::vector<AttributeIds>& attributes = snapshot.attributes_;
  StringPool& strings = snapshot.strings_;

  // Document order: a node is taken off the stack and numbered before its
  // children, which are pushed last first.
  struct Pending {
    const StateChange_Tree* tree;
    uint32_t parent;
    uint32_t index_in_parent;
    uint32_t depth;
  };
  // The root has no parent (kNoNode), index 0 and depth 1. levels_ ends as the deepest depth seen.
  std::vector<Pending> stack = {{&tree, kNoNode, 0, 1}};
  size_t child_slots = 0;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    // Nodes are popped in document order, so the position in nodes is the node's document index.
    const uint32_t index = static_cast<uint32_t>(nodes.size());
    Node node{};
    node.parent = pending.parent;
    node.next_sibling = kNoNode;
    node.subtree_size = 1;
    node.index_in_parent = pending.index_in_parent;
    // A node's own attributes start here. Its derived attributes are appended right after them in
    // the same array.
    node.attributes = static_cast<uint32_t>(attributes.size());
    snapshot.levels_ = std::max(snapshot.levels_, pending.depth);
    const StateChange_Tree& t = *pending.tree;
    if (t.has_component()) {
      const StateChange_Tree_Component& c = t.component();
      node.kind = Kind::kComponent;
      node.name = strings.Intern(c.name());
      node.attribute_count = static_cast<uint32_t>(c.attributes_size());
      for (const Attribute& a : c.attributes()) {
        attributes.push_back(
            {strings.Intern(a.key()), strings.Add(a.value())});
      }
      if (c.has_derivedattributes()) {
        node.flags |= kHasDerivedAttributes;
        const auto& derived = c.derivedattributes();
        if (derived.has_boundingbox()) {
          node.flags |= kHasBoundingBox;
          const BoundingBox& b = derived.boundingbox();
          // Node{} zero-initialises the box, so a missing box is stored as zeros, just as equality
          // treats it.
          node.box = {b.x(), b.y(), b.width(), b.height()};
        }
        node.derived_count = static_cast<uint32_t>(derived.attributes_size());
        for (const Attribute& a : derived.attributes()) {
          attributes.push_back(
              {strings.Intern(a.key()), strings.Add(a.value())});
        }
      }
      if (c.has_hints()) {
        const auto& h = c.hints();
        // kHasHints is kept apart from the four bits so that ToProto can bring back a hints
        // message whose flags are all false.
        node.flags |= kHasHints | (h.mouseinput() ? kMouseInput : 0) |
                      (h.keyinput() ? kKeyInput : 0) |
                      (h.enumerable() ? kEnumerable : 0) |
                      (h.scrollable() ? kScrollable : 0);
      }
      node.child_count = static_cast<uint32_t>(c.children_size());
      // Filled in document order below.
      node.children = static_cast<uint32_t>(child_slots);
      child_slots += node.child_count;
      // Pushing the last child first makes child 0 pop next, which keeps document order.
      for (int i = c.children_size() - 1; i >= 0; --i) {
        stack.push_back({&c.children(i), index, static_cast<uint32_t>(i),
                         pending.depth + 1});
      }
    } else if (t.has_text()) {
      node.kind = Kind::kText;
      node.name = strings.Intern(t.text().name());
      node.value = strings.Add(t.text().value());
    } else {
      node.kind = Kind::kEmpty;
    }
    nodes.push_back(node);
  }

  // Children come after their parents, so walking backwards finishes every
  // sub-tree (its size and its children's hashes) before its root.
  std::vector<uint64_t> words;
  // The hash covers what OwnEqual compares plus the children's hashes, and leaves out text names,
  // hints and derived attributes. An empty node hashes its kind alone. The first child sits at i +
  // 1 and each later one at the previous child plus its sub-tree size. For example, children with
  // sizes 3 and 1 sit at i + 1 and i + 4. Those sizes are already final, because descendants have
  // higher indexes and were visited first.
  for (size_t i = nodes.size(); i-- > 0;) {
    Node& node = nodes[i];
    words.clear();
    words.push_back(static_cast<uint64_t>(node.kind));
    if (node.kind == Kind::kText) {
      words.push_back(strings.HashOf(node.value));
    } else if (node.kind == Kind::kComponent) {
      words.push_back(strings.HashOf(node.name));
      words.push_back(BoxWord(node.box.x, node.box.y));
      words.push_back(BoxWord(node.box.width, node.box.height));
      words.push_back(node.attribute_count);
      const AttributeIds* a = attributes.data() + node.attributes;
      for (uint32_t k = 0; k < node.attribute_count; ++k) {
        words.push_back(strings.HashOf(a[k].key));
        words.push_back(strings.HashOf(a[k].value));
      }
      words.push_back(node.child_count);
      uint32_t child = static_cast<uint32_t>(i) + 1;
      for (uint32_t k = 0; k < node.child_count; ++k) {
        words.push_back(nodes[child].hash);
        child += nodes[child].subtree_size;
      }
    }
    node.hash = HashBytes(words.data(), words.size() * sizeof(uint64_t));
    if (node.parent != kNoNode) {
      // The node's size is final here, so it can be added to its parent, which is finished later.
      nodes[node.parent].subtree_size += node.subtree_size;
    }
  }
  // Node 0 is the root and has no parent slot. Every other node stores its index at its parent's
  // offset plus its position. Its next sibling starts right after its sub-tree, unless it is the
  // last child.
  snapshot.children_.resize(child_slots);
  for (size_t i = 1; i < nodes.size(); ++i) {
    Node& node = nodes[i];
    const Node& parent = nodes[node.parent];
    snapshot.children_[parent.children + node.index_in_parent] =
        static_cast<uint32_t>(i);
    if (node.index_in_parent + 1 < parent.child_count) {
      node.next_sibling = static_cast<uint32_t>(i) + node.subtree_size;
    }
  }
  return snapshot;
}

// Rebuilds node `index` and its whole sub-tree into `out`, with an explicit stack of (node,
// message) pairs. A parent adds each child message before that child is filled. Empty nodes are
// left with neither kind set. Assign skips empty strings, and the box and hints appear only when
// their flags were set, so that presence survives the round trip.
void TreeSnapshot::ToProto(uint32_t index, StateChange_Tree* out) const {
  out->Clear();
  std::vector<std::pair<uint32_t, StateChange_Tree*>> stack = {{index, out}};
  while (!stack.empty()) {
    const auto [i, tree] = stack.back();
    stack.pop_back();
    const Node& node = nodes_[i];
    if (node.kind == Kind::kText) {
      auto* text = tree->mutable_text();
      Assign(text, &contract::StateChange_Tree_Text::mutable_name,
             str(node.name));
      Assign(text, &contract::StateChange_Tree_Text::mutable_value,
             str(node.value));
      continue;
    }
    if (node.kind != Kind::kComponent) continue;
    auto* c = tree->mutable_component();
    Assign(c, &StateChange_Tree_Component::mutable_name, str(node.name));
    const AttributeIds* a = attributes(i);
    c->mutable_attributes()->Reserve(static_cast<int>(node.attribute_count));
    for (uint32_t k = 0; k < node.attribute_count; ++k) {
      Attribute* attribute = c->add_attributes();
      Assign(attribute, &Attribute::mutable_key, str(a[k].key));
      Assign(attribute, &Attribute::mutable_value, str(a[k].value));
    }
    if (node.flags & kHasDerivedAttributes) {
      auto* derived = c->mutable_derivedattributes();
      if (node.flags & kHasBoundingBox) {
        BoundingBox* b = derived->mutable_boundingbox();
        b->set_x(node.box.x);
        b->set_y(node.box.y);
        b->set_width(node.box.width);
        b->set_height(node.box.height);
      }
      const AttributeIds* d = derived_attributes(i);
      for (uint32_t k = 0; k < node.derived_count; ++k) {
        Attribute* attribute = derived->add_attributes();
        Assign(attribute, &Attribute::mutable_key, str(d[k].key));
        Assign(attribute, &Attribute::mutable_value, str(d[k].value));
      }
    }
    if (node.flags & kHasHints) {
      auto* hints = c->mutable_hints();
      hints->set_mouseinput(node.flags & kMouseInput);
      hints->set_keyinput(node.flags & kKeyInput);
      hints->set_enumerable(node.flags & kEnumerable);
      hints->set_scrollable(node.flags & kScrollable);
    }
    c->mutable_children()->Reserve(static_cast<int>(node.child_count));
    uint32_t child = i + 1;
    for (uint32_t k = 0; k < node.child_count; ++k) {
      stack.push_back({child, c->add_children()});
      child += nodes_[child].subtree_size;
    }
  }
}

// Counts the steps up to the root, which has depth 1, so the cost grows with depth.
uint32_t TreeSnapshot::Depth(uint32_t index) const {
  uint32_t depth = 1;
  while (nodes_[index].parent != kNoNode) {
    index = nodes_[index].parent;
    ++depth;
  }
  return depth;
}

// The child indexes from the root down, filled from the back while climbing. For example, the
// first child of the root's third child gives {2, 0}, and the root gives {}.
std::vector<int32_t> TreeSnapshot::Location(uint32_t index) const {
  std::vector<int32_t> location(Depth(index) - 1);
  for (size_t k = location.size(); k-- > 0;) {
    location[k] = static_cast<int32_t>(nodes_[index].index_in_parent);
    index = nodes_[index].parent;
  }
  return location;
}

// Strings are compared by content, because the two snapshots have separate pools and their ids
// cannot be compared. Attributes are compared in order, one by one. The last return is reached
// only for a kind outside the three listed.
bool TreeSnapshot::OwnEqual(const TreeSnapshot& a, uint32_t i,
                            const TreeSnapshot& b, uint32_t j) {
  const Node& x = a.nodes_[i];
  const Node& y = b.nodes_[j];
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case Kind::kText:
      return a.str(x.value) == b.str(y.value);
    case Kind::kComponent: {
      if (x.child_count != y.child_count || x.box.x != y.box.x ||
          x.box.y != y.box.y || x.box.width != y.box.width ||
          x.box.height != y.box.height ||
          x.attribute_count != y.attribute_count ||
          a.str(x.name) != b.str(y.name)) {
        return false;
      }
      const AttributeIds* p = a.attributes(i);
      const AttributeIds* q = b.attributes(j);
      for (uint32_t k = 0; k < x.attribute_count; ++k) {
        if (a.str(p[k].key) != b.str(q[k].key) ||
            a.str(p[k].value) != b.str(q[k].value)) {
          return false;
        }
      }
      return true;
    }
    case Kind::kEmpty:
      return true;
  }
  return false;
}

// call_once on lazy_ makes concurrent callers on one snapshot wait for a single build. Here depth
// counts from 0 at the root, unlike Depth(). height is 0 for leaves and one more than the tallest
// child otherwise.
const TreeSnapshot::SearchIndex& TreeSnapshot::search_index() const {
  std::call_once(lazy_->once, [this] {
    SearchIndex& index = lazy_->index;
    const uint32_t n = static_cast<uint32_t>(nodes_.size());
    index.depth.resize(n);
    index.height.assign(n, 0);
    index.post.resize(n);
    index.components.reserve(n);
    // One pass in document order with the open ancestors on a stack: a node
    // is closed, and numbered in post-order, once the walk leaves its
    // sub-tree (invariant 2). Closing reads only the stack, never the node
    // array out of order, which on large trees is most of the cost.
    struct Open {
      uint32_t node;
      uint32_t end;   // one past its sub-tree
      uint32_t name;  // kNoNode for text
    };
    std::vector<Open> open;
    std::vector<uint32_t> names;  // per component, in post-order
    names.reserve(n);
    uint32_t max_name = 0;
    uint32_t post = 0;
    const auto close = [&] {
      const Open o = open.back();
      open.pop_back();
      index.post[o.node] = post;
      if (o.name != kNoNode) {
        index.components.push_back({post, o.node});
        names.push_back(o.name);
        max_name = std::max(max_name, o.name);
      }
      ++post;
      if (!open.empty()) {
        uint32_t& up = index.height[open.back().node];
        up = std::max(up, index.height[o.node] + 1);
      }
    };
    for (uint32_t i = 0; i < n; ++i) {
      while (!open.empty() && i >= open.back().end) close();
      const Node& node = nodes_[i];
      index.depth[i] = static_cast<uint32_t>(open.size());
      open.push_back({i, i + node.subtree_size,
                      node.kind == Kind::kText ? kNoNode : node.name});
    }
    while (!open.empty()) close();
    // Counting sort by name, stable in post-order.
    index.name_begin.assign(index.components.empty() ? 1 : max_name + 2, 0);
    for (const uint32_t name : names) ++index.name_begin[name + 1];
    for (size_t id = 1; id < index.name_begin.size(); ++id) {
      index.name_begin[id] += index.name_begin[id - 1];
    }
    std::vector<uint32_t> next(index.name_begin.begin(),
                               index.name_begin.end() - 1);
    index.by_name.resize(index.components.size());
    for (size_t c = 0; c < names.size(); ++c) {
      index.by_name[next[names[c]]++] = index.components[c];
    }
  });
  return lazy_->index;
}

// Uses capacities, including the pool's, so it reports reserved memory rather than memory in use.
size_t TreeSnapshot::MemoryBytes() const {
  return nodes_.capacity() * sizeof(Node) +
         attributes_.capacity() * sizeof(AttributeIds) +
         children_.capacity() * sizeof(uint32_t) + strings_.MemoryBytes();
}

}  // namespace velmo::tree_utils
