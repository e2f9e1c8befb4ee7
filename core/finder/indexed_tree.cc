/*
 * Flattens a contract tree into one breadth-first vector of nodes, with interned names, subtree
 * sizes, heights and post-order numbers. It also keeps per-name lists of components sorted by
 * post-order number. Two views expose this index to the post-order scan: Access reads a node
 * through a pointer into nodes_, and Nodes reads it by index and supplies the candidate ranges.
 * The constructor fills every field in dependent passes: the layout first, then sizes and heights,
 * then post numbers, and only then the lists. Search starts from nodes_[0], which the constructor
 * always adds.
 */
#include "core/finder/indexed_tree.h"

#include <algorithm>
#include <unordered_map>

#include "core/common/logging.h"
#include "core/finder/contract_node.h"
#include "core/finder/post_order_scan.h"
#include "core/finder/selector_search.h"

namespace velmo {

class IndexedTree::Access {
 public:
  using NodeRef = const Node*;
  using Scratch = contract_node::NumberBuffer;
  // Every node of a name shares one view of it.
  static constexpr bool kInternedNames = true;

  explicit Access(const IndexedTree& tree) : tree_(tree) {}

  std::string_view Name(NodeRef n) const { return tree_.names_[n->name]; }
  bool IsText(NodeRef n) const { return n->text; }
  int ChildCount(NodeRef n) const { return n->child_count; }
  NodeRef Child(NodeRef n, int i) const {
    // This is valid only because a node's children occupy nodes_ from first_child onward.
    return &tree_.nodes_[n->first_child + i];
  }
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    return contract_node::FindAttribute(*n->message, a.attribute(),
                                        a.isDerivedAttribute(), scratch);
  }
  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    // The aliasing constructor shares ownership of the whole tree while pointing at the hit node,
    // so a result keeps the tree alive without copying it.
    return contract_node::CreateResult(
        std::shared_ptr<const StateChange_Tree>(tree_.tree_, n->message),
        n->box, std::move(path));
  }

 private:
  const IndexedTree& tree_;
};

// The index as the post-order scan reads it: node numbers are indices into
// nodes_.
class IndexedTree::Nodes {
 public:
  using Access = IndexedTree::Access;
  using Ranked = IndexedTree::Ranked;

  explicit Nodes(const IndexedTree& tree) : tree_(tree), access_(tree) {}

  // This returns a mutable reference from a const method because access_ is declared mutable.
  Access& access() const { return access_; }
  Access::NodeRef Ref(uint32_t n) const { return &At(n); }
  size_t size() const { return tree_.nodes_.size(); }
  std::string_view Name(uint32_t n) const { return tree_.names_[At(n).name]; }
  bool IsText(uint32_t n) const { return At(n).text; }
  int32_t ChildCount(uint32_t n) const { return At(n).child_count; }
  uint32_t ChildOf(uint32_t n, int32_t i) const {
    return At(n).first_child + static_cast<uint32_t>(i);
  }
  uint32_t Parent(uint32_t n) const { return At(n).parent; }
  int32_t Position(uint32_t n) const { return At(n).position; }
  uint32_t Depth(uint32_t n) const { return At(n).depth; }
  uint32_t Height(uint32_t n) const { return At(n).height; }
  uint32_t Post(uint32_t n) const { return At(n).post; }
  uint32_t SubtreeSize(uint32_t n) const { return At(n).size; }
  const void* Address(uint32_t n) const { return &At(n); }

  // An unknown name yields an empty (null, null) range. Both lists skip text nodes and ascend by
  // post number.
  std::pair<const Ranked*, const Ranked*> Candidates(const Token& t) const {
    const std::vector<Ranked>* list = nullptr;
    if (t.MatchesAnyName()) {
      list = &tree_.components_;
    } else {
      // Finding the name is a linear scan over the distinct names, repeated on every call.
      for (size_t id = 0; id < tree_.names_.size(); ++id) {
        if (tree_.names_[id] == t.name) {
          list = &tree_.components_by_name_[id];
          break;
        }
      }
    }
    if (list == nullptr) return {nullptr, nullptr};
    return {list->data(), list->data() + list->size()};
  }

  std::vector<TreeSearchResult> Results(const std::vector<uint32_t>& hits,
                                        const NodePath& start) const {
    std::vector<TreeSearchResult> results;
    results.reserve(hits.size());
    for (const uint32_t n : hits) {
      // Each result's path is rebuilt from start by ScanPath, and results keep the order of hits.
      results.push_back(
          access_.CreateResult(&At(n), ScanPath(*this, n, start)));
    }
    return results;
  }

 private:
  const Node& At(uint32_t n) const { return tree_.nodes_[n]; }

  const IndexedTree& tree_;
  mutable Access access_;
};

IndexedTree::IndexedTree(std::shared_ptr<const StateChange_Tree> tree)
    : tree_(std::move(tree)), root_(tree_) {
  // The keys are views into the messages, which stay valid because tree_ holds the tree.
  std::unordered_map<std::string_view, uint32_t> ids;
  const auto intern = [&](std::string_view name) {
    // try_emplace assigns the next id only to a name not seen before, so ids follow first
    // appearance.
    auto [it, inserted] =
        ids.try_emplace(name, static_cast<uint32_t>(names_.size()));
    if (inserted) names_.push_back(name);
    return it->second;
  };
  const auto make = [&](const StateChange_Tree& message, uint32_t parent,
                        int32_t position, uint32_t depth) {
    Node node{};
    node.message = &message;
    node.name = intern(contract_node::Name(message));
    node.parent = parent;
    node.position = position;
    node.depth = depth;
    node.box = contract_node::Box(message);
    node.text = message.has_text();
    return node;
  };
  // The root's parent is set to 0, which is itself.
  nodes_.push_back(make(*tree_, 0, 0, 0));
  // Breadth first: appending a node's children right away keeps each
  // child list consecutive. nodes_ grows while read, so use indices.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // This binds the message, not nodes_[i], because the push_back below may reallocate nodes_.
    const StateChange_Tree& message = *nodes_[i].message;
    const int count = contract_node::ChildCount(message);
    const uint32_t depth = nodes_[i].depth + 1;
    // For a root with children A and B, where A has child C, nodes_ becomes [root, A, B, C]: the
    // root gets first_child 1 and count 2, A gets 3, and B and C get count 0.
    nodes_[i].first_child = static_cast<uint32_t>(nodes_.size());
    nodes_[i].child_count = count;
    for (int c = 0; c < count; ++c) {
      nodes_.push_back(make(message.component().children(c),
                            static_cast<uint32_t>(i), c, depth));
    }
  }
  // Sizes and heights bottom up: in breadth-first order every child comes
  // after its parent.
  for (size_t i = nodes_.size(); i-- > 0;) {
    Node& node = nodes_[i];
    // Each size starts at 0 from Node{} and counts the node itself here. A child, coming later,
    // has already added its size to the parent before the parent is reached.
    node.size += 1;
    if (i > 0) {
      Node& parent = nodes_[node.parent];
      parent.size += node.size;
      // In the example, C has size 1, A has size 2 and height 1, B has size 1, and the root has
      // size 4 and height 2.
      parent.height = std::max(parent.height, node.height + 1);
    }
  }
  // Post-order numbers: a node's number is the count of nodes before its
  // subtree in document order plus its subtree size, less one.
  std::vector<uint32_t> before(nodes_.size(), 0);  // nodes before the subtree
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    // In the example the root gets post 0+4-1=3, A gets 1, B (with 2 nodes before it) gets 2, and
    // C gets 0, giving the order C, A, B, root.
    node.post = before[i] + node.size - 1;
    uint32_t next = before[i];
    for (int32_t c = 0; c < node.child_count; ++c) {
      before[node.first_child + c] = next;
      next += nodes_[node.first_child + c].size;
    }
  }
  // by_post inverts the numbering: post number to index in nodes_.
  std::vector<uint32_t> by_post(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    by_post[nodes_[i].post] = static_cast<uint32_t>(i);
  }
  components_by_name_.resize(names_.size());
  // Walking in post order appends to every list in ascending order.
  for (uint32_t post = 0; post < by_post.size(); ++post) {
    const Node& node = nodes_[by_post[post]];
    if (node.text) continue;  // text never matches a token
    components_by_name_[node.name].push_back({post, by_post[post]});
    components_.push_back({post, by_post[post]});
  }
}

std::shared_ptr<const IndexedTree> IndexedTree::Create(
    std::shared_ptr<const StateChange_Tree> tree) {
  return std::make_shared<const IndexedTree>(std::move(tree));
}

FinderResult<TreeSearchResult> IndexedTree::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  Access access(*this);
  return ScanOrSearch([this] { return Nodes(*this); }, access, &nodes_[0],
                      tokens, start);
}

}  // namespace velmo
