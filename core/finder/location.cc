#include "core/finder/location.h"

#include <unordered_map>
#include <utility>

namespace velmo {
namespace {

bool SameAttributes(const google::protobuf::RepeatedPtrField<Attribute>& a,
                    const google::protobuf::RepeatedPtrField<Attribute>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (a[i].key() != b[i].key() || a[i].value() != b[i].value()) return false;
  }
  return true;
}

// Shallow on purpose: the children are compared by count only, so two
// components stay "the same" while their content below changes.
bool SameComponent(const StateChange_Tree& a, const StateChange_Tree& b) {
  if (!a.has_component() || !b.has_component()) return false;
  const StateChange_Tree_Component& ca = a.component();
  const StateChange_Tree_Component& cb = b.component();
  const BoundingBox& ba = ca.derivedattributes().boundingbox();
  const BoundingBox& bb = cb.derivedattributes().boundingbox();
  return ca.name() == cb.name() && ca.children_size() == cb.children_size() &&
         ba.x() == bb.x() && ba.y() == bb.y() && ba.width() == bb.width() &&
         ba.height() == bb.height() &&
         SameAttributes(ca.attributes(), cb.attributes()) &&
         SameAttributes(ca.derivedattributes().attributes(),
                        cb.derivedattributes().attributes());
}

// True when the subtree under `node` is at most `levels` levels deep.
// Iterative, so that it can vouch for recursive code run afterwards.
bool DepthAtMost(const StateChange_Tree& node, int levels) {
  std::vector<std::pair<const StateChange_Tree*, int>> pending = {{&node, 1}};
  while (!pending.empty()) {
    auto [n, level] = pending.back();
    pending.pop_back();
    if (level > levels) return false;
    if (!n->has_component()) continue;
    for (const StateChange_Tree& child : n->component().children()) {
      pending.push_back({&child, level + 1});
    }
  }
  return true;
}

}  // namespace

bool CopyLocationNodes(const std::vector<Location*>& locations) {
  std::unordered_map<const StateChange_Tree*,
                     std::shared_ptr<const StateChange_Tree>>
      copies;
  for (const Location* location : locations) {
    const StateChange_Tree* node = location->node.get();
    if (copies.contains(node)) continue;
    if (!DepthAtMost(*node, kMaxTreeDepth)) return false;
    copies.emplace(node, nullptr);
  }
  for (auto& [node, copy] : copies) {
    copy = std::make_shared<const StateChange_Tree>(*node);
  }
  for (Location* location : locations) {
    location->node = copies.at(location->node.get());
  }
  return true;
}

std::shared_ptr<const StateChange_Tree> EmptyTreeNode() {
  // Aliasing constructor with no owner: a shared pointer that owns nothing.
  return std::shared_ptr<const StateChange_Tree>(
      std::shared_ptr<const void>(), &StateChange_Tree::default_instance());
}

NodeReference Location::GetNodeReference() const {
  return path.MakeReference(rectangle.AdjustOffset(offset));
}

bool operator==(const Location& a, const Location& b) {
  return a.rectangle == b.rectangle && SameComponent(*a.node, *b.node);
}

}  // namespace velmo
