/*
 * Converts between absolute A1 addresses and 1-based row and column numbers. The numeric
 * constructor builds the text through ColumnLetters. GetColumnNumber and GetRowNumber parse the
 * text around its first two "$" signs and throw through Invalid on a malformed or overflowing
 * part. GetLastCell picks the end of a range.
 */
#include "platform/excel_cell_address.h"

#include <limits>
#include <stdexcept>

namespace velmo::excel {
namespace {

[[noreturn]] void Invalid() {
  throw std::invalid_argument("not valid cell address");
}

}  // namespace

CellAddress::CellAddress(int32_t row, int32_t column)
    : text_("$" + ColumnLetters(column) + "$" + std::to_string(row)) {}

std::string CellAddress::ColumnLetters(int32_t column) {
  std::string letters;
  // Bijective base 26 takes 1 off before each modulo and division, so 28 gives 27 % 26 = 1 ('B'),
  // then n = 1 gives 'A', for "AB". A column of 0 or below yields an empty string.
  for (int64_t n = column; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

int32_t CellAddress::GetColumnNumber() const {
  const size_t first = text_.find('$');
  if (first == std::string::npos) Invalid();
  const size_t second = text_.find('$', first + 1);
  // A second "$" right after the first, as in "$$7", leaves no letters and is refused.
  if (second == std::string::npos || second == first + 1) Invalid();
  int64_t column = 0;
  for (size_t i = first + 1; i < second; ++i) {
    const char c = text_[i];
    if (c < 'A' || c > 'Z') Invalid();
    column = column * 26 + (c - 'A' + 1);
    // Checked after each letter, so the int64 never exceeds int32 max * 26 + 26 and cannot
    // overflow before the test.
    if (column > std::numeric_limits<int32_t>::max()) Invalid();
  }
  return static_cast<int32_t>(column);
}

int32_t CellAddress::GetRowNumber() const {
  const size_t first = text_.find('$');
  if (first == std::string::npos) Invalid();
  const size_t second = text_.find('$', first + 1);
  if (second == std::string::npos) Invalid();
  int64_t row = 0;
  size_t i = second + 1;
  // The row reading stops at the first non-digit, so "$A$1:$D$20" gives row 1 and ignores the
  // range's end.
  for (; i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; ++i) {
    row = row * 10 + (text_[i] - '0');
    if (row > std::numeric_limits<int32_t>::max()) Invalid();
  }
  // No digits at all, as in "$C$" or "$C$x", is refused.
  if (i == second + 1) Invalid();
  return static_cast<int32_t>(row);
}

CellAddress CellAddress::GetLastCell() const {
  const size_t colon = text_.find(':');
  return colon == std::string::npos ? *this
                                    : CellAddress(text_.substr(colon + 1));
}

}  // namespace velmo::excel
