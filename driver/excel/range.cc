/*
 * Wraps an Excel range automation object and measures where its cells lie on screen. RangeImpl
 * forwards value, color and activation calls to the object, and moves or resizes the range by
 * replacing the wrapped object. On the first GetLayout call it reads the top and height of each
 * cell in the first column and the left and width of each cell in the first row. RangeLayoutImpl
 * keeps those point edges with the range's top-left row and column, and answers every rectangle
 * and address query from them without further Excel calls. Offset and Extend drop the cached
 * layout when they swap the object, so a returned layout always matches the wrapped range.
 */
#include "driver/excel/range.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "driver/automation/automation_call.h"
#include "driver/excel/excel_errors.h"

namespace velmo::excel {

using automation::Call;
using automation::Get;
using automation::GetObject;
using automation::Put;
using automation::ToInt32;
using automation::ToText;
using error_handling::WindowsException;
using platform::Variant;

namespace {

// Clamps a 64-bit intermediate into int32 instead of letting the narrowing cast wrap, e.g.
// 3000000000 becomes 2147483647.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

// Packs red into the low byte, then green, then blue: red 255 gives 255 and blue 255 gives
// 16711680. The uint8_t channels keep the sum at or below 16777215.
int32_t ExcelColor(const RgbColor& c) {
  return c.red + 256 * c.green + 65536 * c.blue;
}

}  // namespace

// top_row_ and left_column_ are read from top_left_ after it has been moved in, which relies on
// their declaration order after top_left_ in the class.
RangeLayoutImpl::RangeLayoutImpl(std::vector<int32_t> row_edges,
                                 std::vector<int32_t> column_edges,
                                 CellAddress top_left, ScreenScale scale)
    : row_edges_(std::move(row_edges)),
      column_edges_(std::move(column_edges)),
      top_left_(std::move(top_left)),
      top_row_(top_left_.GetRowNumber()),
      left_column_(top_left_.GetColumnNumber()),
      scale_(scale) {}

// Scales by logical pixels per inch over 72 points per inch, using truncating integer division: 15
// points at 96 gives 20 pixels, and 10 points gives 13. The int64 product cannot overflow for
// int32 inputs, and the result is clamped.
int32_t RangeLayoutImpl::PixelsX(int64_t points) const {
  return Saturate(points * scale_.x / 72);
}

int32_t RangeLayoutImpl::PixelsY(int64_t points) const {
  return Saturate(points * scale_.y / 72);
}

// Indexes are 1-based, so valid rows run from 1 to the edge count minus one.
void RangeLayoutImpl::CheckRow(int32_t i) const {
  if (i < 1 || i > GetRowCount()) {
    throw WindowsException("Invalid argument: row index is out of range");
  }
}

void RangeLayoutImpl::CheckColumn(int32_t j) const {
  if (j < 1 || j > GetColumnCount()) {
    throw WindowsException("Invalid argument: column index is out of range");
  }
}

// n rows need n+1 edges: each row's top plus the bottom of the last row.
int32_t RangeLayoutImpl::GetRowCount() const {
  return static_cast<int32_t>(row_edges_.size()) - 1;
}

int32_t RangeLayoutImpl::GetColumnCount() const {
  return static_cast<int32_t>(column_edges_.size()) - 1;
}

// Offsets are measured from the first edge, so the rectangle is relative to the range's corner.
// With column edges {48, 96, 144} at 96 per inch, column 2 gives x = PixelsX(48) = 64 and width
// PixelsX(48) = 64. The int64 subtraction keeps edge differences from overflowing.
Rectangle RangeLayoutImpl::GetCellRectangle(int32_t i, int32_t j) const {
  CheckRow(i);
  CheckColumn(j);
  return {PixelsX(int64_t{column_edges_[j - 1]} - column_edges_[0]),
          PixelsY(int64_t{row_edges_[i - 1]} - row_edges_[0]),
          PixelsX(int64_t{column_edges_[j]} - column_edges_[j - 1]),
          PixelsY(int64_t{row_edges_[i]} - row_edges_[i - 1])};
}

Rectangle RangeLayoutImpl::GetCellRectangleByAddress(
    const CellAddress& address) const {
  // Maps a sheet address to a 1-based index inside the range: top row 5 and address row 7 give i =
  // 3. Computing in int64 keeps a far-away address from overflowing before the range check.
  const int64_t i = int64_t{address.GetRowNumber()} - top_row_ + 1;
  const int64_t j = int64_t{address.GetColumnNumber()} - left_column_ + 1;
  if (i < 1 || i > GetRowCount() || j < 1 || j > GetColumnCount()) {
    throw WindowsException("Address is out of range");
  }
  // The casts are exact because i and j were just checked against the int32 counts.
  return GetCellRectangle(static_cast<int32_t>(i), static_cast<int32_t>(j));
}

// Rebuilds the sheet address of cell (i, j). Index checks, and their exceptions, come from
// GetRowNumber and GetColumnNumber.
std::string RangeLayoutImpl::GetCellAddress(int32_t i, int32_t j) const {
  return CellAddress(GetRowNumber(i), GetColumnNumber(j)).text();
}

// Turns a 1-based index into a sheet row: top row 5 and i = 1 give row 5.
int32_t RangeLayoutImpl::GetRowNumber(int32_t i) const {
  CheckRow(i);
  return top_row_ + i - 1;
}

int32_t RangeLayoutImpl::GetColumnNumber(int32_t j) const {
  CheckColumn(j);
  return left_column_ + j - 1;
}

// Spans from the first edge to the last, so its origin is always (0, 0).
Rectangle RangeLayoutImpl::GetRectangle() const {
  return {0, 0, PixelsX(int64_t{column_edges_.back()} - column_edges_[0]),
          PixelsY(int64_t{row_edges_.back()} - row_edges_[0])};
}

// Takes y and height from the row's first cell and the width of the whole range. Column 1 always
// exists, so only the row index can fail.
Rectangle RangeLayoutImpl::GetRowRectangle(int32_t i) const {
  const Rectangle cell = GetCellRectangle(i, 1);
  return {0, cell.y, GetRectangle().width, cell.height};
}

// Unlike the rectangles, this converts the raw first edge, which is Excel's left of the first cell
// rather than an offset within the range.
int32_t RangeLayoutImpl::GetLeft() const { return PixelsX(column_edges_[0]); }

int32_t RangeLayoutImpl::GetTop() const { return PixelsY(row_edges_[0]); }

// Every Excel call in RangeImpl goes through here, so an empty range throws before any call is
// made.
platform::AutomationObject& RangeImpl::object() const {
  if (!range_) throw WindowsException("Empty range");
  return *range_;
}

// Reads the range's address with two true flags and the A1 reference style constant, then parses
// the text into a CellAddress.
CellAddress RangeImpl::GetAddress() {
  return CellAddress(ToText(
      Get(object(), kAddress,
          {Variant::Bool(true), Variant::Bool(true), Variant::Int(kXlA1)})));
}

// Clamps the target row and column, then asks Excel for the offset as a delta from the current
// position. At row 3 with rows = -5, the target is max(1, -2) = 1 and the delta is -2.
void RangeImpl::Offset(int32_t rows, int32_t columns) {
  const CellAddress address = GetAddress();
  // Never above row 1 or left of column 1.
  const int64_t row =
      std::max<int64_t>(1, int64_t{address.GetRowNumber()} + rows);
  const int64_t column =
      std::max<int64_t>(1, int64_t{address.GetColumnNumber()} + columns);
  // The new object replaces the old one, and the cached layout describes the old position, so the
  // layout is dropped.
  range_ = GetObject(object(), kOffset,
                     {Variant::Int(row - address.GetRowNumber()),
                      Variant::Int(column - address.GetColumnNumber())});
  layout_.reset();
}

// The new size is the current row and column counts plus the deltas. For example, 3 rows with rows
// = -2 gives 1, while rows = -3 gives 0 and throws, so a resized range always keeps at least one
// cell.
void RangeImpl::Extend(int32_t rows, int32_t columns) {
  platform::AutomationObject& range = object();
  const int64_t row_count =
      int64_t{ToInt32(Get(*GetObject(range, kRows), kCount))} + rows;
  const int64_t column_count =
      int64_t{ToInt32(Get(*GetObject(range, kColumns), kCount))} + columns;
  if (row_count <= 0 || column_count <= 0) {
    throw WindowsException(
        "Invalid argument: can't extend range to are smaller than start "
        "address");
  }
  // Resize keeps the starting cell and replaces the wrapped object; the stale layout is dropped as
  // in Offset.
  range_ = GetObject(range, kResize,
                     {Variant::Int(row_count), Variant::Int(column_count)});
  layout_.reset();
}

// Returns the cached layout while the wrapped object is unchanged; otherwise it reads the edges
// from Excel.
std::shared_ptr<RangeLayout> RangeImpl::GetLayout() {
  if (layout_) return layout_;
  platform::AutomationObject& range = object();
  const CellAddress address = GetAddress();
  const int32_t rows = ToInt32(Get(*GetObject(range, kRows), kCount));
  const int32_t columns = ToInt32(Get(*GetObject(range, kColumns), kCount));
  if (rows < 1 || columns < 1) throw WindowsException("Empty range");
  std::vector<int32_t> row_edges;
  // Adds one edge per row from the top of its first-column cell, plus one more after the last row.
  // Tops 0 and 15 with a last height of 15 give edges {0, 15, 30}.
  for (int32_t i = 1; i <= rows; ++i) {
    auto cell = GetObject(range, kItem, {Variant::Int(i), Variant::Int(1)});
    row_edges.push_back(ToInt32(Get(*cell, kTop)));
    if (i == rows) {
      row_edges.push_back(
          Saturate(int64_t{row_edges.back()} + ToInt32(Get(*cell, kHeight))));
    }
  }
  std::vector<int32_t> column_edges;
  // Builds the column edges the same way, from the left and width of each first-row cell.
  for (int32_t j = 1; j <= columns; ++j) {
    auto cell = GetObject(range, kItem, {Variant::Int(1), Variant::Int(j)});
    column_edges.push_back(ToInt32(Get(*cell, kLeft)));
    if (j == columns) {
      column_edges.push_back(
          Saturate(int64_t{column_edges.back()} + ToInt32(Get(*cell, kWidth))));
    }
  }
  // The top-left address is rebuilt from the row and column numbers parsed out of the range's
  // address.
  layout_ = std::make_shared<RangeLayoutImpl>(
      std::move(row_edges), std::move(column_edges),
      CellAddress(address.GetRowNumber(), address.GetColumnNumber()), scale_);
  return layout_;
}

void RangeImpl::SetValue(const std::string& text) {
  // Only text whose first character is '=' goes to the formula property; empty text is written as
  // a value.
  if (!text.empty() && text[0] == '=') {
    Put(object(), kFormula, Variant::String(text));
  } else {
    Put(object(), kValue, Variant::String(text),
        {Variant::Int(kXlRangeValueDefault)});
  }
}

std::string RangeImpl::GetValue() {
  const Variant value = Get(object(), kValue);
  // Any error variant maps to the same text, whatever error it carries.
  if (value.type() == Variant::Type::kError) return "#VALUE!";
  return ToText(value);
}

// Writes the packed color to the color property of the range's interior object; SetFontColor does
// the same on the font object.
void RangeImpl::SetBackgroundColor(const RgbColor& color) {
  Put(*GetObject(object(), kInterior), kColor, Variant::Int(ExcelColor(color)));
}

void RangeImpl::SetFontColor(const RgbColor& color) {
  Put(*GetObject(object(), kFont), kColor, Variant::Int(ExcelColor(color)));
}

void RangeImpl::Activate() { Call(object(), kActivate); }

}  // namespace velmo::excel
