// A contract tree searched through its snapshot (core/tree/tree_snapshot.h):
// the form the update loop keeps beside each window's tree.
//
// The selector search walks the snapshot's flat arrays with node indices;
// only the hits that are returned are turned into results, each by walking
// its child indexes down the contract tree (as many steps as its depth), so
// that a hit's node aliases into the shared tree like every other tree form
// does. Hits, their order, their paths, the depth refusals and the bounds
// are those of the contract tree. Selectors that count no visits (no type
// index) are run over the snapshot's search index instead
// (post_order_scan.h): a token tried on all nodes below another then tests
// only the components of its name; the few selectors whose ways to a node
// multiply past a few tests per node go back to the walk. The index is
// built by the first such search of a snapshot and kept with it for the
// searches after. The hits' paths are made when first read.
//
// Ownership: holds the tree and the snapshot alive; never changes them.
// Threading: immutable; any number of threads may search it at once.
#ifndef BOX_CORE_FINDER_SNAPSHOT_TREE_H_
#define BOX_CORE_FINDER_SNAPSHOT_TREE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/finder/tree.h"
#include "core/tree/tree_snapshot.h"

namespace velmo {

class SnapshotTree final : public Tree {
 public:
  // REQUIRES: tree != nullptr, snapshot != nullptr, and `snapshot` is the
  // snapshot of `*tree` (TreeSnapshot::FromProto).
  SnapshotTree(std::shared_ptr<const StateChange_Tree> tree,
               std::shared_ptr<const tree_utils::TreeSnapshot> snapshot);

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

  // The contract node of snapshot node `index`, sharing the tree's owner.
  // REQUIRES: index < snapshot size.
  std::shared_ptr<const StateChange_Tree> ContractNode(uint32_t index) const;

 protected:
  FinderResult<TreeSearchResult> Search(const std::vector<Token>& tokens,
                                        const NodePath& start) const override;

 private:
  class Access;
  class HitPaths;
  class Nodes;

  std::shared_ptr<const StateChange_Tree> tree_;
  std::shared_ptr<const tree_utils::TreeSnapshot> snapshot_;
  StateChangeTreeAdapter root_;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_SNAPSHOT_TREE_H_
