/*
 * Gives the finder's public types definitions that search nothing: every search, select and find
 * entry point returns a Failure carrying kNotReady, each match reports kNoMatch, and the adapter's
 * accessors return empty values. Object building still produces objects where the code builds one:
 * the adapter keeps its node, the TokenAttribute constructor stores its fields, and
 * ContentPattern::Compile and Finder::create from a message return new objects. Finder::create
 * from bytes returns nullptr.
 */
#include "core/finder/finder.h"

namespace velmo {
namespace {
// The one message shared by every Failure below, so each failure here carries the same text.
constexpr char kNotReady[] = "Finder search not built yet";
}
FinderResult<TreeSearchResult> Tree::TraverseTree(const std::vector<Token>&,
                                                  const NodePath&) const {
  return FinderResult<TreeSearchResult>::Failure(kNotReady);
}
// Copies `node` into a newly owned shared object, so the adapter does not depend on the caller's
// message staying alive.
StateChangeTreeAdapter::StateChangeTreeAdapter(const StateChange_Tree& node)
    : node_(std::make_shared<const StateChange_Tree>(node)) {}
// Shares the caller's owner instead of copying.
StateChangeTreeAdapter::StateChangeTreeAdapter(
    std::shared_ptr<const StateChange_Tree> node)
    : node_(std::move(node)) {}
// The accessors ignore node_. With IsText false, each adapted node reads as a component with no
// name, text, attributes or children.
std::string StateChangeTreeAdapter::GetName() const { return {}; }
std::string StateChangeTreeAdapter::GetText() const { return {}; }
AttributeMap StateChangeTreeAdapter::GetAttributes() const { return {}; }
AttributeMap StateChangeTreeAdapter::GetDerivedAttributes() const { return {}; }
TreeSearchResult StateChangeTreeAdapter::CreateResult(const NodePath&) const {
  return {};
}
bool StateChangeTreeAdapter::IsText() const { return false; }
std::vector<std::shared_ptr<const Tree>> StateChangeTreeAdapter::GetChildren()
    const {
  return {};
}
NameCounts StateChangeTreeAdapter::GetChildNameCounts() const { return {}; }
// Only this constructor keeps its arguments; Create below returns a default-constructed attribute
// whatever the request holds.
TokenAttribute::TokenAttribute(std::string attribute, Rule matchRule,
                               std::string value, bool isDerivedAttribute)
    : attribute_(std::move(attribute)),
      matchRule_(matchRule),
      value_(std::move(value)),
      isDerivedAttribute_(isDerivedAttribute) {}
TokenAttribute TokenAttribute::Create(const Request_SelectorTokenAttribute&) {
  return {};
}
// Both match forms report kNoMatch for any tree or value, and IsNumeric reports false.
MatchOutcome TokenAttribute::Matches(const Tree&) const {
  return MatchOutcome::kNoMatch;
}
MatchOutcome TokenAttribute::MatchesValue(std::string_view) const {
  return MatchOutcome::kNoMatch;
}
std::string TokenAttribute::ToString() const { return {}; }
bool TokenAttribute::IsNumeric() const { return false; }
// Token::Create and Selector::Create return default-constructed objects and ignore the request.
Token Token::Create(const Request_SelectorToken&) { return {}; }
MatchOutcome Token::Matches(const Tree&, int32_t, size_t, int32_t, int32_t,
                            bool) const {
  return MatchOutcome::kNoMatch;
}
std::string Token::ToString() const { return {}; }
Selector Selector::Create(const Request_Selector&) { return {}; }
// All five Select and SelectWithNodePath overloads fail the same way, whatever form the tree
// takes.
FinderResult<TreeSearchResult> Selector::Select(
    std::shared_ptr<const Tree>) const {
  return FinderResult<TreeSearchResult>::Failure(kNotReady);
}
FinderResult<TreeSearchResult> Selector::SelectWithNodePath(
    std::shared_ptr<const Tree>, NodePath) const {
  return FinderResult<TreeSearchResult>::Failure(kNotReady);
}
FinderResult<TreeSearchResult> Selector::Select(
    std::shared_ptr<const StateChange_Tree>) const {
  return FinderResult<TreeSearchResult>::Failure(kNotReady);
}
FinderResult<TreeSearchResult> Selector::SelectWithNodePath(
    std::shared_ptr<const StateChange_Tree>, NodePath) const {
  return FinderResult<TreeSearchResult>::Failure(kNotReady);
}
FinderResult<TreeSearchResult> Selector::Select(const StateChange_Tree&) const {
  return FinderResult<TreeSearchResult>::Failure(kNotReady);
}
// Accepts any pattern text and returns a new pattern; FullMatch on it always returns kError and
// leaves the output string untouched.
std::shared_ptr<const ContentPattern> ContentPattern::Compile(
    std::string_view) {
  return std::shared_ptr<const ContentPattern>(new ContentPattern());
}
ContentPattern::~ContentPattern() = default;
ContentPattern::Result ContentPattern::FullMatch(std::string_view,
                                                 std::string*) const {
  return Result::kError;
}
Finder::Finder(const Request_Finder&) {}
// Building from raw bytes yields nullptr and writes no error text; building from a message yields
// a Finder.
std::shared_ptr<const Finder> Finder::create(const unsigned char*, int,
                                             std::string*) {
  return nullptr;
}
std::shared_ptr<const Finder> Finder::create(const Request_Finder& m) {
  return std::make_shared<const Finder>(m);
}
// Every findLocations and find overload returns a Failure with kNotReady, whether given a message,
// a shared message or a Tree.
FinderResult<Location> Finder::findLocations(const StateChange_Tree&,
                                             ImageProxy&) const {
  return FinderResult<Location>::Failure(kNotReady);
}
FinderResult<Location> Finder::findLocations(
    std::shared_ptr<const StateChange_Tree>, ImageProxy&) const {
  return FinderResult<Location>::Failure(kNotReady);
}
FinderResult<Location> Finder::findLocations(std::shared_ptr<const Tree>,
                                             ImageProxy&) const {
  return FinderResult<Location>::Failure(kNotReady);
}
FinderResult<std::string> Finder::find(const StateChange_Tree&, ImageProxy&,
                                       const Selector&, const Selector&) const {
  return FinderResult<std::string>::Failure(kNotReady);
}
FinderResult<std::string> Finder::find(std::shared_ptr<const StateChange_Tree>,
                                       ImageProxy&, const Selector&,
                                       const Selector&) const {
  return FinderResult<std::string>::Failure(kNotReady);
}
FinderResult<std::string> Finder::find(std::shared_ptr<const Tree>, ImageProxy&,
                                       const Selector&, const Selector&) const {
  return FinderResult<std::string>::Failure(kNotReady);
}
}  // namespace velmo
