/*
 * Checks that numbers and letters convert both ways, including range addresses, and that malformed
 * or oversized addresses throw the one std::invalid_argument message.
 */
#include "platform/excel_cell_address.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velmo::excel {
namespace {

TEST(CellAddressTest, NumbersAndLetters) {
  EXPECT_EQ(CellAddress("$AB$12").GetColumnNumber(), 28);
  EXPECT_EQ(CellAddress("$AB$12").GetRowNumber(), 12);
  EXPECT_EQ(CellAddress(3, 27).text(), "$AA$3");
  EXPECT_EQ(CellAddress(1, 26).text(), "$Z$1");
  EXPECT_EQ(CellAddress(7, 16384).text(), "$XFD$7");
  EXPECT_EQ(CellAddress("$XFD$1048576").GetColumnNumber(), 16384);
  EXPECT_EQ(CellAddress("$A$1:$D$20").GetLastCell().text(), "$D$20");
  EXPECT_EQ(CellAddress("$A$1:$D$20").GetRowNumber(), 1);
  EXPECT_EQ(CellAddress("$C$7").GetLastCell().text(), "$C$7");
  // These sit at the points where the letter count changes: 26/27 is Z/AA, 702/703 is ZZ/AAA, and
  // 16384 is XFD.
  for (int column : {1, 25, 26, 27, 52, 53, 702, 703, 16384}) {
    EXPECT_EQ(CellAddress(CellAddress(1, column).text()).GetColumnNumber(),
              column);
  }
}

TEST(CellAddressTest, MalformedAddressesAreRefused) {
  for (const char* text : {"C7", "$C7", "$$7", "$C$", "$C$x", "$c$7", "$1$7",
                           "$ZZZZZZZ$1", "$A$99999999999"}) {
    // The sentinel stays when neither getter throws, so the expectation fails and names the text.
    // "$1$7" fails on the digit among the letters, and "$A$99999999999" overflows the row.
    std::string message = "<no exception>";
    try {
      CellAddress a(text);
      a.GetColumnNumber();
      a.GetRowNumber();
    } catch (const std::invalid_argument& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "not valid cell address") << text;
  }
}

}  // namespace
}  // namespace velmo::excel
