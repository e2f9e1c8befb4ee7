// Absolute A1 cell addresses as Excel writes them ('$C$7', '$A$1:$D$20').
//
// The column is the letters between the first "$" and the next one, read as
// a bijective base-26 number (A = 1, Z = 26, AA = 27); the row is the digits
// after the second "$". A text that has no such letters or digits, or whose
// numbers do not fit 32 bits, raises std::invalid_argument("not valid cell
// address") when a number is asked for.
//
// A plain value; safe to copy between threads.
#ifndef BOX_PLATFORM_EXCEL_CELL_ADDRESS_H_
#define BOX_PLATFORM_EXCEL_CELL_ADDRESS_H_

#include <cstdint>
#include <string>

namespace velmo::excel {

class CellAddress {
 public:
  CellAddress() = default;
  explicit CellAddress(std::string text) : text_(std::move(text)) {}
  // '$' + column letters + '$' + row. REQUIRES: row >= 1, column >= 1.
  CellAddress(int32_t row, int32_t column);

  const std::string& text() const { return text_; }
  int32_t GetColumnNumber() const;
  int32_t GetRowNumber() const;
  // Of a range address, the part after ":"; of a cell, the cell itself.
  CellAddress GetLastCell() const;

  // "A" for 1, "AA" for 27. REQUIRES: column >= 1.
  static std::string ColumnLetters(int32_t column);

  friend bool operator==(const CellAddress&, const CellAddress&) = default;

 private:
  std::string text_;
};

}  // namespace velmo::excel

#endif  // BOX_PLATFORM_EXCEL_CELL_ADDRESS_H_
