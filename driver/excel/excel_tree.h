// The Excel subtree of a worksheet window met by the accessibility walk: the
// application, the active workbook, its worksheets, and for the active
// worksheet the visible rows and cells with their screen rectangles,
// addresses, values and formulas (and, for the active cell, number format and
// colours).
//
// The walk calls, on the builder of the element whose window is a worksheet
// window (IsExcelWorksheetWindow) and only when enableExcel is set:
//  1. ExtractExcelTree, which writes the subtree;
//  2. the walk of the element's own accessibility children;
//  3. ApplySheetTabRectangles, which gives the worksheets that are not active
//     the rectangles of their sheet tabs found by step 2.
//
// Nothing fails the caller: every failure on the Excel side is logged and
// leaves a partial subtree (at least "ExcelSubDriver").
//
// Thread safety: runs on the extracting thread.
#ifndef BOX_DRIVER_EXCEL_EXCEL_TREE_H_
#define BOX_DRIVER_EXCEL_EXCEL_TREE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "core/common/timer.h"
#include "core/tree/tree_node_builder.h"
#include "platform/excel_host.h"

namespace velmo {

// What extractions remember of their connections: the windows whose Excel
// refused the last one, and when it may be tried again. Thread safe.
class ExcelConnections {
 public:
  explicit ExcelConnections(MonotonicClock clock = SteadyClockNanoseconds);

  const MonotonicClock& clock() const { return clock_; }
  // Whether a connection to the window may be tried now.
  bool Due(const platform::ExcelHost* host, platform::WindowHandle window);
  // Not before excel::kConnectRetryAfter from now.
  void Failed(const platform::ExcelHost* host, platform::WindowHandle window);
  void Succeeded(const platform::ExcelHost* host,
                 platform::WindowHandle window);

 private:
  MonotonicClock clock_;
  std::mutex mu_;
  std::map<std::pair<const platform::ExcelHost*, platform::WindowHandle>,
           int64_t>
      next_;  // guarded by mu_
};

// The process's connections, on the steady clock.
ExcelConnections& DefaultExcelConnections();

// A busy Excel costs one extraction at most excel::kConnectBudget; after a
// failed connection the window's extractions leave the subtree empty until
// excel::kConnectRetryAfter has passed, and then try again.
void ExtractExcelTree(
    platform::ExcelHost& host, platform::WindowHandle window,
    tree_utils::TreeNodeBuilder& builder,
    ExcelConnections& connections = DefaultExcelConnections());

void ApplySheetTabRectangles(tree_utils::TreeNodeBuilder& builder);

}  // namespace velmo

#endif  // BOX_DRIVER_EXCEL_EXCEL_TREE_H_
