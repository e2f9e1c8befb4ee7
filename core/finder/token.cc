/*
 * Implements the attribute and token tests of selector steps. TokenAttribute::Create and
 * Token::Create build immutable tests from contract request messages, and
 * TokenAttribute::MatchesValue applies one rule to a value already looked up. Token::Matches runs
 * the shared MatchToken template over a velmo::Tree through the local NodeAccess policy. GTE and
 * LTE go through ParseInt, whose three outcomes become a match test, a logged no-match, or
 * kOutOfRange, which MatchToken returns at once. The ToString forms feed the debug log.
 */
#include "core/finder/token.h"

#include <sstream>

namespace velmo {
namespace {

using Rule = TokenAttribute::Rule;

// The same six characters std::isspace accepts in the C locale, tested directly without a locale
// lookup.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// True when `word` equals one blank-separated run of `text`: "a bc" holds "bc" but not "b". An
// empty word never matches, because only non-empty runs are compared.
bool HasWord(std::string_view text, std::string_view word) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // The i > start check skips the empty run left after trailing blanks.
    if (i > start && text.substr(start, i - start) == word) return true;
  }
  return false;
}

// Signs for TokenAttribute::ToString. NONE and any other value print "unknown".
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

// Parses text the way std::stoi does in base 10: leading blanks, an optional
// sign, decimal digits; the rest is ignored.
enum class IntParse { kOk, kInvalid, kOutOfRange };

// Writes *value only on kOk. An empty text, a lone "+" or " x" give kInvalid.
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
  // Once too_big is set, the remaining digits are still consumed but no longer accumulated, so
  // magnitude cannot overflow int64_t however long the digit run is.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!too_big) {
      magnitude = magnitude * 10 + (text[i] - '0');
      // The bound INT32_MAX + 1 lets "-2147483648" reach INT32_MIN. "2147483648" reaches the same
      // magnitude and is rejected by the range check below.
      too_big = magnitude > int64_t{INT32_MAX} + 1;
    }
  }
  // No digit followed the blanks and optional sign.
  if (i == digits) return IntParse::kInvalid;
  const int64_t v = negative ? -magnitude : magnitude;
  if (too_big || v > INT32_MAX || v < INT32_MIN) return IntParse::kOutOfRange;
  *value = static_cast<int32_t>(v);
  return IntParse::kOk;
}

// A single velmo::Tree node for MatchToken.
class NodeAccess {
 public:
  using NodeRef = const Tree*;
  struct Scratch {
    AttributeMap map;
  };

  // Copies the name into name_ so the returned view stays valid until the next Name call on this
  // object; MatchToken compares it straight away.
  std::string_view Name(NodeRef n) {
    name_ = n->GetName();
    return name_;
  }
  bool IsText(NodeRef n) const { return n->IsText(); }
  // Copies the whole chosen map into the caller's Scratch, so the returned view points into
  // storage the caller owns. It lives only as long as that Scratch and until the next call with
  // it.
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    scratch->map = a.isDerivedAttribute() ? n->GetDerivedAttributes()
                                          : n->GetAttributes();
    auto it = scratch->map.find(a.attribute());
    if (it == scratch->map.end()) return std::nullopt;
    return std::string_view(it->second);
  }

 private:
  std::string name_;
};

}  // namespace

TokenAttribute::TokenAttribute(std::string attribute, Rule matchRule,
                               std::string value, bool isDerivedAttribute)
    : attribute_(std::move(attribute)),
      matchRule_(matchRule),
      value_(std::move(value)),
      isDerivedAttribute_(isDerivedAttribute) {}

TokenAttribute TokenAttribute::Create(
    const Request_SelectorTokenAttribute& message) {
  // Any rule outside EQUALS..LTE becomes NONE, which MatchesValue treats as a test that the key is
  // present.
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

// All string rules compare the node's value `v` against the token's value `w` byte by byte,
// case-sensitively.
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
      int32_t a = 0;
      int32_t b = 0;
      // The node's value is parsed first and the token's value only when that succeeds, so a bad
      // node value decides the outcome alone. With v "abc" and w "99999999999", the result is
      // kInvalid, not kOutOfRange.
      IntParse parsed = ParseInt(v, &a);
      if (parsed == IntParse::kOk) parsed = ParseInt(w, &b);
      // An out-of-range number on either side is reported upward instead of counting as a failed
      // test.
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
    // NONE, and any value not listed above, needs only the key, which the caller has already
    // found.
    default:  // NONE: the key is present
      holds = true;
      break;
  }
  return holds ? MatchOutcome::kMatch : MatchOutcome::kNoMatch;
}

// Builds the derived or plain map as the token asks. An absent key is kNoMatch without reaching
// the rule.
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

// Any combinator other than CHILD, SIBLING or NEIGHBOR, including an unset one, becomes
// DESCENDANT.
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

// A fresh NodeAccess per call means concurrent calls share no name cache. The name is compared
// unless it is empty or "*".
MatchOutcome Token::Matches(const Tree& node, int32_t index,
                            size_t followingSiblings, int32_t visitedCount,
                            int32_t totalCount, bool isRoot) const {
  NodeAccess access;
  return MatchToken(access, *this, MatchesAnyName(), &node, index,
                    followingSiblings, visitedCount, totalCount, isRoot);
}

std::string Token::ToString() const {
  std::ostringstream out;
  // The relation prints as its enum number, and every attribute is followed by a comma, the last
  // one included.
  out << static_cast<int>(relation) << " " << name << "[";
  for (const TokenAttribute& a : attributes) out << a.ToString() << ",";
  out << "]:" << requiredIndex << "/" << requiredTypeIndex << "/" << rootMatch;
  return out.str();
}

}  // namespace velmo
