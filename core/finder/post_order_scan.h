// The scan of selector.h's walk for selectors that count no visits (no type
// index, see selector_search.h), written once over the flat forms of a tree
// that number their nodes and list their components per name in post-order: the
// snapshot (snapshot_tree.h) and the index (indexed_tree.h). Internal to the
// finder library.
//
// A token tried on all descendants of a node (the walk's TraverseChildren
// with a DESCENDANT token) is tested, in the walk's order, on exactly the
// components of its name below the node: a range of the post-order list of
// that name. Every other step (children, sibling chains, the neighbour) is
// the walk's own, with the chains run from their far end so that they take
// no stack. Recursion only nests per token. Hits are node numbers until the
// search ends: a search refused for too many hits, or a visit voided by an
// out-of-range number, builds no results.
//
// A selector that can reach a node in several ways (a descendant or sibling
// token after the first) is scanned too, reaching the node as often as the
// walk does; the ways can multiply past any useful work (six descendant
// tokens on a chain 40 levels deep), so such a scan gives up after a few
// token tests per node, and the caller then runs the shared search, which
// expands every state once. Out-of-range errors are logged when the scan
// has finished, so a scan that gives up logs none.
//
// A Nodes policy numbers the nodes (0 is the start node) and provides:
//   using Access;  // the MatchToken policy (token.h)
//   using Ranked;  // struct { uint32_t post; uint32_t node; }
//   typename Access::NodeRef Ref(uint32_t) const;  Access& access();
//   size_t size() const;
//   std::string_view Name(uint32_t) const;  bool IsText(uint32_t) const;
//   int32_t ChildCount(uint32_t) const;
//   uint32_t ChildOf(uint32_t, int32_t) const;  // the i-th child, 0-based
//   uint32_t Parent(uint32_t) const;
//   int32_t Position(uint32_t) const;  // 0-based among the parent's children
//   uint32_t Depth(uint32_t) const;    // levels below the start node
//   uint32_t Height(uint32_t) const;   // levels below the node
//   uint32_t Post(uint32_t) const;     // post-order number
//   uint32_t SubtreeSize(uint32_t) const;  // the node included
//   const void* Address(uint32_t) const;   // what a test reads first
//   // The components a token may match, in post-order: all components when
//   // the token matches any name, those of its name otherwise.
//   std::pair<const Ranked*, const Ranked*> Candidates(const Token&) const;
//   std::vector<TreeSearchResult> Results(const std::vector<uint32_t>& hits,
//                                         const NodePath& start) const;
//
// Threading: one scan per search and thread.
#ifndef BOX_CORE_FINDER_POST_ORDER_SCAN_H_
#define BOX_CORE_FINDER_POST_ORDER_SCAN_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/finder_result.h"
#include "core/common/logging.h"
#include "core/finder/node_path.h"
#include "core/finder/selector_search.h"
#include "core/finder/token.h"
#include "core/finder/tree.h"

namespace velmo {

// Whether the scan may run `tokens`: type indices count every visit, which
// the shared search does.
inline bool PostOrderScanApplies(const std::vector<Token>& tokens) {
  for (const Token& t : tokens) {
    if (t.requiredTypeIndex != 0) return false;
  }
  return true;
}

// The token tests per node a scan that may reach nodes in several ways
// makes before it gives up, and the tests every scan may make.
inline constexpr size_t kScanTestsPerNode = 2;
inline constexpr size_t kScanTestsAtLeast = 4096;

template <typename Nodes>
class PostOrderScan {
 public:
  using Ranked = typename Nodes::Ranked;

  // `tokens` in Selector order; `start` is the path of node 0. All three
  // must outlive the scan.
  PostOrderScan(const Nodes& nodes, const std::vector<Token>& tokens,
                const NodePath& start)
      : nodes_(nodes), tokens_(tokens), start_(start) {
    if (selector_search::MayReachStatesTwice(tokens_)) {
      budget_ = kScanTestsPerNode * nodes_.size() + kScanTestsAtLeast;
    }
    for (const Token& t : tokens_) {
      any_name_.push_back(t.MatchesAnyName());
      candidates_.push_back(nodes_.Candidates(t));
      bool memoize = !t.attributes.empty();
      for (const TokenAttribute& a : t.attributes) {
        memoize = memoize && !a.IsNumeric();
      }
      memoize_.push_back(memoize);
      trivial_.push_back(t.attributes.empty() && t.requiredIndex == 0 &&
                         t.requiredTypeIndex == 0 && !t.rootMatch);
    }
    memo_.resize(tokens_.size());
  }

  // Nothing when the scan gave up (see above).
  std::optional<FinderResult<TreeSearchResult>> Run() {
    if (start_.size() >= static_cast<size_t>(kMaxTreeDepth)) {
      return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
    }
    const uint32_t k = static_cast<uint32_t>(tokens_.size());
    if (k == 0) {
      Emit(0);
    } else {
      VisitStart(k);
    }
    if (gave_up_) return std::nullopt;
    for (size_t i = 0; i < out_of_range_; ++i) {
      BOX_LOG_ERROR(log::kFinder) << "TraverseTree error " << kOutOfRangeText;
    }
    if (too_deep_) {
      return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
    }
    if (hits_.size() > kMaxSelectorHits) {
      return FinderResult<TreeSearchResult>::Failure(
          selector_search::TooManyHitsMessage(kMaxSelectorHits));
    }
    return FinderResult<TreeSearchResult>::Success(
        nodes_.Results(hits_, start_));
  }

 private:
  using Range = std::pair<const Ranked*, const Ranked*>;

  // The path length of node n in the tree the hits' paths are read in.
  size_t PathLength(uint32_t n) const {
    return start_.size() + nodes_.Depth(n);
  }

  int32_t Following(uint32_t n) const {
    if (n == 0) return 0;  // the start node
    return nodes_.ChildCount(nodes_.Parent(n)) - nodes_.Position(n) - 1;
  }

  // `named`: n is known to have the token's name.
  MatchOutcome Test(uint32_t n, uint32_t k, int32_t index, bool is_root,
                    bool named = false) {
    if (++tests_ > budget_) {
      gave_up_ = true;
      return MatchOutcome::kNoMatch;
    }
    const Token& token = tokens_[k - 1];
    if (named && trivial_[k - 1]) {
      // A name-only token on a node of that name: nothing else to test.
      LogTokenMatch(token, nodes_.Name(n));
      return MatchOutcome::kMatch;
    }
    // Without type indices a node's test depends only on the node and the
    // token, and nested scopes test a node again and again: remember the
    // answers of attribute tests. Numeric tests are not remembered, as they
    // may log on every test.
    std::vector<uint8_t>* memo = nullptr;
    if (!is_root && memoize_[k - 1]) {
      memo = &memo_[k - 1];
      if (memo->empty()) memo->resize(nodes_.size(), kUnknown);
      const uint8_t known = (*memo)[n];
      if (known == kMatched) {
        LogTokenMatch(token, nodes_.Name(n));
        return MatchOutcome::kMatch;
      }
      if (known == kFailed) return MatchOutcome::kNoMatch;
    }
    const MatchOutcome outcome = MatchToken(
        nodes_.access(), token, named || any_name_[k - 1], nodes_.Ref(n), index,
        static_cast<size_t>(Following(n)), 0, 0, is_root);
    if (memo != nullptr) {
      (*memo)[n] = outcome == MatchOutcome::kMatch ? kMatched : kFailed;
    }
    return outcome;
  }

  void Emit(uint32_t n) { hits_.push_back(n); }

  void LogOutOfRange() { ++out_of_range_; }

  // The scan stops at a node too deep, or when it gives up.
  bool Stopped() const { return too_deep_ || gave_up_; }

  // The visit of the start node with all tokens.
  void VisitStart(uint32_t k) {
    const Token& t = tokens_[k - 1];
    if (!t.rootMatch && t.relation == Token::Relation::DESCENDANT) {
      Descendants(0, k);
      if (Stopped()) return;
    }
    const int32_t index = start_.empty() ? 0 : start_.back().index;
    const MatchOutcome outcome = Test(0, k, index, true);
    if (outcome == MatchOutcome::kOutOfRange) {
      LogOutOfRange();
      hits_.clear();
    } else if (outcome == MatchOutcome::kMatch) {
      Matched(0, k - 1);
    }
  }

  // After node n matched: goes on with the k tokens left.
  void Matched(uint32_t n, uint32_t k) {
    BOX_LOG_DEBUG(log::kFinder) << "Remaining tokens: " << k;
    if (k == 0) {
      Emit(n);
      return;
    }
    switch (tokens_[k - 1].relation) {
      case Token::Relation::DESCENDANT:
        Descendants(n, k);
        return;
      case Token::Relation::CHILD:
        Children(n, k);
        return;
      case Token::Relation::SIBLING:
        BOX_LOG_DEBUG(log::kFinder)
            << "Matched token found Traversing siblings "
            << (n == 0 ? (start_.empty() ? 0 : start_.back().index)
                       : nodes_.Position(n) + 1)
            << " " << Following(n);
        Siblings(n, k);
        return;
      case Token::Relation::NEIGHBOR:
        Neighbor(n, k);
        return;
    }
  }

  // TraverseChildren(n, k) with a DESCENDANT token.
  void Descendants(uint32_t n, uint32_t k) {
    if (tokens_[k - 1].rootMatch) {
      // A visit with a root-only token tests its node and goes no deeper:
      // the walk reaches the children alone, whatever lies below them.
      const int32_t child_count = nodes_.ChildCount(n);
      for (int32_t i = 0; i < child_count; ++i) {
        if (PathLength(n) + 1 >= static_cast<size_t>(kMaxTreeDepth)) {
          too_deep_ = true;
          return;
        }
        const uint32_t c = nodes_.ChildOf(n, i);
        if (nodes_.IsText(c)) continue;  // text is never tested
        if (Test(c, k, i + 1, false) == MatchOutcome::kOutOfRange) {
          LogOutOfRange();  // nothing found in this visit
        }
        if (gave_up_) return;
      }
      return;
    }
    const uint32_t height = nodes_.Height(n);
    if (height > 0 &&
        PathLength(n) + height >= static_cast<size_t>(kMaxTreeDepth)) {
      too_deep_ = true;  // the walk would reach a node too deep
      return;
    }
    const uint32_t post = nodes_.Post(n);
    const uint32_t low = post - nodes_.SubtreeSize(n) + 1;
    const auto [begin, end] = candidates_[k - 1];
    // Every candidate has the token's name: no need to compare it again.
    const bool named = true;
    // Post-order numbers and the hits count before each candidate's visit,
    // to void what a visit found below its node: a stack shared by nested
    // scans, this scan's part starting at `base`.
    const size_t base = visited_.size();
    const Ranked* it = std::lower_bound(
        begin, end, low,
        [](const Ranked& r, uint32_t p) { return r.post < p; });
    for (; it != end && it->post < post; ++it) {
      // Candidates lie scattered among the nodes: ask for the ones ahead
      // early.
      constexpr int kAhead = 8;
      if (end - it > kAhead)
        __builtin_prefetch(nodes_.Address(it[kAhead].node));
      const uint32_t d = it->node;
      visited_.push_back({it->post, hits_.size()});
      const MatchOutcome outcome =
          Test(d, k, nodes_.Position(d) + 1, false, named);
      if (gave_up_) break;
      if (outcome == MatchOutcome::kOutOfRange) {
        LogOutOfRange();
        const uint32_t first = it->post - nodes_.SubtreeSize(d) + 1;
        const auto voided =
            std::lower_bound(visited_.begin() + base, visited_.end(), first,
                             [](const std::pair<uint32_t, size_t>& v,
                                uint32_t p) { return v.first < p; });
        hits_.resize(voided->second);
      } else if (outcome == MatchOutcome::kMatch) {
        Matched(d, k - 1);
        if (Stopped()) break;
      }
    }
    visited_.resize(base);
  }

  // TraverseChildren(n, k) with a CHILD token.
  void Children(uint32_t n, uint32_t k) {
    const int32_t child_count = nodes_.ChildCount(n);
    const Token& t = tokens_[k - 1];
    int32_t begin = 0;
    int32_t end = child_count;
    if (t.requiredIndex != 0) {
      const int64_t r = t.requiredIndex;
      const int64_t wanted = r > 0 ? r - 1 : child_count + r;
      if (wanted < 0 || wanted >= child_count) return;
      begin = static_cast<int32_t>(wanted);
      end = begin + 1;
    }
    for (int32_t i = begin; i < end; ++i) {
      if (PathLength(n) + 1 >= static_cast<size_t>(kMaxTreeDepth)) {
        too_deep_ = true;
        return;
      }
      const uint32_t c = nodes_.ChildOf(n, i);
      const MatchOutcome outcome = Test(c, k, i + 1, false);
      if (gave_up_) return;
      if (outcome == MatchOutcome::kOutOfRange) {
        LogOutOfRange();  // nothing found in this visit yet
      } else if (outcome == MatchOutcome::kMatch) {
        Matched(c, k - 1);
        if (Stopped()) return;
      }
    }
  }

  // TraverseNextSibling(n, k) with a SIBLING token: every visit first goes
  // on to the next sibling, so the siblings are tested from the last back.
  void Siblings(uint32_t n, uint32_t k) {
    if (Following(n) <= 0) return;
    const uint32_t parent = nodes_.Parent(n);
    const int32_t next = nodes_.Position(n) + 1;
    if (tokens_[k - 1].rootMatch) {
      // No chain: the next sibling is visited, and cannot match.
      if (Test(nodes_.ChildOf(parent, next), k, next + 1, false) ==
          MatchOutcome::kOutOfRange) {
        LogOutOfRange();
      }
      return;
    }
    const size_t mark = hits_.size();
    for (int32_t j = nodes_.ChildCount(parent) - 1; j >= next; --j) {
      const uint32_t s = nodes_.ChildOf(parent, j);
      const MatchOutcome outcome = Test(s, k, j + 1, false);
      if (gave_up_) return;
      if (outcome == MatchOutcome::kOutOfRange) {
        // This visit held the visits of all later siblings.
        LogOutOfRange();
        hits_.resize(mark);
      } else if (outcome == MatchOutcome::kMatch) {
        Matched(s, k - 1);
        if (Stopped()) return;
      }
    }
  }

  // TraverseNextSibling(n, k) with a NEIGHBOR token.
  void Neighbor(uint32_t n, uint32_t k) {
    if (Following(n) <= 0) return;
    const int32_t next = nodes_.Position(n) + 1;
    const uint32_t s = nodes_.ChildOf(nodes_.Parent(n), next);
    const MatchOutcome outcome = Test(s, k, next + 1, false);
    if (outcome == MatchOutcome::kOutOfRange) {
      LogOutOfRange();
    } else if (outcome == MatchOutcome::kMatch) {
      Matched(s, k - 1);
    }
  }

  static constexpr uint8_t kUnknown = 0;
  static constexpr uint8_t kFailed = 1;
  static constexpr uint8_t kMatched = 2;

  const Nodes& nodes_;
  const std::vector<Token>& tokens_;
  const NodePath& start_;
  std::vector<bool> any_name_;              // per token
  std::vector<Range> candidates_;           // per token
  std::vector<bool> memoize_;               // per token
  std::vector<bool> trivial_;               // per token: tests the name only
  std::vector<std::vector<uint8_t>> memo_;  // per token: per node
  std::vector<std::pair<uint32_t, size_t>> visited_;
  bool too_deep_ = false;
  size_t budget_ = SIZE_MAX;  // token tests
  size_t tests_ = 0;
  bool gave_up_ = false;
  size_t out_of_range_ = 0;     // errors to log
  std::vector<uint32_t> hits_;  // node numbers
};

// The search of a flat form: the scan when the selector allows it and the
// scan does not give up, else the shared search from `root` over `access`.
// `make_nodes()` gives the form's Nodes policy, made only for a scan.
template <typename MakeNodes, typename Access>
FinderResult<TreeSearchResult> ScanOrSearch(const MakeNodes& make_nodes,
                                            Access& access,
                                            typename Access::NodeRef root,
                                            const std::vector<Token>& tokens,
                                            const NodePath& start) {
  if (PostOrderScanApplies(tokens)) {
    const auto nodes = make_nodes();
    using Nodes = std::remove_const_t<decltype(nodes)>;
    if (auto result = PostOrderScan<Nodes>(nodes, tokens, start).Run()) {
      return std::move(*result);
    }
  }
  return selector_search::SelectorSearch<Access>(access, tokens, start)
      .Run(root);
}

// The path of node n as the scan's hits report it: `start`, then the names
// and 1-based positions from node 0 down to n (node 0 itself not included).
template <typename Nodes>
NodePath ScanPath(const Nodes& nodes, uint32_t n, const NodePath& start) {
  std::vector<NodePathEntry> entries;
  entries.reserve(start.size() + nodes.Depth(n));
  entries.insert(entries.end(), start.entries().begin(), start.entries().end());
  const size_t first = entries.size();
  for (uint32_t a = n; a != 0; a = nodes.Parent(a)) {
    entries.push_back({std::string(nodes.Name(a)), nodes.Position(a) + 1});
  }
  std::reverse(entries.begin() + first, entries.end());
  return NodePath(std::move(entries));
}

}  // namespace velmo

#endif  // BOX_CORE_FINDER_POST_ORDER_SCAN_H_
