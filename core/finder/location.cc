#include "core/finder/location.h"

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

}  // namespace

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
