/*
 * Writes the Excel part of an element's tree and keeps a per-window record of failed connections.
 * ExtractExcelTree asks ExcelConnections whether the window is due, connects, and records the
 * success or failure. It then has MSExcelImpl::WriteTree write application, active workbook and
 * worksheets, and VisibleCells writes the active sheet's rows and cells from the visible ranges.
 * Exceptions from either stage are caught and logged, and whatever the builder already holds stays
 * in the tree. ApplySheetTabRectangles searches the finished element for the workbook and the
 * sheet-tab children, and copies tab rectangles onto the worksheets that are not active.
 */
#include "driver/excel/excel_tree.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/common/logging.h"
#include "driver/automation/automation_call.h"
#include "driver/excel/excel_errors.h"
#include "driver/excel/ms_excel.h"

namespace velmo {
namespace excel {
namespace {

using automation::Get;
using automation::GetObject;
using automation::RequireInterface;
using automation::ToInt32;
using automation::ToText;
using platform::Variant;
using tree_utils::TreeNodeBuilder;

// The flags are given in the order mouse, key, enumerable: rows use (true, false, true), cells use
// all true, and the containers use all false.
void Hints(TreeNodeBuilder& node, bool mouse, bool key, bool enumerable) {
  node.SetMouseInput(mouse);
  node.SetKeyInput(key);
  node.SetEnumerable(enumerable);
}

void Box(TreeNodeBuilder& node, const Rectangle& r) {
  node.SetBoundingBox(r.x, r.y, r.width, r.height);
}

// Address arguments: absolute row, absolute column, A1 style. Both cell addresses and the active
// cell's address then read like $B$1, so they can be compared as strings.
std::vector<Variant> AbsoluteA1() {
  return {Variant::Bool(true), Variant::Bool(true), Variant::Int(kXlA1)};
}

// A pane showing one cell gives that cell's value itself, not an array of
// one; read it as the array it stands for.
Variant AsCellArray(Variant value, const RangeLayout& layout) {
  // Only a non-array value from a 1 x 1 layout is wrapped. For example, a pane showing B1 alone
  // yields "abc", which becomes a 1 x 1 array, so reading element (1, 1) works as for larger
  // panes.
  if (value.type() != Variant::Type::kArray && layout.GetRowCount() == 1 &&
      layout.GetColumnCount() == 1) {
    return Variant::Array({1, 1}, {std::move(value)});
  }
  return value;
}

// Writes one Row per layout row and one Cell per column under the worksheet node, for every
// visible range (pane). Each pane is placed by its offset from the smallest left and top among all
// the panes.
void VisibleCells(platform::AutomationObject& application,
                  std::vector<std::shared_ptr<Range>>& ranges,
                  const Rectangle& area, TreeNodeBuilder& worksheet) {
  // Starting from the maximum lets the first range set both minimums; with no ranges neither loop
  // runs and nothing is written.
  int32_t min_left = std::numeric_limits<int32_t>::max();
  int32_t min_top = std::numeric_limits<int32_t>::max();
  for (const auto& range : ranges) {
    min_left = std::min(min_left, range->GetLayout()->GetLeft());
    min_top = std::min(min_top, range->GetLayout()->GetTop());
  }
  for (const auto& range_ptr : ranges) {
    // Ranges that are not RangeImpl are skipped, because their automation object is needed below.
    auto* range = dynamic_cast<RangeImpl*>(range_ptr.get());
    if (!range) continue;
    const std::shared_ptr<RangeLayout> layout = range->GetLayout();
    // In the frozen-pane test, the B2 pane lies 64 and 20 pixels from the A1 pane, so in an area
    // at (125, 68) its origin is (189, 88).
    const Point origin{area.x + (layout->GetLeft() - min_left),
                       area.y + (layout->GetTop() - min_top)};
    // The active cell is read again for every range, in the same absolute A1 form that
    // GetCellAddress gives.
    const std::string active_address = ToText(
        Get(*GetObject(application, kActiveCell), kAddress, AbsoluteA1()));
    // Values and formulas are fetched once per range as 2-D arrays and then indexed 1-based by (i,
    // j).
    const Variant values = AsCellArray(Get(range->object(), kValue), *layout);
    const Variant formulas =
        AsCellArray(Get(range->object(), kFormula), *layout);

    // Stops as soon as the worksheet node has no room. i is the row within the range; GetRowNumber
    // maps it to the sheet's row number.
    for (int32_t i = 1; i <= layout->GetRowCount() && worksheet.CanAddChild();
         ++i) {
      TreeNodeBuilder row = worksheet.AddChild();
      row.SetName("Row");
      Box(row, layout->GetRowRectangle(i).AdjustOffset(origin));
      Hints(row, true, false, true);
      row.AddIntAttribute("Index", layout->GetRowNumber(i));
      // Columns are bounded by the row's room. With maxSiblings 5, an 8 x 9 pane yields 5 rows of
      // 5 cells.
      for (int32_t j = 1; j <= layout->GetColumnCount() && row.CanAddChild();
           ++j) {
        TreeNodeBuilder cell = row.AddChild();
        cell.SetName("Cell");
        Box(cell, layout->GetCellRectangle(i, j).AdjustOffset(origin));
        Hints(cell, true, true, true);
        const std::string address = layout->GetCellAddress(i, j);
        cell.AddAttribute("Address", address);
        cell.AddIntAttribute("RowIndex", layout->GetRowNumber(i));
        cell.AddIntAttribute("ColumnIndex", layout->GetColumnNumber(j));
        const std::string value = ReadArrayElementText(values, i, j);
        // An empty value gives neither a text child nor a Formula attribute, because the formula
        // is only read when the value is non-empty.
        if (!value.empty()) {
          if (cell.CanAddChild()) cell.AddChild().SetTextValue(value);
          const std::string formula = ReadArrayElementText(formulas, i, j);
          // Formula is written only when it differs from the shown text: "=1+1" beside "2" is
          // kept, while a constant whose formula text equals its value gets no attribute.
          if (formula != value) cell.AddAttribute("Formula", formula);
        }
        // Only the active cell costs the extra automation calls. If one of them throws, the
        // exception leaves WriteTree and ends the subtree here, and Active=true stays written.
        if (address == active_address) {
          cell.AddAttribute("Active", "true");
          // The cell object at range-relative (i, j), asked for the Range interface.
          auto item =
              RequireInterface(*GetObject(range->object(), kItem,
                                          {Variant::Int(i), Variant::Int(j)}),
                               kRangeIid);
          cell.AddAttribute("NumberFormat", ToText(Get(*item, kNumberFormat)));
          cell.AddAttribute(
              "BackgroundColor",
              ColorText(Get(*GetObject(*item, kInterior), kColor)));
          cell.AddAttribute("FontColor",
                            ColorText(Get(*GetObject(*item, kFont), kColor)));
        }
      }
    }
  }
}

}  // namespace

// Returns quietly wherever a level has no room. With maxDepth 3 the tree ends at MSExcel, because
// the workbook node does not fit.
void MSExcelImpl::WriteTree(std::vector<std::shared_ptr<Range>>& ranges,
                            TreeNodeBuilder& parent) {
  // MSExcel, Workbook and the active Worksheet all take this same cell-area rectangle.
  const Rectangle area = traits_->GetCellAreaRectangle();
  if (!parent.CanAddChild()) return;
  TreeNodeBuilder excel = parent.AddChild();
  excel.SetName("MSExcel");
  Box(excel, area);
  Hints(excel, false, false, false);

  // The active workbook is fetched before the room check, so this call is made even when no
  // Workbook node is written.
  auto workbook_object = GetObject(application(), kActiveWorkbook);
  if (!excel.CanAddChild()) return;
  TreeNodeBuilder workbook = excel.AddChild();
  workbook.SetName("Workbook");
  Box(workbook, area);
  Hints(workbook, false, false, false);
  workbook.AddAttribute("Name", ToText(Get(*workbook_object, kName)));

  auto sheets = GetObject(*workbook_object, kWorksheets);
  const int32_t count = ToInt32(Get(*sheets, kCount));
  const std::string active_name =
      ToText(Get(*GetObject(application(), kActiveSheet), kName));
  // Worksheets are 1-based; the loop also ends when the workbook node is full.
  for (int32_t k = 1; k <= count && workbook.CanAddChild(); ++k) {
    platform::AutomationObjectPtr sheet;
    platform::CallStatus status = GetObject(*sheets, kItem, {Variant::Int(k)})
                                      ->QueryInterface(kWorksheetIid, &sheet);
    // A failed query is thrown with its HR. A successful query that gives no object is thrown as
    // kENoInterface. ExtractExcelTree catches and logs both.
    if (!status.ok() || !sheet) {
      throw error_handling::HresultException(
          status.ok() ? platform::kENoInterface : status.hr, status.message);
    }
    const std::string name = ToText(Get(*sheet, kName));
    // The active sheet is found by comparing names with the ActiveSheet's name.
    const bool active = name == active_name;
    TreeNodeBuilder node = workbook.AddChild();
    node.SetName("Worksheet");
    // Inactive sheets get an empty rectangle; ApplySheetTabRectangles may later replace it with
    // their tab's rectangle.
    Box(node, active ? area : Rectangle{});
    Hints(node, false, false, true);
    node.AddAttribute("Name", name);
    node.AddAttribute("Active", active ? "true" : "false");
    if (active) {
      const CellAddress used(
          ToText(Get(*GetObject(*sheet, kUsedRange), kAddress, AbsoluteA1())));
      // For a used range of $A$1:$D$20 this writes $D$20.
      node.AddAttribute("UsedRangeLastCellAddress", used.GetLastCell().text());
      VisibleCells(application(), ranges, area, node);
    }
  }
}

}  // namespace excel

namespace {

// Returns the first direct child component with this name, or null. Children without a component
// are skipped.
const StateChange_Tree_Component* ChildNamed(
    const StateChange_Tree_Component& parent, std::string_view name) {
  for (const StateChange_Tree& child : parent.children()) {
    if (child.has_component() && child.component().name() == name) {
      return &child.component();
    }
  }
  return nullptr;
}

// Returns the value of the first attribute with this key; nullopt tells an absent key apart from
// an empty value.
std::optional<std::string> AttributeOf(const StateChange_Tree_Component& node,
                                       std::string_view key) {
  for (const Attribute& a : node.attributes()) {
    if (a.key() == key) return a.value();
  }
  return std::nullopt;
}

// Searches one level only; the first child whose attribute matches wins.
const StateChange_Tree_Component* ChildWithAttribute(
    const StateChange_Tree_Component& parent, std::string_view key,
    std::string_view value) {
  for (const StateChange_Tree& child : parent.children()) {
    if (!child.has_component()) continue;
    std::optional<std::string> v = AttributeOf(child.component(), key);
    if (v && *v == value) return &child.component();
  }
  return nullptr;
}

// The handle is cut to 32 bits and written as 8 zero-padded upper-case hex digits: 700 gives
// 000002BC. The 16-byte buffer holds them and the terminator.
std::string WindowAsPointer(platform::WindowHandle window) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", static_cast<uint32_t>(window));
  return text;
}


}  // namespace

ExcelConnections::ExcelConnections(MonotonicClock clock)
    : clock_(std::move(clock)) {}

// A window with no record is due. A record whose deadline has passed is erased and the window is
// due, so a later failure starts a fresh deadline. Otherwise the window is not due.
bool ExcelConnections::Due(const platform::ExcelHost* host,
                           platform::WindowHandle window) {
  const int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mu_);
  // The host pointer is part of the key, so the same window handle under two hosts is tracked
  // separately.
  auto found = next_.find({host, window});
  if (found == next_.end()) return true;
  if (now >= found->second) {
    next_.erase(found);
    return true;
  }
  return false;
}

void ExcelConnections::Failed(const platform::ExcelHost* host,
                              platform::WindowHandle window) {
  const int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mu_);
  // Bounded: windows come and go for as long as the process runs.
  if (next_.size() >= 1000) next_.clear();
  // The deadline is kept in nanoseconds, the clock's unit, and replaces any earlier deadline for
  // the pair.
  next_[{host, window}] =
      now + std::chrono::nanoseconds(excel::kConnectRetryAfter).count();
}

void ExcelConnections::Succeeded(const platform::ExcelHost* host,
                                 platform::WindowHandle window) {
  std::lock_guard<std::mutex> lock(mu_);
  next_.erase({host, window});
}

// Allocated once and never deleted, so no destructor runs at exit; C++ makes the local static's
// initialization thread safe.
ExcelConnections& DefaultExcelConnections() {
  static ExcelConnections* const connections = new ExcelConnections;
  return *connections;
}

void ExtractExcelTree(platform::ExcelHost& host, platform::WindowHandle window,
                      tree_utils::TreeNodeBuilder& builder,
                      ExcelConnections& connections) {
  // When there is room, ExcelSubDriver is written before any check, so skipped or failed
  // connections still leave this node.
  if (!builder.CanAddChild()) return;
  tree_utils::TreeNodeBuilder child = builder.AddChild();
  child.SetName("ExcelSubDriver");
  child.AddDerivedAttribute("subdriver", "excel");
  const std::string prefix = "Unable to get tree from Excel window " +
                             WindowAsPointer(window) + ". Error message: ";
  // A window that is not due returns before any attempt, so no time is spent waiting; this is
  // logged at debug level only.
  if (!connections.Due(&host, window)) {
    BOX_LOG_DEBUG(log::kDriver)
        << "Excel window " << WindowAsPointer(window)
        << " refused a connection moments ago; not tried again yet";
    return;
  }
  std::unique_ptr<excel::MSExcelImpl> excel;
  try {
    // ConnectToExcel gets the same clock that times the deadlines.
    excel = excel::ConnectToExcel(host, window, connections.clock());
    // A success clears any earlier failure record, so the next failure starts a new deadline.
    connections.Succeeded(&host, window);
  } catch (const automation::ScriptingError& e) {
    connections.Failed(&host, window);
    BOX_LOG_ERROR(log::kDriver)
        << prefix << e.text() << ". HR: " << automation::HexHResult(e.hr());
    return;
  } catch (const std::exception& e) {
    connections.Failed(&host, window);
    BOX_LOG_ERROR(log::kDriver) << prefix << e.what();
    return;
  }
  // Failures after the connection is made do not call Failed: only a refused connection delays
  // later extractions. Nodes written before the throw remain.
  try {
    std::vector<std::shared_ptr<excel::Range>> ranges =
        excel->GetVisibleRanges();
    excel->WriteTree(ranges, child);
  } catch (const automation::ScriptingError& e) {
    BOX_LOG_ERROR(log::kDriver)
        << prefix << e.text() << ". HR: " << automation::HexHResult(e.hr());
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kDriver) << prefix << e.what();
  }
}

// Needs both ExcelSubDriver > MSExcel > Workbook and the element's own "Sheet Navigation Bar" >
// "Sheet Tabs" children. A tab is matched to a worksheet when its name attribute equals the
// worksheet's Name.
void ApplySheetTabRectangles(tree_utils::TreeNodeBuilder& builder) {
  StateChange_Tree* node = builder.node();
  if (!node->has_component()) return;
  const StateChange_Tree_Component& element = node->component();
  const auto* sub_driver = ChildNamed(element, "ExcelSubDriver");
  const auto* excel = sub_driver ? ChildNamed(*sub_driver, "MSExcel") : nullptr;
  const auto* workbook = excel ? ChildNamed(*excel, "Workbook") : nullptr;
  if (!workbook) return;
  const auto* bar = ChildWithAttribute(element, "name", "Sheet Navigation Bar");
  const auto* tabs =
      bar ? ChildWithAttribute(*bar, "name", "Sheet Tabs") : nullptr;

  // The workbook node is const above only for the search; its worksheets are
  // changed through the mutable tree.
  auto* mutable_workbook = const_cast<StateChange_Tree_Component*>(workbook);
  for (StateChange_Tree& child : *mutable_workbook->mutable_children()) {
    if (!child.has_component() || child.component().name() != "Worksheet") {
      continue;
    }
    StateChange_Tree_Component* sheet = child.mutable_component();
    // The active sheet keeps its cell-area rectangle.
    if (AttributeOf(*sheet, "Active") == std::optional<std::string>("true")) {
      continue;
    }
    const std::optional<std::string> name = AttributeOf(*sheet, "Name");
    // Without the tabs node, every worksheet is skipped and nothing changes.
    if (!tabs || !name) continue;
    const auto* tab = ChildWithAttribute(*tabs, "name", *name);
    if (!tab) continue;
    *sheet->mutable_derivedattributes()->mutable_boundingbox() =
        tab->derivedattributes().boundingbox();
  }
}

}  // namespace velmo
