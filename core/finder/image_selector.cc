#include "core/finder/image_selector.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "core/image/png.h"

namespace velmo {
namespace {

// One occurrence, in picture coordinates, of the feature of a grid cell.
struct Match {
  int row;
  int column;
  Rectangle rect;
};

// The match order: distance of the top-left corner from the picture's origin,
// then area. Row and column play no part, so matches of different cells can
// be equivalent; every ordered container below keeps one per class.
bool Before(const Match& a, const Match& b) {
  const int64_t da =
      int64_t{a.rect.x} * a.rect.x + int64_t{a.rect.y} * a.rect.y;
  const int64_t db =
      int64_t{b.rect.x} * b.rect.x + int64_t{b.rect.y} * b.rect.y;
  if (da != db) return da < db;
  return int64_t{a.rect.width} * a.rect.height <
         int64_t{b.rect.width} * b.rect.height;
}

struct MatchOrder {
  bool operator()(const Match& a, const Match& b) const { return Before(a, b); }
};

bool Identical(const Match& a, const Match& b) {
  return a.row == b.row && a.column == b.column && a.rect == b.rect;
}

using Arrangement = std::vector<Match>;

bool SameArrangement(const Arrangement& a, const Arrangement& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), Identical);
}

Rectangle Enclosing(const Arrangement& a) {
  Rectangle r = a.front().rect;
  for (size_t i = 1; i < a.size(); ++i) r = r.Combine(a[i].rect);
  return r;
}

// Height weighs a hundred times more than width: features on one line beat
// features spread over several.
int64_t Cost(const Arrangement& a) {
  const Rectangle r = Enclosing(a);
  return r.width / 10 + int64_t{r.height} * 10;
}

// The first arrangement with the lowest cost.
// REQUIRES: !list.empty().
const Arrangement& Best(const std::vector<Arrangement>& list) {
  size_t best = 0;
  int64_t best_cost = Cost(list[0]);
  for (size_t i = 1; i < list.size(); ++i) {
    const int64_t cost = Cost(list[i]);
    if (cost < best_cost) {
      best = i;
      best_cost = cost;
    }
  }
  return list[best];
}

// Neighbouring cells must touch exactly; cells further apart must keep their
// order without overlapping. `a_cell`/`b_cell` are rows or columns, `a_at`
// and `a_size` y and height or x and width.
bool AxisFits(int a_cell, int64_t a_at, int64_t a_size, int b_cell,
              int64_t b_at, int64_t b_size) {
  if (a_cell == b_cell) return a_at == b_at;
  if (a_cell > b_cell) {
    std::swap(a_cell, b_cell);
    std::swap(a_at, b_at);
    std::swap(a_size, b_size);
  }
  if (b_cell - a_cell == 1) return a_at + a_size == b_at;
  return a_at + a_size <= b_at;
}

bool Compatible(const Match& a, const Match& b) {
  return AxisFits(a.row, a.rect.y, a.rect.height, b.row, b.rect.y,
                  b.rect.height) &&
         AxisFits(a.column, a.rect.x, a.rect.width, b.column, b.rect.x,
                  b.rect.width);
}

// The arrangement tree. A level holds the matches of one cell, in match
// order, one per equivalence class; each match owns the levels of the next
// cell that fit it. A path from the root to a leaf is an arrangement.
struct Level;
struct Node {
  Match match;
  std::vector<Level> children;
};
struct Level {
  std::vector<Node> nodes;
  // Matches that may no longer take part in arrangements through this level.
  std::vector<Match> exclusions;
};

std::vector<Node>::iterator LowerBound(Level& level, const Match& m) {
  return std::lower_bound(level.nodes.begin(), level.nodes.end(), m,
                          [](const Node& node, const Match& match) {
                            return Before(node.match, match);
                          });
}

// The node equivalent to `m`, or null.
Node* FindNode(Level& level, const Match& m) {
  const auto it = LowerBound(level, m);
  if (it == level.nodes.end() || Before(m, it->match)) return nullptr;
  return &*it;
}

void AddToLevel(Level& level, const Match& m) {
  const auto it = LowerBound(level, m);
  if (it != level.nodes.end() && !Before(m, it->match)) return;
  level.nodes.insert(it, Node{m, {}});
}

int64_t CountNodes(const std::vector<Level>& levels) {
  int64_t count = 0;
  for (const Level& level : levels) {
    count += static_cast<int64_t>(level.nodes.size() + level.exclusions.size());
    for (const Node& node : level.nodes) count += CountNodes(node.children);
  }
  return count;
}

struct Cell {
  int row;
  int column;
  const std::vector<Rectangle>* matches;
};

// The order in which cells enter the tree: the cells with the fewest matches
// first, each followed as soon as possible by its neighbours, so that the
// tree narrows early.
// REQUIRES: with more than one cell, every cell inside the grid.
std::vector<Cell> CellOrder(const FeatureMatchTable& table, int dimension) {
  std::vector<Cell> cells;
  for (const auto& [row, columns] : table) {
    for (const auto& [column, matches] : columns) {
      cells.push_back({row, column, &matches});
    }
  }
  if (cells.size() <= 1) return cells;
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell& a, const Cell& b) {
                     return a.matches->size() < b.matches->size();
                   });
  static constexpr int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                            {0, 1},   {1, -1}, {1, 0},  {1, 1}};
  size_t next = 1;
  for (size_t pos = 0; pos + 1 < cells.size(); ++pos) {
    for (const auto& [dr, dc] : kNeighbours) {
      const int64_t r = int64_t{cells[pos].row} + dr;
      const int64_t c = int64_t{cells[pos].column} + dc;
      if (r < 0 || c < 0 || r >= dimension || c >= dimension) continue;
      for (size_t k = next; k < cells.size(); ++k) {
        if (cells[k].row == r && cells[k].column == c) {
          std::swap(cells[k], cells[next]);
          ++next;
          break;
        }
      }
    }
    if (next == cells.size()) break;
  }
  return cells;
}

// One run of the combination: the tree, the assignment map and the work
// spent so far.
class Combiner {
 public:
  Combiner(int dimension, int64_t max_work)
      : dimension_(dimension), max_work_(max_work) {}

  FinderResult<Rectangle> Run(const FeatureMatchTable& table) {
    const std::vector<Cell> cells = CellOrder(table, dimension_);
    if (cells.size() == 1) return SingleCell(*cells[0].matches);
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].matches->empty()) return FinderResult<Rectangle>::Success();
      // Inserted in match order (stable, so equivalent matches keep their
      // list order): every level then grows at its end. The tree is the one
      // list order gives, since each level keeps, per equivalence class, the
      // first match of the list that reaches it either way.
      std::vector<Match> ordered;
      ordered.reserve(cells[i].matches->size());
      for (const Rectangle& r : *cells[i].matches) {
        ordered.push_back({cells[i].row, cells[i].column, r});
      }
      std::stable_sort(ordered.begin(), ordered.end(), Before);
      for (const Match& m : ordered) {
        Insert(root_, m);
        if (exhausted()) return TooMuchWork();
      }
      Prune(root_, 1, static_cast<int>(i + 1));
      if (exhausted()) return TooMuchWork();
    }

    // Settling conflicts adds exclusions inside the tree but never adds or
    // removes a node, so the root level's nodes stay where they are.
    for (size_t i = 0; i < root_.nodes.size(); ++i) {
      std::vector<Arrangement> list;
      Collect(root_.nodes[i], root_.exclusions, list);
      if (!list.empty()) Accept(Best(list));
      if (exhausted()) return TooMuchWork();
    }

    std::vector<Rectangle> out;
    std::set<std::tuple<int, int, int, int>> seen;
    for (const auto& [match, arrangement] : assignment_) {
      const Rectangle r = Enclosing(arrangement);
      if (seen.insert({r.x, r.y, r.width, r.height}).second) out.push_back(r);
    }
    return FinderResult<Rectangle>::Success(std::move(out));
  }

 private:
  // With one cell every arrangement is a single match and none can
  // conflict: the answer is the cell's matches in match order, one per
  // equivalence class (the first of the list), which is what the tree would
  // hold, without building it.
  static FinderResult<Rectangle> SingleCell(
      const std::vector<Rectangle>& list) {
    std::vector<Match> ordered;
    ordered.reserve(list.size());
    for (const Rectangle& r : list) ordered.push_back({0, 0, r});
    std::stable_sort(ordered.begin(), ordered.end(), Before);
    std::vector<Rectangle> out;
    out.reserve(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i) {
      if (i == 0 || Before(ordered[i - 1], ordered[i])) {
        out.push_back(ordered[i].rect);
      }
    }
    return FinderResult<Rectangle>::Success(std::move(out));
  }

  bool Spend(int64_t units) {
    work_ += units;
    return !exhausted();
  }
  bool exhausted() const { return work_ > max_work_; }
  static FinderResult<Rectangle> TooMuchWork() {
    return FinderResult<Rectangle>::Failure(kTooManyArrangementsMessage);
  }

  void Insert(Level& level, const Match& m) {
    if (level.nodes.empty()) {
      AddToLevel(level, m);
      return;
    }
    for (size_t i = 0; i < level.nodes.size(); ++i) {
      if (!Spend(1)) return;
      Node& k = level.nodes[i];
      if (k.match.row == m.row && k.match.column == m.column) {
        AddToLevel(level, m);
        return;
      }
      if (!Compatible(k.match, m)) continue;
      if (k.children.empty()) {
        k.children.push_back(Level{{Node{m, {}}}, {}});
      } else {
        for (Level& child : k.children) Insert(child, m);
      }
      if (exhausted()) return;
    }
  }

  // Keeps only the paths that reach depth `cells` (the root is depth 1).
  void Prune(Level& level, int depth, int cells) {
    if (depth == cells) return;
    std::erase_if(level.nodes, [&](Node& node) {
      Spend(1);
      for (Level& child : node.children) Prune(child, depth + 1, cells);
      return node.children.empty();
    });
  }

  // Appends the arrangements that start at `node` of a level with
  // `exclusions`.
  void Collect(const Node& node, const std::vector<Match>& exclusions,
               std::vector<Arrangement>& out) {
    Arrangement path;
    CollectFrom(node, exclusions, path, out);
  }
  void CollectFrom(const Node& node, const std::vector<Match>& exclusions,
                   Arrangement& path, std::vector<Arrangement>& out) {
    if (!Spend(1)) return;
    for (const Match& e : exclusions) {
      if (Identical(e, node.match)) return;
    }
    path.push_back(node.match);
    if (node.children.empty()) {
      if (Spend(static_cast<int64_t>(path.size()))) out.push_back(path);
    } else {
      for (const Level& level : node.children) {
        for (const Node& next : level.nodes) {
          CollectFrom(next, level.exclusions, path, out);
          if (exhausted()) return;
        }
      }
    }
    path.pop_back();
  }

  // Adds the conflict matches to the exclusions of every level of `levels`
  // that holds one of them, then does the same below `candidate`'s match at
  // `index` in each of those levels that holds it, and so on down.
  void ExcludeAlong(std::vector<Level>& levels, const Arrangement& candidate,
                    size_t index, const std::vector<Match>& conflicts) {
    for (Level& level : levels) {
      for (const Match& c : conflicts) {
        // What must go is the level's own match of the conflict's class.
        // Exclusions hold matches by identity while conflicts are found by
        // equivalence: excluding the conflict match itself would not stop
        // an equivalent held here, and two arrangements sharing an
        // occurrence that way would take it from each other forever.
        const Node* held = FindNode(level, c);
        if (held == nullptr || !Spend(1)) continue;
        const bool known = std::any_of(
            level.exclusions.begin(), level.exclusions.end(),
            [&](const Match& e) { return Identical(e, held->match); });
        if (!known) level.exclusions.push_back(held->match);
      }
    }
    if (index >= candidate.size() || exhausted()) return;
    for (Level& level : levels) {
      if (Node* node = FindNode(level, candidate[index])) {
        ExcludeAlong(node->children, candidate, index + 1, conflicts);
      }
    }
  }

  // Accepts `first` and, depth first and in order, the alternatives that
  // settling its conflicts leaves. A work list rather than recursion: each
  // settlement may hand on alternatives of its own.
  void Accept(const Arrangement& first) {
    std::vector<Arrangement> pending = {first};
    while (!pending.empty() && !exhausted()) {
      Arrangement a = std::move(pending.back());
      pending.pop_back();
      std::vector<Arrangement> next = Settle(a);
      for (auto it = next.rbegin(); it != next.rend(); ++it) {
        pending.push_back(std::move(*it));
      }
    }
  }

  // Enters `a` into the assignment map, settling the conflicts with the
  // arrangements held there. Returns the alternatives to accept next.
  std::vector<Arrangement> Settle(const Arrangement& a) {
    if (!Spend(static_cast<int64_t>(a.size()))) return {};
    std::vector<Match> conflicts;
    for (const Match& m : a) {
      if (assignment_.count(m) != 0) conflicts.push_back(m);
    }
    if (conflicts.empty()) {
      for (const Match& m : a) assignment_.insert({m, a});
      return {};
    }

    // 1. The candidates.
    std::vector<Arrangement> candidates = {a};
    for (const Match& c : conflicts) {
      const Arrangement& held = assignment_.find(c)->second;
      const bool known = std::any_of(
          candidates.begin(), candidates.end(),
          [&](const Arrangement& x) { return SameArrangement(x, held); });
      if (!known) candidates.push_back(held);
    }

    // 2. Private copies of the first matches' subtrees, without the conflict
    // matches along each candidate.
    std::map<Match, Node, MatchOrder> copies;
    for (const Arrangement& candidate : candidates) {
      const Match& first = candidate.front();
      if (copies.count(first) != 0) continue;
      const Node* held = FindNode(root_, first);
      if (held != nullptr && !Spend(CountNodes(held->children))) return {};
      copies.emplace(first, held != nullptr ? *held : Node{first, {}});
    }
    for (const Arrangement& candidate : candidates) {
      ExcludeAlong(copies.at(candidate.front()).children, candidate, 1,
                   conflicts);
    }

    // 3. What each first match could have instead.
    std::map<Match, Arrangement, MatchOrder> alternatives;
    for (const auto& [first, node] : copies) {
      std::vector<Arrangement> list;
      Collect(node, root_.exclusions, list);
      if (!list.empty()) alternatives.emplace(first, Best(list));
    }
    if (exhausted()) return {};

    // 4. Each candidate's score: its own cost plus what the others would
    // cost with their alternatives.
    static constexpr int64_t kScoreLimit = 10'000'000;
    size_t winner = 0;
    int64_t best_score = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < candidates.size(); ++i) {
      int64_t score = Cost(candidates[i]);
      for (size_t j = 0; j < candidates.size(); ++j) {
        if (j == i) continue;
        const auto alternative = alternatives.find(candidates[j].front());
        if (alternative != alternatives.end())
          score += Cost(alternative->second);
      }
      if (score < best_score) {
        best_score = score;
        winner = i;
      }
    }
    if (best_score >= kScoreLimit) return {};

    // 5. The winner takes its matches.
    for (const Arrangement& candidate : candidates) {
      for (const Match& m : candidate) assignment_.erase(m);
    }
    for (const Match& m : candidates[winner]) {
      assignment_.insert({m, candidates[winner]});
    }
    for (const Match& m : candidates[winner]) alternatives.erase(m);

    // 6. The losers' paths lose the conflict matches in the tree itself.
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (i == winner) continue;
      if (Node* node = FindNode(root_, candidates[i].front())) {
        ExcludeAlong(node->children, candidates[i], 1, conflicts);
      }
    }

    // 7. The remaining alternatives, in the match order of their first
    // matches.
    std::vector<Arrangement> next;
    for (auto& [first, alternative] : alternatives) {
      next.push_back(std::move(alternative));
    }
    return next;
  }

  const int dimension_;
  const int64_t max_work_;
  int64_t work_ = 0;
  Level root_;
  std::map<Match, Arrangement, MatchOrder> assignment_;
};

// Cuts the target cell out of each combined rectangle: the known widths of
// the columns before it give its left edge; its own width is its feature's,
// or, without a feature of its own, what the enclosing rectangle leaves once
// the known columns before and after it are taken away. Rows likewise.
// REQUIRES: dimension >= 1, extract_index >= 0, features inside the grid.
std::vector<Rectangle> ExtractTargetCells(
    const std::vector<Rectangle>& combined,
    const std::vector<ImageFeature>& features, int dimension,
    int extract_index) {
  const int t = extract_index / dimension;
  const int u = extract_index % dimension;
  if (t >= dimension || u >= dimension) return combined;
  // Sparse tables: the grid may be far larger than the number of features.
  std::map<int, int64_t> widths;
  std::map<int, int64_t> heights;
  for (const ImageFeature& f : features) {
    widths[f.column()] = f.image().width();
    heights[f.row()] = f.image().height();
  }
  auto part = [](const std::map<int, int64_t>& sizes, int target,
                 int64_t& offset, int64_t& size) {
    offset = 0;
    int64_t from_target = 0;
    for (const auto& [index, value] : sizes) {
      if (index < target) {
        offset += value;
      } else {
        from_target += value;
      }
    }
    const auto own = sizes.find(target);
    size = own != sizes.end() && own->second != 0 ? own->second : -from_target;
  };
  int64_t offset_x, size_x, offset_y, size_y;
  part(widths, u, offset_x, size_x);
  part(heights, t, offset_y, size_y);
  std::vector<Rectangle> out;
  out.reserve(combined.size());
  for (const Rectangle& r : combined) {
    const int64_t width = size_x > 0 ? size_x : r.width - offset_x + size_x;
    const int64_t height = size_y > 0 ? size_y : r.height - offset_y + size_y;
    out.push_back({static_cast<int>(r.x + offset_x),
                   static_cast<int>(r.y + offset_y), static_cast<int>(width),
                   static_cast<int>(height)});
  }
  return out;
}

int SaturatedInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(
      v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

std::shared_ptr<const ImageSelector> ImageSelector::Create(
    const contract::Request_ImageSelector& message) {
  std::vector<ImageFeature> features;
  features.reserve(static_cast<size_t>(message.imagefeature_size()));
  for (const auto& feature : message.imagefeature()) {
    features.emplace_back(ReadPng(feature.feature()), feature.row(),
                          feature.column());
  }
  std::shared_ptr<const Rectangle> bounds;
  if (message.has_bounds()) {
    const auto& b = message.bounds();
    bounds = std::make_shared<const Rectangle>(
        Rectangle{b.xoffset(), b.yoffset(), b.width(), b.height()});
  }
  return std::make_shared<const ImageSelector>(
      message.dimension(), message.extractindex(), std::move(bounds),
      std::move(features));
}

ImageSelector::ImageSelector(int dimension, int extractIndex,
                             std::shared_ptr<const Rectangle> bounds,
                             std::vector<ImageFeature> features)
    : dimension_(dimension),
      extract_index_(extractIndex),
      bounds_(std::move(bounds)),
      features_(std::move(features)) {}

bool ImageSelector::IsActive() const {
  return !features_.empty() && std::none_of(features_.begin(), features_.end(),
                                            [](const ImageFeature& f) {
                                              return f.image().IsEmpty();
                                            });
}

FinderResult<Rectangle> ImageSelector::Search(const Image& picture,
                                              const Rectangle& area) const {
  using Result = FinderResult<Rectangle>;
  if (features_.size() > static_cast<size_t>(kMaxImageFeatures)) {
    return Result::Failure(kTooManyImageFeaturesMessage);
  }
  if (features_.size() > 1) {
    const bool outside = std::any_of(
        features_.begin(), features_.end(), [this](const ImageFeature& f) {
          return f.row() < 0 || f.row() >= dimension_ || f.column() < 0 ||
                 f.column() >= dimension_;
        });
    if (dimension_ < 1 || outside || extract_index_ < 0) {
      return Result::Failure(kMalformedImageSelectorMessage);
    }
  }

  FeatureSearch search;
  search.SetImage(picture.IsEmpty() ? nullptr : picture.data(), picture.width(),
                  picture.height());
  if (bounds_ != nullptr) {
    search.SetSearchRectangle({SaturatedInt(int64_t{area.x} + bounds_->x),
                               SaturatedInt(int64_t{area.y} + bounds_->y),
                               bounds_->width, bounds_->height});
  } else {
    search.SetSearchRectangle(area);
  }

  FeatureMatchTable table;
  for (const ImageFeature& feature : features_) {
    Result found = feature.Search(search);
    if (!found.success) {
      return Result::Failure(found.message + "Image feature at row " +
                             std::to_string(feature.row()) + " and column " +
                             std::to_string(feature.column()) + ".");
    }
    table[feature.row()][feature.column()] = std::move(found.values);
  }

  Result combined =
      CombineFeatureMatches(table, dimension_, max_combination_work_);
  if (!combined.success || features_.size() == 1) return combined;
  return Result::Success(ExtractTargetCells(combined.values, features_,
                                            dimension_, extract_index_));
}

FinderResult<Rectangle> CombineFeatureMatches(const FeatureMatchTable& table,
                                              int dimension, int64_t max_work) {
  return Combiner(dimension, max_work).Run(table);
}

}  // namespace velmo
