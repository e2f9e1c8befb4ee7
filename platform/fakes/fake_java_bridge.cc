/*
 * Builds an in-memory tree of Context and Table records from a JSON description and answers Java
 * Access Bridge queries from it. The constructor parses each window's context tree once, and
 * windows_ owns those trees for the bridge's lifetime. Every query that hands out an object goes
 * through Hand, which takes a fresh number from next_handle_ and records the raw Context or Table
 * pointer in objects_. ReleaseJavaObject erases the entry, so a released or never-issued handle
 * makes every later query on it fail. A context handle carries no Table and a table handle carries
 * no Context, so passing one kind where the other is expected fails.
 */
#include "platform/fakes/fake_java_bridge.h"

#include <utility>

#include "core/common/utf.h"

namespace velmo {

using platform::JavaObject;
using platform::JavaVmId;
using Json = nlohmann::json;

// rows and columns are the declared size and do not depend on how many cells were listed; a cell
// is found at row * columns + column, so a short cell list leaves the trailing positions failing.
struct FakeJavaBridge::Table {
  int32_t rows = 0;
  int32_t columns = 0;
  struct Cell {
    bool present = false;
    bool fails = false;
    platform::JavaTableCellInfo info;
    std::shared_ptr<Context> context;
  };
  std::vector<Cell> cells;  // row by row
  // Header tables use the same format and are reached only through TableQuery with which 1 or 2.
  std::unique_ptr<Table> column_header;
  std::unique_ptr<Table> row_header;
};

// Each member left at its default makes the matching query fail, so a bare context answers only
// GetAccessibleContextInfo.
struct FakeJavaBridge::Context {
  bool info_fails = false;
  platform::JavaContextInfo info;
  bool has_text = false;
  std::u16string text;
  int32_t text_count = 0;
  int32_t caret = 0;
  std::u16string sentence;
  bool has_selection = false;
  platform::JavaTextSelection selection;
  // Names from the "fails" list: "info", "range", "items" and "selection", each checked by the
  // text query of that kind.
  std::vector<std::string> text_fails;
  // An empty optional makes the matching value query fail, and each of the three is independent of
  // the others.
  std::optional<std::u16string> current;
  std::optional<std::u16string> maximum;
  std::optional<std::u16string> minimum;
  std::unique_ptr<Table> table;
  std::vector<std::shared_ptr<Context>> children;  // null: cannot be had

  // Linear scan over a short list; duplicate names make no difference.
  bool TextFails(const std::string& what) const {
    for (const std::string& f : text_fails) {
      if (f == what) return true;
    }
    return false;
  }
};

namespace {

// A missing key gives an empty string; the stored text is UTF-8 and becomes UTF-16.
std::u16string U16(const Json& j, const char* key) {
  return Utf8ToUtf16(j.value(key, std::string()));
}

// Leaves the outputs untouched when "rect" is absent, so they keep JavaContextInfo's defaults; the
// four numbers are x, y, width and height.
void ReadRect(const Json& j, int32_t* x, int32_t* y, int32_t* width,
              int32_t* height) {
  if (!j.contains("rect")) return;
  const Json& r = j.at("rect");
  *x = r.at(0).get<int32_t>();
  *y = r.at(1).get<int32_t>();
  *width = r.at(2).get<int32_t>();
  *height = r.at(3).get<int32_t>();
}

// Declared ahead because tables hold cell contexts and contexts hold tables.
std::shared_ptr<FakeJavaBridge::Context> ParseContext(const Json& j);

std::unique_ptr<FakeJavaBridge::Table> ParseTable(const Json& j) {
  auto table = std::make_unique<FakeJavaBridge::Table>();
  table->rows = j.value("rows", 0);
  table->columns = j.value("columns", 0);
  // A static empty array gives the reference below something to bind to when "cells" is absent.
  static const Json kNoCells = Json::array();
  const Json& cells = j.contains("cells") ? j.at("cells") : kNoCells;
  for (size_t k = 0; k < cells.size(); ++k) {
    const Json& c = cells[k];
    FakeJavaBridge::Table::Cell cell;
    cell.present = true;
    cell.fails = c.value("fails", false);
    // Zero columns is treated as one to avoid dividing by zero. With 3 columns, cell k = 4
    // defaults to row 1, column 1. An explicit "row" or "column" changes only the reported info;
    // the cell is still stored at position k.
    int32_t columns = table->columns > 0 ? table->columns : 1;
    cell.info.row = c.value("row", static_cast<int32_t>(k) / columns);
    cell.info.column = c.value("column", static_cast<int32_t>(k) % columns);
    cell.info.index = static_cast<int32_t>(k);
    cell.info.row_extent = c.value("rowExtent", 1);
    cell.info.column_extent = c.value("columnExtent", 1);
    cell.info.selected = c.value("selected", false);
    // A copy is edited so the role can be defaulted without changing the caller's description; a
    // cell with no "role" becomes a "label".
    Json context = c;
    context.erase("fails");
    if (!context.contains("role")) context["role"] = "label";
    cell.context = ParseContext(context);
    table->cells.push_back(std::move(cell));
  }
  if (j.contains("columnHeader")) {
    table->column_header = ParseTable(j.at("columnHeader"));
  }
  if (j.contains("rowHeader"))
    table->row_header = ParseTable(j.at("rowHeader"));
  return table;
}

// A null entry gives nullptr, which leaves an unreachable child slot. Role and states fill both
// the plain and the English field with the same text.
std::shared_ptr<FakeJavaBridge::Context> ParseContext(const Json& j) {
  if (j.is_null()) return nullptr;
  auto context = std::make_shared<FakeJavaBridge::Context>();
  platform::JavaContextInfo& info = context->info;
  info.role = info.role_en_us = U16(j, "role");
  info.name = U16(j, "name");
  info.description = U16(j, "description");
  info.states = info.states_en_us = U16(j, "states");
  ReadRect(j, &info.x, &info.y, &info.width, &info.height);
  context->info_fails = j.value("infoFails", false);
  if (j.contains("children")) {
    for (const Json& child : j.at("children")) {
      context->children.push_back(ParseContext(child));
    }
  }
  // childrenCount may disagree with the list. For example, a count of 3 with two listed children
  // reports 3, but index 2 yields 0. The default count includes null entries.
  info.children_count =
      j.value("childrenCount", static_cast<int32_t>(context->children.size()));
  // The presence of "text" alone marks the context as having text, even when "value" is empty.
  if (j.contains("text")) {
    const Json& t = j.at("text");
    info.accessible_text = true;
    context->has_text = true;
    context->text = U16(t, "value");
    // The default count is the length in UTF-16 code units, so "abc" gives 3.
    context->text_count =
        t.value("count", static_cast<int32_t>(context->text.size()));
    context->caret = t.value("caret", 0);
    context->sentence = U16(t, "sentence");
    // The selection must have three elements: start, end and the selected text.
    if (t.contains("selection")) {
      context->has_selection = true;
      const Json& s = t.at("selection");
      context->selection.start = s.at(0).get<int32_t>();
      context->selection.end = s.at(1).get<int32_t>();
      context->selection.selected_text =
          Utf8ToUtf16(s.at(2).get<std::string>());
    }
    context->text_fails = t.value("fails", std::vector<std::string>());
  }
  if (j.contains("values")) {
    const Json& v = j.at("values");
    // Set to 1 whenever "values" is present, whichever of its keys are given.
    info.accessible_interfaces = 1;
    if (v.contains("current")) context->current = U16(v, "current");
    if (v.contains("max")) context->maximum = U16(v, "max");
    if (v.contains("min")) context->minimum = U16(v, "min");
  }
  if (j.contains("table")) context->table = ParseTable(j.at("table"));
  return context;
}

}  // namespace

// "loaded": false still parses every window, but IsJavaWindow and GetAccessibleContextFromHwnd
// then refuse them all. A repeated handle replaces the earlier window.
FakeJavaBridge::FakeJavaBridge(const Json& description) {
  loaded_ = description.value("loaded", true);
  static const Json kNoWindows = Json::array();
  const Json& windows =
      description.contains("windows") ? description.at("windows") : kNoWindows;
  for (const Json& w : windows) {
    Window window;
    window.java = w.value("java", true);
    window.vm = w.value("vm", 1);
    if (w.contains("context")) window.context = ParseContext(w.at("context"));
    windows_[w.at("handle").get<platform::WindowHandle>()] = std::move(window);
  }
}

FakeJavaBridge::~FakeJavaBridge() = default;

// Numbers start at 0x1000 and only grow, so a handle is never reused and a stale one stays
// invalid.
JavaObject FakeJavaBridge::Hand(Context* context, Table* table) {
  JavaObject handle = next_handle_++;
  objects_[handle] = Object{context, table};
  return handle;
}

FakeJavaBridge::Context* FakeJavaBridge::FindContext(JavaObject handle) const {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second.context;
}

bool FakeJavaBridge::IsJavaWindow(platform::WindowHandle window) {
  auto it = windows_.find(window);
  return loaded_ && it != windows_.end() && it->second.java;
}

// Each call issues a new handle, even for the same window, so two calls need two releases.
bool FakeJavaBridge::GetAccessibleContextFromHwnd(platform::WindowHandle window,
                                                  JavaVmId* vm,
                                                  JavaObject* context) {
  auto it = windows_.find(window);
  if (!loaded_ || it == windows_.end() || !it->second.context) return false;
  *vm = it->second.vm;
  *context = Hand(it->second.context.get(), nullptr);
  return true;
}

// The vm is ignored. A second release of the same handle finds nothing and counts as a bad
// release.
void FakeJavaBridge::ReleaseJavaObject(JavaVmId, JavaObject object) {
  if (objects_.erase(object) == 0) ++bad_releases_;
}

bool FakeJavaBridge::GetAccessibleContextInfo(JavaVmId, JavaObject context,
                                              platform::JavaContextInfo* info) {
  Context* c = FindContext(context);
  if (!c || c->info_fails) return false;
  *info = c->info;
  return true;
}

// The counter rises before any check, so failed requests count too. Failure returns 0, which
// cannot collide with an issued handle.
JavaObject FakeJavaBridge::GetAccessibleChildFromContext(JavaVmId,
                                                         JavaObject context,
                                                         int32_t index) {
  ++child_requests_;
  Context* c = FindContext(context);
  if (!c || index < 0 || static_cast<size_t>(index) >= c->children.size() ||
      !c->children[index]) {
    return 0;
  }
  return Hand(c->children[index].get(), nullptr);
}

// On success this hands out a new table handle that needs its own release. info is reset first, so
// only the counts and the table field differ from the defaults.
bool FakeJavaBridge::TableQuery(JavaObject context, int which,
                                platform::JavaTableInfo* info) {
  Context* c = FindContext(context);
  if (!c || !c->table) return false;
  Table* table = c->table.get();
  if (which == 1) table = table->column_header.get();
  if (which == 2) table = table->row_header.get();
  if (!table) return false;
  *info = platform::JavaTableInfo{};
  info->row_count = table->rows;
  info->column_count = table->columns;
  info->table = Hand(nullptr, table);
  return true;
}

bool FakeJavaBridge::GetAccessibleTableInfo(JavaVmId, JavaObject context,
                                            platform::JavaTableInfo* info) {
  return TableQuery(context, 0, info);
}

bool FakeJavaBridge::GetAccessibleTableColumnHeader(
    JavaVmId, JavaObject context, platform::JavaTableInfo* info) {
  return TableQuery(context, 1, info);
}

bool FakeJavaBridge::GetAccessibleTableRowHeader(
    JavaVmId, JavaObject context, platform::JavaTableInfo* info) {
  return TableQuery(context, 2, info);
}

// Row and column are checked against the declared size. For example, with 2 rows and 3 columns,
// row 1, column 2 is index 5, which fails when only 4 cells were listed. Each successful call
// hands out a new handle for the cell's context.
bool FakeJavaBridge::GetAccessibleTableCellInfo(
    JavaVmId, JavaObject table, int32_t row, int32_t column,
    platform::JavaTableCellInfo* info) {
  auto it = objects_.find(table);
  if (it == objects_.end() || !it->second.table) return false;
  Table* t = it->second.table;
  if (row < 0 || column < 0 || row >= t->rows || column >= t->columns) {
    return false;
  }
  size_t index = static_cast<size_t>(row) * t->columns + column;
  if (index >= t->cells.size() || t->cells[index].fails) return false;
  Table::Cell& cell = t->cells[index];
  *info = cell.info;
  info->context = Hand(cell.context.get(), nullptr);
  return true;
}

// The point arguments are ignored, and index_at_point is always 0.
bool FakeJavaBridge::GetAccessibleTextInfo(JavaVmId, JavaObject context,
                                           int32_t, int32_t,
                                           platform::JavaTextInfo* info) {
  Context* c = FindContext(context);
  if (!c || !c->has_text || c->TextFails("info")) return false;
  info->char_count = c->text_count;
  info->caret_index = c->caret;
  info->index_at_point = 0;
  return true;
}

// end is inclusive, so 0 to 1 on "abc" gives "ab". A range running past the text is cut off at its
// end.
bool FakeJavaBridge::GetAccessibleTextRange(JavaVmId, JavaObject context,
                                            int32_t start, int32_t end,
                                            std::u16string* text) {
  Context* c = FindContext(context);
  if (!c || !c->has_text || c->TextFails("range") || start < 0 || end < start) {
    return false;
  }
  *text = c->text.substr(static_cast<size_t>(start),
                         static_cast<size_t>(end - start + 1));
  return true;
}

// The letter is NUL when index lies outside the text. word is always empty, and sentence is the
// fixed one whatever the index.
bool FakeJavaBridge::GetAccessibleTextItems(JavaVmId, JavaObject context,
                                            int32_t index,
                                            platform::JavaTextItems* items) {
  Context* c = FindContext(context);
  if (!c || !c->has_text || c->TextFails("items")) return false;
  items->letter = index >= 0 && static_cast<size_t>(index) < c->text.size()
                      ? c->text[index]
                      : u'\0';
  items->word.clear();
  items->sentence = c->sentence;
  return true;
}

// Fails unless the description gave "selection", even when the text itself is present.
bool FakeJavaBridge::GetAccessibleTextSelectionInfo(
    JavaVmId, JavaObject context, platform::JavaTextSelection* info) {
  Context* c = FindContext(context);
  if (!c || !c->has_selection || c->TextFails("selection")) return false;
  *info = c->selection;
  return true;
}

// Returns the stored string as it is; no numeric parsing is done.
bool FakeJavaBridge::GetCurrentAccessibleValue(JavaVmId, JavaObject context,
                                               std::u16string* value) {
  Context* c = FindContext(context);
  if (!c || !c->current) return false;
  *value = *c->current;
  return true;
}

bool FakeJavaBridge::GetMaximumAccessibleValue(JavaVmId, JavaObject context,
                                               std::u16string* value) {
  Context* c = FindContext(context);
  if (!c || !c->maximum) return false;
  *value = *c->maximum;
  return true;
}

bool FakeJavaBridge::GetMinimumAccessibleValue(JavaVmId, JavaObject context,
                                               std::u16string* value) {
  Context* c = FindContext(context);
  if (!c || !c->minimum) return false;
  *value = *c->minimum;
  return true;
}

}  // namespace velmo
