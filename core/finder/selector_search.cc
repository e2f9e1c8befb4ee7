/*
 * Connects the selector search to two kinds of tree through access policies. ContractAccess reads
 * contract messages in place and gives each hit an aliasing shared pointer into the whole message.
 * TreeAccess wraps each velmo::Tree node in a Node that caches its name and text flag, and fetches
 * its children only when they are first asked for. SearchContractTree and SearchTree each build
 * their policy and run one SelectorSearch from the root.
 */
#include "core/finder/selector_search.h"

#include <optional>
#include <utility>

#include "core/finder/contract_node.h"

namespace velmo::selector_search {
namespace {

// Nodes of contract trees, read in place. Hits alias into `owner`.
class ContractAccess {
 public:
  using NodeRef = const StateChange_Tree*;
  using Scratch = contract_node::NumberBuffer;

  explicit ContractAccess(std::shared_ptr<const StateChange_Tree> owner)
      : owner_(std::move(owner)) {}

  std::string_view Name(NodeRef n) const { return contract_node::Name(*n); }
  bool IsText(NodeRef n) const { return n->has_text(); }
  int ChildCount(NodeRef n) const { return contract_node::ChildCount(*n); }
  // The child is addressed inside its parent's message, so it stays valid as long as `owner_`
  // keeps the message alive.
  NodeRef Child(NodeRef n, int i) const { return &n->component().children(i); }
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    return contract_node::FindAttribute(*n, a.attribute(),
                                        a.isDerivedAttribute(), scratch);
  }

  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    // The aliasing constructor points at `n` while sharing ownership of the whole message, so the
    // hit keeps the message alive after the search returns.
    return contract_node::CreateResult(
        std::shared_ptr<const StateChange_Tree>(owner_, n), std::move(path));
  }

 private:
  std::shared_ptr<const StateChange_Tree> owner_;
};

// Nodes of any velmo::Tree, through its virtual interface. Each node's
// children are fetched once and kept for the rest of the search.
class TreeAccess {
 public:
  struct Node {
    std::shared_ptr<const Tree> tree;
    std::string name;
    bool is_text = false;
    bool loaded = false;
    std::vector<std::unique_ptr<Node>> children;
  };
  using NodeRef = Node*;
  struct Scratch {
    AttributeMap map;
  };

  explicit TreeAccess(std::shared_ptr<const Tree> root)
      : root_(MakeNode(std::move(root))) {}

  NodeRef root() { return root_.get(); }
  std::string_view Name(NodeRef n) const { return n->name; }
  bool IsText(NodeRef n) const { return n->is_text; }
  int ChildCount(NodeRef n) {
    Load(n);
    return static_cast<int>(n->children.size());
  }
  // Callers must pass 0 <= i < ChildCount(n); the index is not checked.
  NodeRef Child(NodeRef n, int i) {
    Load(n);
    return n->children[i].get();
  }
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    // The map is stored in `scratch`, so the returned view stays valid until `scratch` is
    // destroyed or reassigned, not just until this call returns.
    scratch->map = a.isDerivedAttribute() ? n->tree->GetDerivedAttributes()
                                          : n->tree->GetAttributes();
    auto it = scratch->map.find(a.attribute());
    if (it == scratch->map.end()) return std::nullopt;
    return std::string_view(it->second);
  }
  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    return n->tree->CreateResult(path);
  }

 private:
  static std::unique_ptr<Node> MakeNode(std::shared_ptr<const Tree> tree) {
    auto node = std::make_unique<Node>();
    node->name = tree->GetName();
    node->is_text = tree->IsText();
    node->tree = std::move(tree);
    return node;
  }
  // `loaded` is set once, so GetChildren runs at most once per node. Later calls reuse the same
  // Node objects, which keeps earlier NodeRefs valid.
  void Load(NodeRef n) {
    if (n->loaded) return;
    n->loaded = true;
    for (std::shared_ptr<const Tree>& child : n->tree->GetChildren()) {
      n->children.push_back(MakeNode(std::move(child)));
    }
  }

  std::unique_ptr<Node> root_;
};

}  // namespace

std::string TooManyHitsMessage(size_t limit) {
  return "The selector finds more than the supported " +
         std::to_string(limit) +
         " hits (a node reached in several ways counts once per way)";
}

std::string TooManyVisitsMessage(size_t limit) {
  return "The selector needs more than the supported " +
         std::to_string(limit) +
         " sibling visits under type indices";
}

FinderResult<TreeSearchResult> SearchContractTree(
    const std::vector<Token>& tokens,
    std::shared_ptr<const StateChange_Tree> tree, const NodePath& start,
    const SearchLimits& limits) {
  // The raw root pointer has to be taken before the move below, because the move leaves `tree`
  // empty.
  const StateChange_Tree* root = tree.get();
  ContractAccess access(std::move(tree));
  return SelectorSearch<ContractAccess>(access, tokens, start, limits)
      .Run(root);
}

FinderResult<TreeSearchResult> SearchTree(const std::vector<Token>& tokens,
                                          const Tree& tree,
                                          const NodePath& start,
                                          const SearchLimits& limits) {
  // When a shared pointer already owns `tree`, locking it lets the hits share that ownership.
  std::shared_ptr<const Tree> self = tree.weak_from_this().lock();
  if (!self) {
    // Not owned by a shared pointer: the caller keeps it alive meanwhile.
    self = std::shared_ptr<const Tree>(std::shared_ptr<const Tree>(), &tree);
  }
  TreeAccess access(std::move(self));
  return SelectorSearch<TreeAccess>(access, tokens, start, limits)
      .Run(access.root());
}

}  // namespace velmo::selector_search
