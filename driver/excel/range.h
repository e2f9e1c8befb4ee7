// Excel ranges and their on-screen layout.
//
// A Range wraps an Excel Range object, or nothing (an empty range: every
// operation but IsEmpty then raises WindowsException "Empty range"). Its
// layout is read on first use and kept until Offset or Extend replace the
// range.
//
// A RangeLayout holds the range's row and column edges in points (each
// converted from Excel's number to an integer, rounding half to even) and
// turns them into pixels: points times the screen's logical pixels per inch,
// divided by 72, in integer arithmetic. Rows i and columns j count from 1
// inside the range; an index outside raises WindowsException "Invalid
// argument: row index is out of range" (or "column"). Rectangles are
// relative to the range's top-left corner.
//
// Failing Excel calls raise automation::ScriptingError.
//
// Thread safety: a Range and its Excel object belong to the extracting
// thread; a RangeLayout is a plain value once made.
#ifndef BOX_DRIVER_EXCEL_RANGE_H_
#define BOX_DRIVER_EXCEL_RANGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"
#include "platform/automation_object.h"
#include "platform/excel_cell_address.h"
#include "platform/excel_object_model.h"

namespace velmo::excel {

// Logical pixels per inch of the screen.
struct ScreenScale {
  int32_t x = 96;
  int32_t y = 96;
};

struct RgbColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

class RangeLayout {
 public:
  virtual ~RangeLayout() = default;

  // REQUIRES of all: indexes and addresses inside the range (else
  // WindowsException).
  virtual Rectangle GetCellRectangleByAddress(
      const CellAddress& address) const = 0;
  virtual Rectangle GetCellRectangle(int32_t i, int32_t j) const = 0;
  virtual std::string GetCellAddress(int32_t i, int32_t j) const = 0;
  virtual int32_t GetRowNumber(int32_t i) const = 0;
  virtual int32_t GetColumnNumber(int32_t j) const = 0;
  virtual Rectangle GetRectangle() const = 0;
  virtual Rectangle GetRowRectangle(int32_t i) const = 0;
  virtual int32_t GetRowCount() const = 0;
  virtual int32_t GetColumnCount() const = 0;
  virtual int32_t GetLeft() const = 0;
  virtual int32_t GetTop() const = 0;
};

class RangeLayoutImpl : public RangeLayout {
 public:
  // REQUIRES: at least two edges each (one row, one column).
  RangeLayoutImpl(std::vector<int32_t> row_edges,
                  std::vector<int32_t> column_edges, CellAddress top_left,
                  ScreenScale scale);

  Rectangle GetCellRectangleByAddress(
      const CellAddress& address) const override;
  Rectangle GetCellRectangle(int32_t i, int32_t j) const override;
  std::string GetCellAddress(int32_t i, int32_t j) const override;
  int32_t GetRowNumber(int32_t i) const override;
  int32_t GetColumnNumber(int32_t j) const override;
  Rectangle GetRectangle() const override;
  Rectangle GetRowRectangle(int32_t i) const override;
  int32_t GetRowCount() const override;
  int32_t GetColumnCount() const override;
  int32_t GetLeft() const override;
  int32_t GetTop() const override;

  const std::vector<int32_t>& row_edges() const { return row_edges_; }
  const std::vector<int32_t>& column_edges() const { return column_edges_; }

 private:
  void CheckRow(int32_t i) const;
  void CheckColumn(int32_t j) const;
  int32_t PixelsX(int64_t points) const;
  int32_t PixelsY(int64_t points) const;

  std::vector<int32_t> row_edges_;
  std::vector<int32_t> column_edges_;
  CellAddress top_left_;
  int32_t top_row_;
  int32_t left_column_;
  ScreenScale scale_;
};

class Range {
 public:
  virtual ~Range() = default;

  virtual bool IsEmpty() const = 0;
  virtual CellAddress GetAddress() = 0;
  // Never above row 1 or left of column 1.
  virtual void Offset(int32_t rows, int32_t columns) = 0;
  virtual void Extend(int32_t rows, int32_t columns) = 0;
  virtual std::shared_ptr<RangeLayout> GetLayout() = 0;
  // Text starting with "=" is a formula.
  virtual void SetValue(const std::string& text) = 0;
  // An error value reads "#VALUE!".
  virtual std::string GetValue() = 0;
  virtual void SetBackgroundColor(const RgbColor& color) = 0;
  virtual void SetFontColor(const RgbColor& color) = 0;
  virtual void Activate() = 0;
};

class RangeImpl : public Range {
 public:
  // A null `range` makes an empty range.
  RangeImpl(platform::AutomationObjectPtr range, ScreenScale scale)
      : range_(std::move(range)), scale_(scale) {}

  bool IsEmpty() const override { return range_ == nullptr; }
  CellAddress GetAddress() override;
  void Offset(int32_t rows, int32_t columns) override;
  void Extend(int32_t rows, int32_t columns) override;
  std::shared_ptr<RangeLayout> GetLayout() override;
  void SetValue(const std::string& text) override;
  std::string GetValue() override;
  void SetBackgroundColor(const RgbColor& color) override;
  void SetFontColor(const RgbColor& color) override;
  void Activate() override;

  // The Excel object. REQUIRES: !IsEmpty() (else WindowsException).
  platform::AutomationObject& object() const;
  const platform::AutomationObjectPtr& object_ptr() const { return range_; }

 private:
  platform::AutomationObjectPtr range_;
  ScreenScale scale_;
  std::shared_ptr<RangeLayout> layout_;
};

}  // namespace velmo::excel

#endif  // BOX_DRIVER_EXCEL_RANGE_H_
