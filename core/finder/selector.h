// Selectors: chains of tokens that pick nodes out of a component tree in the
// manner of CSS selectors, compiled from a Request.Selector.
//
// Hit order, paths and counters (what callers that take the first hit rely
// on):
//  1. A selector without tokens has exactly one hit, the start node.
//  2. A token tried on the descendants of a node: the hits inside a node's
//     subtree come before the hit of the node itself; siblings' subtrees come
//     in child order.
//  3. A token tried on the following siblings: the hits of later siblings
//     come before the hit of the earlier one.
//  4. A node reached through several matching ancestors (or sibling chains)
//     is a hit once per way it is reached; the duplicates are part of the
//     result.
//  5. Positions (`index`, requiredIndex) count every child, text nodes
//     included. Type indices count visits per name at one level: the visits
//     along sibling chains count too, so a node reached again through a
//     sibling chain sees a higher visited count.
//  6. A node whose visit hits an out-of-range number in a GTE/LTE test
//     contributes nothing from that visit (not itself, nor what was found
//     below or beside it); the search goes on elsewhere. This is logged as
//     "TraverseTree error stoi argument out of range".
//
// Depth: a search that reaches a node deeper than kMaxTreeDepth levels (the
// start path counts) fails with kTreeTooDeepMessage and no hits. The search
// is iterative: neither depth nor long sibling chains use the call stack.
//
// A Selector is an immutable value after creation (its tokens are token.h's);
// copy it freely and search from any number of threads at once.
#ifndef BOX_CORE_FINDER_SELECTOR_H_
#define BOX_CORE_FINDER_SELECTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/finder/location.h"
#include "core/finder/node_path.h"
#include "core/finder/token.h"
#include "core/finder/tree.h"

namespace velmo {

class Selector {
 public:
  // A selector without tokens: selects the start node.
  Selector() = default;
  static Selector Create(const Request_Selector& message);

  // The tokens in reverse order of the message: back() is the first token.
  const std::vector<Token>& tokens() const { return tokens_; }

  // Searches from `tree` (its root has the empty path).
  // REQUIRES: tree != nullptr (for every overload taking a pointer).
  FinderResult<TreeSearchResult> Select(std::shared_ptr<const Tree> tree) const;
  // Searches from `tree`, whose path in a larger tree is `path`: the hits'
  // paths continue it.
  FinderResult<TreeSearchResult> SelectWithNodePath(
      std::shared_ptr<const Tree> tree, NodePath path) const;

  // The same searches over a contract tree. The hits' nodes alias into
  // `tree`'s owner (nothing is copied).
  FinderResult<TreeSearchResult> Select(
      std::shared_ptr<const StateChange_Tree> tree) const;
  FinderResult<TreeSearchResult> SelectWithNodePath(
      std::shared_ptr<const StateChange_Tree> tree, NodePath path) const;
  // Over a tree the caller keeps: every hit gets its own copy of its subtree
  // (one copy per distinct node), so hits outlive `tree`.
  FinderResult<TreeSearchResult> Select(const StateChange_Tree& tree) const;

 private:
  std::vector<Token> tokens_;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_SELECTOR_H_
