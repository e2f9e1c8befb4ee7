#include "core/finder/indexed_tree.h"

#include <algorithm>
#include <unordered_map>

#include "core/common/logging.h"
#include "core/finder/contract_node.h"
#include "core/finder/selector_search.h"

namespace velmo {

class IndexedTree::Access {
 public:
  using NodeRef = const Node*;
  using Scratch = contract_node::NumberBuffer;

  explicit Access(const IndexedTree& tree) : tree_(tree) {}

  std::string_view Name(NodeRef n) const { return tree_.names_[n->name]; }
  bool IsText(NodeRef n) const { return n->text; }
  int ChildCount(NodeRef n) const { return n->child_count; }
  NodeRef Child(NodeRef n, int i) const {
    return &tree_.nodes_[n->first_child + i];
  }
  std::optional<std::string_view> FindAttribute(NodeRef n,
                                                const TokenAttribute& a,
                                                Scratch* scratch) const {
    return contract_node::FindAttribute(*n->message, a.attribute(),
                                        a.isDerivedAttribute(), scratch);
  }
  TreeSearchResult CreateResult(NodeRef n, NodePath path) const {
    return contract_node::CreateResult(
        std::shared_ptr<const StateChange_Tree>(tree_.tree_, n->message),
        n->box, std::move(path));
  }

 private:
  const IndexedTree& tree_;
};

// The walk of selector.h for selectors without type indices, which then
// need no visit counters. A token tried on all descendants of a node (the
// walk's TraverseChildren with a DESCENDANT token) is tested, in the walk's
// order, on exactly the components of its name below the node: a range of
// the post-order list of that name. Every other step (children, sibling
// chains, the neighbour) is the walk's own, with the chains run from their
// far end so that they take no stack. Recursion only nests per token.
class IndexedTree::Scanner {
 public:
  Scanner(const IndexedTree& tree, const std::vector<Token>& tokens,
          const NodePath& start)
      : tree_(tree), access_(tree), tokens_(tokens), start_(start) {
    for (const Token& t : tokens_) {
      const bool any = t.MatchesAnyName();
      any_name_.push_back(any);
      const std::vector<Ranked>* list = &kNone;
      if (any) {
        list = &tree_.components_;
      } else {
        for (size_t id = 0; id < tree_.names_.size(); ++id) {
          if (tree_.names_[id] == t.name) {
            list = &tree_.components_by_name_[id];
            break;
          }
        }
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
    return FinderResult<TreeSearchResult>::Success(std::move(hits_));
  }

 private:
  const Node& At(uint32_t n) const { return tree_.nodes_[n]; }

  // The path length of node n in the tree the hits' paths are read in.
  size_t PathLength(uint32_t n) const { return start_.size() + At(n).depth; }

  int32_t Following(uint32_t n) const {
    if (n == 0) return 0;  // the start node
    return At(At(n).parent).child_count - At(n).position - 1;
  }

  // `named`: n is known to have the token's name.
  MatchOutcome Test(uint32_t n, uint32_t k, int32_t index, bool is_root,
                    bool named = false) {
    const Token& token = tokens_[k - 1];
    // Without type indices a node's test depends only on the node and the
    // token, and nested scopes test a node again and again: remember the
    // answers of attribute tests, which read the message. Numeric tests are
    // not remembered, as they may log on every test.
    if (named && trivial_[k - 1]) {
      // A name-only token on a node of that name: nothing else to test.
      LogTokenMatch(token, tree_.names_[At(n).name]);
      return MatchOutcome::kMatch;
    }
    std::vector<uint8_t>* memo = nullptr;
    if (!is_root && memoize_[k - 1]) {
      memo = &memo_[k - 1];
      if (memo->empty()) memo->resize(tree_.nodes_.size(), kUnknown);
      const uint8_t known = (*memo)[n];
      if (known == kMatched) {
        LogTokenMatch(token, tree_.names_[At(n).name]);
        return MatchOutcome::kMatch;
      }
      if (known == kFailed) return MatchOutcome::kNoMatch;
    }
    const MatchOutcome outcome = MatchToken(
        access_, token, named || any_name_[k - 1], &At(n), index,
        static_cast<size_t>(Following(n)), 0, 0, is_root);
    if (memo != nullptr) {
      (*memo)[n] = outcome == MatchOutcome::kMatch ? kMatched : kFailed;
    }
    return outcome;
  }

  void Emit(uint32_t n) {
    std::vector<NodePathEntry> entries = start_.entries();
    const size_t first = entries.size();
    for (uint32_t a = n; a != 0; a = At(a).parent) {
      entries.push_back(
          {std::string(tree_.names_[At(a).name]), At(a).position + 1});
    }
    std::reverse(entries.begin() + first, entries.end());
    hits_.push_back(access_.CreateResult(&At(n), NodePath(std::move(entries))));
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
                       : At(n).position + 1)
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
    const Node& node = At(n);
    if (tokens_[k - 1].rootMatch) {
      // A visit with a root-only token tests its node and goes no deeper:
      // the walk reaches the children alone, whatever lies below them.
      for (int32_t i = 0; i < node.child_count; ++i) {
        if (PathLength(n) + 1 >= static_cast<size_t>(kMaxTreeDepth)) {
          too_deep_ = true;
          return;
        }
        const uint32_t c = node.first_child + i;
        if (At(c).text) continue;  // text is never tested
        if (Test(c, k, i + 1, false) == MatchOutcome::kOutOfRange) {
          LogOutOfRange();  // nothing found in this visit
        }
      }
      return;
    }
    if (node.height > 0 &&
        PathLength(n) + node.height >= static_cast<size_t>(kMaxTreeDepth)) {
      too_deep_ = true;  // the walk would reach a node too deep
      return;
    }
    const uint32_t low = node.post - node.size + 1;
    const std::vector<Ranked>& list = *candidates_[k - 1];
    // Every candidate has the token's name: no need to compare it again.
    const bool named = true;
    // Post-order numbers and the hits count before each candidate's visit,
    // to void what a visit found below its node: a stack shared by nested
    // scans, this scan's part starting at `base`.
    const size_t base = visited_.size();
    const auto end = list.end();
    auto it = std::lower_bound(
        list.begin(), end, low,
        [](const Ranked& r, uint32_t post) { return r.post < post; });
    for (; it != end && it->post < node.post; ++it) {
      // Candidates lie scattered in nodes_: ask for the ones ahead early.
      constexpr int kAhead = 8;
      if (end - it > kAhead) __builtin_prefetch(&At(it[kAhead].node));
      const uint32_t d = it->node;
      visited_.push_back({it->post, hits_.size()});
      const MatchOutcome outcome = Test(d, k, At(d).position + 1, false, named);
      if (outcome == MatchOutcome::kOutOfRange) {
        LogOutOfRange();
        const uint32_t first = At(d).post - At(d).size + 1;
        const auto begin =
            std::lower_bound(visited_.begin() + base, visited_.end(), first,
                             [](const std::pair<uint32_t, size_t>& v,
                                uint32_t post) { return v.first < post; });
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
    const Node& node = At(n);
    const Token& t = tokens_[k - 1];
    int32_t begin = 0;
    int32_t end = node.child_count;
    if (t.requiredIndex != 0) {
      const int64_t r = t.requiredIndex;
      const int64_t wanted = r > 0 ? r - 1 : node.child_count + r;
      if (wanted < 0 || wanted >= node.child_count) return;
      begin = static_cast<int32_t>(wanted);
      end = begin + 1;
    }
    for (int32_t i = begin; i < end; ++i) {
      if (PathLength(n) + 1 >= static_cast<size_t>(kMaxTreeDepth)) {
        too_deep_ = true;
        return;
      }
      const uint32_t c = node.first_child + i;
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
    const Node& parent = At(At(n).parent);
    const int32_t next = At(n).position + 1;
    if (tokens_[k - 1].rootMatch) {
      // No chain: the next sibling is visited, and cannot match.
      if (Test(parent.first_child + next, k, next + 1, false) ==
          MatchOutcome::kOutOfRange) {
        LogOutOfRange();
      }
      return;
    }
    const size_t mark = hits_.size();
    for (int32_t j = parent.child_count - 1; j >= next; --j) {
      const uint32_t s = parent.first_child + j;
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
    const uint32_t s = At(At(n).parent).first_child + At(n).position + 1;
    const MatchOutcome outcome = Test(s, k, At(n).position + 2, false);
    if (outcome == MatchOutcome::kOutOfRange) {
      LogOutOfRange();
    } else if (outcome == MatchOutcome::kMatch) {
      Matched(s, k - 1);
    }
  }

  static inline const std::vector<Ranked> kNone;
  static constexpr uint8_t kUnknown = 0;
  static constexpr uint8_t kFailed = 1;
  static constexpr uint8_t kMatched = 2;

  const IndexedTree& tree_;
  Access access_;
  const std::vector<Token>& tokens_;
  const NodePath& start_;
  std::vector<bool> any_name_;
  std::vector<const std::vector<Ranked>*> candidates_;  // per token
  std::vector<bool> memoize_;                           // per token
  std::vector<bool> trivial_;               // per token: tests the name only
  std::vector<std::vector<uint8_t>> memo_;  // per token: per node
  std::vector<std::pair<uint32_t, size_t>> visited_;
  bool too_deep_ = false;
  std::vector<TreeSearchResult> hits_;
};

IndexedTree::IndexedTree(std::shared_ptr<const StateChange_Tree> tree)
    : tree_(std::move(tree)), root_(tree_) {
  std::unordered_map<std::string_view, uint32_t> ids;
  const auto intern = [&](std::string_view name) {
    auto [it, inserted] =
        ids.try_emplace(name, static_cast<uint32_t>(names_.size()));
    if (inserted) names_.push_back(name);
    return it->second;
  };
  const auto make = [&](const StateChange_Tree& message, uint32_t parent,
                        int32_t position, uint32_t depth) {
    Node node{};
    node.message = &message;
    node.name = intern(contract_node::Name(message));
    node.parent = parent;
    node.position = position;
    node.depth = depth;
    node.box = contract_node::Box(message);
    node.text = message.has_text();
    return node;
  };
  nodes_.push_back(make(*tree_, 0, 0, 0));
  // Breadth first: appending a node's children right away keeps each
  // child list consecutive. nodes_ grows while read, so use indices.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const StateChange_Tree& message = *nodes_[i].message;
    const int count = contract_node::ChildCount(message);
    const uint32_t depth = nodes_[i].depth + 1;
    nodes_[i].first_child = static_cast<uint32_t>(nodes_.size());
    nodes_[i].child_count = count;
    for (int c = 0; c < count; ++c) {
      nodes_.push_back(make(message.component().children(c),
                            static_cast<uint32_t>(i), c, depth));
    }
  }
  // Sizes and heights bottom up: in breadth-first order every child comes
  // after its parent.
  for (size_t i = nodes_.size(); i-- > 0;) {
    Node& node = nodes_[i];
    node.size += 1;
    if (i > 0) {
      Node& parent = nodes_[node.parent];
      parent.size += node.size;
      parent.height = std::max(parent.height, node.height + 1);
    }
  }
  // Post-order numbers: a node's number is the count of nodes before its
  // subtree in document order plus its subtree size, less one.
  std::vector<uint32_t> before(nodes_.size(), 0);  // nodes before the subtree
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    node.post = before[i] + node.size - 1;
    uint32_t next = before[i];
    for (int32_t c = 0; c < node.child_count; ++c) {
      before[node.first_child + c] = next;
      next += nodes_[node.first_child + c].size;
    }
  }
  std::vector<uint32_t> by_post(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    by_post[nodes_[i].post] = static_cast<uint32_t>(i);
  }
  components_by_name_.resize(names_.size());
  for (uint32_t post = 0; post < by_post.size(); ++post) {
    const Node& node = nodes_[by_post[post]];
    if (node.text) continue;  // text never matches a token
    components_by_name_[node.name].push_back({post, by_post[post]});
    components_.push_back({post, by_post[post]});
  }
}

std::shared_ptr<const IndexedTree> IndexedTree::Create(
    std::shared_ptr<const StateChange_Tree> tree) {
  return std::make_shared<const IndexedTree>(std::move(tree));
}

FinderResult<TreeSearchResult> IndexedTree::Search(
    const std::vector<Token>& tokens, const NodePath& start) const {
  bool type_indices = false;
  for (const Token& t : tokens) type_indices |= t.requiredTypeIndex != 0;
  if (type_indices || selector_search::MayReachStatesTwice(tokens)) {
    // Type indices count every visit, and a state reached in several ways
    // must be shared: walk the compact structure with the shared search.
    Access access(*this);
    return selector_search::SelectorSearch<Access>(access, tokens, start)
        .Run(&nodes_[0]);
  }
  // Every node is a hit at most once: the scan needs no sharing, and its
  // hits stay within the tree's size.
  FinderResult<TreeSearchResult> result = Scanner(*this, tokens, start).Run();
  if (result.success && result.values.size() > kMaxSelectorHits) {
    return FinderResult<TreeSearchResult>::Failure(
        selector_search::TooManyHitsMessage(kMaxSelectorHits));
  }
  return result;
}

}  // namespace velmo
