#include "core/finder/snapshot_tree.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "core/finder/contract_node.h"
#include "core/finder/selector_search.h"

namespace velmo {

using tree_utils::TreeSnapshot;

class SnapshotTree::Access {
 public:
  // A node index plus one: the search takes NodeRef() for "no node".
  using NodeRef = uint32_t;
  using Scratch = contract_node::NumberBuffer;

  explicit Access(const SnapshotTree& tree)
      : tree_(tree), s_(*tree.snapshot_) {}

  std::string_view Name(NodeRef n) const { return s_.str(At(n).name); }
  bool IsText(NodeRef n) const {
    return At(n).kind == TreeSnapshot::Kind::kText;
  }
  int ChildCount(NodeRef n) const {
    return static_cast<int>(At(n).child_count);
  }
  NodeRef Child(NodeRef n, int i) const { return s_.children_of(n - 1)[i] + 1; }

  // As contract_node::FindAttribute presents the contract node.
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    const TreeSnapshot::Node& node = At(n);
    const std::string_view key = a.attribute();
    const bool derived = a.isDerivedAttribute();
    if (node.kind == TreeSnapshot::Kind::kText) {
      if (!derived) return std::nullopt;
    } else if (!derived) {
      return FindLast(s_.attributes(n - 1), node.attribute_count, key);
    }
    int32_t number;
    if (key == "x") {
      number = node.box.x;
    } else if (key == "y") {
      number = node.box.y;
    } else if (key == "width") {
      number = node.box.width;
    } else if (key == "height") {
      number = node.box.height;
    } else {
      if (node.kind == TreeSnapshot::Kind::kText) return std::nullopt;
      return FindLast(s_.derived_attributes(n - 1), node.derived_count, key);
    }
    char* end = std::to_chars(scratch->text,
                              scratch->text + sizeof(scratch->text), number)
                    .ptr;
    return std::string_view(scratch->text, end - scratch->text);
  }

  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    const TreeSnapshot::Node& node = At(n);
    return contract_node::CreateResult(
        tree_.ContractNode(n - 1),
        Rectangle{node.box.x, node.box.y, node.box.width, node.box.height},
        std::move(path));
  }

 private:
  const TreeSnapshot::Node& At(NodeRef n) const { return s_.node(n - 1); }

  // The value of the last attribute named `key`: the attribute maps of
  // tree.h keep the last of a repeated key.
  std::optional<std::string_view> FindLast(
      const TreeSnapshot::AttributeIds* attributes, uint32_t count,
      std::string_view key) const {
    for (uint32_t k = count; k-- > 0;) {
      if (s_.str(attributes[k].key) == key) {
        return s_.str(attributes[k].value);
      }
    }
    return std::nullopt;
  }

  const SnapshotTree& tree_;
  const TreeSnapshot& s_;
};

SnapshotTree::SnapshotTree(
    std::shared_ptr<const StateChange_Tree> tree,
    std::shared_ptr<const tree_utils::TreeSnapshot> snapshot)
    : tree_(tree), snapshot_(std::move(snapshot)), root_(std::move(tree)) {}

std::shared_ptr<const StateChange_Tree> SnapshotTree::ContractNode(
    uint32_t index) const {
  const StateChange_Tree* node = tree_.get();
  for (const int32_t i : snapshot_->Location(index)) {
    node = &node->component().children(i);
  }
  return std::shared_ptr<const StateChange_Tree>(tree_, node);
}

FinderResult<TreeSearchResult> SnapshotTree::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  Access access(*this);
  return selector_search::SelectorSearch<Access>(access, tokens, start).Run(1);
}

}  // namespace velmo
