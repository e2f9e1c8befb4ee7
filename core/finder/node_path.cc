/*
 * Turns path entries into a selector-like node id. Entries are kept copy-on-write: held in a
 * shared vector, or produced by a deferred source on the first write.
 */
#include "core/finder/node_path.h"

#include "core/common/string_util.h"

namespace velmo {

std::string NodePath::ToNodeId() const {
  // Entries (div, 0) and (span, 2), where escaping changes neither name, give
  // ":root>div:nth-child(0)>span:nth-child(2)".
  std::string id = ":root";
  for (const NodePathEntry& entry : entries()) {
    id += '>';
    id += string_util::EscapeTagName(entry.name);
    id += ":nth-child(";
    id += std::to_string(entry.index);
    id += ')';
  }
  return id;
}

const std::vector<NodePathEntry>& NodePath::Empty() {
  static const std::vector<NodePathEntry> empty;
  return empty;
}

std::vector<NodePathEntry>& NodePath::Own() {
  // A deferred source is materialized and dropped. A vector shared with another path is copied
  // before writing.
  if (deferred_) {
    entries_ = std::make_shared<std::vector<NodePathEntry>>(deferred_->Get());
    deferred_.reset();
  } else if (!entries_) {
    entries_ = std::make_shared<std::vector<NodePathEntry>>();
  } else if (entries_.use_count() > 1) {
    entries_ = std::make_shared<std::vector<NodePathEntry>>(*entries_);
  }
  // Only this path holds the entries now, and it created them mutable.
  return const_cast<std::vector<NodePathEntry>&>(*entries_);
}

NodeReference NodePath::MakeReference(const Rectangle& rectangle) const {
  return NodeReference{true, ToNodeId(), rectangle};
}

}  // namespace velmo
