// Test helpers: trees, selectors and finders written compactly. Header-only,
// for tests and benchmarks; link the `tree` library for the tree text.
//
// Trees use the text form of core/tree/tree_text.h:
//   Window[0,0,800,600]{id=main}(Button{title=OK}("O" "K") Edit)
//
// Selectors use a CSS-like text:
//   selector   := [comb] token (comb token)*     tokens in reading order
//   comb       := whitespace (DESCENDANT) | '>' (CHILD) | '~' (SIBLING)
//                 | '+' (NEIGHBOR); a leading comb sets the first token's
//                 relation (default DESCENDANT)
//   token      := [name | '*'] ('[' attribute ']' | ':' pseudo)*
//   attribute  := ['@'] key [op value]   '@': a derived attribute; no op: NONE
//   op         := '=' | '^=' | '*=' | '$=' | '~=' | '>=' | '<='
//   value      := '"' any but '"' '"' | characters up to ']'
//   pseudo     := 'root' | 'nth-child(' int ')' | 'nth-last-child(' int ')'
//                 | 'nth-of-type(' int ')' | 'nth-last-of-type(' int ')'
// nth-child(n) sets requiredIndex n (also negative n); nth-last-child(n) sets
// -n; the of-type forms set requiredTypeIndex. The empty text has no tokens.
//
// Errors in the texts throw std::invalid_argument (a test failure).
#ifndef BOX_CORE_FINDER_TEST_SUPPORT_H_
#define BOX_CORE_FINDER_TEST_SUPPORT_H_

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/finder/location.h"
#include "core/finder/snapshot_tree.h"
#include "core/finder/tree.h"
#include "core/tree/tree_text.h"

namespace velmo::test_tree {

inline StateChange_Tree TreeFromText(std::string_view text) {
  std::optional<StateChange_Tree> tree = tree_utils::ParseTreeText(text);
  if (!tree) throw std::invalid_argument("bad tree text: " + std::string(text));
  return *std::move(tree);
}

inline std::shared_ptr<const StateChange_Tree> SharedTree(
    std::string_view text) {
  return std::make_shared<const StateChange_Tree>(TreeFromText(text));
}

// A chain of `levels` components named `name`, each the only child of the
// one above (levels >= 1). Built without recursion.
inline StateChange_Tree DeepChain(int levels, const std::string& name = "P") {
  StateChange_Tree root;
  StateChange_Tree* node = &root;
  for (int i = 0; i < levels; ++i) {
    if (i > 0) node = node->mutable_component()->add_children();
    node->mutable_component()->set_name(name);
  }
  return root;
}

// `tree` searched through its snapshot, as the driver searches its trees.
inline std::shared_ptr<const Tree> SnapshotOf(
    std::shared_ptr<const StateChange_Tree> tree) {
  auto snapshot = std::make_shared<const tree_utils::TreeSnapshot>(
      tree_utils::TreeSnapshot::FromProto(*tree));
  return std::make_shared<const SnapshotTree>(std::move(tree),
                                              std::move(snapshot));
}

class SelectorTextParser {
 public:
  explicit SelectorTextParser(std::string_view text) : text_(text) {}

  Request_Selector Parse() {
    Request_Selector selector;
    SkipSpace();
    auto combinator = contract::Request_SelectorCombinator_DESCENDANT;
    Combinator(&combinator);
    while (!AtEnd()) {
      Request_SelectorToken* token = selector.add_token();
      token->set_combinator(combinator);
      Token(token);
      const bool space = SkipSpace();
      combinator = contract::Request_SelectorCombinator_DESCENDANT;
      if (!Combinator(&combinator) && !space && !AtEnd()) Fail("token end");
    }
    return selector;
  }

 private:
  bool Combinator(contract::Request_SelectorCombinator* combinator) {
    const char c = Peek();
    if (c == '>') {
      *combinator = contract::Request_SelectorCombinator_CHILD;
    } else if (c == '~') {
      *combinator = contract::Request_SelectorCombinator_SIBLING;
    } else if (c == '+') {
      *combinator = contract::Request_SelectorCombinator_NEIGHBOR;
    } else {
      return false;
    }
    ++pos_;
    SkipSpace();
    if (AtEnd()) Fail("token after combinator");
    return true;
  }

  void Token(Request_SelectorToken* token) {
    if (Peek() == '*') {
      ++pos_;
      token->set_name("*");
    } else {
      token->set_name(Word());
    }
    while (true) {
      if (Peek() == '[') {
        ++pos_;
        Attribute(token->add_attributes());
        Expect(']');
      } else if (Peek() == ':') {
        ++pos_;
        Pseudo(token);
      } else {
        return;
      }
    }
  }

  void Attribute(Request_SelectorTokenAttribute* a) {
    if (Peek() == '@') {
      ++pos_;
      a->set_isderivedattribute(true);
    }
    a->set_attribute(Word());
    using AS = contract::Request_AttributeSelector;
    static constexpr std::pair<std::string_view, AS> kOps[] = {
        {"^=", contract::Request_AttributeSelector_PREFIX},
        {"*=", contract::Request_AttributeSelector_INFIX},
        {"$=", contract::Request_AttributeSelector_SUFFIX},
        {"~=", contract::Request_AttributeSelector_WORDMATCH},
        {">=", contract::Request_AttributeSelector_GTE},
        {"<=", contract::Request_AttributeSelector_LTE},
        {"=", contract::Request_AttributeSelector_EQUALS},
    };
    for (const auto& [sign, rule] : kOps) {
      if (text_.substr(pos_).starts_with(sign)) {
        pos_ += sign.size();
        a->set_attributematchrule(rule);
        a->set_attributevalue(Value());
        return;
      }
    }
  }

  std::string Value() {
    if (Peek() == '"') {
      const size_t end = text_.find('"', pos_ + 1);
      if (end == std::string_view::npos) Fail("closing quote");
      std::string value(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return value;
    }
    const size_t end = text_.find(']', pos_);
    if (end == std::string_view::npos) Fail("']'");
    std::string value(text_.substr(pos_, end - pos_));
    pos_ = end;
    return value;
  }

  void Pseudo(Request_SelectorToken* token) {
    const std::string name = Word();
    if (name == "root") {
      token->set_rootmatch(true);
      return;
    }
    Expect('(');
    const size_t start = pos_;
    while (Peek() == '-' || std::isdigit(static_cast<unsigned char>(Peek()))) {
      ++pos_;
    }
    const int n = std::stoi(std::string(text_.substr(start, pos_ - start)));
    Expect(')');
    if (name == "nth-child") {
      token->set_requiredindex(n);
    } else if (name == "nth-last-child") {
      token->set_requiredindex(-n);
    } else if (name == "nth-of-type") {
      token->set_requiredtypeindex(n);
    } else if (name == "nth-last-of-type") {
      token->set_requiredtypeindex(-n);
    } else {
      Fail("a known pseudo-class");
    }
  }

  std::string Word() {
    const size_t start = pos_;
    while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) ||
                        Peek() == '_' || Peek() == '-' || Peek() == '.')) {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  bool SkipSpace() {
    const size_t start = pos_;
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek()))) ++pos_;
    return pos_ > start;
  }

  void Expect(char c) {
    if (Peek() != c) Fail(std::string("'") + c + "'");
    ++pos_;
  }
  [[noreturn]] void Fail(const std::string& wanted) {
    throw std::invalid_argument("bad selector text, wanted " + wanted + " at " +
                                std::to_string(pos_) + ": " +
                                std::string(text_));
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  std::string_view text_;
  size_t pos_ = 0;
};

inline Request_Selector SelectorFromText(std::string_view text) {
  return SelectorTextParser(text).Parse();
}

inline Request_Finder FinderFromText(std::string_view selector,
                                     std::string_view content = {}) {
  Request_Finder finder;
  *finder.mutable_componentselector() = SelectorFromText(selector);
  finder.set_contentmatcher(std::string(content));
  return finder;
}

// The node ids of hits or locations, in order.
inline std::vector<std::string> NodeIds(
    const FinderResult<TreeSearchResult>& result) {
  std::vector<std::string> ids;
  for (const TreeSearchResult& hit : result.values) {
    ids.push_back(hit.location.path.ToNodeId());
  }
  return ids;
}
inline std::vector<std::string> NodeIds(const FinderResult<Location>& result) {
  std::vector<std::string> ids;
  for (const Location& location : result.values) {
    ids.push_back(location.path.ToNodeId());
  }
  return ids;
}

inline std::shared_ptr<const StateChange_Tree> Shared(StateChange_Tree tree) {
  return std::make_shared<const StateChange_Tree>(std::move(tree));
}

// A velmo::Tree that is not a view of a contract message, so that searches
// go through the virtual interface.
class PlainTree : public Tree {
 public:
  explicit PlainTree(std::shared_ptr<const StateChange_Tree> node)
      : adapter_(node), node_(std::move(node)) {}
  std::string GetName() const override { return adapter_.GetName(); }
  std::string GetText() const override { return adapter_.GetText(); }
  AttributeMap GetAttributes() const override {
    return adapter_.GetAttributes();
  }
  AttributeMap GetDerivedAttributes() const override {
    return adapter_.GetDerivedAttributes();
  }
  TreeSearchResult CreateResult(const NodePath& path) const override {
    return adapter_.CreateResult(path);
  }
  bool IsText() const override { return adapter_.IsText(); }
  std::vector<std::shared_ptr<const Tree>> GetChildren() const override {
    std::vector<std::shared_ptr<const Tree>> children;
    if (!node_->has_component()) return children;
    for (const auto& c : node_->component().children()) {
      children.push_back(std::make_shared<PlainTree>(
          std::shared_ptr<const StateChange_Tree>(node_, &c)));
    }
    return children;
  }

 private:
  StateChangeTreeAdapter adapter_;
  std::shared_ptr<const StateChange_Tree> node_;
};

}  // namespace velmo::test_tree

#endif  // BOX_CORE_FINDER_TEST_SUPPORT_H_
