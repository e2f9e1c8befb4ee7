// The tree a selector searches: one node at a time, with its name, text,
// attributes, derived attributes and children.
//
// Tree is the abstract node; StateChangeTreeAdapter presents one node of a
// contract StateChange.Tree. The selector search itself (TraverseTree) belongs
// to the base class and is the same for every tree; when the tree is a view of
// a contract message, the search runs over the message directly, without
// creating a node object per visited node.
//
// Ownership and threading: nodes are immutable after construction and shared
// through std::shared_ptr; any number of threads may read and search the same
// tree at once. A StateChangeTreeAdapter keeps the contract node it presents
// alive (its own copy, or a shared owner of the tree it belongs to), and so do
// the adapters it hands out for its children.
#ifndef BOX_CORE_FINDER_TREE_H_
#define BOX_CORE_FINDER_TREE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/finder/location.h"
#include "core/finder/node_path.h"

namespace velmo {

class Token;

// The bounds of a selector search. A search that would give more hits than
// max_hits (a node reached in several ways counts once per way) fails
// instead of building them; so does one that would need more than
// max_chain_visits visits along sibling chains under type indices (those
// visits depend on the visits before them and cannot be shared). The
// defaults are the settings every query of the driver runs with.
inline constexpr size_t kMaxSelectorHits = 100'000;
inline constexpr size_t kMaxSelectorChainVisits = 4'000'000;
struct SearchLimits {
  size_t max_hits = kMaxSelectorHits;
  size_t max_chain_visits = kMaxSelectorChainVisits;
};

// Attribute key to value; keys compare byte-wise.
using AttributeMap = std::map<std::string, std::string, std::less<>>;

// Counters of one name among the children of one parent.
struct NameCount {
  int32_t visitedCount = 0;
  int32_t totalCount = 0;
};
using NameCounts = std::map<std::string, NameCount, std::less<>>;

class Tree : public std::enable_shared_from_this<Tree> {
 public:
  virtual ~Tree() = default;

  virtual std::string GetName() const = 0;
  // The node's text: empty for a component.
  virtual std::string GetText() const = 0;
  virtual AttributeMap GetAttributes() const = 0;
  // The derived attributes, including "x", "y", "width" and "height".
  virtual AttributeMap GetDerivedAttributes() const = 0;
  // The hit record of this node found at `path`.
  virtual TreeSearchResult CreateResult(const NodePath& path) const = 0;
  virtual bool IsText() const = 0;
  // The children in order, text nodes included.
  virtual std::vector<std::shared_ptr<const Tree>> GetChildren() const = 0;

  // The contract node this tree presents, when it presents one (sharing its
  // owner); null otherwise.
  virtual std::shared_ptr<const StateChange_Tree> GetContractNode() const {
    return nullptr;
  }

  // The selector search that starts at this node, at `start` (the path of
  // this node in the tree the hits' paths are to be read in; empty for a
  // root). `tokens` are in the Selector's order: the last is the first token
  // of the chain. Fails with kTreeTooDeepMessage when the search reaches a
  // node more than kMaxTreeDepth levels deep (counting `start`), and beyond
  // the SearchLimits above with a message that names the bound.
  FinderResult<TreeSearchResult> TraverseTree(const std::vector<Token>& tokens,
                                              const NodePath& start) const {
    return Search(tokens, start);
  }

 protected:
  // TraverseTree's work. The base walks the virtual interface above; trees
  // that can walk their own storage faster override it, with the same hits.
  virtual FinderResult<TreeSearchResult> Search(
      const std::vector<Token>& tokens, const NodePath& start) const;
};

// A Tree over one StateChange.Tree node.
//
// Presentation of the node:
//  1. Name: the component's `name`, the text node's `name`, or empty for a
//     node of neither kind. Text: the text node's `value`, else empty.
//  2. Attributes: the component's `attributes`; a repeated key keeps the last
//     value. Empty for a text node.
//  3. Derived attributes: `derivedAttributes.attributes` (last value wins),
//     then "x", "y", "width", "height" from the bounding box in decimal,
//     replacing derived attributes of those keys; a missing box counts as
//     zeros, and a text node has just those four, all "0".
//  4. CreateResult: the text, the derived bounding box as rectangle, offset
//     (0, 0), the node (shared with this adapter, never copied) and the path.
class StateChangeTreeAdapter final : public Tree {
 public:
  // Presents a private copy of `node`.
  explicit StateChangeTreeAdapter(const StateChange_Tree& node);
  // Presents `node`, which may alias into a shared owner of a larger tree.
  // REQUIRES: node != nullptr.
  explicit StateChangeTreeAdapter(std::shared_ptr<const StateChange_Tree> node);

  std::string GetName() const override;
  std::string GetText() const override;
  AttributeMap GetAttributes() const override;
  AttributeMap GetDerivedAttributes() const override;
  TreeSearchResult CreateResult(const NodePath& path) const override;
  bool IsText() const override;
  std::vector<std::shared_ptr<const Tree>> GetChildren() const override;
  std::shared_ptr<const StateChange_Tree> GetContractNode() const override {
    return node_;
  }

  // Counters over the children: every child's name counted in totalCount,
  // every visitedCount 0. Empty for a text node.
  NameCounts GetChildNameCounts() const;

 protected:
  // Over the message itself: no adapter per visited node.
  FinderResult<TreeSearchResult> Search(const std::vector<Token>& tokens,
                                        const NodePath& start) const override;

 private:
  std::shared_ptr<const StateChange_Tree> node_;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_TREE_H_
