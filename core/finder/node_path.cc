#include "core/finder/node_path.h"

#include "core/common/string_util.h"

namespace velmo {

std::string NodePath::ToNodeId() const {
  std::string id = ":root";
  for (const NodePathEntry& entry : entries_) {
    id += '>';
    id += string_util::EscapeTagName(entry.name);
    id += ":nth-child(";
    id += std::to_string(entry.index);
    id += ')';
  }
  return id;
}

NodeReference NodePath::MakeReference(const Rectangle& rectangle) const {
  return NodeReference{true, ToNodeId(), rectangle};
}

}  // namespace velmo
