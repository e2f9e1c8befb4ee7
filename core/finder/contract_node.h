// Read access to contract tree nodes, shared by the adapter and the selector
// engine so that both present a node the same way (see tree.h).
//
// Threading: plain functions over immutable nodes.
#ifndef BOX_CORE_FINDER_CONTRACT_NODE_H_
#define BOX_CORE_FINDER_CONTRACT_NODE_H_

#include <memory>
#include <optional>
#include <string_view>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/finder/location.h"
#include "core/finder/node_path.h"

namespace velmo::contract_node {

// The component's name, the text node's name, or empty.
std::string_view Name(const StateChange_Tree& node);

inline int ChildCount(const StateChange_Tree& node) {
  return node.has_component() ? node.component().children_size() : 0;
}

// The derived bounding box; zeros when absent or for a text node.
Rectangle Box(const StateChange_Tree& node);

// Room for the decimal text of a derived box number.
struct NumberBuffer {
  char text[16];
};

// The value of `key` among the node's attributes (derived ones when
// `derived`), as the attribute maps of tree.h would hold it: the last of a
// repeated key; for derived "x", "y", "width" and "height" the box number in
// decimal, written into `buffer`. Nothing when the key is absent.
std::optional<std::string_view> FindAttribute(const StateChange_Tree& node,
                                              std::string_view key,
                                              bool derived,
                                              NumberBuffer* buffer);

// The hit record of `node` at `path`: its text, box, offset (0, 0), the node
// itself (`node` is the caller's shared pointer, not copied) and the path.
// Logs "CreateResult" (trace) and the box (debug).
TreeSearchResult CreateResult(std::shared_ptr<const StateChange_Tree> node,
                              NodePath path);
// The same with the node's box already read (Box(*node)).
TreeSearchResult CreateResult(std::shared_ptr<const StateChange_Tree> node,
                              const Rectangle& box, NodePath path);

}  // namespace velmo::contract_node

#endif  // BOX_CORE_FINDER_CONTRACT_NODE_H_
