/*
 * Compiles a Request.Selector into reversed tokens and runs each search overload through one of
 * two engines: Tree::TraverseTree for Tree objects, selector_search::SearchContractTree for
 * contract trees. The overload taking a plain reference wraps the caller's tree in a shared_ptr
 * with an empty owner, so nothing is freed, then gives each hit's location its own copy of its
 * nodes.
 */
#include "core/finder/selector.h"

#include <algorithm>

#include "core/common/logging.h"
#include "core/finder/selector_search.h"

namespace velmo {

Selector Selector::Create(const Request_Selector& message) {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::create");
  Selector selector;
  selector.tokens_.reserve(message.token_size());
  for (const Request_SelectorToken& t : message.token()) {
    selector.tokens_.push_back(Token::Create(t));
  }
  // Reversed so that back() is the message's first token, as tokens() documents.
  std::reverse(selector.tokens_.begin(), selector.tokens_.end());
  return selector;
}

FinderResult<TreeSearchResult> Selector::Select(
    std::shared_ptr<const Tree> tree) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::select");
  // An empty start path: the tree's root is addressed as ":root".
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
  return selector_search::SearchContractTree(tokens_, std::move(tree), NodePath());
}

FinderResult<TreeSearchResult> Selector::SelectWithNodePath(
    std::shared_ptr<const StateChange_Tree> tree, NodePath path) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::SelectWithNodePath");
  return selector_search::SearchContractTree(tokens_, std::move(tree), path);
}

FinderResult<TreeSearchResult> Selector::Select(
    const StateChange_Tree& tree) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Selector::select");
  // Searched in place (the caller keeps the tree meanwhile); only the hits
  // are copied afterwards.
  FinderResult<TreeSearchResult> result =
      selector_search::SearchContractTree(tokens_,
                     std::shared_ptr<const StateChange_Tree>(
                         std::shared_ptr<const void>(), &tree),
                     NodePath());
  // A failed search is passed on unchanged, with no hits to copy.
  if (!result.success) return result;
  std::vector<Location*> locations;
  for (TreeSearchResult& hit : result.values) {
    locations.push_back(&hit.location);
  }
  // The pointers lead into result.values, so the copies land in the returned hits; if copying
  // fails, the whole search fails with the too-deep message.
  if (!CopyLocationNodes(locations)) {
    return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
  }
  return result;
}

}  // namespace velmo
