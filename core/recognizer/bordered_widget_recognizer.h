// Framed widgets and tables: lines become frames, frames that are not
// widget borders are dropped, grids of full-width rows and full-height
// columns and grids of separately framed cells become tables, and the
// remaining frames become containers and widgets ("element"); a widget-high
// frame holding only frames is one widget.
//
// Thread safety: one recognition at a time; OpenMP sections inside.
#ifndef BOX_CORE_RECOGNIZER_BORDERED_WIDGET_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_BORDERED_WIDGET_RECOGNIZER_H_

#include <vector>

#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/line_detector.h"
#include "core/recognizer/visualizer.h"

namespace velmo::recognizer {

// The steps after the table search compare every pair of frames of a
// container; a container left with more than this many (a lattice of lines
// that is no table) keeps none, logged.
inline constexpr size_t kMaxRegionsAfterTables = 10000;

// A table drawn as lines across it, one under each row (and a tinted header),
// without frames around its cells.
struct LinedTable {
  Rectangle location;
  std::vector<Rectangle> rows;
  std::vector<std::vector<Rectangle>> items;  // per row
};

class BorderedWidgetRecognizer {
 public:
  // Both must outlive the recognizer.
  BorderedWidgetRecognizer(const Config& config, Visualizer& visualizer)
      : config_(config), visualizer_(visualizer) {}

  // REQUIRES: `detector` prepared for the root's location.
  void Recognize(Container& root, const LineDetector& detector) const;

  // The steps, for tests.
  void RemoveSimilarToParent(Element& root) const;
  void RemoveFalseBorders(Element& root) const;
  void ExtractTables(Container& root) const;
  // Row-high frames side by side on a regular grid (each cell boxed, the
  // boxes touching, doubling their lines, or a few pixels apart) become a
  // table: the rows are the runs of cells, the items the cells. A single
  // run of touching frames, all but the first about square, becomes one
  // frame: a widget with its buttons attached.
  void ExtractCellGrids(Container& root) const;
  // Three or more horizontal lines of one extent at row distances, with no
  // frame sides along them, make a table; its columns are the blank stripes
  // that cross the text of every row. Reads the root's lines (before
  // FormBorders() empties them).
  std::vector<LinedTable> FindLinedTables(const Container& root,
                                          const LineDetector& detector) const;
  // Adds the tables that no table found from frames overlaps; frames inside
  // them go.
  void AddLinedTables(Container& root,
                      const std::vector<LinedTable>& tables) const;
  void DropExcessRegions(Element& root) const;
  // Frames inside a widget-high frame whose dividing side is not drawn
  // across the whole frame (the edge of a text box's selection, a letter's
  // stem reaching the frame only once lines were extended) go: only drawn
  // dividers split a frame into widgets.
  void RemoveUndrawnDividers(Element& root, const LineDetector& detector) const;
  void RemoveInnerBorders(Element& root) const;
  void RemoveRepeatedChildren(Element& root) const;
  void RemoveConflictingRegions(Element& root) const;
  void RegionsToElements(Element& root) const;

 private:
  const Config& config_;
  Visualizer& visualizer_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_BORDERED_WIDGET_RECOGNIZER_H_
