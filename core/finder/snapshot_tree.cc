/*
 * Runs selector searches over a contract tree through its flat snapshot, using snapshot node
 * indices instead of walking contract messages. Access answers the search's per-node questions
 * (names, children, attributes, boxes) with indices shifted by one, so that zero can mean no node.
 * Nodes serves the post-order scan with raw indices and with the search index's candidate lists.
 * Only hits become results: Nodes::Results walks the contract tree once per new ancestor to reach
 * each hit's message, and HitPaths builds each hit's path only when it is read.
 */
#include "core/finder/snapshot_tree.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "core/common/logging.h"
#include "core/finder/contract_node.h"
#include "core/finder/post_order_scan.h"
#include "core/finder/selector_search.h"

namespace velmo {

using tree_utils::TreeSnapshot;

class SnapshotTree::Access {
 public:
  // A node index plus one: the search takes NodeRef() for "no node".
  using NodeRef = uint32_t;
  using Scratch = contract_node::NumberBuffer;
  // The snapshot interns names.
  static constexpr bool kInternedNames = true;

  explicit Access(const SnapshotTree& tree)
      : tree_(tree), s_(*tree.snapshot_) {}

  std::string_view Name(NodeRef n) const { return s_.str(At(n).name); }
  bool IsText(NodeRef n) const {
    return At(n).kind == TreeSnapshot::Kind::kText;
  }
  int ChildCount(NodeRef n) const {
    return static_cast<int>(At(n).child_count);
  }
  // Shifts to the zero-based index to read the children, then shifts back: child 0 of NodeRef 1
  // (the root) is NodeRef children_of(0)[0] + 1.
  NodeRef Child(NodeRef n, int i) const { return s_.children_of(n - 1)[i] + 1; }

  // As contract_node::FindAttribute presents the contract node.
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    const TreeSnapshot::Node& node = At(n);
    const std::string_view key = a.attribute();
    const bool derived = a.isDerivedAttribute();
    // Text nodes have no plain attributes; their only derived values are the box fields, so any
    // other key on a text node yields nothing.
    if (node.kind == TreeSnapshot::Kind::kText) {
      if (!derived) return std::nullopt;
    } else if (!derived) {
      return FindLast(s_.attributes(n - 1), node.attribute_count, key);
    }
    int32_t number;
    // Box fields are written as decimal text into `scratch`, so the returned view is valid only
    // until that buffer is written again; e.g. box.width 120 gives "120".
    if (key == "x") {
      number = node.box.x;
    } else if (key == "y") {
      number = node.box.y;
    } else if (key == "width") {
      number = node.box.width;
    } else if (key == "height") {
      number = node.box.height;
    } else {
      if (node.kind == TreeSnapshot::Kind::kText) return std::nullopt;
      return FindLast(s_.derived_attributes(n - 1), node.derived_count, key);
    }
    char* end = std::to_chars(scratch->text,
                              scratch->text + sizeof(scratch->text), number)
                    .ptr;
    return std::string_view(scratch->text, end - scratch->text);
  }

  // The contract node is reached by walking down from the root (ContractNode), one step per level;
  // the box comes from the snapshot.
  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    const TreeSnapshot::Node& node = At(n);
    return contract_node::CreateResult(
        tree_.ContractNode(n - 1),
        Rectangle{node.box.x, node.box.y, node.box.width, node.box.height},
        std::move(path));
  }

 private:
  const TreeSnapshot::Node& At(NodeRef n) const { return s_.node(n - 1); }

  // The value of the last attribute named `key`: the attribute maps of
  // tree.h keep the last of a repeated key.
  std::optional<std::string_view> FindLast(
      const TreeSnapshot::AttributeIds* attributes, uint32_t count,
      std::string_view key) const {
    // Counts down from count - 1 to 0, and a count of 0 runs no iteration. For keys id=a then
    // id=b, k = 1 matches first, so "b" is returned.
    for (uint32_t k = count; k-- > 0;) {
      if (s_.str(attributes[k].key) == key) {
        return s_.str(attributes[k].value);
      }
    }
    return std::nullopt;
  }

  const SnapshotTree& tree_;
  const TreeSnapshot& s_;
};

// The paths of one search's hits, made from the snapshot when first read.
// One block for all hits; each hit's path shares the block's owner.
class SnapshotTree::HitPaths {
 public:
  // Holds only the owner and the hit's index until Make is called, but reports its final size at
  // once.
  class Path final : public DeferredPathEntries {
   public:
    // `depth`: the node's levels below the root.
    void Set(const HitPaths* owner, uint32_t node, uint32_t depth) {
      owner_ = owner;
      node_ = node;
      // For example, a hit three levels below the root with a two-entry start gets five entries.
      set_size(owner->start_.size() + depth);
    }

   private:
    std::vector<NodePathEntry> Make() const override {
      const TreeSnapshot& s = *owner_->snapshot_;
      std::vector<NodePathEntry> entries(size());
      const std::vector<NodePathEntry>& start = owner_->start_.entries();
      std::copy(start.begin(), start.end(), entries.begin());
      size_t e = entries.size();
      // Fills from the back with one entry per ancestor, up to but not including the root (index
      // 0), so the last entry is the hit itself; each index is made one-based.
      for (uint32_t a = node_; a != 0; a = s.node(a).parent) {
        NodePathEntry& entry = entries[--e];
        entry.name = s.str(s.node(a).name);
        entry.index = static_cast<int32_t>(s.node(a).index_in_parent) + 1;
      }
      return entries;
    }

    const HitPaths* owner_ = nullptr;
    uint32_t node_ = 0;
  };

  // One array holds every hit's path. Results keep this object alive through aliasing shared
  // pointers, and that is what keeps each Path's owner_ valid.
  HitPaths(std::shared_ptr<const TreeSnapshot> snapshot, NodePath start,
           const std::vector<uint32_t>& hits,
           const TreeSnapshot::SearchIndex& index)
      : snapshot_(std::move(snapshot)),
        start_(std::move(start)),
        paths_(new Path[hits.size()]) {
    for (size_t i = 0; i < hits.size(); ++i) {
      paths_[i].Set(this, hits[i], index.depth[hits[i]]);
    }
  }

  const Path& path(size_t i) const { return paths_[i]; }

 private:
  std::shared_ptr<const TreeSnapshot> snapshot_;
  NodePath start_;
  std::unique_ptr<Path[]> paths_;
};

// The snapshot as the post-order scan reads it: node numbers are snapshot
// indices, and the candidates of a token are the snapshot's search index.
class SnapshotTree::Nodes {
 public:
  using Access = SnapshotTree::Access;
  using Ranked = TreeSnapshot::Ranked;

  // index_ is bound through s_, so s_ must stay declared before index_.
  explicit Nodes(const SnapshotTree& tree)
      : tree_(tree),
        s_(*tree.snapshot_),
        index_(s_.search_index()),
        access_(tree) {}

  Access& access() const { return access_; }
  // Converts a raw snapshot index to Access's one-based numbering.
  static Access::NodeRef Ref(uint32_t n) { return n + 1; }
  size_t size() const { return s_.size(); }
  std::string_view Name(uint32_t n) const { return s_.str(At(n).name); }
  bool IsText(uint32_t n) const {
    return At(n).kind == TreeSnapshot::Kind::kText;
  }
  int32_t ChildCount(uint32_t n) const {
    return static_cast<int32_t>(At(n).child_count);
  }
  uint32_t ChildOf(uint32_t n, int32_t i) const { return s_.children_of(n)[i]; }
  uint32_t Parent(uint32_t n) const { return At(n).parent; }
  int32_t Position(uint32_t n) const {
    return static_cast<int32_t>(At(n).index_in_parent);
  }
  uint32_t Depth(uint32_t n) const { return index_.depth[n]; }
  uint32_t Height(uint32_t n) const { return index_.height[n]; }
  uint32_t Post(uint32_t n) const { return index_.post[n]; }
  uint32_t SubtreeSize(uint32_t n) const { return At(n).subtree_size; }
  const void* Address(uint32_t n) const { return &At(n); }

  std::pair<const Ranked*, const Ranked*> Candidates(const Token& t) const {
    if (t.MatchesAnyName()) {
      return {index_.components.data(),
              index_.components.data() + index_.components.size()};
    }
    // Names are interned, so a name missing from the string table belongs to no node and gets an
    // empty range.
    if (const std::optional<uint32_t> id = s_.strings().Find(t.name);
        id.has_value()) {
      return {index_.begin(*id), index_.end(*id)};
    }
    return {nullptr, nullptr};
  }

  // The hits' results. Their paths are deferred: the names are copied only
  // for the hits whose paths are read. The contract nodes are reached from
  // the previous hit's ancestors that are also the hit's.
  std::vector<TreeSearchResult> Results(const std::vector<uint32_t>& hits,
                                        const NodePath& start) const {
    std::vector<TreeSearchResult> results;
    if (hits.empty()) return results;
    results.reserve(hits.size());
    auto paths =
        std::make_shared<HitPaths>(tree_.snapshot_, start, hits, index_);
    // The snapshot nodes from the root down to the last hit, and their
    // contract nodes.
    std::vector<uint32_t> chain = {0};
    std::vector<const StateChange_Tree*> messages = {tree_.tree_.get()};
    for (size_t i = 0; i < hits.size(); ++i) {
      const uint32_t n = hits[i];
      // Pops until the chain's last node contains n; each subtree occupies the index range [c, c +
      // subtree_size).
      while (n < chain.back() ||
             n >= chain.back() + At(chain.back()).subtree_size) {
        chain.pop_back();
        messages.pop_back();
      }
      const size_t known = chain.size();
      // Climbs from n up to the kept ancestor, then reverses so that the new nodes run top-down.
      // E.g. with chain [0,4,5] and hit 7 under 4, node 5 is popped and only 7 is added.
      for (uint32_t a = n; a != chain[known - 1]; a = At(a).parent) {
        chain.push_back(a);
      }
      std::reverse(chain.begin() + known, chain.end());
      // Descends the contract tree one child per new level, so consecutive hits in one subtree
      // reuse the messages of their shared ancestors.
      for (size_t d = known; d < chain.size(); ++d) {
        messages.push_back(&messages.back()->component().children(
            static_cast<int>(At(chain[d]).index_in_parent)));
      }
      const TreeSnapshot::Box& box = At(n).box;
      // The contract node aliases tree_'s ownership, and the path aliases the shared HitPaths
      // block.
      results.push_back(contract_node::CreateResult(
          std::shared_ptr<const StateChange_Tree>(tree_.tree_, messages.back()),
          Rectangle{box.x, box.y, box.width, box.height},
          NodePath(std::shared_ptr<const DeferredPathEntries>(
              paths, &paths->path(i)))));
    }
    return results;
  }

 private:
  const TreeSnapshot::Node& At(uint32_t n) const { return s_.node(n); }

  const SnapshotTree& tree_;
  const TreeSnapshot& s_;
  const TreeSnapshot::SearchIndex& index_;
  mutable Access access_;
};

// tree_ copies the pointer before root_ takes the moved one; this relies on tree_ being declared
// before root_.
SnapshotTree::SnapshotTree(
    std::shared_ptr<const StateChange_Tree> tree,
    std::shared_ptr<const tree_utils::TreeSnapshot> snapshot)
    : tree_(tree), snapshot_(std::move(snapshot)), root_(std::move(tree)) {}

std::shared_ptr<const StateChange_Tree> SnapshotTree::ContractNode(
    uint32_t index) const {
  const StateChange_Tree* node = tree_.get();
  // Location gives the child indexes from the root down, one per level.
  for (const int32_t i : snapshot_->Location(index)) {
    node = &node->component().children(i);
  }
  return std::shared_ptr<const StateChange_Tree>(tree_, node);
}

FinderResult<TreeSearchResult> SnapshotTree::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  Access access(*this);
  // Nodes is passed as a factory rather than built here, while the Access is built up front.
  return ScanOrSearch([this] { return Nodes(*this); }, access, 1, tokens,
                      start);
}

}  // namespace velmo
