// Platform-neutral operations on whole component trees: their extent on the
// screen, moving them, and finding the smallest changed sub-trees between two
// successive trees of one application.
//
// None of these functions recurses, so no tree is too deep for them to walk.
// DiffTrees() still refuses a new tree deeper than kMaxTreeDepth levels,
// because the sub-trees it hands out are copied, serialized and destroyed by
// protobuf, which recurses once per level.
//
// Thread safety: plain functions over trees the caller owns; calls on
// different trees may run at once.
#ifndef BOX_CORE_TREE_TREE_FUNCTIONS_H_
#define BOX_CORE_TREE_TREE_FUNCTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/tree/tree_snapshot.h"

namespace velmo::tree_utils {

// Edges of a tree's extent. `right` and `bottom` are x + width and
// y + height of the boxes: one past the last pixel.
struct TreeExtent {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool IsZero() const {
    return left == 0 && top == 0 && right == 0 && bottom == 0;
  }
  friend bool operator==(const TreeExtent&, const TreeExtent&) = default;
};

// The extent of `tree` down to `depth` levels below it:
//  1. A component gives its derived bounding box (x, y, x + width,
//     y + height); a missing box counts as zeros.
//  2. While depth > 0, it is extended (minimum left and top, maximum right
//     and bottom) by the TreeBounds of each child at depth - 1, skipping a
//     child whose result is all zeros.
//  3. A text node, or a node that is neither kind, gives all zeros.
// Edges beyond the 32-bit range are clamped to it rather than wrapping.
TreeExtent TreeBounds(const StateChange_Tree& tree, int depth);

// Subtracts dx from x and dy from y of the derived bounding box of every
// component of the tree, creating a missing box first. Text nodes are left
// alone. Coordinates are clamped to the 32-bit range rather than wrapping.
// REQUIRES: tree != nullptr.
void TranslateTree(StateChange_Tree* tree, int32_t dx, int32_t dy);

// Whether two nodes count as unchanged, looking at the nodes themselves and
// not at their children's content:
//  1. two text nodes: equal values (names are not compared);
//  2. two components: equal names, child counts, the four numbers of the
//     derived bounding boxes (missing counts as zeros), attribute counts, and
//     key and value of every attribute at the same position; hints and the
//     other derived attributes are not compared;
//  3. a component and a text node are never equal; two nodes that are
//     neither kind are equal, and unequal to either kind.
bool NodesEqual(const StateChange_Tree& a, const StateChange_Tree& b);

// One changed sub-tree: the child indexes from the root down to it (empty for
// the root), and a copy of the new node with its whole sub-tree.
struct TreeDifference {
  std::vector<int32_t> location;
  StateChange_Tree tree;
};

// Invariants:
//  1. On success the message is empty and `differences` are in the order
//     found (breadth first, children in index order).
//  2. On failure the message says why and `differences` is empty.
struct TreeDiff {
  bool success = true;
  std::string message;
  std::vector<TreeDifference> differences;
};

// The smallest changed sub-trees of `new_tree` against `old_tree`, breadth
// first from the roots. A pair of nodes that is not NodesEqual is one
// difference and is not descended into; an equal pair of components is
// descended into child by child (equal components have as many children).
// Identical trees give no difference.
//
// Refused with kTreeTooDeepMessage when `new_tree` has more than
// kMaxTreeDepth levels (root = 1); `old_tree` may be of any depth.
TreeDiff DiffTrees(const StateChange_Tree& old_tree,
                   const StateChange_Tree& new_tree);

// DiffTrees over snapshots of the two trees: the same result, differences
// and failures alike, but a pair of sub-trees with equal hashes counts as
// equal without being walked, so identical trees cost one comparison and a
// few changes cost in proportion to the paths down to them. Only the
// differences are turned into protobuf. An empty snapshot (no nodes) stands
// for the empty message.
TreeDiff DiffSnapshots(const TreeSnapshot& old_tree,
                       const TreeSnapshot& new_tree);

}  // namespace velmo::tree_utils

#endif  // BOX_CORE_TREE_TREE_FUNCTIONS_H_
