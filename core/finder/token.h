// Tokens: the steps of a selector chain (selector.h), each a node test made
// of a name, attribute tests, positions and a relation to the previous step.
//
// The token test is written once, over a node-access policy (MatchToken), so
// that every form of tree (contract messages, velmo::Tree, the index) tests
// nodes the same way, with the same log lines.
//
// TokenAttribute and Token are immutable values after creation; copy them
// freely and test from any number of threads at once.
#ifndef BOX_CORE_FINDER_TOKEN_H_
#define BOX_CORE_FINDER_TOKEN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract.h"
#include "core/common/logging.h"
#include "core/finder/tree.h"

namespace velmo {

// The answer of a token or attribute test. kOutOfRange: a number in a GTE or
// LTE test does not fit 32 bits; it voids the whole visit of the node.
enum class MatchOutcome { kNoMatch, kMatch, kOutOfRange };

inline constexpr char kOutOfRangeText[] = "stoi argument out of range";
inline constexpr char kInvalidArgumentText[] = "invalid stoi argument";

// One attribute test.
class TokenAttribute {
 public:
  using Rule = contract::Request_AttributeSelector;

  TokenAttribute() = default;
  TokenAttribute(std::string attribute, Rule matchRule, std::string value,
                 bool isDerivedAttribute);
  // A rule outside EQUALS..LTE becomes NONE.
  static TokenAttribute Create(const Request_SelectorTokenAttribute& message);

  // The test on `node`'s attributes (derived ones when isDerivedAttribute):
  // fails when the key is absent; otherwise by the rule, byte-wise and
  // case-sensitive. GTE/LTE read integers as std::stoi does (leading blanks,
  // sign, digits, rest ignored); a text without a number fails the test and
  // logs "Token match GTE Invalid argument: invalid stoi argument".
  MatchOutcome Matches(const Tree& node) const;

  // The same test on a value already looked up.
  MatchOutcome MatchesValue(std::string_view value) const;

  // "key sign value", e.g. "title ^= OK".
  std::string ToString() const;

  const std::string& attribute() const { return attribute_; }
  Rule matchRule() const { return matchRule_; }
  const std::string& value() const { return value_; }
  bool isDerivedAttribute() const { return isDerivedAttribute_; }
  // True for GTE and LTE, the tests that can log or void a visit.
  bool IsNumeric() const;

 private:
  std::string attribute_;
  Rule matchRule_ = contract::Request_AttributeSelector_NONE;
  std::string value_;
  bool isDerivedAttribute_ = false;
};

// One step of a selector chain.
class Token {
 public:
  // How this token's node relates to the node matched by the previous token.
  enum class Relation : int {
    CHILD = 0,
    SIBLING = 1,
    NEIGHBOR = 2,
    DESCENDANT = 3
  };

  Token() = default;
  static Token Create(const Request_SelectorToken& message);

  // The token test of a node at position `index` (1-based, 0 for the start
  // node of a search without a path), with `followingSiblings` siblings after
  // it and the type counters of its name at its level.
  MatchOutcome Matches(const Tree& node, int32_t index,
                       size_t followingSiblings, int32_t visitedCount,
                       int32_t totalCount, bool isRoot) const;

  // "3 Button[title = OK,]:0/0/0", the debug form of the token.
  std::string ToString() const;

  // The name is empty or "*": every name matches.
  bool MatchesAnyName() const { return name.empty() || name == "*"; }

  Relation relation = Relation::DESCENDANT;
  std::string name;
  std::vector<TokenAttribute> attributes;
  int32_t requiredIndex = 0;
  int32_t requiredTypeIndex = 0;
  bool rootMatch = false;
};

// The debug line of a token that matched a node named `name`.
inline void LogTokenMatch(const Token& token, std::string_view name) {
  BOX_LOG_DEBUG(log::kFinder) << "Token: " << token.ToString()
                              << " <:Matches:> " << true << " " << name;
}

// The token test of Token::Matches on a node of `access`, a policy that
// provides:
//   using NodeRef;  using Scratch;
//   std::string_view Name(NodeRef);  bool IsText(NodeRef);
//   std::optional<std::string_view> FindAttribute(NodeRef, const
//       TokenAttribute&, Scratch*);
// `any_name`: token.MatchesAnyName(), or the node is known to carry the
// token's name.
template <typename Access>
MatchOutcome MatchToken(Access& access, const Token& token, bool any_name,
                        typename Access::NodeRef node, int32_t index,
                        size_t followingSiblings, int32_t visitedCount,
                        int32_t totalCount, bool isRoot) {
  if (access.IsText(node)) return MatchOutcome::kNoMatch;
  if (!any_name && std::string_view(token.name) != access.Name(node)) {
    return MatchOutcome::kNoMatch;
  }
  bool match = true;
  const std::vector<TokenAttribute>& attributes = token.attributes;
  for (size_t i = 0; i < attributes.size(); ++i) {
    typename Access::Scratch scratch;
    const std::optional<std::string_view> value =
        access.FindAttribute(node, attributes[i], &scratch);
    const MatchOutcome outcome =
        value ? attributes[i].MatchesValue(*value) : MatchOutcome::kNoMatch;
    if (outcome == MatchOutcome::kOutOfRange) return outcome;
    if (outcome == MatchOutcome::kNoMatch) {
      match = false;
      // Every test is evaluated, but only numeric ones can still be heard
      // from (a log line or a voided visit).
      bool numeric_later = false;
      for (size_t j = i + 1; j < attributes.size(); ++j) {
        numeric_later = numeric_later || attributes[j].IsNumeric();
      }
      if (!numeric_later) return MatchOutcome::kNoMatch;
    }
  }
  if (!match) return MatchOutcome::kNoMatch;
  const int32_t r = token.requiredIndex;
  if (r > 0 && index != r) return MatchOutcome::kNoMatch;
  if (r < 0 && static_cast<int64_t>(followingSiblings) + 1 != -int64_t{r}) {
    return MatchOutcome::kNoMatch;
  }
  const int32_t q = token.requiredTypeIndex;
  if (q > 0 && visitedCount != q) return MatchOutcome::kNoMatch;
  if (q < 0 && int64_t{visitedCount} - totalCount != int64_t{q} + 1) {
    return MatchOutcome::kNoMatch;
  }
  if (token.rootMatch && !isRoot) return MatchOutcome::kNoMatch;
  LogTokenMatch(token, access.Name(node));
  return MatchOutcome::kMatch;
}

}  // namespace velmo

#endif  // BOX_CORE_FINDER_TOKEN_H_
