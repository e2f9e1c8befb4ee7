// A contract tree with an index of its structure, for trees that are large
// or searched more than once.
//
// Searching a StateChange.Tree directly reads, per visited node, the node's
// message, its component, its name and its child list: scattered memory,
// which on large trees costs more than the search itself. The index keeps
// the structure compact (names interned, children consecutive) and lists,
// per name, the components of that name in post-order. A token tried on all
// descendants of a node then visits only the components of its name: they
// are a range of that list, in the order the walk would test them
// (post_order_scan.h). Searches whose selector has a type index (which
// counts every visit), or whose ways to a node multiply past a few tests per
// node, run the shared search over the compact structure instead. Either way the hits, their order, their paths, the depth
// refusals and the bounds are those of the contract tree.
//
// Building the index walks the tree a few times (iteratively: any depth).
// The index holds the tree alive and never changes after construction.
//
// Threading: immutable; any number of threads may search it at once.
#ifndef BOX_CORE_FINDER_INDEXED_TREE_H_
#define BOX_CORE_FINDER_INDEXED_TREE_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/finder/tree.h"

namespace velmo {

class IndexedTree final : public Tree {
 public:
  // REQUIRES: tree != nullptr.
  static std::shared_ptr<const IndexedTree> Create(
      std::shared_ptr<const StateChange_Tree> tree);

  // The Tree interface presents the root, like a StateChangeTreeAdapter.
  std::string GetName() const override { return root_.GetName(); }
  std::string GetText() const override { return root_.GetText(); }
  AttributeMap GetAttributes() const override { return root_.GetAttributes(); }
  AttributeMap GetDerivedAttributes() const override {
    return root_.GetDerivedAttributes();
  }
  TreeSearchResult CreateResult(const NodePath& path) const override {
    return root_.CreateResult(path);
  }
  bool IsText() const override { return root_.IsText(); }
  std::vector<std::shared_ptr<const Tree>> GetChildren() const override {
    return root_.GetChildren();
  }
  std::shared_ptr<const StateChange_Tree> GetContractNode() const override {
    return tree_;
  }

  size_t size() const { return nodes_.size(); }

  // Use Create.
  explicit IndexedTree(std::shared_ptr<const StateChange_Tree> tree);

 protected:
  FinderResult<TreeSearchResult> Search(const std::vector<Token>& tokens,
                                        const NodePath& start) const override;

 private:
  class Access;
  class Nodes;

  // One node. Children of a node are consecutive in nodes_ (breadth-first
  // order). Post-order numbers place a node's descendants in the range
  // [post - size + 1, post - 1].
  struct Node {
    const StateChange_Tree* message;
    uint32_t name;         // index into names_
    uint32_t first_child;  // index into nodes_
    int32_t child_count;
    uint32_t parent;   // index into nodes_; the root's is its own
    int32_t position;  // 0-based among the parent's children
    uint32_t post;     // post-order number
    uint32_t size;     // nodes in the subtree, itself included
    uint32_t depth;    // levels below the root
    uint32_t height;   // levels below this node in its subtree
    Rectangle box;     // the derived bounding box (a hit's rectangle)
    bool text;
  };

  std::shared_ptr<const StateChange_Tree> tree_;
  StateChangeTreeAdapter root_;
  std::vector<Node> nodes_;              // nodes_[0] is the root
  std::vector<std::string_view> names_;  // views into the messages
  // A component in a list ordered by post-order number.
  struct Ranked {
    uint32_t post;
    uint32_t node;  // index into nodes_
  };
  // Per name, and for all components: ascending post-order numbers.
  std::vector<std::vector<Ranked>> components_by_name_;
  std::vector<Ranked> components_;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_INDEXED_TREE_H_
