/*
 * Builds a fake Excel from a JSON description: the constructor fills one shared Model, and the
 * host methods answer window, clipboard, folder and sleep queries from it. GetNativeObjectModel
 * returns a window object whose Application property heads a tree of FakeAutomationObjects built
 * fresh by Model's factories (Application, Workbook, SheetObject, Range). Their handlers capture a
 * shared_ptr to the Model, so puts, activations and logged events all land in one state that tests
 * read back through events(), CellValue and the like. Every cell read or write goes to whichever
 * sheet is active at that moment, so activating another sheet changes what every existing range
 * sees.
 */
#include "platform/fakes/fake_excel.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/excel_cell_address.h"
#include "platform/excel_object_model.h"
#include "platform/fakes/fake_automation_object.h"
#include "platform/variant_text.h"

namespace velmo {

using automation::FakeAutomationObject;
using automation::FakeObjectPtr;
using platform::CallStatus;
using platform::InvokeKind;
using platform::Variant;
using Json = nlohmann::json;
namespace x = excel;

namespace {
// Excel's "application-defined or object-defined error".
constexpr platform::HResult kExcelError =
    static_cast<platform::HResult>(0x800A03EC);
// The size of a whole worksheet; SheetObject's Cells range spans this many rows and columns.
constexpr int32_t kSheetRows = 1048576;
constexpr int32_t kSheetColumns = 16384;
}  // namespace

// Must be owned by a shared_ptr, since the factories call shared_from_this; each handler holds
// that pointer, so objects handed out keep the Model alive even after the FakeExcel is destroyed.
struct FakeExcel::Model : std::enable_shared_from_this<FakeExcel::Model> {
  // A position with no entry reads as an empty value with General format, white interior and font
  // 0, and FindCell returns null for it rather than creating it.
  struct Cell {
    Variant value;
    std::string formula;
    std::string number_format = "General";
    bool number_format_fails = false;
    // White, as the header describes; CellInterior returns the same value for cells never written.
    double interior = 16777215;
    double font = 0;
  };
  // used_range is kept as text and parsed only when a sheet object is built.
  struct Sheet {
    std::string name;
    std::string used_range = "$A$1";
    // Keyed by 1-based (row, column); only cells that were described or written have entries.
    std::map<std::pair<int32_t, int32_t>, Cell> cells;
  };
  // A rectangle of cells: 1-based top-left row and column plus its size, so a single cell has rows
  // and columns of 1.
  struct Area {
    int32_t row = 1, column = 1, rows = 1, columns = 1;
  };

  platform::WindowHandle window = 700;
  std::string class_name = x::kExcelWorksheetClass;
  platform::Rect rect{0, 0, 800, 600};
  platform::WindowHandle parent = 699;
  platform::Rect parent_rect{0, 0, 900, 700};
  std::string version = "16.0";
  int32_t ppi_x = 96, ppi_y = 96;
  // Countdowns of first calls that fail: each failing call decrements its count, so 2 means two
  // failures and then successes.
  int connect_failures = 0, copy_failures = 0, clipboard_failures = 0;
  std::vector<std::string> folders;
  std::string workbook = "Book1.xlsx";
  std::vector<Sheet> sheets;
  // Index into sheets; FindCell and MakeCell reach the sheet through at(), which throws
  // std::out_of_range if this is past the end.
  size_t active = 0;
  std::pair<int32_t, int32_t> active_cell{1, 1};
  double row_height = 15, column_width = 48;
  std::vector<Area> panes;
  std::vector<std::string> events;
  std::vector<std::chrono::milliseconds> sleeps;
  // Raised only by a successful OpenClipboard and lowered by every CloseClipboard, so unbalanced
  // calls leave it non-zero.
  int clipboard_open = 0;
  // Set by a successful CopyPicture and never cleared here; GetClipboardBitmap fails until it is
  // set.
  bool picture_copied = false;
  // Maps each Range object handed out to its area, so Intersect can recover the rectangles from
  // objects passed back as arguments; entries are never removed.
  std::map<const platform::AutomationObject*, Area> areas;

  // Looks up without inserting, so reads never add cells; the returned pointer stays valid across
  // later inserts because std::map does not move its nodes.
  Cell* FindCell(int32_t row, int32_t column) {
    auto& cells = sheets.at(active).cells;
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
  }
  // Inserts a default Cell when absent; every write path goes through here.
  Cell& MakeCell(int32_t row, int32_t column) {
    return sheets.at(active).cells[{row, column}];
  }

  // A single cell gives one address; a larger area joins top-left and bottom-right with a colon,
  // e.g. row 2, column 3, 2 rows, 2 columns gives "$C$2:$D$3".
  static std::string Address(const Area& a) {
    std::string text = x::CellAddress(a.row, a.column).text();
    if (a.rows > 1 || a.columns > 1) {
      text +=
          ":" +
          x::CellAddress(a.row + a.rows - 1, a.column + a.columns - 1).text();
    }
    return text;
  }

  // A missing cell reads as an empty Variant.
  Variant ValueOf(int32_t row, int32_t column) {
    Cell* c = FindCell(row, column);
    return c ? c->value : Variant();
  }
  // Stored formula first, otherwise the value's text; a missing cell or an error value reads as an
  // empty string, e.g. a cell holding 2 with no formula reads as VariantText's text for 2.
  Variant FormulaOf(int32_t row, int32_t column) {
    Cell* c = FindCell(row, column);
    if (!c) return Variant::String("");
    if (!c->formula.empty()) return Variant::String(c->formula);
    if (c->value.type() == Variant::Type::kError) return Variant::String("");
    std::optional<std::string> text = platform::VariantText(c->value);
    // A value without a text fails the read, as Excel's conversion does.
    if (!text) throw CallStatus::Failed(platform::kDispETypeMismatch);
    return Variant::String(*std::move(text));
  }
  // One cell answers a scalar; a larger area answers a rows-by-columns array filled row by row
  // through the given reader, e.g. a 2×3 area gives six elements, the first three from the top
  // row. A CallStatus thrown by FormulaOf passes straight through.
  Variant Grid(const Area& a, Variant (Model::*read)(int32_t, int32_t)) {
    if (a.rows == 1 && a.columns == 1) return (this->*read)(a.row, a.column);
    std::vector<Variant> elements;
    for (int32_t i = 0; i < a.rows; ++i) {
      for (int32_t j = 0; j < a.columns; ++j) {
        elements.push_back((this->*read)(a.row + i, a.column + j));
      }
    }
    return Variant::Array({a.rows, a.columns}, std::move(elements));
  }

  static CallStatus Answer(Variant* result, Variant value) {
    *result = std::move(value);
    return CallStatus::Ok();
  }
  // Missing arguments read as 0, so Offset with one argument keeps the column and Item with none
  // lands one row and one column before the area's top-left.
  static int64_t Arg(const std::vector<Variant>& args, size_t i) {
    return i < args.size() ? args[i].int_value() : 0;
  }

  // An object answering only Count; Range uses it for Rows and Columns.
  FakeObjectPtr Counter(int64_t count) {
    FakeObjectPtr o = FakeAutomationObject::Make();
    o->Set(x::kCount, Variant::Int(count));
    return o;
  }

  // A Color property for the area's top-left cell only: a put stores the last argument's integer
  // as a double, and a get returns the stored color; both create the cell with defaults if it was
  // absent.
  FakeObjectPtr ColorHolder(Area a, bool interior) {
    auto self = shared_from_this();
    FakeObjectPtr o = FakeAutomationObject::Make();
    o->On(x::kColor,
          [self, a, interior](InvokeKind kind, const std::vector<Variant>& args,
                              Variant* result) {
            Cell& c = self->MakeCell(a.row, a.column);
            double& color = interior ? c.interior : c.font;
            if (kind == InvokeKind::kPropertyPut) {
              color = static_cast<double>(args.back().int_value());
              return CallStatus::Ok();
            }
            return Answer(result, Variant::Double(color));
          });
    return o;
  }

  // Geometry is computed once from the uniform row height and column width, e.g. row 3 with height
  // 15 has Top (3 - 1) × 15 = 30. Child handlers build new Range objects on each call rather than
  // reusing one.
  FakeObjectPtr Range(Area a) {
    auto self = shared_from_this();
    FakeObjectPtr o = FakeAutomationObject::Make();
    // Recorded so that Intersect can look the area up from the object.
    areas[o.get()] = a;
    o->Offer(x::kRangeIid)
        .Set(x::kAddress, Variant::String(Address(a)))
        .Set(x::kRows, Variant::Object(Counter(a.rows)))
        .Set(x::kColumns, Variant::Object(Counter(a.columns)))
        .Set(x::kTop, Variant::Double((a.row - 1) * row_height))
        .Set(x::kLeft, Variant::Double((a.column - 1) * column_width))
        .Set(x::kHeight, Variant::Double(a.rows * row_height))
        .Set(x::kWidth, Variant::Double(a.columns * column_width))
        .Set(x::kInterior, Variant::Object(ColorHolder(a, true)))
        .Set(x::kFont, Variant::Object(ColorHolder(a, false)));
    // Item(i, j) is 1-based relative to the area's top-left and gives one cell, e.g. Item(2, 3) on
    // a range starting at B2 is row 3, column 4.
    o->On(x::kItem, [self, a](InvokeKind, const std::vector<Variant>& args,
                              Variant* result) {
      return Answer(
          result,
          Variant::Object(self->Range(
              {a.row + static_cast<int32_t>(Arg(args, 0)) - 1,
               a.column + static_cast<int32_t>(Arg(args, 1)) - 1, 1, 1})));
    });
    // Moves the area while keeping its size; a top-left before row or column 1 fails, e.g.
    // Offset(-1, 0) on A1 gives row 0.
    o->On(x::kOffset, [self, a](InvokeKind, const std::vector<Variant>& args,
                                Variant* result) {
      Area moved = a;
      moved.row += static_cast<int32_t>(Arg(args, 0));
      moved.column += static_cast<int32_t>(Arg(args, 1));
      if (moved.row < 1 || moved.column < 1) {
        return CallStatus::Failed(kExcelError);
      }
      return Answer(result, Variant::Object(self->Range(moved)));
    });
    // Keeps the top-left and takes the size from the arguments; a size under 1, including one from
    // a missing argument, fails.
    o->On(x::kResize, [self, a](InvokeKind, const std::vector<Variant>& args,
                                Variant* result) {
      Area sized = a;
      sized.rows = static_cast<int32_t>(Arg(args, 0));
      sized.columns = static_cast<int32_t>(Arg(args, 1));
      if (sized.rows < 1 || sized.columns < 1) {
        return CallStatus::Failed(kExcelError);
      }
      return Answer(result, Variant::Object(self->Range(sized)));
    });
    // A put writes only the top-left cell and clears its formula, so a later Formula read shows
    // the new value's text; a get reads the whole area through Grid.
    o->On(x::kValue,
          [self, a](InvokeKind kind, const std::vector<Variant>& args,
                    Variant* result) {
            if (kind == InvokeKind::kPropertyPut) {
              Cell& c = self->MakeCell(a.row, a.column);
              c.value = args.back();
              c.formula.clear();
              return CallStatus::Ok();
            }
            return Answer(result, self->Grid(a, &Model::ValueOf));
          });
    // A put sets only the top-left formula and leaves the value as it was. A get catches the
    // CallStatus FormulaOf throws, so a value without text fails the call instead of escaping the
    // handler.
    o->On(x::kFormula, [self, a](InvokeKind kind,
                                 const std::vector<Variant>& args,
                                 Variant* result) {
      if (kind == InvokeKind::kPropertyPut) {
        self->MakeCell(a.row, a.column).formula = args.back().string_value();
        return CallStatus::Ok();
      }
      try {
        return Answer(result, self->Grid(a, &Model::FormulaOf));
      } catch (const CallStatus& failed) {
        return failed;
      }
    });
    // Any call is answered as a get of the top-left cell's format; a cell marked numberFormatFails
    // fails instead.
    o->On(x::kNumberFormat, [self, a](InvokeKind, const std::vector<Variant>&,
                                      Variant* result) {
      Cell* c = self->FindCell(a.row, a.column);
      if (c && c->number_format_fails) return CallStatus::Failed(kExcelError);
      return Answer(result, Variant::String(c ? c->number_format : "General"));
    });
    // Only screen appearance with bitmap format is accepted. The event is logged before the
    // countdown, so failed attempts still appear in events().
    o->On(x::kCopyPicture,
          [self](InvokeKind, const std::vector<Variant>& args, Variant*) {
            if (Arg(args, 0) != x::kXlScreen || Arg(args, 1) != x::kXlBitmap) {
              return CallStatus::Failed(platform::kEInvalidArg);
            }
            self->events.push_back("copyPicture");
            if (self->copy_failures > 0) {
              --self->copy_failures;
              return CallStatus::Failed(kExcelError);
            }
            self->picture_copied = true;
            return CallStatus::Ok();
          });
    // Makes the area's top-left the active cell and logs its address.
    o->On(x::kActivate,
          [self, a](InvokeKind, const std::vector<Variant>&, Variant*) {
            self->active_cell = {a.row, a.column};
            self->events.push_back("activate cell " +
                                   x::CellAddress(a.row, a.column).text());
            return CallStatus::Ok();
          });
    return o;
  }

  // The size is last minus first plus one, e.g. first B2 and last D5 give 4 rows and 3 columns.
  FakeObjectPtr ParsedRange(const std::string& address) {
    x::CellAddress first(address);
    x::CellAddress last = first.GetLastCell();
    Area a;
    a.row = first.GetRowNumber();
    a.column = first.GetColumnNumber();
    a.rows = last.GetRowNumber() - a.row + 1;
    a.columns = last.GetColumnNumber() - a.column + 1;
    return Range(a);
  }

  // A used range whose address text is kept as given, so that tests can
  // hand the tree code an address it must refuse.
  FakeObjectPtr UsedRange(const std::string& address) {
    // A throwing parse yields a bare object carrying only Address, with no range interface, Rows,
    // Columns or cell handlers.
    try {
      return ParsedRange(address);
    } catch (const std::exception&) {
      FakeObjectPtr o = FakeAutomationObject::Make();
      o->Set(x::kAddress, Variant::String(address));
      return o;
    }
  }

  // Built fresh on each request from the sheet's current name and used range. Its Cells range
  // reads the active sheet's cells, which may belong to another sheet until this sheet's Activate
  // runs.
  FakeObjectPtr SheetObject(size_t index) {
    auto self = shared_from_this();
    FakeObjectPtr o = FakeAutomationObject::Make();
    o->Offer(x::kWorksheetIid)
        .Set(x::kName, Variant::String(sheets[index].name))
        .Set(x::kUsedRange,
             Variant::Object(UsedRange(sheets[index].used_range)))
        .Set(x::kCells,
             Variant::Object(Range({1, 1, kSheetRows, kSheetColumns})))
        .On(x::kActivate, [self, index](InvokeKind, const std::vector<Variant>&,
                                        Variant*) {
          // Switching the index changes which cells every range reads and writes from now on.
          self->active = index;
          self->events.push_back("activate sheet " + self->sheets[index].name);
          return CallStatus::Ok();
        });
    return o;
  }

  // Built fresh on each call. Count is the sheet count at build time, while Item checks its
  // 1-based index against the current count, e.g. with two sheets Item(2) is index 1 and Item(0)
  // fails with a bad index.
  FakeObjectPtr Workbook() {
    auto self = shared_from_this();
    FakeObjectPtr worksheets = FakeAutomationObject::Make();
    worksheets
        ->Set(x::kCount, Variant::Int(static_cast<int64_t>(sheets.size())))
        .On(x::kItem, [self](InvokeKind, const std::vector<Variant>& args,
                             Variant* result) {
          const int64_t k = Arg(args, 0);
          if (k < 1 || k > static_cast<int64_t>(self->sheets.size())) {
            return CallStatus::Failed(platform::kDispEBadIndex);
          }
          return Answer(
              result,
              Variant::Object(self->SheetObject(static_cast<size_t>(k - 1))));
        });
    FakeObjectPtr o = FakeAutomationObject::Make();
    // Makes a handler that logs the name, followed by the first argument's string when there is
    // one, e.g. "saveCopyAs <path>".
    auto event = [self](std::string name) {
      return
          [self, name](InvokeKind, const std::vector<Variant>& args, Variant*) {
            self->events.push_back(
                args.empty() ? name : name + " " + args[0].string_value());
            return CallStatus::Ok();
          };
    };
    o->Set(x::kName, Variant::String(workbook))
        .Set(x::kWorksheets, Variant::Object(worksheets))
        .On(x::kSave, event("save"))
        .On(x::kSaveCopyAs, event("saveCopyAs"))
        .On(x::kClose, event("close"))
        .On(x::kActivate, event("activate workbook"));
    return o;
  }

  // The pane count is fixed when this is built, but ActiveWorkbook, ActiveSheet and ActiveCell are
  // handlers, so they reflect the model at call time, e.g. the active sheet after an Activate.
  FakeObjectPtr Application() {
    auto self = shared_from_this();
    FakeObjectPtr o = FakeAutomationObject::Make();
    FakeObjectPtr panes_object = FakeAutomationObject::Make();
    panes_object
        ->Set(x::kCount, Variant::Int(static_cast<int64_t>(panes.size())))
        .On(x::kItem, [self](InvokeKind, const std::vector<Variant>& args,
                             Variant* result) {
          // Panes use 1-based indexes checked like Worksheets; each pane answers a new Range over
          // the stored area.
          const int64_t k = Arg(args, 0);
          if (k < 1 || k > static_cast<int64_t>(self->panes.size())) {
            return CallStatus::Failed(platform::kDispEBadIndex);
          }
          FakeObjectPtr pane = FakeAutomationObject::Make();
          pane->Set(x::kVisibleRange,
                    Variant::Object(
                        self->Range(self->panes[static_cast<size_t>(k - 1)])));
          return Answer(result, Variant::Object(pane));
        });
    FakeObjectPtr active_window = FakeAutomationObject::Make();
    active_window->Set(x::kPanes, Variant::Object(panes_object));
    FakeObjectPtr workbooks = FakeAutomationObject::Make();
    // Logs the path, which must be given since at() throws without it, and answers a workbook over
    // the same single model.
    workbooks->On(x::kOpen, [self](InvokeKind, const std::vector<Variant>& args,
                                   Variant* result) {
      self->events.push_back("open " + args.at(0).string_value());
      return Answer(result, Variant::Object(self->Workbook()));
    });
    o->Set(x::kVersion, Variant::String(version))
        .Set(x::kActiveWindow, Variant::Object(active_window))
        .Set(x::kWorkbooks, Variant::Object(workbooks))
        .On(x::kActiveWorkbook,
            [self](InvokeKind, const std::vector<Variant>&, Variant* result) {
              return Answer(result, Variant::Object(self->Workbook()));
            })
        .On(x::kActiveSheet,
            [self](InvokeKind, const std::vector<Variant>&, Variant* result) {
              return Answer(result,
                            Variant::Object(self->SheetObject(self->active)));
            })
        .On(x::kActiveCell,
            [self](InvokeKind, const std::vector<Variant>&, Variant* result) {
              return Answer(result, Variant::Object(self->Range(
                                        {self->active_cell.first,
                                         self->active_cell.second, 1, 1})));
            })
        .On(x::kRange,
            [self](InvokeKind, const std::vector<Variant>& args,
                   Variant* result) {
              // Parses the address text and answers a range whose cells are on the active sheet.
              return Answer(result, Variant::Object(self->ParsedRange(
                                        args.at(0).string_value())));
            })
        .On(x::kIntersect,
            [self](InvokeKind, const std::vector<Variant>& args,
                   Variant* result) {
              // Both arguments must be objects made by Range, since at() throws for any other. The
              // overlap's start is the larger start and its end the smaller exclusive end, e.g.
              // A1:C3 and B2:D4 give row 2, column 2 and rows min(4, 5) - 2 = 2, i.e. B2:C3. No
              // overlap answers an empty Variant rather than failing.
              const Area a = self->areas.at(args.at(0).object_value().get());
              const Area b = self->areas.at(args.at(1).object_value().get());
              Area c;
              c.row = std::max(a.row, b.row);
              c.column = std::max(a.column, b.column);
              c.rows = std::min(a.row + a.rows, b.row + b.rows) - c.row;
              c.columns = std::min(a.column + a.columns, b.column + b.columns) -
                          c.column;
              if (c.rows < 1 || c.columns < 1) return Answer(result, Variant());
              return Answer(result, Variant::Object(self->Range(c)));
            })
        .On(x::kQuit,
            [self](InvokeKind, const std::vector<Variant>&, Variant*) {
              self->events.push_back("quit");
              return CallStatus::Ok();
            });
    return o;
  }
};

namespace {

// Reads an array of four integers in left, top, right, bottom order.
platform::Rect ReadRect(const Json& r) {
  return {r.at(0).get<int32_t>(), r.at(1).get<int32_t>(),
          r.at(2).get<int32_t>(), r.at(3).get<int32_t>()};
}

// Numbers always become doubles, even when integral; {"error": true} becomes an error value, and
// anything else, such as null or {"error": false}, reads as empty.
Variant ReadValue(const Json& v) {
  if (v.is_boolean()) return Variant::Bool(v.get<bool>());
  if (v.is_number()) return Variant::Double(v.get<double>());
  if (v.is_string()) return Variant::String(v.get<std::string>());
  if (v.is_object() && v.value("error", false)) {
    return Variant::Error(platform::kExcelErrorValue);
  }
  return Variant();
}

}  // namespace

// Keys absent from the description keep Model's defaults; a key holding a value of the wrong type
// makes value() or get() throw a json exception.
FakeExcel::FakeExcel(const Json& d) : model_(std::make_shared<Model>()) {
  Model& m = *model_;
  m.window = d.value("window", m.window);
  m.class_name = d.value("className", m.class_name);
  if (d.contains("rect")) m.rect = ReadRect(d.at("rect"));
  m.parent = d.value("parent", m.parent);
  if (d.contains("parentRect")) m.parent_rect = ReadRect(d.at("parentRect"));
  m.version = d.value("version", m.version);
  if (d.contains("ppi")) {
    m.ppi_x = d.at("ppi").at(0).get<int32_t>();
    m.ppi_y = d.at("ppi").at(1).get<int32_t>();
  }
  // Countdowns start from the description and default to no failures.
  m.connect_failures = d.value("connectFailures", 0);
  m.copy_failures = d.value("copyFailures", 0);
  m.clipboard_failures = d.value("clipboardFailures", 0);
  m.folders = d.value("folders", std::vector<std::string>());
  m.workbook = d.value("workbook", m.workbook);
  if (d.contains("sheets")) {
    for (const Json& s : d.at("sheets")) {
      Model::Sheet sheet;
      // A plain string names a sheet, which keeps the default used range $A$1.
      if (s.is_string()) {
        sheet.name = s.get<std::string>();
      } else {
        sheet.name = s.value("name", std::string());
        sheet.used_range = s.value("usedRange", sheet.used_range);
      }
      m.sheets.push_back(std::move(sheet));
    }
  }
  // An absent or empty sheet list still yields one sheet, Sheet1, so the default active index 0 is
  // in range.
  if (m.sheets.empty()) m.sheets.push_back({"Sheet1", "$A$1", {}});
  // Not checked against the sheet count; the cells loop below throws std::out_of_range through
  // at() when it is past the end.
  m.active = d.value("active", size_t{0});
  if (d.contains("activeCell")) {
    m.active_cell = {d.at("activeCell").at(0).get<int32_t>(),
                     d.at("activeCell").at(1).get<int32_t>()};
  }
  m.row_height = d.value("rowHeight", m.row_height);
  m.column_width = d.value("columnWidth", m.column_width);
  if (d.contains("panes")) {
    for (const Json& p : d.at("panes")) {
      m.panes.push_back({p.value("row", 1), p.value("column", 1),
                         p.value("rows", 1), p.value("columns", 1)});
    }
  }
  // Cells go to the sheet chosen by active. A repeated position updates the same cell, and since
  // an entry without formula sets it empty, the later entry's formula always wins.
  if (d.contains("cells")) {
    for (const Json& c : d.at("cells")) {
      Model::Cell& cell = m.sheets.at(m.active).cells[{
          c.at("at").at(0).get<int32_t>(), c.at("at").at(1).get<int32_t>()}];
      if (c.contains("value")) cell.value = ReadValue(c.at("value"));
      cell.formula = c.value("formula", std::string());
      cell.number_format = c.value("numberFormat", cell.number_format);
      cell.number_format_fails = c.value("numberFormatFails", false);
      cell.interior = c.value("interior", cell.interior);
      cell.font = c.value("font", cell.font);
    }
  }
}

FakeExcel::~FakeExcel() = default;

// Only the described window has a class name; any other gets an empty string.
std::string FakeExcel::GetClassName(platform::WindowHandle window) {
  return window == model_->window ? model_->class_name : std::string();
}

// Any other window fails before the connect countdown is touched. Each success builds a new object
// tree over the same Model, so state carries over between connections.
CallStatus FakeExcel::GetNativeObjectModel(platform::WindowHandle window,
                                           platform::AutomationObjectPtr* out) {
  if (window != model_->window)
    return CallStatus::Failed(platform::kEInvalidArg);
  if (model_->connect_failures > 0) {
    --model_->connect_failures;
    return CallStatus::Failed(platform::kEFail, "Unspecified error\r\n");
  }
  FakeObjectPtr excel_window = FakeAutomationObject::Make();
  excel_window->Offer(x::kWindowIid)
      .Set(x::kApplication, Variant::Object(model_->Application()));
  *out = excel_window;
  return CallStatus::Ok();
}

// Another window, or a parent described as kNoWindow, leaves kNoWindow in the output and fails.
CallStatus FakeExcel::GetParent(platform::WindowHandle window,
                                platform::WindowHandle* parent) {
  *parent = window == model_->window ? model_->parent : platform::kNoWindow;
  if (*parent == platform::kNoWindow) {
    return CallStatus::Failed(static_cast<platform::HResult>(0x80070578),
                              "Invalid window handle.\r\n");
  }
  return CallStatus::Ok();
}

// The kNoWindow check keeps a query for kNoWindow from matching a model described without a
// parent.
std::optional<platform::Rect> FakeExcel::GetWindowRect(
    platform::WindowHandle window) {
  if (window == model_->window) return model_->rect;
  if (window == model_->parent && window != platform::kNoWindow) {
    return model_->parent_rect;
  }
  return std::nullopt;
}

int32_t FakeExcel::GetLogPixelsX() { return model_->ppi_x; }
int32_t FakeExcel::GetLogPixelsY() { return model_->ppi_y; }

// The attempt is logged before the countdown, so failed opens also appear in events(); only a
// successful open raises the open count.
CallStatus FakeExcel::OpenClipboard(platform::WindowHandle owner) {
  model_->events.push_back("clipboard open " + std::to_string(owner));
  if (model_->clipboard_failures > 0) {
    --model_->clipboard_failures;
    return CallStatus::Failed(static_cast<platform::HResult>(0x80070005),
                              "Access is denied.\r\n");
  }
  ++model_->clipboard_open;
  return CallStatus::Ok();
}

// Decrements without checking for a matching open, so extra closes make the count negative.
void FakeExcel::CloseClipboard() { --model_->clipboard_open; }

// Succeeds only after some CopyPicture succeeded, answering a fixed 4×3 image whatever was copied.
CallStatus FakeExcel::GetClipboardBitmap(Image* image) {
  if (!model_->picture_copied) {
    return CallStatus::Failed(static_cast<platform::HResult>(0x80070490));
  }
  *image = Image(4, 3);
  return CallStatus::Ok();
}

// Exact string comparison against the described folders, with no path normalisation.
bool FakeExcel::FolderExists(std::string_view path) {
  for (const std::string& f : model_->folders) {
    if (f == path) return true;
  }
  return false;
}

// Records the requested delay instead of waiting, so tests run at once and can check the delays
// asked for.
void FakeExcel::Sleep(std::chrono::milliseconds duration) {
  model_->sleeps.push_back(duration);
}

const std::vector<std::string>& FakeExcel::events() const {
  return model_->events;
}
const std::vector<std::chrono::milliseconds>& FakeExcel::sleeps() const {
  return model_->sleeps;
}
int FakeExcel::clipboard_open() const { return model_->clipboard_open; }

// These readers use the active sheet, as every range does.
Variant FakeExcel::CellValue(int32_t row, int32_t column) const {
  return model_->ValueOf(row, column);
}
// FormulaOf's thrown CallStatus for a value without text is not caught here and reaches the
// caller.
std::string FakeExcel::CellFormula(int32_t row, int32_t column) const {
  return model_->FormulaOf(row, column).string_value();
}
// The defaults for missing cells match Cell's initial values.
double FakeExcel::CellInterior(int32_t row, int32_t column) const {
  Model::Cell* c = model_->FindCell(row, column);
  return c ? c->interior : 16777215;
}
double FakeExcel::CellFont(int32_t row, int32_t column) const {
  Model::Cell* c = model_->FindCell(row, column);
  return c ? c->font : 0;
}

}  // namespace velmo
