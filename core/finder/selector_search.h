// The selector search, written once over a node-access policy so that it runs
// both over contract trees directly (no object per visited node) and over any
// velmo::Tree. Internal to the finder library: Selector, Tree and IndexedTree
// run their searches through it.
//
// The search is the recursive walk of selector.h (visit a node; try a token
// on its descendants or following siblings; on a match go on with the next
// token), run on an explicit stack of frames so that neither deep trees nor
// long sibling chains use the call stack. Its hits are those of the walk, in
// the walk's order; a visit voided by an out-of-range number gives nothing.
//
// Cost: the walk reaches a state (a node with k tokens left) once per way
// to it, and the ways multiply: six descendant tokens on a chain 40 levels
// deep are millions of ways. Here each visit or children loop yields a
// sequence of hits, and the two kinds of state that can be reached in two
// ways (the children loop of a descendant token, entered by its own spread
// and by the previous token's match; the visit of a sibling token, likewise)
// keep their sequence and share it when reached again. So every state is
// expanded once; sequences are ropes (shared, concatenated by reference)
// with saturating counts, and the hits are built only when their count is
// within SearchLimits (tree.h). Under type indices a visit depends on the
// visits before it at its level, so sibling visits are not shared there and
// are counted against their own bound; children loops still are.
//
// An Access policy provides what MatchToken (token.h) needs, and:
//   int ChildCount(NodeRef);  NodeRef Child(NodeRef, int);
//   TreeSearchResult CreateResult(NodeRef, NodePath);
// Names returned by Name() must stay valid for the whole search. A policy
// whose names are interned (equal names are the same bytes) says so with
//   static constexpr bool kInternedNames = true;
// and the type-index counters then compare names by address.
//
// Threading: one SelectorSearch per search and thread.
#ifndef BOX_CORE_FINDER_SELECTOR_SEARCH_H_
#define BOX_CORE_FINDER_SELECTOR_SEARCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
    return Add(name);
  }

  // As Get, for interned names: equal names are the same bytes, so a name
  // is told from the others by its address.
  NameCount& GetInterned(std::string_view name) {
    if (!index_.empty()) return Get(name);
    for (auto& entry : entries_) {
      if (entry.first.data() == name.data() &&
          entry.first.size() == name.size()) {
        return entry.second;
      }
    }
    return Add(name);
  }

 private:
  NameCount& Add(std::string_view name) {
    entries_.push_back({name, {}});
    if (entries_.size() > kLinearLimit) {
      // Many distinct names at one level: index them from now on.
      for (size_t i = 0; i < entries_.size(); ++i) {
        index_.emplace(entries_[i].first, i);
      }
    }
    return entries_.back().second;
  }

  static constexpr size_t kLinearLimit = 16;
  std::vector<std::pair<std::string_view, NameCount>> entries_;
  std::unordered_map<std::string_view, size_t> index_;
};

// Whether the walk of `tokens` (Selector order) can reach a state in more
// than one way: a descendant or sibling token after the first. Without such
// a token every node is a hit at most once.
inline bool MayReachStatesTwice(const std::vector<Token>& tokens) {
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.rootMatch && (t.relation == Token::Relation::DESCENDANT ||
                         t.relation == Token::Relation::SIBLING)) {
      return true;
    }
  }
  return false;
}

// Why a search fails besides depth (the bounds of tree.h).
std::string TooManyHitsMessage(size_t limit);
std::string TooManyVisitsMessage(size_t limit);

template <typename Access>
class SelectorSearch {
 public:
  using NodeRef = typename Access::NodeRef;

  // `tokens` in Selector order (back() first); `start` is the path of the
  // start node. Both must outlive the search.
  SelectorSearch(Access& access, const std::vector<Token>& tokens,
                 const NodePath& start,
                 const SearchLimits& limits = SearchLimits())
      : access_(access), tokens_(tokens), start_(start), limits_(limits) {
    const size_t n = tokens_.size();
    any_name_.resize(n);
    sibling_after_.resize(n + 1);
    memo_loop_.resize(n + 1);
    memo_visit_.resize(n + 1);
    loops_.resize(n + 1);
    visits_.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
      const Token& t = tokens_[i];
      count_types_ = count_types_ || t.requiredTypeIndex != 0;
      any_name_[i] = t.MatchesAnyName();
      // With k = i + 1 tokens left, does a match go on along siblings?
      sibling_after_[i + 1] =
          i > 0 && (tokens_[i - 1].relation == Token::Relation::SIBLING ||
                    tokens_[i - 1].relation == Token::Relation::NEIGHBOR);
    }
    for (size_t k = 1; k < n; ++k) {
      // Only these states are reached both by a token's own spread and by
      // the match of the token before it; every other state has one way in.
      const Token& t = tokens_[k - 1];
      if (t.rootMatch) continue;
      memo_loop_[k] = t.relation == Token::Relation::DESCENDANT;
      // Under type indices a sibling visit depends on the visits before it
      // at its level, so it cannot be reused.
      memo_visit_[k] = t.relation == Token::Relation::SIBLING && !count_types_;
    }
  }

  FinderResult<TreeSearchResult> Run(NodeRef root) {
    using Result = FinderResult<TreeSearchResult>;
    if (start_.size() >= static_cast<size_t>(kMaxTreeDepth)) {
      return Result::Failure(kTreeTooDeepMessage);
    }
    uint32_t level = 0;
    if (count_types_) {
      level = NewLevel();
      Counts(level, root).totalCount += 1;
    }
    Frame f = NewFrame(Kind::kVisit, root, NodeRef(), 0, level,
                       static_cast<uint32_t>(tokens_.size()), true);
    frames_.push_back(f);
    while (!frames_.empty()) {
      if (!Step()) return Result::Failure(failure_);
    }
    const Seq result = parts_.empty() ? kEmpty : parts_.back();
    if (Count(result) > limits_.max_hits) {
      return Result::Failure(TooManyHitsMessage(limits_.max_hits));
    }
    return Result::Success(Flatten(result));
  }

 private:
  // A hit sequence: kEmpty, one emitted hit (odd: index into emitted_ times
  // two plus one) or a concatenation of at least two non-empty sequences
  // (even: index into ropes_ times two). Sequences are shared: a state that
  // is reached again reuses its sequence instead of walking again.
  using Seq = uint32_t;
  static constexpr Seq kEmpty = 0;
  struct Rope {
    uint32_t first;  // into rope_parts_
    uint32_t size;
    size_t count;  // hits, saturated at limits_.max_hits + 1
  };

  enum class Kind : uint8_t { kVisit, kLoop };
  // Where a frame resumes.
  enum class Stage : uint8_t {
    kEnter,  // not started
    kTest,   // a visit, after its spread: test its token on the node
    kDone,   // a visit, after its continuation: finish
    kLoop,   // a loop over children: the next child
  };

  // A node on the current path, below start_.
  struct PathStep {
    NodeRef node;
    int32_t index;
    // The path up to here in path_nodes_, once a hit needed it.
    uint32_t id = kNoPath;
  };
  static constexpr uint32_t kNoPath = UINT32_MAX;
  // A path below start_ kept for the hits: its last step and the path before
  // it (kNoPath: none). Paths are built into NodePaths only for the hits
  // that are returned, so a search refused by its bound builds none.
  struct PathNode {
    uint32_t parent;
    NodeRef node;
    int32_t index;
  };
  // One hit: its node and its path.
  struct Emission {
    NodeRef node;
    uint32_t path;
  };

  // A visit of a node with k tokens left (TraverseNode), or a loop over a
  // node's children with k tokens left (TraverseChildren).
  struct Frame {
    NodeRef node;
    NodeRef parent;        // a visit: none for the start node
    int32_t position;      // a visit: 0-based among the parent's children
    int32_t next_child;    // a loop: the next child to consider
    uint32_t k;            // tokens left; tokens_[k - 1] is current
    uint32_t level;        // a visit: name counters of the node's level
    uint32_t child_level;  // a loop: name counters of the children
    uint32_t base;         // parts_.size() when the frame began
    PathStep saved;        // restore_step: the path step it replaced
    Kind kind;
    Stage stage;
    bool is_root;
    bool restore_step;   // a sibling visit: put `saved` back when done
    bool child_pending;  // a loop: a child visit has a path step
    bool remember;       // store the sequence for the state when done
  };

  Frame NewFrame(Kind kind, NodeRef node, NodeRef parent, int32_t position,
                 uint32_t level, uint32_t k, bool is_root) {
    Frame f;
    f.node = node;
    f.parent = parent;
    f.position = position;
    f.next_child = 0;
    f.k = k;
    f.level = level;
    f.child_level = 0;
    f.base = static_cast<uint32_t>(parts_.size());
    f.saved = {};
    f.kind = kind;
    f.stage = kind == Kind::kVisit ? Stage::kEnter : Stage::kLoop;
    f.is_root = is_root;
    f.restore_step = false;
    f.child_pending = false;
    f.remember = false;
    return f;
  }

  size_t Count(Seq s) const {
    if (s == kEmpty) return 0;
    if (s & 1) return 1;
    return ropes_[s >> 1].count;
  }

  // The concatenation of parts_[base..] in place of them.
  Seq Concat(uint32_t base) {
    const size_t n = parts_.size() - base;
    Seq s = kEmpty;
    if (n == 1) {
      s = parts_[base];
    } else if (n > 1) {
      Rope rope{static_cast<uint32_t>(rope_parts_.size()),
                static_cast<uint32_t>(n), 0};
      const size_t cap = limits_.max_hits + 1;
      for (size_t i = base; i < parts_.size(); ++i) {
        rope_parts_.push_back(parts_[i]);
        rope.count = std::min(cap, rope.count + Count(parts_[i]));
      }
      if (ropes_.empty()) ropes_.push_back({});  // index 0 is kEmpty
      s = static_cast<Seq>(ropes_.size() << 1);
      ropes_.push_back(rope);
    }
    parts_.resize(base);
    return s;
  }

  // Appends `s` to the innermost frame's parts.
  void Append(Seq s) {
    if (s != kEmpty) parts_.push_back(s);
  }

  // The result of emission `i`, built once however often it is a hit.
  const TreeSearchResult& Result(uint32_t i) {
    if (results_.empty()) results_.resize(emitted_.size());
    if (!results_[i]) {
      std::vector<NodePathEntry> entries = start_.entries();
      const size_t first = entries.size();
      for (uint32_t p = emitted_[i].path; p != kNoPath;
           p = path_nodes_[p].parent) {
        entries.push_back({std::string(access_.Name(path_nodes_[p].node)),
                           path_nodes_[p].index});
      }
      std::reverse(entries.begin() + first, entries.end());
      results_[i] =
          access_.CreateResult(emitted_[i].node, NodePath(std::move(entries)));
    }
    return *results_[i];
  }

  std::vector<TreeSearchResult> Flatten(Seq root) {
    std::vector<TreeSearchResult> hits;
    hits.reserve(Count(root));
    std::vector<Seq> stack;
    if (root != kEmpty) stack.push_back(root);
    while (!stack.empty()) {
      const Seq s = stack.back();
      stack.pop_back();
      if (s & 1) {
        hits.push_back(Result(s >> 1));
        continue;
      }
      const Rope& rope = ropes_[s >> 1];
      for (uint32_t i = rope.size; i-- > 0;) {
        stack.push_back(rope_parts_[rope.first + i]);
      }
    }
    return hits;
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

  // A hit on `node`, at the current path.
  Seq Emit(NodeRef node) {
    emitted_.push_back({node, CurrentPath()});
    return static_cast<Seq>(((emitted_.size() - 1) << 1) | 1);
  }

  // The current path in path_nodes_. The steps with an id are a prefix of
  // steps_ (a step is only replaced or removed at the end), so only the
  // steps added since the last hit are added.
  uint32_t CurrentPath() {
    size_t i = steps_.size();
    while (i > 0 && steps_[i - 1].id == kNoPath) --i;
    for (; i < steps_.size(); ++i) {
      const uint32_t parent = i == 0 ? kNoPath : steps_[i - 1].id;
      path_nodes_.push_back({parent, steps_[i].node, steps_[i].index});
      steps_[i].id = static_cast<uint32_t>(path_nodes_.size() - 1);
    }
    return steps_.empty() ? kNoPath : steps_.back().id;
  }

  // The counters of `node`'s name at `level`.
  NameCount& Counts(uint32_t level, NodeRef node) {
    if constexpr (requires { Access::kInternedNames; }) {
      if constexpr (Access::kInternedNames) {
        return levels_[level].GetInterned(access_.Name(node));
      }
    }
    return levels_[level].Get(access_.Name(node));
  }

  MatchOutcome Test(NodeRef node, uint32_t k, int32_t index, int32_t following,
                    uint32_t level, bool is_root) {
    NameCount counts;
    if (count_types_) counts = Counts(level, node);
    return MatchToken(access_, tokens_[k - 1], any_name_[k - 1], node, index,
                      static_cast<size_t>(following), counts.visitedCount,
                      counts.totalCount, is_root);
  }

  // Whether the token before the current one (k + 1 tokens left) may match
  // `node`, judged by the name alone: a state reached from `node` by the
  // current token's spread can then be reached by that match too.
  bool EarlierMayMatch(NodeRef node, uint32_t k) const {
    if (k >= tokens_.size()) return false;
    if (access_.IsText(node)) return false;
    return any_name_[k] ||
           std::string_view(tokens_[k].name) == access_.Name(node);
  }

  // Finishes the innermost frame: its sequence goes to the frame below.
  void Finish() {
    Frame& f = frames_.back();
    const Seq s = Concat(f.base);
    if (f.remember) {
      auto& memo = f.kind == Kind::kLoop ? loops_[f.k] : visits_[f.k];
      memo[f.node] = s;
    }
    if (f.restore_step) steps_.back() = f.saved;
    frames_.pop_back();
    Append(s);
  }

  // TraverseChildren(node, k) from the visit `f`. `from_match`: entered by
  // the match of the token before (else by the token's own spread).
  void PushLoop(const Frame& f, uint32_t k, bool from_match) {
    const NodeRef node = f.node;
    bool remember = false;
    if (memo_loop_[k] && (from_match || EarlierMayMatch(node, k))) {
      auto found = loops_[k].find(node);
      if (found != loops_[k].end()) {
        Append(found->second);
        return;
      }
      remember = true;
    }
    Frame loop = NewFrame(Kind::kLoop, node, NodeRef(), 0, 0, k, false);
    loop.remember = remember;
    if (count_types_) {
      loop.child_level = NewLevel();
      const int32_t n = access_.ChildCount(node);
      for (int32_t i = 0; i < n; ++i) {
        Counts(loop.child_level, access_.Child(node, i)).totalCount += 1;
      }
    }
    frames_.push_back(loop);
  }

  // TraverseNextSibling(node, k) of the visit `f`; nothing when it is the
  // last child. Invalidates `f`. False when the search must stop.
  bool PushNextSibling(const Frame& f, uint32_t k, bool from_match) {
    if (FollowingSiblings(f.parent, f.position) <= 0) return true;
    NodeRef sibling = access_.Child(f.parent, f.position + 1);
    bool remember = false;
    if (memo_visit_[k] && (from_match || EarlierMayMatch(f.node, k))) {
      auto found = visits_[k].find(sibling);
      if (found != visits_[k].end()) {
        Append(found->second);
        return true;
      }
      remember = true;
    }
    if (count_types_ && ++chain_visits_ > limits_.max_chain_visits) {
      failure_ = TooManyVisitsMessage(limits_.max_chain_visits);
      return false;
    }
    Frame v = NewFrame(Kind::kVisit, sibling, f.parent, f.position + 1, f.level,
                       k, false);
    v.remember = remember;
    v.restore_step = true;
    v.saved = steps_.back();
    steps_.back() = {sibling, v.saved.index + 1, kNoPath};
    frames_.push_back(v);
    return true;
  }

  // Visits child `i` of the loop `f` at once when that takes no frame: a
  // text node or a childless component tried with a token that does not go
  // on along siblings. Returns false (having done nothing) otherwise.
  bool VisitWithoutFrame(const Frame& f, NodeRef child, int32_t i) {
    const uint32_t k = f.k;
    const Token& t = tokens_[k - 1];
    if (t.relation == Token::Relation::SIBLING && !t.rootMatch) return false;
    const bool text = access_.IsText(child);
    if (!text && (access_.ChildCount(child) != 0 || sibling_after_[k])) {
      return false;
    }
    if (count_types_) {
      Counts(f.child_level, child).visitedCount += 1;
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
        steps_.push_back({child, i + 1, kNoPath});
        Append(Emit(child));
        steps_.pop_back();
      }
    }
    return true;
  }

  // One step of the walk on the innermost frame. False when the search
  // fails (failure_ says why).
  bool Step() {
    Frame& f = frames_.back();
    switch (f.stage) {
      case Stage::kEnter:
        return Enter(f);
      case Stage::kLoop:
        return NextChild(f);
      case Stage::kTest:
        return TestVisit(f);
      case Stage::kDone:
        Finish();
        return true;
    }
    return true;
  }

  bool Enter(Frame& f) {
    if (f.k == 0) {  // a selector without tokens: the start node
      Append(Emit(f.node));
      Finish();
      return true;
    }
    if (count_types_) {
      Counts(f.level, f.node).visitedCount += 1;
    }
    const Token& t = tokens_[f.k - 1];
    f.stage = Stage::kTest;
    if (t.rootMatch) return true;
    if (t.relation == Token::Relation::SIBLING) {
      return PushNextSibling(f, f.k, false);
    }
    if (t.relation == Token::Relation::DESCENDANT) PushLoop(f, f.k, false);
    return true;
  }

  bool NextChild(Frame& f) {
    if (f.child_pending) {
      steps_.pop_back();
      f.child_pending = false;
    }
    const int32_t count = access_.ChildCount(f.node);
    const Token& t = tokens_[f.k - 1];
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
        failure_ = kTreeTooDeepMessage;
        return false;
      }
      const int32_t i = f.next_child++;
      NodeRef child = access_.Child(f.node, i);
      if (VisitWithoutFrame(f, child, i)) continue;
      steps_.push_back({child, i + 1, kNoPath});
      f.child_pending = true;
      frames_.push_back(
          NewFrame(Kind::kVisit, child, f.node, i, f.child_level, f.k, false));
      return true;
    }
    if (count_types_) --levels_used_;
    Finish();
    return true;
  }

  bool TestVisit(Frame& f) {
    const MatchOutcome outcome =
        Test(f.node, f.k, CurrentIndex(),
             FollowingSiblings(f.parent, f.position), f.level, f.is_root);
    if (outcome == MatchOutcome::kOutOfRange) {
      BOX_LOG_ERROR(log::kFinder) << "TraverseTree error " << kOutOfRangeText;
      parts_.resize(f.base);  // the visit found nothing
      Finish();
      return true;
    }
    if (outcome == MatchOutcome::kNoMatch) {
      Finish();
      return true;
    }
    const uint32_t k = f.k - 1;
    BOX_LOG_DEBUG(log::kFinder) << "Remaining tokens: " << k;
    if (k == 0) {
      Append(Emit(f.node));
      Finish();
      return true;
    }
    f.stage = Stage::kDone;
    switch (tokens_[k - 1].relation) {
      case Token::Relation::CHILD:
      case Token::Relation::DESCENDANT:
        PushLoop(f, k, true);
        return true;
      case Token::Relation::SIBLING:
        BOX_LOG_DEBUG(log::kFinder)
            << "Matched token found Traversing siblings " << CurrentIndex()
            << " " << FollowingSiblings(f.parent, f.position);
        break;
      case Token::Relation::NEIGHBOR:
        break;
    }
    return PushNextSibling(f, k, true);
  }

  Access& access_;
  const std::vector<Token>& tokens_;
  const NodePath& start_;
  const SearchLimits limits_;
  bool count_types_ = false;
  std::vector<bool> any_name_;       // per token: matches every name
  std::vector<bool> sibling_after_;  // per k: a match goes on to siblings
  // Per k: whether loops (visits) with k tokens left are remembered, and
  // the sequences remembered per node.
  std::vector<bool> memo_loop_;
  std::vector<bool> memo_visit_;
  std::vector<std::unordered_map<NodeRef, Seq>> loops_;
  std::vector<std::unordered_map<NodeRef, Seq>> visits_;
  std::vector<Frame> frames_;
  std::vector<PathStep> steps_;  // the path below start_
  std::vector<LevelCounts> levels_;
  size_t levels_used_ = 0;
  size_t chain_visits_ = 0;  // sibling visits under type indices
  std::string failure_;
  // The sequences of the frames on the stack, innermost last; the finished
  // search leaves its own here.
  std::vector<Seq> parts_;
  std::vector<Emission> emitted_;
  std::vector<PathNode> path_nodes_;
  std::vector<std::optional<TreeSearchResult>> results_;  // per emission
  std::vector<Rope> ropes_;
  std::vector<Seq> rope_parts_;
};

// The search of `tokens` (Selector order) from the root of `tree`, whose path
// is `start`, over the contract message itself. Hits alias into `tree`'s
// owner.
FinderResult<TreeSearchResult> SearchContractTree(
    const std::vector<Token>& tokens,
    std::shared_ptr<const StateChange_Tree> tree, const NodePath& start,
    const SearchLimits& limits = SearchLimits());

// The same search over any velmo::Tree through its virtual interface.
// `tree` must stay alive during the call.
FinderResult<TreeSearchResult> SearchTree(
    const std::vector<Token>& tokens, const Tree& tree, const NodePath& start,
    const SearchLimits& limits = SearchLimits());

}  // namespace velmo::selector_search

#endif  // BOX_CORE_FINDER_SELECTOR_SEARCH_H_
