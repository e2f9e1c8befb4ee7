#include "core/finder/snapshot_tree.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "core/common/logging.h"
#include "core/finder/contract_node.h"
#include "core/finder/selector_search.h"

namespace velmo {

using tree_utils::TreeSnapshot;

class SnapshotTree::Access {
 public:
  // A node index plus one: the search takes NodeRef() for "no node".
  using NodeRef = uint32_t;
  using Scratch = contract_node::NumberBuffer;

  explicit Access(const SnapshotTree& tree)
      : tree_(tree), s_(*tree.snapshot_) {}

  std::string_view Name(NodeRef n) const { return s_.str(At(n).name); }
  bool IsText(NodeRef n) const {
    return At(n).kind == TreeSnapshot::Kind::kText;
  }
  int ChildCount(NodeRef n) const {
    return static_cast<int>(At(n).child_count);
  }
  NodeRef Child(NodeRef n, int i) const { return s_.children_of(n - 1)[i] + 1; }

  // As contract_node::FindAttribute presents the contract node.
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    const TreeSnapshot::Node& node = At(n);
    const std::string_view key = a.attribute();
    const bool derived = a.isDerivedAttribute();
    if (node.kind == TreeSnapshot::Kind::kText) {
      if (!derived) return std::nullopt;
    } else if (!derived) {
      return FindLast(s_.attributes(n - 1), node.attribute_count, key);
    }
    int32_t number;
    if (key == "x") {
      number = node.box.x;
    } else if (key == "y") {
      number = node.box.y;
    } else if (key == "width") {
      number = node.box.width;
    } else if (key == "height") {
      number = node.box.height;
    } else {
      if (node.kind == TreeSnapshot::Kind::kText) return std::nullopt;
      return FindLast(s_.derived_attributes(n - 1), node.derived_count, key);
    }
    char* end = std::to_chars(scratch->text,
                              scratch->text + sizeof(scratch->text), number)
                    .ptr;
    return std::string_view(scratch->text, end - scratch->text);
  }

  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    const TreeSnapshot::Node& node = At(n);
    return contract_node::CreateResult(
        tree_.ContractNode(n - 1),
        Rectangle{node.box.x, node.box.y, node.box.width, node.box.height},
        std::move(path));
  }

 private:
  const TreeSnapshot::Node& At(NodeRef n) const { return s_.node(n - 1); }

  // The value of the last attribute named `key`: the attribute maps of
  // tree.h keep the last of a repeated key.
  std::optional<std::string_view> FindLast(
      const TreeSnapshot::AttributeIds* attributes, uint32_t count,
      std::string_view key) const {
    for (uint32_t k = count; k-- > 0;) {
      if (s_.str(attributes[k].key) == key) {
        return s_.str(attributes[k].value);
      }
    }
    return std::nullopt;
  }

  const SnapshotTree& tree_;
  const TreeSnapshot& s_;
};

// The walk of selector.h for selectors without type indices, which then
// need no visit counters, over node indices. A token tried on all
// descendants of a node (the walk's TraverseChildren with a DESCENDANT token)
// is tested, in the walk's order, on exactly the components of its name
// below the node: a range of the post-order list of that name (the
// snapshot's search index). Every other step (children, sibling chains, the
// neighbour) is the walk's own, with the chains run from their far end so
// that they take no stack. Recursion only nests per token.
class SnapshotTree::Scanner {
 public:
  using Ranked = TreeSnapshot::Ranked;

  Scanner(const SnapshotTree& tree, const std::vector<Token>& tokens,
          const NodePath& start)
      : tree_(tree),
        s_(*tree.snapshot_),
        index_(s_.search_index()),
        access_(tree),
        tokens_(tokens),
        start_(start) {
    for (const Token& t : tokens_) {
      const bool any = t.MatchesAnyName();
      any_name_.push_back(any);
      Range list{nullptr, nullptr};
      if (any) {
        list = {index_.components.data(),
                index_.components.data() + index_.components.size()};
      } else if (const std::optional<uint32_t> id = s_.strings().Find(t.name);
                 id.has_value()) {
        list = {index_.begin(*id), index_.end(*id)};
      }
      candidates_.push_back(list);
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

  FinderResult<TreeSearchResult> Run() {
    if (start_.size() >= static_cast<size_t>(kMaxTreeDepth)) {
      return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
    }
    const uint32_t k = static_cast<uint32_t>(tokens_.size());
    if (k == 0) {
      Emit(0);
    } else {
      VisitStart(k);
    }
    if (too_deep_) {
      return FinderResult<TreeSearchResult>::Failure(kTreeTooDeepMessage);
    }
    // Hits are node indices until the search is done: a refused search
    // builds no results, and voided hits cost nothing.
    if (hits_.size() > kMaxSelectorHits) {
      return FinderResult<TreeSearchResult>::Failure(
          selector_search::TooManyHitsMessage(kMaxSelectorHits));
    }
    std::vector<TreeSearchResult> results;
    results.reserve(hits_.size());
    for (const uint32_t n : hits_) results.push_back(Result(n));
    return FinderResult<TreeSearchResult>::Success(std::move(results));
  }

 private:
  struct Range {
    const Ranked* begin;
    const Ranked* end;
  };

  const TreeSnapshot::Node& At(uint32_t n) const { return s_.node(n); }
  static Access::NodeRef Ref(uint32_t n) { return n + 1; }
  std::string_view NameOf(uint32_t n) const { return s_.str(At(n).name); }
  bool IsText(uint32_t n) const {
    return At(n).kind == TreeSnapshot::Kind::kText;
  }
  uint32_t ChildOf(uint32_t n, int32_t i) const {
    return s_.children_of(n)[i];
  }
  int32_t ChildCount(uint32_t n) const {
    return static_cast<int32_t>(At(n).child_count);
  }
  int32_t Position(uint32_t n) const {
    return static_cast<int32_t>(At(n).index_in_parent);
  }

  // The path length of node n in the tree the hits' paths are read in.
  size_t PathLength(uint32_t n) const {
    return start_.size() + index_.depth[n];
  }

  int32_t Following(uint32_t n) const {
    if (n == 0) return 0;  // the start node
    return ChildCount(At(n).parent) - Position(n) - 1;
  }

  // `named`: n is known to have the token's name.
  MatchOutcome Test(uint32_t n, uint32_t k, int32_t index, bool is_root,
                    bool named = false) {
    const Token& token = tokens_[k - 1];
    // Without type indices a node's test depends only on the node and the
    // token, and nested scopes test a node again and again: remember the
    // answers of attribute tests. Numeric tests are not remembered, as they
    // may log on every test.
    if (named && trivial_[k - 1]) {
      // A name-only token on a node of that name: nothing else to test.
      LogTokenMatch(token, NameOf(n));
      return MatchOutcome::kMatch;
    }
    std::vector<uint8_t>* memo = nullptr;
    if (!is_root && memoize_[k - 1]) {
      memo = &memo_[k - 1];
      if (memo->empty()) memo->resize(s_.size(), kUnknown);
      const uint8_t known = (*memo)[n];
      if (known == kMatched) {
        LogTokenMatch(token, NameOf(n));
        return MatchOutcome::kMatch;
      }
      if (known == kFailed) return MatchOutcome::kNoMatch;
    }
    const MatchOutcome outcome =
        MatchToken(access_, token, named || any_name_[k - 1], Ref(n), index,
                   static_cast<size_t>(Following(n)), 0, 0, is_root);
    if (memo != nullptr) {
      (*memo)[n] = outcome == MatchOutcome::kMatch ? kMatched : kFailed;
    }
    return outcome;
  }

  void Emit(uint32_t n) { hits_.push_back(n); }

  TreeSearchResult Result(uint32_t n) const {
    std::vector<NodePathEntry> entries = start_.entries();
    const size_t first = entries.size();
    for (uint32_t a = n; a != 0; a = At(a).parent) {
      entries.push_back({std::string(NameOf(a)), Position(a) + 1});
    }
    std::reverse(entries.begin() + first, entries.end());
    // The path's positions lead to the contract node: no second walk up.
    const StateChange_Tree* message = tree_.tree_.get();
    for (size_t e = first; e < entries.size(); ++e) {
      message = &message->component().children(entries[e].index - 1);
    }
    const TreeSnapshot::Box& box = At(n).box;
    return contract_node::CreateResult(
        std::shared_ptr<const StateChange_Tree>(tree_.tree_, message),
        Rectangle{box.x, box.y, box.width, box.height},
        NodePath(std::move(entries)));
  }

  void LogOutOfRange() {
    BOX_LOG_ERROR(log::kFinder) << "TraverseTree error " << kOutOfRangeText;
  }

  // The visit of the start node with all tokens.
  void VisitStart(uint32_t k) {
    const Token& t = tokens_[k - 1];
    if (!t.rootMatch && t.relation == Token::Relation::DESCENDANT) {
      Descendants(0, k);
      if (too_deep_) return;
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
                       : Position(n) + 1)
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
    const int32_t child_count = ChildCount(n);
    if (tokens_[k - 1].rootMatch) {
      // A visit with a root-only token tests its node and goes no deeper:
      // the walk reaches the children alone, whatever lies below them.
      for (int32_t i = 0; i < child_count; ++i) {
        if (PathLength(n) + 1 >= static_cast<size_t>(kMaxTreeDepth)) {
          too_deep_ = true;
          return;
        }
        const uint32_t c = ChildOf(n, i);
        if (IsText(c)) continue;  // text is never tested
        if (Test(c, k, i + 1, false) == MatchOutcome::kOutOfRange) {
          LogOutOfRange();  // nothing found in this visit
        }
      }
      return;
    }
    const uint32_t height = index_.height[n];
    if (height > 0 &&
        PathLength(n) + height >= static_cast<size_t>(kMaxTreeDepth)) {
      too_deep_ = true;  // the walk would reach a node too deep
      return;
    }
    const uint32_t post = index_.post[n];
    const uint32_t low = post - At(n).subtree_size + 1;
    const Range list = candidates_[k - 1];
    // Every candidate has the token's name: no need to compare it again.
    const bool named = true;
    // Post-order numbers and the hits count before each candidate's visit,
    // to void what a visit found below its node: a stack shared by nested
    // scans, this scan's part starting at `base`.
    const size_t base = visited_.size();
    const Ranked* end = list.end;
    const Ranked* it = std::lower_bound(
        list.begin, end, low,
        [](const Ranked& r, uint32_t p) { return r.post < p; });
    for (; it != end && it->post < post; ++it) {
      // Candidates lie scattered in the node array: ask for the ones ahead
      // early.
      constexpr int kAhead = 8;
      if (end - it > kAhead) __builtin_prefetch(&At(it[kAhead].node));
      const uint32_t d = it->node;
      visited_.push_back({it->post, hits_.size()});
      const MatchOutcome outcome = Test(d, k, Position(d) + 1, false, named);
      if (outcome == MatchOutcome::kOutOfRange) {
        LogOutOfRange();
        const uint32_t first = it->post - At(d).subtree_size + 1;
        const auto begin =
            std::lower_bound(visited_.begin() + base, visited_.end(), first,
                             [](const std::pair<uint32_t, size_t>& v,
                                uint32_t p) { return v.first < p; });
        hits_.resize(begin->second);
      } else if (outcome == MatchOutcome::kMatch) {
        Matched(d, k - 1);
        if (too_deep_) break;
      }
    }
    visited_.resize(base);
  }

  // TraverseChildren(n, k) with a CHILD token.
  void Children(uint32_t n, uint32_t k) {
    const int32_t child_count = ChildCount(n);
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
      const uint32_t c = ChildOf(n, i);
      const MatchOutcome outcome = Test(c, k, i + 1, false);
      if (outcome == MatchOutcome::kOutOfRange) {
        LogOutOfRange();  // nothing found in this visit yet
      } else if (outcome == MatchOutcome::kMatch) {
        Matched(c, k - 1);
        if (too_deep_) return;
      }
    }
  }

  // TraverseNextSibling(n, k) with a SIBLING token: every visit first goes
  // on to the next sibling, so the siblings are tested from the last back.
  void Siblings(uint32_t n, uint32_t k) {
    if (Following(n) <= 0) return;
    const uint32_t parent = At(n).parent;
    const int32_t next = Position(n) + 1;
    if (tokens_[k - 1].rootMatch) {
      // No chain: the next sibling is visited, and cannot match.
      if (Test(ChildOf(parent, next), k, next + 1, false) ==
          MatchOutcome::kOutOfRange) {
        LogOutOfRange();
      }
      return;
    }
    const size_t mark = hits_.size();
    for (int32_t j = ChildCount(parent) - 1; j >= next; --j) {
      const uint32_t s = ChildOf(parent, j);
      const MatchOutcome outcome = Test(s, k, j + 1, false);
      if (outcome == MatchOutcome::kOutOfRange) {
        // This visit held the visits of all later siblings.
        LogOutOfRange();
        hits_.resize(mark);
      } else if (outcome == MatchOutcome::kMatch) {
        Matched(s, k - 1);
        if (too_deep_) return;
      }
    }
  }

  // TraverseNextSibling(n, k) with a NEIGHBOR token.
  void Neighbor(uint32_t n, uint32_t k) {
    if (Following(n) <= 0) return;
    const uint32_t s = At(n).next_sibling;
    const MatchOutcome outcome = Test(s, k, Position(n) + 2, false);
    if (outcome == MatchOutcome::kOutOfRange) {
      LogOutOfRange();
    } else if (outcome == MatchOutcome::kMatch) {
      Matched(s, k - 1);
    }
  }

  static constexpr uint8_t kUnknown = 0;
  static constexpr uint8_t kFailed = 1;
  static constexpr uint8_t kMatched = 2;

  const SnapshotTree& tree_;
  const TreeSnapshot& s_;
  const TreeSnapshot::SearchIndex& index_;
  Access access_;
  const std::vector<Token>& tokens_;
  const NodePath& start_;
  std::vector<bool> any_name_;
  std::vector<Range> candidates_;           // per token
  std::vector<bool> memoize_;               // per token
  std::vector<bool> trivial_;               // per token: tests the name only
  std::vector<std::vector<uint8_t>> memo_;  // per token: per node
  std::vector<std::pair<uint32_t, size_t>> visited_;
  bool too_deep_ = false;
  std::vector<uint32_t> hits_;  // node indices
};

SnapshotTree::SnapshotTree(
    std::shared_ptr<const StateChange_Tree> tree,
    std::shared_ptr<const tree_utils::TreeSnapshot> snapshot)
    : tree_(tree), snapshot_(std::move(snapshot)), root_(std::move(tree)) {}

std::shared_ptr<const StateChange_Tree> SnapshotTree::ContractNode(
    uint32_t index) const {
  const StateChange_Tree* node = tree_.get();
  for (const int32_t i : snapshot_->Location(index)) {
    node = &node->component().children(i);
  }
  return std::shared_ptr<const StateChange_Tree>(tree_, node);
}

FinderResult<TreeSearchResult> SnapshotTree::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  bool type_indices = false;
  for (const Token& t : tokens) type_indices |= t.requiredTypeIndex != 0;
  if (type_indices || selector_search::MayReachStatesTwice(tokens)) {
    // Type indices count every visit, and a state reached in several ways
    // must be shared: the shared search walks the snapshot.
    Access access(*this);
    return selector_search::SelectorSearch<Access>(access, tokens, start)
        .Run(1);
  }
  // Every node is a hit at most once: the scan needs no sharing, and its
  // hits stay within the tree's size.
  return Scanner(*this, tokens, start).Run();
}

}  // namespace velmo
