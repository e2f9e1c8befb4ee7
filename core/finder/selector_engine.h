// The selector search, written once over a node-access policy so that it runs
// both over contract trees directly (no object per visited node) and over any
// velmo::Tree. Internal to the finder library.
//
// The search is the recursive walk of selector.h (visit a node; try a token
// on its descendants or following siblings; on a match go on with the next
// token), run on an explicit stack of frames so that neither deep trees nor
// long sibling chains use the call stack. Hits are emitted in the order the
// recursive walk creates them; a visit voided by an out-of-range number
// drops what it emitted since it began.
//
// An Access policy provides:
//   using NodeRef;  using Scratch;
//   std::string_view Name(NodeRef);  bool IsText(NodeRef);
//   int ChildCount(NodeRef);  NodeRef Child(NodeRef, int);
//   std::optional<std::string_view> FindAttribute(NodeRef, const
//       TokenAttribute&, Scratch*);
//   TreeSearchResult CreateResult(NodeRef, NodePath);
// Names returned by Name() must stay valid for the whole search.
//
// Threading: one SelectorSearch per search and thread.
#ifndef BOX_CORE_FINDER_SELECTOR_ENGINE_H_
#define BOX_CORE_FINDER_SELECTOR_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/contract.h"
#include "core/common/logging.h"
#include "core/finder/finder_result.h"
#include "core/finder/location.h"
#include "core/finder/node_path.h"
#include "core/finder/selector.h"

namespace velmo::selector_engine {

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

// Parses text the way std::stoi does in base 10: leading blanks, an optional
// sign, decimal digits; the rest is ignored.
enum class IntParse { kOk, kInvalid, kOutOfRange };
IntParse ParseInt(std::string_view text, int32_t* value);

// The token test of selector.h on a node of `access`.
template <typename Access>
MatchOutcome MatchToken(Access& access, const Token& token,
                        typename Access::NodeRef node, int32_t index,
                        size_t followingSiblings, int32_t visitedCount,
                        int32_t totalCount, bool isRoot) {
  if (access.IsText(node)) return MatchOutcome::kNoMatch;
  if (!token.name.empty() && token.name != "*" &&
      token.name != access.Name(node)) {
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
  BOX_LOG_DEBUG(log::kFinder)
      << "Token: " << token.ToString() << " <:Matches:> " << true << " "
      << access.Name(node);
  return MatchOutcome::kMatch;
}

template <typename Access>
class SelectorSearch {
 public:
  using NodeRef = typename Access::NodeRef;

  // `tokens` in Selector order (back() first); `start` is the path of the
  // start node.
  SelectorSearch(Access& access, const std::vector<Token>& tokens,
                 const NodePath& start)
      : access_(access), tokens_(tokens), start_(start) {
    for (const Token& t : tokens_) {
      count_types_ = count_types_ || t.requiredTypeIndex != 0;
    }
  }

  FinderResult<TreeSearchResult> Run(NodeRef root) {
    if (start_.size() >= static_cast<size_t>(kMaxTreeDepth)) {
      return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
    }
    PushLevel();
    if (count_types_) levels_[0].Get(access_.Name(root)).totalCount += 1;
    frames_.push_back(VisitFrame(root, NodeRef(), 0, 0,
                                 static_cast<uint32_t>(tokens_.size()), true));
    while (!frames_.empty()) {
      const bool ok =
          frames_.back().kind == Kind::kChildren ? StepChildren() : StepVisit();
      if (!ok) {
        return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
      }
    }
    return FinderResult<TreeSearchResult>::Success(std::move(hits_));
  }

 private:
  enum class Kind : uint8_t { kVisit, kChildren };

  // One pending call of the recursive walk.
  struct Frame {
    Kind kind;
    uint8_t stage = 0;  // where the call resumes
    bool is_root = false;
    bool restore_step = false;  // a sibling visit: put the path step back
    uint32_t k = 0;             // tokens left; tokens_[k - 1] is current
    NodeRef node;
    NodeRef parent;     // visit: the node's parent, or none for the start
    int32_t position;   // visit: 0-based among the parent's children
                        // children: the next child to consider
    int32_t count = 0;  // children: how many the node has
    uint32_t level;     // visit: its level's counters; children: the new one
    size_t mark = 0;    // visit: hits_.size() when it began
    int32_t saved_index = 0;  // restore_step: the step it replaced
    std::string_view saved_name;
  };

  struct Step {
    std::string_view name;
    int32_t index;
  };

  Frame VisitFrame(NodeRef node, NodeRef parent, int32_t position,
                   uint32_t level, uint32_t k, bool is_root) {
    Frame f{};
    f.kind = Kind::kVisit;
    f.node = node;
    f.parent = parent;
    f.position = position;
    f.level = level;
    f.k = k;
    f.is_root = is_root;
    return f;
  }

  void PushLevel() {
    if (levels_used_ == levels_.size()) levels_.emplace_back();
    levels_[levels_used_].Reset();
    ++levels_used_;
  }

  size_t FollowingSiblings(const Frame& f) {
    if (f.parent == NodeRef()) return 0;
    return static_cast<size_t>(access_.ChildCount(f.parent) - f.position - 1);
  }

  int32_t CurrentIndex() const {
    if (!steps_.empty()) return steps_.back().index;
    return start_.empty() ? 0 : start_.back().index;
  }

  // TraverseChildren(node, k): a frame that visits the children in turn.
  void PushChildren(NodeRef node, uint32_t k) {
    Frame f{};
    f.kind = Kind::kChildren;
    f.node = node;
    f.k = k;
    f.position = 0;
    f.count = access_.ChildCount(node);
    f.level = static_cast<uint32_t>(levels_used_);
    PushLevel();
    if (count_types_) {
      LevelCounts& counts = levels_[f.level];
      for (int32_t i = 0; i < f.count; ++i) {
        counts.Get(access_.Name(access_.Child(node, i))).totalCount += 1;
      }
    }
    frames_.push_back(f);
  }

  // TraverseNextSibling: visits the next sibling of the visit `f` (copied,
  // as pushing may move frames) with k tokens. False when there is none.
  bool PushNextSibling(Frame f, uint32_t k) {
    if (FollowingSiblings(f) == 0) return false;
    NodeRef sibling = access_.Child(f.parent, f.position + 1);
    Frame v = VisitFrame(sibling, f.parent, f.position + 1, f.level, k, false);
    v.restore_step = true;
    v.saved_name = steps_.back().name;
    v.saved_index = steps_.back().index;
    steps_.back() = {access_.Name(sibling), v.saved_index + 1};
    frames_.push_back(v);
    return true;
  }

  void PopVisit() {
    const Frame& f = frames_.back();
    if (f.restore_step) steps_.back() = {f.saved_name, f.saved_index};
    frames_.pop_back();
  }

  void Emit(NodeRef node) {
    std::vector<NodePathEntry> entries = start_.entries();
    entries.reserve(start_.size() + steps_.size());
    for (const Step& s : steps_)
      entries.push_back({std::string(s.name), s.index});
    hits_.push_back(access_.CreateResult(node, NodePath(std::move(entries))));
  }

  bool StepChildren() {
    Frame& f = frames_.back();
    if (f.stage == 1) {  // back from visiting child f.position - 1
      steps_.pop_back();
      f.stage = 0;
    }
    const Token& t = tokens_[f.k - 1];
    if (t.relation == Token::Relation::CHILD && t.requiredIndex != 0 &&
        f.position < f.count) {
      // Only the child at the required position is visited.
      const int32_t r = t.requiredIndex;
      const int64_t wanted = r > 0 ? int64_t{r} - 1 : int64_t{f.count} + r;
      f.position = f.position <= wanted && wanted < f.count
                       ? static_cast<int32_t>(wanted)
                       : f.count;
    }
    if (f.position >= f.count) {
      --levels_used_;
      frames_.pop_back();
      return true;
    }
    if (start_.size() + steps_.size() + 1 >=
        static_cast<size_t>(kMaxTreeDepth)) {
      return false;
    }
    const int32_t i = f.position++;
    NodeRef child = access_.Child(f.node, i);
    steps_.push_back({access_.Name(child), i + 1});
    f.stage = 1;
    const Frame copy = f;
    frames_.push_back(
        VisitFrame(child, copy.node, i, copy.level, copy.k, false));
    return true;
  }

  bool StepVisit() {
    Frame& f = frames_.back();
    switch (f.stage) {
      case 0: {
        if (f.k == 0) {
          Emit(f.node);
          PopVisit();
          return true;
        }
        if (count_types_) {
          levels_[f.level].Get(access_.Name(f.node)).visitedCount += 1;
        }
        const Token& t = tokens_[f.k - 1];
        f.mark = hits_.size();
        f.stage = 1;
        if (!t.rootMatch) {
          if (t.relation == Token::Relation::SIBLING) {
            PushNextSibling(f, f.k);
          } else if (t.relation == Token::Relation::DESCENDANT) {
            PushChildren(f.node, f.k);
          }
        }
        return true;
      }
      case 1: {
        const Token& t = tokens_[f.k - 1];
        NameCount counts;
        if (count_types_) counts = levels_[f.level].Get(access_.Name(f.node));
        const MatchOutcome outcome =
            MatchToken(access_, t, f.node, CurrentIndex(), FollowingSiblings(f),
                       counts.visitedCount, counts.totalCount, f.is_root);
        if (outcome == MatchOutcome::kOutOfRange) {
          BOX_LOG_ERROR(log::kFinder)
              << "TraverseTree error " << kOutOfRangeText;
          hits_.resize(f.mark);
          PopVisit();
          return true;
        }
        if (outcome == MatchOutcome::kNoMatch) {
          PopVisit();
          return true;
        }
        const uint32_t k = f.k - 1;
        BOX_LOG_DEBUG(log::kFinder) << "Remaining tokens: " << k;
        if (k == 0) {
          Emit(f.node);
          PopVisit();
          return true;
        }
        f.stage = 2;
        switch (tokens_[k - 1].relation) {
          case Token::Relation::CHILD:
          case Token::Relation::DESCENDANT:
            PushChildren(f.node, k);
            break;
          case Token::Relation::SIBLING:
            BOX_LOG_DEBUG(log::kFinder)
                << "Matched token found Traversing siblings " << CurrentIndex()
                << " " << FollowingSiblings(f);
            PushNextSibling(f, k);
            break;
          case Token::Relation::NEIGHBOR:
            PushNextSibling(f, k);
            break;
        }
        return true;
      }
      default:
        PopVisit();
        return true;
    }
  }

  Access& access_;
  const std::vector<Token>& tokens_;
  const NodePath& start_;
  bool count_types_ = false;
  std::vector<Frame> frames_;
  std::vector<Step> steps_;  // the path below start_
  std::vector<LevelCounts> levels_;
  size_t levels_used_ = 0;
  std::vector<TreeSearchResult> hits_;
};

}  // namespace velmo::selector_engine

#endif  // BOX_CORE_FINDER_SELECTOR_ENGINE_H_
