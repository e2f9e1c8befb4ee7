// The selector search, written once over a node-access policy so that it runs
// both over contract trees directly (no object per visited node) and over any
// velmo::Tree. Internal to the finder library: Selector, Tree and IndexedTree
// run their searches through it.
//
// The search is the recursive walk of selector.h (visit a node; try a token
// on its descendants or following siblings; on a match go on with the next
// token), run on an explicit stack of frames so that neither deep trees nor
// long sibling chains use the call stack. Hits are emitted in the order the
// recursive walk creates them; a visit voided by an out-of-range number
// drops what it emitted since it began.
//
// An Access policy provides what MatchToken (token.h) needs, and:
//   int ChildCount(NodeRef);  NodeRef Child(NodeRef, int);
//   TreeSearchResult CreateResult(NodeRef, NodePath);
// Names returned by Name() must stay valid for the whole search.
//
// Threading: one SelectorSearch per search and thread.
#ifndef BOX_CORE_FINDER_SELECTOR_SEARCH_H_
#define BOX_CORE_FINDER_SELECTOR_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/common/logging.h"
#include "core/finder/location.h"
#include "core/finder/node_path.h"
#include "core/finder/token.h"
#include "core/finder/tree.h"

namespace velmo::selector_search {

// The name counters of one level (the children of one parent, or the start
// node alone): per name, how many visits so far and how many nodes.
class LevelCounts {
 public:
  void Reset() {
    entries_.clear();
    index_.clear();
  }

  NameCount& Get(std::string_view name) {
    if (!index_.empty()) {
      auto [it, inserted] = index_.try_emplace(name, entries_.size());
      if (inserted) entries_.push_back({name, {}});
      return entries_[it->second].second;
    }
    for (auto& entry : entries_) {
      if (entry.first == name) return entry.second;
    }
    entries_.push_back({name, {}});
    if (entries_.size() > kLinearLimit) {
      // Many distinct names at one level: index them from now on.
      for (size_t i = 0; i < entries_.size(); ++i) {
        index_.emplace(entries_[i].first, i);
      }
    }
    return entries_.back().second;
  }

 private:
  static constexpr size_t kLinearLimit = 16;
  std::vector<std::pair<std::string_view, NameCount>> entries_;
  std::unordered_map<std::string_view, size_t> index_;
};

template <typename Access>
class SelectorSearch {
 public:
  using NodeRef = typename Access::NodeRef;

  // `tokens` in Selector order (back() first); `start` is the path of the
  // start node. Both must outlive the search.
  SelectorSearch(Access& access, const std::vector<Token>& tokens,
                 const NodePath& start)
      : access_(access), tokens_(tokens), start_(start) {
    any_name_.resize(tokens_.size());
    sibling_after_.resize(tokens_.size() + 1);
    for (size_t i = 0; i < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      count_types_ = count_types_ || t.requiredTypeIndex != 0;
      any_name_[i] = t.MatchesAnyName();
      // With k = i + 1 tokens left, does a match go on along siblings?
      sibling_after_[i + 1] =
          i > 0 && (tokens_[i - 1].relation == Token::Relation::SIBLING ||
                    tokens_[i - 1].relation == Token::Relation::NEIGHBOR);
    }
  }

  FinderResult<TreeSearchResult> Run(NodeRef root) {
    if (start_.size() >= static_cast<size_t>(kMaxTreeDepth)) {
      return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
    }
    uint32_t level = 0;
    if (count_types_) {
      level = NewLevel();
      levels_[level].Get(access_.Name(root)).totalCount += 1;
    }
    frames_.push_back(NewVisit(root, NodeRef(), 0, level,
                               static_cast<uint32_t>(tokens_.size()), true));
    while (!frames_.empty()) {
      if (!Step()) {
        return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
      }
    }
    return FinderResult<TreeSearchResult>::Success(std::move(hits_));
  }

 private:
  // Where a visit resumes.
  enum class Stage : uint8_t {
    kEnter,           // not started
    kFirstChildren,   // trying its token on its descendants
    kTest,            // testing its token on the node itself
    kSecondChildren,  // after a match: the next token on its descendants
    kDone,            // after a match: the next token on its siblings
  };

  // A node on the current path, below start_.
  struct PathStep {
    NodeRef node;
    int32_t index;
  };

  // One visit of a node (TraverseNode), with the loop over its children
  // (TraverseChildren) that it may be running.
  struct Frame {
    NodeRef node;
    NodeRef parent;        // none for the start node
    int32_t position;      // 0-based among the parent's children
    int32_t next_child;    // children loop: the next child to consider
    uint32_t k;            // tokens left; tokens_[k - 1] is current
    uint32_t child_k;      // children loop: tokens left for the children
    uint32_t level;        // name counters of the node's level
    uint32_t child_level;  // children loop: name counters of the children
    size_t mark;           // hits_.size() when the visit began
    PathStep saved;        // restore_step: the path step it replaced
    Stage stage;
    bool is_root;
    bool restore_step;   // a sibling visit: put `saved` back when done
    bool child_pending;  // children loop: a child visit has a path step
  };

  Frame NewVisit(NodeRef node, NodeRef parent, int32_t position, uint32_t level,
                 uint32_t k, bool is_root) {
    Frame f;
    f.node = node;
    f.parent = parent;
    f.position = position;
    f.next_child = 0;
    f.k = k;
    f.child_k = 0;
    f.level = level;
    f.child_level = 0;
    f.mark = 0;
    f.saved = {};
    f.stage = Stage::kEnter;
    f.is_root = is_root;
    f.restore_step = false;
    f.child_pending = false;
    return f;
  }

  uint32_t NewLevel() {
    if (levels_used_ == levels_.size()) levels_.emplace_back();
    levels_[levels_used_].Reset();
    return static_cast<uint32_t>(levels_used_++);
  }

  int32_t FollowingSiblings(NodeRef parent, int32_t position) {
    if (parent == NodeRef()) return 0;
    return access_.ChildCount(parent) - position - 1;
  }

  int32_t CurrentIndex() const {
    if (!steps_.empty()) return steps_.back().index;
    return start_.empty() ? 0 : start_.back().index;
  }

  void Emit(NodeRef node) {
    std::vector<NodePathEntry> entries;
    entries.reserve(start_.size() + steps_.size());
    entries = start_.entries();
    for (const PathStep& s : steps_) {
      entries.push_back({std::string(access_.Name(s.node)), s.index});
    }
    hits_.push_back(access_.CreateResult(node, NodePath(std::move(entries))));
  }

  MatchOutcome Test(NodeRef node, uint32_t k, int32_t index, int32_t following,
                    uint32_t level, bool is_root) {
    NameCount counts;
    if (count_types_) counts = levels_[level].Get(access_.Name(node));
    return MatchToken(access_, tokens_[k - 1], any_name_[k - 1], node, index,
                      static_cast<size_t>(following), counts.visitedCount,
                      counts.totalCount, is_root);
  }

  void Pop() {
    const Frame& f = frames_.back();
    if (f.restore_step) steps_.back() = f.saved;
    frames_.pop_back();
  }

  // TraverseChildren(node, k), run by the visit `f`.
  void StartChildren(Frame& f, uint32_t k, Stage stage) {
    f.stage = stage;
    f.child_k = k;
    f.next_child = 0;
    f.child_pending = false;
    if (count_types_) {
      f.child_level = NewLevel();
      LevelCounts& counts = levels_[f.child_level];
      const int32_t n = access_.ChildCount(f.node);
      for (int32_t i = 0; i < n; ++i) {
        counts.Get(access_.Name(access_.Child(f.node, i))).totalCount += 1;
      }
    }
  }

  // TraverseNextSibling(node, k) of the visit `f`; nothing when it is the
  // last child. Invalidates `f`.
  void PushNextSibling(const Frame& f, uint32_t k) {
    if (FollowingSiblings(f.parent, f.position) <= 0) return;
    NodeRef sibling = access_.Child(f.parent, f.position + 1);
    Frame v = NewVisit(sibling, f.parent, f.position + 1, f.level, k, false);
    v.restore_step = true;
    v.saved = steps_.back();
    steps_.back() = {sibling, v.saved.index + 1};
    frames_.push_back(v);
  }

  // Visits child `i` of `f` at once when that takes no frame: a text node
  // or a childless component tried with a token that does not go on along
  // siblings. Returns false (having done nothing) otherwise.
  bool VisitWithoutFrame(const Frame& f, NodeRef child, int32_t i) {
    const uint32_t k = f.child_k;
    const Token& t = tokens_[k - 1];
    if (t.relation == Token::Relation::SIBLING && !t.rootMatch) return false;
    const bool text = access_.IsText(child);
    if (!text && (access_.ChildCount(child) != 0 || sibling_after_[k])) {
      return false;
    }
    if (count_types_) {
      levels_[f.child_level].Get(access_.Name(child)).visitedCount += 1;
    }
    if (text) return true;  // no children, and text never matches
    const MatchOutcome outcome =
        Test(child, k, i + 1, access_.ChildCount(f.node) - i - 1, f.child_level,
             false);
    if (outcome == MatchOutcome::kOutOfRange) {
      BOX_LOG_ERROR(log::kFinder) << "TraverseTree error " << kOutOfRangeText;
    } else if (outcome == MatchOutcome::kMatch) {
      BOX_LOG_DEBUG(log::kFinder) << "Remaining tokens: " << k - 1;
      // Without children, only the last token's match leaves a hit.
      if (k == 1) {
        steps_.push_back({child, i + 1});
        Emit(child);
        steps_.pop_back();
      }
    }
    return true;
  }

  // One step of the walk on the innermost visit. False when the walk has to
  // go deeper than kMaxTreeDepth.
  bool Step() {
    Frame& f = frames_.back();
    switch (f.stage) {
      case Stage::kEnter:
        Enter(f);
        return true;
      case Stage::kFirstChildren:
      case Stage::kSecondChildren:
        return NextChild(f);
      case Stage::kTest:
        TestVisit(f);
        return true;
      case Stage::kDone:
        Pop();
        return true;
    }
    return true;
  }

  void Enter(Frame& f) {
    if (f.k == 0) {  // a selector without tokens: the start node
      Emit(f.node);
      Pop();
      return;
    }
    if (count_types_) {
      levels_[f.level].Get(access_.Name(f.node)).visitedCount += 1;
    }
    const Token& t = tokens_[f.k - 1];
    f.mark = hits_.size();
    f.stage = Stage::kTest;
    if (t.rootMatch) return;
    if (t.relation == Token::Relation::SIBLING) {
      PushNextSibling(f, f.k);
    } else if (t.relation == Token::Relation::DESCENDANT) {
      StartChildren(f, f.k, Stage::kFirstChildren);
    }
  }

  bool NextChild(Frame& f) {
    if (f.child_pending) {
      steps_.pop_back();
      f.child_pending = false;
    }
    const int32_t count = access_.ChildCount(f.node);
    const Token& t = tokens_[f.child_k - 1];
    while (f.next_child < count) {
      if (t.relation == Token::Relation::CHILD && t.requiredIndex != 0) {
        // Only the child at the required position is visited.
        const int32_t r = t.requiredIndex;
        const int64_t wanted = r > 0 ? int64_t{r} - 1 : int64_t{count} + r;
        if (f.next_child > wanted || wanted >= count) break;
        f.next_child = static_cast<int32_t>(wanted);
      }
      if (start_.size() + steps_.size() + 1 >=
          static_cast<size_t>(kMaxTreeDepth)) {
        return false;
      }
      const int32_t i = f.next_child++;
      NodeRef child = access_.Child(f.node, i);
      if (VisitWithoutFrame(f, child, i)) continue;
      steps_.push_back({child, i + 1});
      f.child_pending = true;
      frames_.push_back(
          NewVisit(child, f.node, i, f.child_level, f.child_k, false));
      return true;
    }
    if (count_types_) --levels_used_;
    if (f.stage == Stage::kFirstChildren) {
      f.stage = Stage::kTest;
    } else {
      Pop();
    }
    return true;
  }

  void TestVisit(Frame& f) {
    const MatchOutcome outcome =
        Test(f.node, f.k, CurrentIndex(),
             FollowingSiblings(f.parent, f.position), f.level, f.is_root);
    if (outcome == MatchOutcome::kOutOfRange) {
      BOX_LOG_ERROR(log::kFinder) << "TraverseTree error " << kOutOfRangeText;
      hits_.resize(f.mark);
      Pop();
      return;
    }
    if (outcome == MatchOutcome::kNoMatch) {
      Pop();
      return;
    }
    const uint32_t k = f.k - 1;
    BOX_LOG_DEBUG(log::kFinder) << "Remaining tokens: " << k;
    if (k == 0) {
      Emit(f.node);
      Pop();
      return;
    }
    switch (tokens_[k - 1].relation) {
      case Token::Relation::CHILD:
      case Token::Relation::DESCENDANT:
        StartChildren(f, k, Stage::kSecondChildren);
        return;
      case Token::Relation::SIBLING:
        BOX_LOG_DEBUG(log::kFinder)
            << "Matched token found Traversing siblings " << CurrentIndex()
            << " " << FollowingSiblings(f.parent, f.position);
        break;
      case Token::Relation::NEIGHBOR:
        break;
    }
    f.stage = Stage::kDone;
    PushNextSibling(f, k);
  }

  Access& access_;
  const std::vector<Token>& tokens_;
  const NodePath& start_;
  bool count_types_ = false;
  std::vector<bool> any_name_;       // per token: matches every name
  std::vector<bool> sibling_after_;  // per k: a match goes on to siblings
  std::vector<Frame> frames_;
  std::vector<PathStep> steps_;  // the path below start_
  std::vector<LevelCounts> levels_;
  size_t levels_used_ = 0;
  std::vector<TreeSearchResult> hits_;
};

// The search of `tokens` (Selector order) from the root of `tree`, whose path
// is `start`, over the contract message itself. Hits alias into `tree`'s
// owner.
FinderResult<TreeSearchResult> SearchContractTree(
    const std::vector<Token>& tokens,
    std::shared_ptr<const StateChange_Tree> tree, const NodePath& start);

// The same search over any velmo::Tree through its virtual interface.
// `tree` must stay alive during the call.
FinderResult<TreeSearchResult> SearchTree(const std::vector<Token>& tokens,
                                          const Tree& tree,
                                          const NodePath& start);

}  // namespace velmo::selector_search

#endif  // BOX_CORE_FINDER_SELECTOR_SEARCH_H_
