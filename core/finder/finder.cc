/*
 * Runs a finder request against a contract tree. The component selector picks nodes, an optional
 * content pattern keeps those whose text children fully match, and an active image selector then
 * searches the picture inside the kept locations. Every findLocations overload ends in
 * FinishLocations. find also takes the first scope location and the first hit of the after
 * selector, then searches the scope's subtree with the element selector and returns the node id of
 * the hit that follows the after location. Borrow wraps caller references so that one
 * shared-pointer path serves both kinds of tree.
 */
#include "core/finder/finder.h"

#include "core/common/logging.h"
#include "core/finder/image_stage.h"

namespace velmo {
namespace {

// The content of a component: its direct text children's values, in order.
std::string ContentOf(const StateChange_Tree& node) {
  // Only direct text children count; component children are skipped, not descended into. So text
  // "a", a component holding "x", then text "b" give "ab"; a text node gives an empty string.
  std::string content;
  if (!node.has_component()) return content;
  for (const StateChange_Tree& child : node.component().children()) {
    if (child.has_text()) content += child.text().value();
  }
  return content;
}

// A shared pointer to a tree the caller keeps alive for the call.
std::shared_ptr<const StateChange_Tree> Borrow(const StateChange_Tree& tree) {
  // The aliasing constructor with an empty owner holds no count and deletes nothing, so the
  // pointer is valid only while the caller's tree is; results that leave a call must not keep it.
  return std::shared_ptr<const StateChange_Tree>(std::shared_ptr<const void>(),
                                                 &tree);
}

}  // namespace

Finder::Finder(const Request_Finder& message)
    : applicationSelector_(Selector::Create(message.applicationselector())),
      componentSelector_(Selector::Create(message.componentselector())),
      contentMatcher_(message.contentmatcher()) {
  // With an empty matcher no pattern is compiled; FinishLocations tests contentMatcher_.empty()
  // before touching contentPattern_ and relies on this.
  if (!contentMatcher_.empty()) {
    contentPattern_ = ContentPattern::Compile(contentMatcher_);
  }
  if (message.has_imageselector()) {
    imageSelector_ = ImageSelector::Create(message.imageselector());
  }
}

std::shared_ptr<const Finder> Finder::create(const unsigned char* data,
                                             int size, std::string* error) {
  BOX_TRACE_FUNCTION(log::kFinder, "Finder::create");
  Request_Finder message;
  // Negative sizes and a null pointer with bytes are refused before parsing; a null pointer with
  // size zero is parsed as an empty message.
  if (size < 0 || (data == nullptr && size != 0) ||
      !ParseContract(data, static_cast<size_t>(size), &message)) {
    BOX_LOG_ERROR(log::kFinder) << kInvalidFinderMessage;
    if (error != nullptr) *error = kInvalidFinderMessage;
    return nullptr;
  }
  // The message overload does not check the pattern, so this one rejects a finder whose pattern
  // failed to compile and returns null with the reason.
  std::shared_ptr<const Finder> finder = create(message);
  const std::string why = finder->BuildError();
  if (!why.empty()) {
    BOX_LOG_ERROR(log::kFinder) << why;
    if (error != nullptr) *error = why;
    return nullptr;
  }
  return finder;
}

std::string Finder::BuildError() const {
  if (contentPattern_ && !contentPattern_->ok()) {
    return kInvalidPatternPrefix + contentPattern_->error();
  }
  return std::string();
}

std::shared_ptr<const Finder> Finder::create(const Request_Finder& message) {
  return std::make_shared<const Finder>(message);
}

FinderResult<Location> Finder::findLocations(const StateChange_Tree& tree,
                                             ImageProxy& image) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Finder::findLocations");
  // The tree is searched in place through a borrowed pointer; the hits point into the caller's
  // tree until they are copied below.
  FinderResult<Location> result =
      FinishLocations(componentSelector_.Select(Borrow(tree)), image);
  if (!result.success) return result;
  // Only what is returned is copied out of the caller's tree.
  std::vector<Location*> locations;
  for (Location& location : result.values) locations.push_back(&location);
  // A node too deep to copy fails the whole call with kTreeTooDeepMessage and drops every
  // location.
  if (!CopyLocationNodes(locations)) {
    return FinderResult<Location>::Failure(kTreeTooDeepMessage);
  }
  return result;
}

FinderResult<Location> Finder::findLocations(
    std::shared_ptr<const StateChange_Tree> tree, ImageProxy& image) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Finder::findLocations");
  // The hits share ownership of the caller's tree, so nothing is copied.
  return FinishLocations(componentSelector_.Select(std::move(tree)), image);
}

FinderResult<Location> Finder::findLocations(std::shared_ptr<const Tree> tree,
                                             ImageProxy& image) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Finder::findLocations (internal)");
  return FinishLocations(componentSelector_.Select(std::move(tree)), image);
}

FinderResult<Location> Finder::FinishLocations(
    FinderResult<TreeSearchResult> hits, ImageProxy& image) const {
  if (!hits.success) return FinderResult<Location>::Failure(hits.message);
  std::vector<Location> locations;
  locations.reserve(hits.values.size());
  if (contentMatcher_.empty()) {
    for (TreeSearchResult& hit : hits.values) {
      locations.push_back(std::move(hit.location));
    }
  } else {
    BOX_LOG_INFO(log::kFinder) << "Matcher string: " << contentMatcher_;
    // Reached when the finder came from the message overload of create, which keeps a broken
    // pattern.
    if (!contentPattern_->ok()) {
      // Nothing could ever match: say so instead of answering as if the
      // components were absent.
      BOX_LOG_ERROR(log::kFinder)
          << "regex_error caught: " << contentPattern_->error();
      return FinderResult<Location>::Failure(BuildError());
    }
    std::string error;
    for (TreeSearchResult& hit : hits.values) {
      const std::string content = ContentOf(*hit.location.node);
      BOX_LOG_DEBUG(log::kFinder)
          << "checking contents: " << content << " against " << contentMatcher_;
      const ContentPattern::Result match =
          contentPattern_->FullMatch(content, &error);
      if (match == ContentPattern::Result::kError) {
        // Like a regex error of the standard library: the hits kept so far
        // stand, the rest are not looked at.
        BOX_LOG_ERROR(log::kFinder) << "regex_error caught: " << error;
        break;
      }
      if (match == ContentPattern::Result::kMatch) {
        locations.push_back(std::move(hit.location));
      }
    }
  }
  // Without an image selector, or with an inactive one, the filtered locations are the answer.
  if (imageSelector_ == nullptr || !imageSelector_->IsActive()) {
    return FinderResult<Location>::Success(std::move(locations));
  }
  const ImageSelector& selector = *imageSelector_;
  return LocateImageFeatures(
      locations, image,
      [&selector](const Image& picture, const Rectangle& area) {
        return selector.Search(picture, area);
      });
}

FinderResult<std::string> Finder::find(const StateChange_Tree& tree,
                                       ImageProxy& image,
                                       const Selector& afterSelector,
                                       const Selector& elementSelector) const {
  BOX_TRACE_FUNCTION(log::kFinder, "Finder::find");
  // Only a node id leaves this call, so nothing needs copying.
  return find(Borrow(tree), image, afterSelector, elementSelector);
}

template <typename TreePtr>
FinderResult<std::string> Finder::FindIn(
    TreePtr tree, ImageProxy& image, const Selector& afterSelector,
    const Selector& elementSelector) const {
  // The tree is copied into findLocations, not moved, because the after selector searches the same
  // whole tree next.
  FinderResult<Location> scope = findLocations(tree, image);
  if (!scope.success) return FinderResult<std::string>::Failure(scope.message);
  if (scope.values.empty()) {
    return FinderResult<std::string>::Failure(kNoScopeMessage);
  }
  FinderResult<TreeSearchResult> after = afterSelector.Select(std::move(tree));
  if (!after.success) return FinderResult<std::string>::Failure(after.message);
  if (after.values.empty()) {
    return FinderResult<std::string>::Failure(kNoAfterMessage);
  }
  // Only the first scope and the first after hit are used.
  return FindAfter(scope.values.front(), after.values.front().location,
                   elementSelector);
}

FinderResult<std::string> Finder::find(
    std::shared_ptr<const StateChange_Tree> tree, ImageProxy& image,
    const Selector& afterSelector, const Selector& elementSelector) const {
  return FindIn(std::move(tree), image, afterSelector, elementSelector);
}

FinderResult<std::string> Finder::find(std::shared_ptr<const Tree> tree,
                                       ImageProxy& image,
                                       const Selector& afterSelector,
                                       const Selector& elementSelector) const {
  return FindIn(std::move(tree), image, afterSelector, elementSelector);
}

FinderResult<std::string> Finder::FindAfter(
    const Location& scope, const Location& after,
    const Selector& elementSelector) const {
  BOX_LOG_TRACE(log::kFinder) << "Scoped node id: " << scope.path.ToNodeId();
  BOX_LOG_TRACE(log::kFinder) << "After node id: " << after.path.ToNodeId();
  // The scope's node is searched in place; its path makes the hits' paths
  // paths of the whole tree.
  FinderResult<TreeSearchResult> elements =
      elementSelector.SelectWithNodePath(scope.node, scope.path);
  if (!elements.success) {
    return FinderResult<std::string>::Failure(elements.message);
  }
  // Hits are skipped until one equals the after location, and the next one is returned: with
  // element hits A, B, C and after equal to B, the answer is C's id. When after is the scope
  // itself, the first hit A is returned.
  bool passed = scope == after;
  for (const TreeSearchResult& hit : elements.values) {
    if (!passed) {
      passed = hit.location == after;
      continue;
    }
    const std::string id = hit.location.path.ToNodeId();
    BOX_LOG_TRACE(log::kFinder) << "Result node_id: " << id;
    return FinderResult<std::string>::Success({id});
  }
  // Nothing follows the after location, or there were no hits at all: this is a success with an
  // empty id, unlike the failures for a missing scope or after node.
  return FinderResult<std::string>::Success({std::string()});
}

}  // namespace velmo
