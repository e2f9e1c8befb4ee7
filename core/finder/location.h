// The records in which search hits travel: a found place (Location) and a
// selector hit (TreeSearchResult).
//
// Ownership: a Location keeps its found node alive by itself, so it stays
// valid after the searched tree is gone. The node is held as a shared pointer
// to an immutable StateChange.Tree; depending on how the search was started it
// is either a private copy of the found subtree or an alias into a shared
// owner of the whole searched tree (see Selector and Finder). Either way the
// caller sees the same immutable subtree.
//
// Invariants:
//  1. `node` is never null: a default Location points at an empty tree node
//     (neither component nor text).
//  2. `offset` is (0, 0) for a place that is a whole component; for an image
//     feature inside a component it is minus the component's top-left corner,
//     so that the reported rectangle is relative to the component.
//
// Plain values: copyable and safe to share read-only between threads.
#ifndef BOX_CORE_FINDER_LOCATION_H_
#define BOX_CORE_FINDER_LOCATION_H_

#include <memory>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/finder/node_path.h"

namespace velmo {

// A shared, non-owning pointer to the empty tree node, for default values.
std::shared_ptr<const StateChange_Tree> EmptyTreeNode();

struct Location {
  Rectangle rectangle;
  Point offset;
  std::shared_ptr<const StateChange_Tree> node = EmptyTreeNode();
  NodePath path;

  // The node id of `path`, and `rectangle` moved by `offset`.
  NodeReference GetNodeReference() const;

  // Equal when the rectangles are equal and both nodes are components that
  // agree on name, child count, the attributes pair by pair, the derived
  // attributes pair by pair and the derived bounding box. Children are
  // compared by count only; paths and offsets are not compared. A location
  // whose node is not a component equals no location, itself included.
  friend bool operator==(const Location& a, const Location& b);
};

// One hit of a selector.
struct TreeSearchResult {
  std::string text;  // the hit node's text; empty for a component
  Location location;
};

// Gives every location its own copy of its node's subtree (one copy per
// distinct node), so that it outlives the tree it was found in. Returns false,
// changing nothing, when a subtree is deeper than kMaxTreeDepth levels:
// copying is recursive, and such a tree is refused rather than risked.
bool CopyLocationNodes(const std::vector<Location*>& locations);

}  // namespace velmo

#endif  // BOX_CORE_FINDER_LOCATION_H_
