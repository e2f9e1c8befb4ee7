// Finders: the compiled form of a Request.Finder. A finder answers where the
// components (or image features inside them) it describes are in a component
// tree (findLocations), and which node a second selector names inside the
// first found component, after a third selector's node (find).
//
// Content matching: when `contentMatcher` is set, a found component is kept
// only when the pattern matches the whole of its content (the values of its
// direct text children, concatenated). See content_pattern.h for the pattern
// grammar and its limits. A pattern that does not compile is an error, not
// an absence: Finder::create refuses it, and a query with it fails with
// kInvalidPatternPrefix + the reason. A match that exceeds the pattern's
// limits logs "regex_error caught: " + reason and ends the filtering with
// the components kept until then.
//
// Ownership of results: every overload returns Locations that keep their
// node alive (see location.h). The overloads taking a shared contract tree
// alias the hits into it and copy nothing; the overload taking a
// `const StateChange_Tree&` copies each found subtree once.
//
// Threading: a Finder is immutable after creation and shared through
// std::shared_ptr; any number of threads may query it at once. The
// ImageProxy belongs to the querying thread.
#ifndef BOX_CORE_FINDER_FINDER_H_
#define BOX_CORE_FINDER_FINDER_H_

#include <memory>
#include <string>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/finder/content_pattern.h"
#include "core/finder/image_proxy.h"
#include "core/finder/image_selector.h"
#include "core/finder/location.h"
#include "core/finder/selector.h"
#include "core/finder/tree.h"

namespace velmo {

// Why Finder::create refused its bytes.
inline constexpr char kInvalidFinderMessage[] =
    "Invalid finder: the bytes are not a complete Request.Finder message";

inline constexpr char kInvalidPatternPrefix[] = "Invalid content pattern: ";
inline constexpr char kNoScopeMessage[] = "Could not find scope node";
inline constexpr char kNoAfterMessage[] = "Could not find after node";

class Finder {
 public:
  explicit Finder(const Request_Finder& message);

  // Parses `size` bytes at `data` as a Request.Finder and builds the finder.
  // Bytes that do not parse completely (truncated, malformed, invalid UTF-8)
  // are refused: the result is null and `*error` (when given) is
  // kInvalidFinderMessage; so is a content pattern that does not compile,
  // with kInvalidPatternPrefix + the reason. A half-parsed request would select more than was
  // asked. An empty buffer is a valid request with every field at its default
  // (it finds the root).
  // REQUIRES: data != nullptr || size == 0.
  static std::shared_ptr<const Finder> create(const unsigned char* data,
                                              int size,
                                              std::string* error = nullptr);
  static std::shared_ptr<const Finder> create(const Request_Finder& message);

  // Empty when the finder can answer queries; otherwise why it cannot
  // (kInvalidPatternPrefix + the reason), which every query fails with.
  std::string BuildError() const;

  const Selector& applicationSelector() const { return applicationSelector_; }
  const Selector& componentSelector() const { return componentSelector_; }
  const std::string& contentMatcher() const { return contentMatcher_; }
  // Null when the request has no image selector.
  const std::shared_ptr<const ImageSelector>& imageSelector() const {
    return imageSelector_;
  }

  // The components the finder describes, filtered by content, in hit order;
  // with an active image selector, the image features found inside them
  // instead (screen rectangles, offset by minus the component's corner).
  FinderResult<Location> findLocations(const StateChange_Tree& tree,
                                       ImageProxy& image) const;
  // REQUIRES: tree != nullptr (for both).
  FinderResult<Location> findLocations(
      std::shared_ptr<const StateChange_Tree> tree, ImageProxy& image) const;
  FinderResult<Location> findLocations(std::shared_ptr<const Tree> tree,
                                       ImageProxy& image) const;

  // The node id of the first hit of `elementSelector` inside the first found
  // component (the scope) that comes after the first hit of `afterSelector`
  // (searched in the whole tree), in hit order; the first hit at all when the
  // scope is the after node. Fails with kNoScopeMessage or kNoAfterMessage;
  // succeeds with the single value "" when no element comes after.
  FinderResult<std::string> find(const StateChange_Tree& tree,
                                 ImageProxy& image,
                                 const Selector& afterSelector,
                                 const Selector& elementSelector) const;
  // REQUIRES: tree != nullptr (for both).
  FinderResult<std::string> find(std::shared_ptr<const StateChange_Tree> tree,
                                 ImageProxy& image,
                                 const Selector& afterSelector,
                                 const Selector& elementSelector) const;
  FinderResult<std::string> find(std::shared_ptr<const Tree> tree,
                                 ImageProxy& image,
                                 const Selector& afterSelector,
                                 const Selector& elementSelector) const;

 private:
  // Applies the content filter and the image stage to the component hits.
  FinderResult<Location> FinishLocations(FinderResult<TreeSearchResult> hits,
                                         ImageProxy& image) const;
  // find() over either kind of shared tree.
  template <typename TreePtr>
  FinderResult<std::string> FindIn(TreePtr tree, ImageProxy& image,
                                   const Selector& afterSelector,
                                   const Selector& elementSelector) const;
  FinderResult<std::string> FindAfter(const Location& scope,
                                      const Location& after,
                                      const Selector& elementSelector) const;

  Selector applicationSelector_;
  Selector componentSelector_;
  std::string contentMatcher_;
  std::shared_ptr<const ContentPattern> contentPattern_;  // null when empty
  std::shared_ptr<const ImageSelector> imageSelector_;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_FINDER_H_
