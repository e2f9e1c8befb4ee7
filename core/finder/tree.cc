/*
 * Presents one contract StateChange.Tree node through the Tree interface. Each call builds fresh
 * attribute maps, and child adapters alias the shared owner instead of copying. Searches route to
 * selector_search: the base Tree goes through SearchTree over the virtual interface, while the
 * adapter goes through SearchContractTree over the message itself.
 */
#include "core/finder/tree.h"

#include "core/finder/contract_node.h"
#include "core/finder/selector_search.h"

namespace velmo {
namespace {

// Plain assignment overwrites, so a key repeated in the message keeps its last value.
void InsertAll(const google::protobuf::RepeatedPtrField<Attribute>& attributes,
               AttributeMap* map) {
  for (const Attribute& a : attributes) (*map)[a.key()] = a.value();
}

}  // namespace

// Copies `node` into a new shared owner that this adapter and its children keep alive.
StateChangeTreeAdapter::StateChangeTreeAdapter(const StateChange_Tree& node)
    : node_(std::make_shared<const StateChange_Tree>(node)) {}

StateChangeTreeAdapter::StateChangeTreeAdapter(
    std::shared_ptr<const StateChange_Tree> node)
    : node_(std::move(node)) {}

std::string StateChangeTreeAdapter::GetName() const {
  return std::string(contract_node::Name(*node_));
}

std::string StateChangeTreeAdapter::GetText() const {
  return node_->has_text() ? node_->text().value() : std::string();
}

AttributeMap StateChangeTreeAdapter::GetAttributes() const {
  AttributeMap map;
  if (node_->has_component()) InsertAll(node_->component().attributes(), &map);
  return map;
}

// The four box entries are written after the message's derived attributes, so they replace any
// derived "x", "y", "width" or "height".
AttributeMap StateChangeTreeAdapter::GetDerivedAttributes() const {
  AttributeMap map;
  if (node_->has_component()) {
    InsertAll(node_->component().derivedattributes().attributes(), &map);
  }
  const Rectangle box = contract_node::Box(*node_);
  map["x"] = std::to_string(box.x);
  map["y"] = std::to_string(box.y);
  map["width"] = std::to_string(box.width);
  map["height"] = std::to_string(box.height);
  return map;
}

TreeSearchResult StateChangeTreeAdapter::CreateResult(
    const NodePath& path) const {
  return contract_node::CreateResult(node_, path);
}

bool StateChangeTreeAdapter::IsText() const { return node_->has_text(); }

std::vector<std::shared_ptr<const Tree>> StateChangeTreeAdapter::GetChildren()
    const {
  std::vector<std::shared_ptr<const Tree>> children;
  if (!node_->has_component()) return children;
  children.reserve(node_->component().children_size());
  // The aliasing shared_ptr constructor keeps node_'s owner alive while pointing at `child`, so no
  // child message is copied.
  for (const StateChange_Tree& child : node_->component().children()) {
    // Aliases into our owner: children share the tree instead of copying it.
    children.push_back(std::make_shared<StateChangeTreeAdapter>(
        std::shared_ptr<const StateChange_Tree>(node_, &child)));
  }
  return children;
}

FinderResult<TreeSearchResult> Tree::Search(const std::vector<Token>& tokens,
                                            const NodePath& start) const {
  return selector_search::SearchTree(tokens, *this, start);
}

FinderResult<TreeSearchResult> StateChangeTreeAdapter::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  return selector_search::SearchContractTree(tokens, node_, start);
}

// Every child's name is counted in totalCount, text children included. visitedCount is never
// touched here, so it stays 0.
NameCounts StateChangeTreeAdapter::GetChildNameCounts() const {
  NameCounts counts;
  if (!node_->has_component()) return counts;
  for (const StateChange_Tree& child : node_->component().children()) {
    ++counts[std::string(contract_node::Name(child))].totalCount;
  }
  return counts;
}

}  // namespace velmo
