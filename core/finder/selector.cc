#include "core/finder/selector.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "core/common/logging.h"
#include "core/finder/contract_node.h"
#include "core/finder/selector_engine.h"

namespace velmo {
namespace {

using Rule = TokenAttribute::Rule;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool HasWord(std::string_view text, std::string_view word) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start && text.substr(start, i - start) == word) return true;
  }
  return false;
}

const char* RuleSign(Rule rule) {
  switch (rule) {
    case contract::Request_AttributeSelector_EQUALS:
      return "=";
    case contract::Request_AttributeSelector_PREFIX:
      return "^=";
    case contract::Request_AttributeSelector_INFIX:
      return "*=";
    case contract::Request_AttributeSelector_SUFFIX:
      return "$=";
    case contract::Request_AttributeSelector_WORDMATCH:
      return "~=";
    case contract::Request_AttributeSelector_GTE:
      return ">=";
    case contract::Request_AttributeSelector_LTE:
      return "<=";
    default:
      return "unknown";
  }
}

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
  NodeRef Child(NodeRef n, int i) const { return &n->component().children(i); }
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    return contract_node::FindAttribute(*n, a.attribute(),
                                        a.isDerivedAttribute(), scratch);
  }

  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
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
  NodeRef Child(NodeRef n, int i) {
    Load(n);
    return n->children[i].get();
  }
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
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
  void Load(NodeRef n) {
    if (n->loaded) return;
    n->loaded = true;
    for (std::shared_ptr<const Tree>& child : n->tree->GetChildren()) {
      n->children.push_back(MakeNode(std::move(child)));
    }
  }

  std::unique_ptr<Node> root_;
};

FinderResult<TreeSearchResult> SearchContract(
    const std::vector<Token>& tokens,
    std::shared_ptr<const StateChange_Tree> tree, const NodePath& start) {
  const StateChange_Tree* root = tree.get();
  ContractAccess access(std::move(tree));
  return selector_engine::SelectorSearch<ContractAccess>(access, tokens, start)
      .Run(root);
}

}  // namespace

namespace selector_engine {

IntParse ParseInt(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits = i;
  int64_t magnitude = 0;
  bool too_big = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!too_big) {
      magnitude = magnitude * 10 + (text[i] - '0');
      too_big = magnitude > int64_t{INT32_MAX} + 1;
    }
  }
  if (i == digits) return IntParse::kInvalid;
  const int64_t v = negative ? -magnitude : magnitude;
  if (too_big || v > INT32_MAX || v < INT32_MIN) return IntParse::kOutOfRange;
  *value = static_cast<int32_t>(v);
  return IntParse::kOk;
}

}  // namespace selector_engine

// ---------------------------------------------------------------------------
// TokenAttribute

TokenAttribute::TokenAttribute(std::string attribute, Rule matchRule,
                               std::string value, bool isDerivedAttribute)
    : attribute_(std::move(attribute)),
      matchRule_(matchRule),
      value_(std::move(value)),
      isDerivedAttribute_(isDerivedAttribute) {}

TokenAttribute TokenAttribute::Create(
    const Request_SelectorTokenAttribute& message) {
  Rule rule = message.attributematchrule();
  if (rule < contract::Request_AttributeSelector_EQUALS ||
      rule > contract::Request_AttributeSelector_LTE) {
    rule = contract::Request_AttributeSelector_NONE;
  }
  return TokenAttribute(message.attribute(), rule, message.attributevalue(),
                        message.isderivedattribute());
}

bool TokenAttribute::IsNumeric() const {
  return matchRule_ == contract::Request_AttributeSelector_GTE ||
         matchRule_ == contract::Request_AttributeSelector_LTE;
}

MatchOutcome TokenAttribute::MatchesValue(std::string_view v) const {
  const std::string_view w = value_;
  bool holds = false;
  switch (matchRule_) {
    case contract::Request_AttributeSelector_EQUALS:
      holds = v == w;
      break;
    case contract::Request_AttributeSelector_PREFIX:
      holds = v.starts_with(w);
      break;
    case contract::Request_AttributeSelector_INFIX:
      holds = v.find(w) != std::string_view::npos;
      break;
    case contract::Request_AttributeSelector_SUFFIX:
      holds = v.ends_with(w);
      break;
    case contract::Request_AttributeSelector_WORDMATCH:
      holds = HasWord(v, w);
      break;
    case contract::Request_AttributeSelector_GTE:
    case contract::Request_AttributeSelector_LTE: {
      using selector_engine::IntParse;
      int32_t a = 0;
      int32_t b = 0;
      IntParse parsed = selector_engine::ParseInt(v, &a);
      if (parsed == IntParse::kOk) parsed = selector_engine::ParseInt(w, &b);
      if (parsed == IntParse::kOutOfRange) return MatchOutcome::kOutOfRange;
      if (parsed == IntParse::kInvalid) {
        BOX_LOG_ERROR(log::kFinder)
            << "Token match "
            << (matchRule_ == contract::Request_AttributeSelector_GTE ? "GTE"
                                                                      : "LTE")
            << " Invalid argument: " << kInvalidArgumentText;
        return MatchOutcome::kNoMatch;
      }
      holds = matchRule_ == contract::Request_AttributeSelector_GTE ? a >= b
                                                                    : a <= b;
      break;
    }
    default:  // NONE: the key is present
      holds = true;
      break;
  }
  return holds ? MatchOutcome::kMatch : MatchOutcome::kNoMatch;
}

MatchOutcome TokenAttribute::Matches(const Tree& node) const {
  const AttributeMap map =
      isDerivedAttribute_ ? node.GetDerivedAttributes() : node.GetAttributes();
  auto it = map.find(attribute_);
  if (it == map.end()) return MatchOutcome::kNoMatch;
  return MatchesValue(it->second);
}

std::string TokenAttribute::ToString() const {
  return attribute_ + " " + RuleSign(matchRule_) + " " + value_;
}

// ---------------------------------------------------------------------------
// Token

Token Token::Create(const Request_SelectorToken& message) {
  Token token;
  switch (message.combinator()) {
    case contract::Request_SelectorCombinator_CHILD:
      token.relation = Relation::CHILD;
      break;
    case contract::Request_SelectorCombinator_SIBLING:
      token.relation = Relation::SIBLING;
      break;
    case contract::Request_SelectorCombinator_NEIGHBOR:
      token.relation = Relation::NEIGHBOR;
      break;
    default:
      token.relation = Relation::DESCENDANT;
      break;
  }
  token.name = message.name();
  for (const Request_SelectorTokenAttribute& a : message.attributes()) {
    token.attributes.push_back(TokenAttribute::Create(a));
  }
  token.requiredIndex = message.requiredindex();
  token.requiredTypeIndex = message.requiredtypeindex();
  token.rootMatch = message.rootmatch();
  return token;
}

MatchOutcome Token::Matches(const Tree& node, int32_t index,
                            size_t followingSiblings, int32_t visitedCount,
                            int32_t totalCount, bool isRoot) const {
  // One node seen through the same policy the searches use.
  TreeAccess access(
      std::shared_ptr<const Tree>(std::shared_ptr<const Tree>(), &node));
  return selector_engine::MatchToken(access, *this, name.empty() || name == "*",
                                     access.root(), index, followingSiblings,
                                     visitedCount, totalCount, isRoot);
}

std::string Token::ToString() const {
  std::ostringstream out;
  out << static_cast<int>(relation) << " " << name << "[";
  for (const TokenAttribute& a : attributes) out << a.ToString() << ",";
  out << "]:" << requiredIndex << "/" << requiredTypeIndex << "/" << rootMatch;
  return out.str();
}

// ---------------------------------------------------------------------------
// Selector

Selector Selector::Create(const Request_Selector& message) {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::create");
  Selector selector;
  selector.tokens_.reserve(message.token_size());
  for (const Request_SelectorToken& t : message.token()) {
    selector.tokens_.push_back(Token::Create(t));
  }
  std::reverse(selector.tokens_.begin(), selector.tokens_.end());
  return selector;
}

FinderResult<TreeSearchResult> Selector::Select(
    std::shared_ptr<const Tree> tree) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::select");
  return tree->TraverseTree(tokens_, NodePath());
}

FinderResult<TreeSearchResult> Selector::SelectWithNodePath(
    std::shared_ptr<const Tree> tree, NodePath path) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::SelectWithNodePath");
  return tree->TraverseTree(tokens_, path);
}

FinderResult<TreeSearchResult> Selector::Select(
    std::shared_ptr<const StateChange_Tree> tree) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::select");
  return SearchContract(tokens_, std::move(tree), NodePath());
}

FinderResult<TreeSearchResult> Selector::SelectWithNodePath(
    std::shared_ptr<const StateChange_Tree> tree, NodePath path) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::SelectWithNodePath");
  return SearchContract(tokens_, std::move(tree), path);
}

FinderResult<TreeSearchResult> Selector::Select(
    const StateChange_Tree& tree) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::select");
  // Searched in place (the caller keeps the tree meanwhile); only the hits
  // are copied afterwards.
  FinderResult<TreeSearchResult> result =
      SearchContract(tokens_,
                     std::shared_ptr<const StateChange_Tree>(
                         std::shared_ptr<const void>(), &tree),
                     NodePath());
  if (!result.success) return result;
  std::vector<Location*> locations;
  for (TreeSearchResult& hit : result.values) {
    locations.push_back(&hit.location);
  }
  if (!CopyLocationNodes(locations)) {
    return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Tree

FinderResult<TreeSearchResult> Tree::Search(const std::vector<Token>& tokens,
                                            const NodePath& start) const {
  std::shared_ptr<const Tree> self = weak_from_this().lock();
  if (!self) {
    // Not owned by a shared pointer: the caller keeps it alive meanwhile.
    self = std::shared_ptr<const Tree>(std::shared_ptr<const Tree>(), this);
  }
  TreeAccess access(std::move(self));
  return selector_engine::SelectorSearch<TreeAccess>(access, tokens, start)
      .Run(access.root());
}

FinderResult<TreeSearchResult> StateChangeTreeAdapter::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  return SearchContract(tokens, node_, start);
}

}  // namespace velmo
