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

#include "core/tree/tree_node_builder.h"
#include "platform/excel_host.h"

namespace velmo {

void ExtractExcelTree(platform::ExcelHost& host, platform::WindowHandle window,
                      tree_utils::TreeNodeBuilder& builder);

void ApplySheetTabRectangles(tree_utils::TreeNodeBuilder& builder);

}  // namespace velmo

#endif  // BOX_DRIVER_EXCEL_EXCEL_TREE_H_
