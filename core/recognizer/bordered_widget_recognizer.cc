/*
 * Finds framed widgets and tables in a container tree from the lines a LineDetector reports.
 * Recognize runs a fixed pipeline: detect and prune horizontal and vertical lines, form
 * rectangular frames (regions) on each container, then filter those regions in successive passes.
 * Tables are taken out at three points: nested frames (ExtractTables), aligned cell frames
 * (ExtractCellGrids), and bands of text between long unframed lines (FindLinedTables, read before
 * frames exist and added after the other two). The passes work on Container::regions across the
 * tree through ForEachContainer. RegionsToElements comes last and consumes the regions, turning
 * the survivors into containers or widgets.
 */
#include "core/recognizer/bordered_widget_recognizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <utility>

#include "core/common/logging.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// The smallest rectangle holding both.
Rectangle Bound(const Rectangle& a, const Rectangle& b) {
  // Right and Bottom are inclusive, hence the +1: {0,0,10,10} and {5,5,10,10} give {0,0,15,15}.
  const int x = std::min(a.x, b.x);
  const int y = std::min(a.y, b.y);
  return {x, y, std::max(a.Right(), b.Right()) - x + 1,
          std::max(a.Bottom(), b.Bottom()) - y + 1};
}

// Two parallel segments, one on each side of a frame, that mark where a near-duplicate frame's
// lines run.
struct SegmentPair {
  Line first;
  Line second;
};

// The pair makers below produce start after end when two frames differ by one pixel. For example,
// r.Bottom()+1 > s.Bottom()-1 when the bottoms differ by 1.
bool IsEmptySegment(const Line& l) {
  return l.start.x > l.end.x || l.start.y > l.end.y;
}

bool Overlaps(const Line& side, const Line& segment) {
  if (IsEmptySegment(segment)) return false;
  const Line common = side.GetIntersectionWithParallelLine(segment);
  // Any negative coordinate in the intersection counts as no overlap.
  return common.start.x >= 0 && common.start.y >= 0 && common.end.x >= 0 &&
         common.end.y >= 0;
}

using Index = std::map<int, std::vector<Rectangle>>;

// One section of the false-border search over one of the four indexes.
// `same` says whether r shares the two listed sides of s, `near` whether
// r's differing side lies close enough, `pair` makes the two segments.
template <typename Less, typename Same, typename Near, typename MakePair>
std::vector<SegmentPair> CollectPairs(Index index, Less less, Same same,
                                      Near near, MakePair pair) {
  std::vector<SegmentPair> pairs;
  for (auto& [key, list] : index) {
    // The index is taken by value because each list is sorted in place here.
    std::sort(list.begin(), list.end(), less);
    for (size_t a = 0; a < list.size(); ++a) {
      const Rectangle& s = list[a];
      for (size_t b = a + 1; b < list.size(); ++b) {
        const Rectangle& r = list[b];
        // The sort puts frames with s's columns or rows right after it, nearest differing side
        // first. So the first frame that fails ends the scan for s.
        if (!same(s, r) || !near(s, r)) break;
        pairs.push_back(pair(s, r));
      }
    }
  }
  return pairs;
}

void ForEachContainer(Element& element,
                      const std::function<void(Container&)>& f) {
  // Visits the tree depth-first, children before their parent; elements that are not containers
  // are skipped.
  if (!element.IsContainer()) return;
  auto& container = static_cast<Container&>(element);
  // A snapshot: `f` may add children.
  const auto children = container.children;
  for (const auto& child : children) ForEachContainer(*child, f);
  f(container);
}

// Which full side of `outer` an included region shares.
struct Split {
  bool horizontal = false;
  bool vertical = false;
};

Split SplitOf(const Rectangle& outer, const Rectangle& inner) {
  Split s;
  // Inner spans outer's full width and touches its top or bottom for a horizontal split, or its
  // full height and left or right for a vertical one. Outer {0,0,100,40} with inner {0,0,100,20}
  // is horizontal.
  if (inner == outer || !outer.Includes(inner)) return s;
  if (inner.x == outer.x && inner.Right() == outer.Right() &&
      (inner.y == outer.y || inner.Bottom() == outer.Bottom())) {
    s.horizontal = true;
  }
  if (inner.y == outer.y && inner.Bottom() == outer.Bottom() &&
      (inner.x == outer.x || inner.Right() == outer.Right())) {
    s.vertical = true;
  }
  return s;
}

// Makes regions[index] an element inside `into`: children of `into` and
// later regions that it includes move into it.
std::shared_ptr<Element> MakeElement(Container& into,
                                     std::vector<Rectangle>& regions,
                                     std::vector<bool>& used, size_t index,
                                     int max_widget_height) {
  const Rectangle r = regions[index];
  // The caller sorts regions largest first, so no region after index can include it unless equal.
  // Regions marked used are never made twice.
  used[index] = true;
  std::shared_ptr<Container> box = CreateContainer(r);
  bool holds_widgets = false;
  // Children that r includes move into the new box, and the recursion below passes the box on, so
  // deeper frames take them from it in turn.
  for (size_t i = 0; i < into.children.size();) {
    std::shared_ptr<Element> child = into.children[i];
    if (r.Includes(child->location)) {
      into.children.erase(into.children.begin() +
                          static_cast<std::ptrdiff_t>(i));
      box->AddChild(child);
      holds_widgets = true;
      continue;
    }
    ++i;
  }
  // A later region included by several frames goes to the first, largest one.
  for (size_t j = index + 1; j < regions.size(); ++j) {
    if (used[j] || !r.Includes(regions[j])) continue;
    box->AddChild(MakeElement(*box, regions, used, j, max_widget_height));
  }
  // A box is kept if it is taller than max_widget_height or took existing children. Otherwise it
  // becomes a widget, and the frames nested into it are dropped with it since they are already
  // marked used.
  if (r.height > max_widget_height || holds_widgets) return box;
  // A widget-high frame is one widget: frames inside it are its parts (the
  // selection highlight of a text box, the arrows of a spin button), not
  // widgets of their own.
  return CreateWidget(r);
}

// Adds `table` to `root` as a table of rows of items. The widgets inside an
// item move into it; the cells' frames and whatever crosses the table go,
// while a frame around the table (a group box) stays.
void AddTable(Container& root, const LinedTable& t) {
  auto table = std::static_pointer_cast<Container>(
      CreateElement(ElementType::TABLE, t.location));
  std::vector<Container*> items;
  for (size_t k = 0; k < t.rows.size(); ++k) {
    auto row = std::static_pointer_cast<Container>(
        CreateElement(ElementType::ROW, t.rows[k]));
    for (const Rectangle& cell : t.items[k]) {
      auto item = std::static_pointer_cast<Container>(
          CreateElement(ElementType::ITEM, cell));
      items.push_back(item.get());
      row->AddChild(item);
    }
    table->AddChild(row);
  }
  for (size_t k = 0; k < root.children.size();) {
    std::shared_ptr<Element> child = root.children[k];
    // A widget moves into the first item that wholly includes it; a widget straddling cells stays
    // in root.
    auto item = std::find_if(items.begin(), items.end(), [&](Container* it) {
      return child->IsWidget() && it->location.Includes(child->location);
    });
    if (item != items.end()) {
      root.children.erase(root.children.begin() +
                          static_cast<std::ptrdiff_t>(k));
      (*item)->AddChild(child);
      continue;
    }
    ++k;
  }
  root.AddChild(table);
  // The shrink by 1 means a frame that only shares the table's outline does not count as crossing
  // it. Frames inside the table, or crossing its interior without enclosing the whole table, are
  // removed.
  const Rectangle interior = t.location.Squeeze(1);
  std::erase_if(root.regions, [&](const Rectangle& r) {
    return t.location.Includes(r) ||
           (r.IntersectsWith(interior) && !r.Includes(t.location));
  });
}

}  // namespace

void BorderedWidgetRecognizer::Recognize(Container& root,
                                         const LineDetector& detector) const {
  const Config& c = config_;
  std::vector<Line> horizontal;
  std::vector<Line> vertical;
#pragma omp parallel sections
  {
#pragma omp section
    // The two directions run as parallel OpenMP sections; each writes only its own vector.
    detector.DetectLines(root, c.border_threshold, false, horizontal);
#pragma omp section
    detector.DetectLines(root, c.border_threshold, true, vertical);
  }
  visualizer_.DumpLines(horizontal, vertical, "lines.png");

  // INT_MAX leaves the lengths without an upper bound.
  FilterLinesByLength(horizontal, c.min_line_width, INT_MAX);
  FilterLinesByLength(vertical, c.min_line_height, INT_MAX);
  visualizer_.DumpLines(horizontal, vertical, "short_lines_filtered_out.png");

  AssignLines(root, horizontal, vertical);
  visualizer_.DumpElements(root, "assigned_lines.png");

  ExtendLines(root, c.border_extend_length);
  visualizer_.DumpElements(root, "extended_lines.png");

  CombineNeighbourLines(root, c.border_combine_distance);
  visualizer_.DumpElements(root, "combined_neighbour_lines.png");

  RemoveLinesConflictingWithChildren(root);
  visualizer_.DumpElements(root, "conflicting_lines_filtered_out.png");

  // The lined-table search reads the lines before FormBorders turns them into frames. Its result
  // waits until AddLinedTables, which skips any lined table that overlaps one already found.
  const std::vector<LinedTable> lined = FindLinedTables(root, detector);

  FormBorders(root, c.min_border_width, c.min_border_height, INT_MAX, INT_MAX);
  visualizer_.DumpElements(root, "borders.png");

  RemoveSimilarToParent(root);
  visualizer_.DumpElements(root, "similar_to_parent_borders_filtered_out.png");

  RemoveFalseBorders(root);
  visualizer_.DumpElements(root, "false_borders_filtered_out.png");

  ExtractTables(root);
  ExtractCellGrids(root);
  AddLinedTables(root, lined);

  visualizer_.DumpElements(root, "extracted_tables.png");
  // Runs after the table passes, which consume the large lattices of frames a grid produces.
  DropExcessRegions(root);

  RemoveUndrawnDividers(root, detector);

  RemoveInnerBorders(root);
  visualizer_.DumpElements(root, "inner_borders_filtered_out.png");

  RemoveRepeatedChildren(root);
  visualizer_.DumpElements(
      root, "conflicting_with_existing_widgets_filtered_out.png");

  // Runs a second time because the passes since the first have changed the regions.
  RemoveSimilarToParent(root);
  visualizer_.DumpElements(root, "similar_to_parent_regions_filtered_out.png");

  RemoveConflictingRegions(root);
  visualizer_.DumpElements(root, "conflicting_regions_filtered_out.png");

  // Must stay last: it empties each container's regions.
  RegionsToElements(root);
  visualizer_.DumpElements(root, "bordered_widgets.png");
}

void BorderedWidgetRecognizer::DropExcessRegions(Element& root) const {
  ForEachContainer(root, [](Container& c) {
    // Above kMaxRegionsAfterTables, none of the container's frames is kept.
    if (c.regions.size() <= kMaxRegionsAfterTables) return;
    BOX_LOG_ERROR(log::kIsa)
        << c.regions.size() << " frames left in " << c.location.ToString()
        << " after the table search; none of them is kept";
    c.regions.clear();
  });
}

void BorderedWidgetRecognizer::RemoveSimilarToParent(Element& root) const {
  const int n = config_.min_distance_from_child_to_parent;
  ForEachContainer(root, [n](Container& c) {
    // The container's own location serves as the parent each region is measured against.
    std::erase_if(c.regions, [&c, n](const Rectangle& r) {
      return r.Stretch(n, c.location) == c.location;
    });
  });
}

void BorderedWidgetRecognizer::RemoveFalseBorders(Element& root) const {
  const int min_h = config_.min_border_height;
  const int min_w = config_.min_border_width;
  ForEachContainer(root, [min_h, min_w](Container& c) {
    // Pairs need at least two frames.
    if (c.regions.size() < 2) return;
    Index by_top, by_bottom, by_left, by_right;
    for (const Rectangle& r : c.regions) {
      by_top[r.y].push_back(r);
      by_bottom[r.Bottom()].push_back(r);
      by_left[r.x].push_back(r);
      by_right[r.Right()].push_back(r);
    }
    auto same_columns = [](const Rectangle& s, const Rectangle& r) {
      return r.x == s.x && r.Right() == s.Right();
    };
    auto same_rows = [](const Rectangle& s, const Rectangle& r) {
      return r.y == s.y && r.Bottom() == s.Bottom();
    };
    std::vector<SegmentPair> top, bottom, left, right;
#pragma omp parallel sections if (c.regions.size() > 64)
    {
#pragma omp section
      // Each section sorts its own copy of one index and fills its own vector, so nothing is
      // shared. Sections run in parallel only above 64 frames.
      top = CollectPairs(
          by_top,
          [](const Rectangle& a, const Rectangle& b) {
            if (a.x != b.x) return a.x < b.x;
            if (a.Right() != b.Right()) return a.Right() < b.Right();
            // With equal columns the taller frame comes first, so s.Bottom() - r.Bottom() is never
            // negative.
            return a.Bottom() > b.Bottom();
          },
          same_columns,
          [min_h](const Rectangle& s, const Rectangle& r) {
            // Example: s {10,10,50,30} ends at 39 and r {10,10,50,25} at 34. The difference 5 is
            // below min_h, giving segments at x=10 and x=59 over rows 35..38; s's own sides run
            // there, so s is erased.
            return s.Bottom() - r.Bottom() < min_h;
          },
          [](const Rectangle& s, const Rectangle& r) {
            return SegmentPair{
                {{s.x, r.Bottom() + 1}, {s.x, s.Bottom() - 1}},
                {{s.Right(), r.Bottom() + 1}, {s.Right(), s.Bottom() - 1}}};
          });
#pragma omp section
      bottom = CollectPairs(
          by_bottom,
          [](const Rectangle& a, const Rectangle& b) {
            if (a.x != b.x) return a.x < b.x;
            if (a.Right() != b.Right()) return a.Right() < b.Right();
            // For a shared bottom the higher top comes first, and the segments cover the rows
            // between the two tops.
            return a.y < b.y;
          },
          same_columns,
          [min_h](const Rectangle& s, const Rectangle& r) {
            return r.y - s.y < min_h;
          },
          [](const Rectangle& s, const Rectangle& r) {
            return SegmentPair{{{s.x, s.y + 1}, {s.x, r.y - 1}},
                               {{s.Right(), s.y + 1}, {s.Right(), r.y - 1}}};
          });
#pragma omp section
      left = CollectPairs(
          by_left,
          [](const Rectangle& a, const Rectangle& b) {
            if (a.y != b.y) return a.y < b.y;
            if (a.Bottom() != b.Bottom()) return a.Bottom() < b.Bottom();
            return a.Right() > b.Right();
          },
          same_rows,
          [min_w](const Rectangle& s, const Rectangle& r) {
            return s.Right() - r.Right() < min_w;
          },
          [](const Rectangle& s, const Rectangle& r) {
            return SegmentPair{
                {{r.Right() + 1, s.y}, {s.Right() - 1, s.y}},
                {{r.Right() + 1, s.Bottom()}, {s.Right() - 1, s.Bottom()}}};
          });
#pragma omp section
      right = CollectPairs(
          by_right,
          [](const Rectangle& a, const Rectangle& b) {
            if (a.y != b.y) return a.y < b.y;
            if (a.Bottom() != b.Bottom()) return a.Bottom() < b.Bottom();
            return a.x < b.x;
          },
          same_rows,
          [min_w](const Rectangle& s, const Rectangle& r) {
            return r.x - s.x < min_w;
          },
          [](const Rectangle& s, const Rectangle& r) {
            return SegmentPair{{{s.x + 1, s.y}, {r.x - 1, s.y}},
                               {{s.x + 1, s.Bottom()}, {r.x - 1, s.Bottom()}}};
          });
    }
    // Top and bottom pairs are vertical segments, matched against each frame's vertical sides.
    // Left and right pairs are horizontal segments, matched against its horizontal sides.
    top.insert(top.end(), bottom.begin(), bottom.end());
    std::erase_if(c.regions, [&top](const Rectangle& r) {
      const auto sides = r.GetVerticalSides();
      for (const SegmentPair& p : top) {
        if (Overlaps(sides.first, p.first) ||
            Overlaps(sides.second, p.second)) {
          return true;
        }
      }
      return false;
    });
    left.insert(left.end(), right.begin(), right.end());
    std::erase_if(c.regions, [&left](const Rectangle& r) {
      const auto sides = r.GetHorizontalSides();
      for (const SegmentPair& p : left) {
        if (Overlaps(sides.first, p.first) ||
            Overlaps(sides.second, p.second)) {
          return true;
        }
      }
      return false;
    });
  });
}

void BorderedWidgetRecognizer::ExtractTables(Container& root) const {
  std::vector<Rectangle>& regions = root.regions;
  SortRectangles(regions, kLargestAreaFirst);
  // Drops every list member that includes a later one, so equal members
  // collapse into the last of them.
  auto innermost = [](std::vector<Rectangle> list) {
    // Example: [A, B] with A including B keeps only B, and [B, B] keeps the last B.
    std::vector<Rectangle> kept;
    for (size_t i = 0; i < list.size(); ++i) {
      bool includes_later = false;
      for (size_t j = i + 1; j < list.size() && !includes_later; ++j) {
        includes_later = list[i].Includes(list[j]);
      }
      if (!includes_later) kept.push_back(list[i]);
    }
    return kept;
  };

  // Positions in `regions` by left and right edge, and by top row: a lattice
  // of lines frames a number of rectangles that grows with the square of the
  // line count, and scanning all of them for every candidate would not end
  // in useful time.
  std::map<std::pair<int, int>, std::vector<size_t>> by_sides;
  std::map<int, std::vector<size_t>> by_top;
  auto index = [&] {
    by_sides.clear();
    by_top.clear();
    for (size_t j = 0; j < regions.size(); ++j) {
      by_sides[{regions[j].x, regions[j].Right()}].push_back(j);
      by_top[regions[j].y].push_back(j);
    }
  };
  index();

  size_t i = 0;
  while (i < regions.size()) {
    const Rectangle table_rect = regions[i];
    // Rows: full-width regions inside R, each with its position in the list
    // (its cells come after it).
    std::vector<Rectangle> row_list;
    std::vector<size_t> row_at;
    // Only regions after i are considered; in largest-first order these are the same size or
    // smaller.
    for (size_t j : by_sides[{table_rect.x, table_rect.Right()}]) {
      if (j > i && table_rect.Includes(regions[j])) {
        row_list.push_back(regions[j]);
        row_at.push_back(j);
      }
    }
    std::vector<Rectangle> rows = innermost(row_list);
    for (const Rectangle& row : rows) {
      // One row taller than max_table_row_height empties the rows, so the candidate is not a
      // table.
      if (row.height > config_.max_table_row_height) {
        rows.clear();
        break;
      }
    }
    SortRectangles(rows, kByYThenXThenSize);
    bool is_table = rows.size() >= 2;
    std::vector<std::vector<Rectangle>> cells(rows.size());
    for (size_t k = 0; is_table && k < rows.size(); ++k) {
      const Rectangle& row = rows[k];
      size_t at = 0;
      for (size_t m = 0; m < row_list.size(); ++m) {
        // For equal rows the last match wins.
        if (row_list[m] == row) at = row_at[m];
      }
      // The regions after the row that it includes, in list order: their
      // top rows lie within the row's.
      std::vector<size_t> inside;
      // Only the lists of tops between the row's top and bottom are scanned.
      for (auto it = by_top.lower_bound(row.y);
           it != by_top.end() && it->first <= row.Bottom(); ++it) {
        for (size_t j : it->second) {
          if (j > at && row.Includes(regions[j])) inside.push_back(j);
        }
      }
      std::sort(inside.begin(), inside.end());
      std::vector<Rectangle> list;
      bool ok = true;
      for (size_t j : inside) {
        // A region in the row that does not span the row's full height leaves that row with no
        // cells, which then fails the count check below.
        if (regions[j].y != row.y || regions[j].Bottom() != row.Bottom()) {
          ok = false;
          break;
        }
        list.push_back(regions[j]);
      }
      if (ok) {
        cells[k] = innermost(list);
        SortRectangles(cells[k], kByXThenY);
      }
    }
    if (is_table && cells[0].size() < 2) is_table = false;
    for (size_t k = 1; is_table && k < rows.size(); ++k) {
      if (cells[k].size() != cells[0].size()) {
        is_table = false;
        break;
      }
      for (size_t m = 0; m < cells[k].size(); ++m) {
        // Only the left edges are compared with the first row; widths may differ.
        if (cells[k][m].x != cells[0][m].x) is_table = false;
      }
    }
    if (!is_table) {
      ++i;
      continue;
    }

    auto table = std::static_pointer_cast<Container>(
        CreateElement(ElementType::TABLE, table_rect));
    std::vector<Container*> items;
    for (const Rectangle& row_rect : rows) {
      auto row = std::static_pointer_cast<Container>(
          CreateElement(ElementType::ROW, row_rect));
      for (const Rectangle& cell : cells[0]) {
        auto item = std::static_pointer_cast<Container>(
            CreateElement(ElementType::ITEM,
                          {cell.x, row_rect.y, cell.width, row_rect.height}));
        items.push_back(item.get());
        row->AddChild(item);
      }
      table->AddChild(row);
    }
    for (size_t k = 0; k < root.children.size();) {
      std::shared_ptr<Element> child = root.children[k];
      if (child->IsWidget() && table_rect.Includes(child->location)) {
        auto item =
            std::find_if(items.begin(), items.end(), [&](Container* it) {
              return it->location.Includes(child->location);
            });
        if (item != items.end()) {
          root.children.erase(root.children.begin() +
                              static_cast<std::ptrdiff_t>(k));
          (*item)->AddChild(child);
          continue;
        }
      }
      ++k;
    }
    root.AddChild(table);
    const Rectangle interior = table_rect.Squeeze(1);
    std::erase_if(regions, [&](const Rectangle& r) {
      return r == table_rect || table_rect.Includes(r) ||
             r.IntersectsWith(interior);
    });
    // Erasing shifted every position, so both indexes are rebuilt.
    index();
    const int64_t area = table_rect.Area();
    // The scan resumes at the first region smaller than the table.
    i = 0;
    while (i < regions.size() && regions[i].Area() >= area) ++i;
  }
}

void BorderedWidgetRecognizer::ExtractCellGrids(Container& root) const {
  const int tolerance = config_.border_combine_distance;
  const int max_gap = config_.max_table_cell_gap;
  auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  // Whether `b` starts where `a` ends: on a shared line, on the second of a
  // double line, or after a gap of at most max_table_cell_gap.
  auto follows = [&](int a_end, int b_start) {
    // With tolerance 2 and max gap 3, b may start from 2 px before a's end up to 4 px after it.
    return b_start - a_end >= -tolerance && b_start - a_end <= max_gap + 1;
  };
  std::vector<Rectangle>& regions = root.regions;

  // Cells: row-high frames that hold no other frame.
  std::vector<Rectangle> cells;
  for (size_t i = 0; i < regions.size(); ++i) {
    const Rectangle& r = regions[i];
    if (r.height > config_.max_table_row_height) continue;
    bool holds = false;
    for (size_t j = 0; j < regions.size() && !holds; ++j) {
      // An equal duplicate does not count as held, since regions[j] != r.
      holds = regions[j] != r && r.Includes(regions[j]);
    }
    if (!holds) cells.push_back(r);
  }
  std::sort(cells.begin(), cells.end(),
            [](const Rectangle& a, const Rectangle& b) {
              return std::tie(a.x, a.y, a.width, a.height) <
                     std::tie(b.x, b.y, b.width, b.height);
            });
  // The sort makes duplicates adjacent so unique can remove them.
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());

  // Runs of cells side by side with their tops and bottoms aligned.
  std::vector<std::vector<Rectangle>> runs;
  std::vector<bool> in_run(cells.size(), false);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (in_run[i]) continue;
    std::vector<Rectangle> run = {cells[i]};
    std::vector<size_t> at = {i};
    for (;;) {
      const Rectangle& last = run.back();
      size_t next = cells.size();
      for (size_t j = 0; j < cells.size(); ++j) {
        const Rectangle& c = cells[j];
        if (in_run[j] || j == at.back() || !near(c.y, last.y) ||
            !near(c.Bottom(), last.Bottom()) || !follows(last.Right(), c.x)) {
          continue;
        }
        // Of the cells aligned with the last one and following it, the leftmost is taken.
        if (next == cells.size() || c.x < cells[next].x) next = j;
      }
      if (next == cells.size()) break;
      run.push_back(cells[next]);
      at.push_back(next);
      in_run[next] = true;
    }
    if (run.size() < 2) continue;
    // Cell i is marked only once it heads a run of at least two; a lone cell stays free to join a
    // later run.
    in_run[i] = true;
    runs.push_back(std::move(run));
  }
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
    return a[0].y < b[0].y;
  });

  // Tables: runs stacked one under another with the same columns.
  auto same_columns = [&](const std::vector<Rectangle>& a,
                          const std::vector<Rectangle>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (!near(a[k].x, b[k].x) || !near(a[k].Right(), b[k].Right())) {
        return false;
      }
    }
    return true;
  };
  std::vector<bool> taken(runs.size(), false);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (taken[i]) continue;
    std::vector<size_t> stack = {i};
    for (size_t j = i + 1; j < runs.size(); ++j) {
      const auto& last = runs[stack.back()];
      // Runs are sorted by top, so a stack grows downward. Each added run needs the same column
      // edges within tolerance and must start where the previous one ends.
      if (taken[j] || !same_columns(last, runs[j]) ||
          !follows(last[0].Bottom(), runs[j][0].y)) {
        continue;
      }
      stack.push_back(j);
    }
    if (stack.size() < 2) continue;

    Rectangle table_rect = runs[i][0];
    for (size_t k : stack) {
      taken[k] = true;
      for (const Rectangle& cell : runs[k]) table_rect = Bound(table_rect, cell);
    }
    LinedTable table{table_rect, {}, {}};
    for (size_t k : stack) {
      Rectangle row_rect = runs[k][0];
      for (const Rectangle& cell : runs[k]) row_rect = Bound(row_rect, cell);
      table.rows.push_back(row_rect);
      table.items.push_back(runs[k]);
    }
    AddTable(root, table);
  }

  // A row of touching frames that is no table, all but the first about
  // square, is one widget with its buttons attached (a spin button's arrows,
  // the button of a combo box's entry).
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    if (taken[i] || run[0].height > config_.max_widget_height) continue;
    bool attached = true;
    for (size_t k = 1; k < run.size() && attached; ++k) {
      const int step = run[k].x - run[k - 1].Right();
      // Example: a part 20 px high may be at most 26 px wide, since 26*10 <= 20*13. The step of
      // -tolerance..1 means the parts touch or share a line.
      attached = step >= -tolerance && step <= 1 &&
                 run[k].width * 10 <= run[k].height * 13;
    }
    if (!attached) continue;
    Rectangle whole = run[0];
    for (const Rectangle& part : run) whole = Bound(whole, part);
    // The parts and the frames their lines make together go.
    std::erase_if(regions,
                  [&](const Rectangle& r) { return whole.Includes(r); });
    // The parts and every frame inside their bound give way to one frame for the whole widget.
    regions.push_back(whole);
  }
}

std::vector<LinedTable> BorderedWidgetRecognizer::FindLinedTables(
    const Container& root, const LineDetector& detector) const {
  const int tolerance = config_.border_combine_distance + 1;
  const int extend = config_.border_extend_length;
  std::vector<Line> lines;
  for (const Line& l : root.horizontal_lines) {
    // Lines on the root's own top or bottom edge are its outline, not row separators.
    if (l.start.y == root.location.y || l.start.y == root.location.Bottom()) {
      continue;
    }
    if (l.end.x - l.start.x + 1 >= 3 * config_.min_line_width) {
      lines.push_back(l);
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.start.y, a.start.x) < std::tie(b.start.y, b.start.x);
  });
  auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  // Whether a frame's side (a vertical line at column x, the lines having
  // been extended past it) runs along the band between rows y0 and y1 for
  // half of it or more.
  auto side_at = [&](int x, int y0, int y1) {
    // Vertical lines are stored transposed: start.y is the column and start.x..end.x the rows.
    for (const Line& v : root.vertical_lines) {  // transposed
      if (v.start.y == root.location.x || v.start.y == root.location.Right() ||
          v.start.y < x - extend - tolerance ||
          v.start.y > x + extend + tolerance) {
        continue;
      }
      const int common = std::min(v.end.x, y1) - std::max(v.start.x, y0);
      // Band 100..120: an overlap of 10 rows gives 20 >= 20, which counts as a side.
      if (common * 2 >= y1 - y0) return true;
    }
    return false;
  };

  std::vector<LinedTable> tables;
  std::vector<bool> used(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (used[i]) continue;
    // Lines of the same extent, one under another at row distances.
    std::vector<Line> stack = {lines[i]};
    used[i] = true;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const Line& l = lines[j];
      const Line& last = stack.back();
      if (used[j] || !near(l.start.x, last.start.x) ||
          !near(l.end.x, last.end.x)) {
        continue;
      }
      const int step = l.start.y - last.start.y;
      if (step < config_.min_border_height) continue;
      // Lines are sorted by row, so once a matching line is too far below, every later one is too.
      if (step > config_.max_table_row_height) break;
      stack.push_back(l);
      used[j] = true;
    }
    // Three lines make the minimum of two rows.
    if (stack.size() < 3) continue;
    const int left = stack[0].start.x;
    const int right = stack[0].end.x;
    // Text boxes one under another, or a grid, have sides along most rows;
    // a tinted header has them along its own.
    size_t framed = 0;
    for (size_t k = 0; k + 1 < stack.size(); ++k) {
      framed += side_at(left, stack[k].start.y, stack[k + 1].start.y) ||
                side_at(right, stack[k].start.y, stack[k + 1].start.y);
    }
    // If more than half the bands have sides, the stack is skipped: 3 framed out of 4 gives 6 > 4.
    if (framed * 2 > stack.size() - 1) continue;

    // Columns: the widest blank stripes across every row's text.
    const double threshold = config_.border_threshold;
    std::vector<int> ink(static_cast<size_t>(right - left + 1), 0);
    for (size_t k = 0; k + 1 < stack.size(); ++k) {
      // The 3-px margins keep the row lines out of the ink count, and the x range leaves out the
      // extended line ends.
      for (int y = stack[k].start.y + 3; y <= stack[k + 1].start.y - 3; ++y) {
        for (int x = left + extend + 1; x < right - extend; ++x) {
          if (detector.HorizontalDistance(x, y) > threshold ||
              detector.VerticalDistance(x, y) > threshold) {
            ++ink[static_cast<size_t>(x - left)];
          }
        }
      }
    }
    const int min_gap = 2 * config_.max_table_cell_gap;
    std::vector<int> bounds = {left + extend};
    int first_ink = -1;
    int blank = 0;
    for (int x = left + extend + 1; x < right - extend; ++x) {
      if (ink[static_cast<size_t>(x - left)] == 0) {
        ++blank;
        continue;
      }
      // A run of at least min_gap blank columns between inks adds a bound at its middle. With
      // min_gap 6, eight blanks before x=108 put a bound at 104. Blanks before the first ink add
      // no bound.
      if (first_ink >= 0 && blank >= min_gap) bounds.push_back(x - blank / 2);
      if (first_ink < 0) first_ink = x;
      blank = 0;
    }
    bounds.push_back(right - extend);
    // first_ink < 0 means the bands hold no ink at all.
    if (first_ink < 0 || bounds.size() < 3) continue;  // one column: a list

    LinedTable table;
    for (size_t k = 0; k + 1 < stack.size(); ++k) {
      const int top = stack[k].start.y;
      const int height = stack[k + 1].start.y - top;
      // Rows span from the first bound to the last, not between the lines' ends.
      table.rows.push_back({bounds.front(), top, bounds.back() - bounds.front(),
                            height});
      std::vector<Rectangle> items;
      for (size_t c = 0; c + 1 < bounds.size(); ++c) {
        items.push_back({bounds[c], top, bounds[c + 1] - bounds[c], height});
      }
      table.items.push_back(std::move(items));
    }
    table.location = Bound(table.rows.front(), table.rows.back());
    tables.push_back(std::move(table));
  }
  return tables;
}

void BorderedWidgetRecognizer::AddLinedTables(
    Container& root, const std::vector<LinedTable>& tables) const {
  for (const LinedTable& t : tables) {
    const bool known = std::any_of(
        root.children.begin(), root.children.end(), [&](const auto& c) {
          return c->type == ElementType::TABLE &&
                 c->location.IntersectsWith(t.location);
        });
    if (known) continue;
    AddTable(root, t);
  }
}

void BorderedWidgetRecognizer::RemoveUndrawnDividers(
    Element& root, const LineDetector& detector) const {
  const int tolerance = config_.border_combine_distance;
  const int max_height = config_.max_widget_height;
  const double threshold = config_.border_threshold;
  auto near = [tolerance](int a, int b) {
    return std::abs(a - b) <= tolerance;
  };
  // Whether column x shows an edge (within the combining distance of it) on
  // nearly every row strictly between the frame's top and bottom.
  auto drawn = [&](int x, const Rectangle& frame) {
    const int first = frame.y + 2;
    const int last = frame.Bottom() - 2;
    // A frame with no rows between its margins counts as drawn.
    if (last < first) return true;
    int rows = 0;
    for (int y = first; y <= last; ++y) {
      // Scans columns x-tolerance-1 to x+tolerance for a horizontal-distance edge.
      for (int c = x - tolerance - 1; c <= x + tolerance; ++c) {
        if (detector.HorizontalDistance(c, y) > threshold) {
          ++rows;
          break;
        }
      }
    }
    // Needs at least 90% of rows: 16 rows need 15.
    return rows * 10 >= (last - first + 1) * 9;
  };
  ForEachContainer(root, [&](Container& c) {
    std::vector<Rectangle>& regions = c.regions;
    std::vector<bool> drop(regions.size(), false);
    for (const Rectangle& frame : regions) {
      if (frame.height > max_height) continue;
      for (size_t j = 0; j < regions.size(); ++j) {
        const Rectangle& part = regions[j];
        if (drop[j] || part == frame || !frame.Includes(part) ||
            !near(part.y, frame.y) || !near(part.Bottom(), frame.Bottom())) {
          continue;
        }
        for (int x : {part.x, part.Right()}) {
          // Only inner edges farther than tolerance from the frame's own sides are tested.
          if (x - frame.x > tolerance && frame.Right() - x > tolerance &&
              !drawn(x, frame)) {
            drop[j] = true;
            break;
          }
        }
      }
    }
    // Drops are collected first so the indexes stay valid during the scan.
    std::vector<Rectangle> kept;
    for (size_t j = 0; j < regions.size(); ++j) {
      if (!drop[j]) kept.push_back(regions[j]);
    }
    regions = std::move(kept);
  });
}

void BorderedWidgetRecognizer::RemoveInnerBorders(Element& root) const {
  ForEachContainer(root, [](Container& c) {
    std::vector<Rectangle> regions = c.regions;
    // The container's own location joins the candidates, so a frame can be tested against it and
    // the location itself may stay in regions.
    regions.push_back(c.location);
    SortRectangles(regions, kLargestAreaFirst);
    std::vector<Rectangle> stay;
    std::vector<Rectangle> kept;
    for (size_t i = 0; i < regions.size(); ++i) {
      Split split;
      for (size_t j = i + 1; j < regions.size(); ++j) {
        const Split s = SplitOf(regions[i], regions[j]);
        split.horizontal |= s.horizontal;
        split.vertical |= s.vertical;
      }
      // A region split horizontally goes on to the second check. One split only vertically is
      // dropped. One split neither way stays.
      if (split.horizontal) {
        kept.push_back(regions[i]);
      } else if (!split.vertical) {
        stay.push_back(regions[i]);
      }
    }
    SortRectangles(kept, kSmallestAreaFirst);
    for (size_t i = 0; i < kept.size(); ++i) {
      bool drop = false;
      for (size_t j = i + 1; j < kept.size() && !drop; ++j) {
        const Split s = SplitOf(kept[i], kept[j]);
        drop = s.horizontal || s.vertical;
      }
      if (!drop) stay.push_back(kept[i]);
    }
    c.regions = std::move(stay);
  });
}

void BorderedWidgetRecognizer::RemoveRepeatedChildren(Element& root) const {
  const int n = config_.min_distance_from_child_to_sibling;
  ForEachContainer(root, [n](Container& c) {
    std::erase_if(c.regions, [&c, n](const Rectangle& r) {
      for (const auto& child : c.children) {
        // A region goes when some existing child's location matches it within n.
        if (child->location.Stretch(n, r) == r) return true;
      }
      return false;
    });
  });
}

void BorderedWidgetRecognizer::RemoveConflictingRegions(Element& root) const {
  ForEachContainer(root, [](Container& c) {
    const std::vector<Rectangle>& r = c.regions;
    std::vector<bool> marked(r.size(), false);
    for (size_t i = 0; i < r.size(); ++i) {
      // Both frames are shrunk by 1, so frames sharing only a border line do not count as
      // crossing. Both frames of a crossing pair go, while nested pairs stay.
      const Rectangle a = r[i].Squeeze(1);
      for (size_t j = i + 1; j < r.size(); ++j) {
        if (a.IntersectsWith(r[j].Squeeze(1)) && !r[i].Includes(r[j]) &&
            !r[j].Includes(r[i])) {
          marked[i] = marked[j] = true;
        }
      }
    }
    std::vector<Rectangle> kept;
    for (size_t i = 0; i < r.size(); ++i) {
      if (!marked[i]) kept.push_back(r[i]);
    }
    c.regions = std::move(kept);
  });
}

void BorderedWidgetRecognizer::RegionsToElements(Element& root) const {
  const int max_height = config_.max_widget_height;
  ForEachContainer(root, [max_height](Container& c) {
    // The regions are moved out so the container's list ends empty. Largest first lets outer
    // frames claim the inner ones.
    std::vector<Rectangle> regions = std::move(c.regions);
    c.regions.clear();
    SortRectangles(regions, kLargestAreaFirst);
    std::vector<bool> used(regions.size(), false);
    for (size_t i = 0; i < regions.size(); ++i) {
      if (used[i]) continue;
      c.AddChild(MakeElement(c, regions, used, i, max_height));
    }
  });
}

}  // namespace velmo::recognizer
