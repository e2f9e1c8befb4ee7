/*
 * Each builder writes straight into the StateChange_Tree node it points at. AddChild appends a
 * child to that node and returns a new builder whose path is one index longer. All builders of one
 * extraction share the same settings through a pointer. The limits are only reported by
 * CanAddChild: AddChild appends whether or not they allow it.
 */
#include "core/tree/tree_node_builder.h"

#include <utility>

namespace velmo::tree_utils {

// The root's path is {0}, so with depth and index attributes on it gets depth 1 and index 0.
TreeNodeBuilder::TreeNodeBuilder(const ExtractSettings& settings,
                                 StateChange_Tree* tree)
    : TreeNodeBuilder(settings, tree, {0}) {}

// The depth is the path length and the index is the last path entry. Writing them here, before the
// caller can set anything, puts them first among the attributes and makes the node a component.
TreeNodeBuilder::TreeNodeBuilder(const ExtractSettings& settings,
                                 StateChange_Tree* node,
                                 std::vector<int32_t> path)
    : settings_(&settings), node_(node), path_(std::move(path)) {
  if (settings_->enableDepthAndIndexAttributes) {
    AddIntAttribute("depth", static_cast<int64_t>(path_.size()));
    AddIntAttribute("index", path_.back());
  }
}

StateChange_Tree_Component* TreeNodeBuilder::Component() {
  return node_->mutable_component();
}

// child_count_ is read before it is incremented, so the first child gets index 0 and the path
// {parent..., 0}.
TreeNodeBuilder TreeNodeBuilder::AddChild() {
  StateChange_Tree* child = Component()->add_children();
  std::vector<int32_t> child_path = path_;
  child_path.push_back(child_count_++);
  return TreeNodeBuilder(*settings_, child, std::move(child_path));
}

// A limit of 0 or less means no limit. For example, with maxDepth 2 a child at path {0, 0} has
// size 2 >= 2 and is refused. With maxSiblings 3, the fourth AddChild is refused.
bool TreeNodeBuilder::CanAddChild() const {
  if (settings_->maxSiblings > 0 && child_count_ >= settings_->maxSiblings) {
    return false;
  }
  if (settings_->maxDepth > 0 &&
      static_cast<int64_t>(path_.size()) >= settings_->maxDepth) {
    return false;
  }
  return true;
}

void TreeNodeBuilder::SetName(std::string_view name) {
  Component()->set_name(std::string(name));
}

void TreeNodeBuilder::SetTextValue(std::string_view value) {
  node_->mutable_text()->set_value(std::string(value));
}

void TreeNodeBuilder::SetBoundingBox(int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
  BoundingBox* box = Component()->mutable_derivedattributes()->mutable_boundingbox();
  box->set_x(x);
  box->set_y(y);
  box->set_width(width);
  box->set_height(height);
}

// Component() runs before the empty check, so even a dropped attribute makes the node a component
// (invariant 2).
void TreeNodeBuilder::AddAttribute(std::string_view key,
                                   std::string_view value) {
  StateChange_Tree_Component* component = Component();
  if (value.empty()) return;
  Attribute* attribute = component->add_attributes();
  attribute->set_key(std::string(key));
  attribute->set_value(std::string(value));
}

// std::to_string never returns an empty string, so integer attributes are always written, "0"
// included.
void TreeNodeBuilder::AddIntAttribute(std::string_view key, int64_t value) {
  AddAttribute(key, std::to_string(value));
}

void TreeNodeBuilder::AddDerivedAttribute(std::string_view key,
                                          std::string_view value) {
  StateChange_Tree_Component* component = Component();
  if (value.empty()) return;
  Attribute* attribute =
      component->mutable_derivedattributes()->add_attributes();
  attribute->set_key(std::string(key));
  attribute->set_value(std::string(value));
}

void TreeNodeBuilder::SetMouseInput(bool value) {
  Component()->mutable_hints()->set_mouseinput(value);
}

void TreeNodeBuilder::SetKeyInput(bool value) {
  Component()->mutable_hints()->set_keyinput(value);
}

void TreeNodeBuilder::SetEnumerable(bool value) {
  Component()->mutable_hints()->set_enumerable(value);
}

}  // namespace velmo::tree_utils
