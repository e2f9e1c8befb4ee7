/*
 * Table-driven tests of ParseKeystrokeList. One table pairs specs with the records they must
 * produce; the other pairs bad specs with a fragment that their failure message must contain. Each
 * row prints its spec on failure, so the offending row is named.
 */
#include "driver/input/keystroke_list.h"

#include <gtest/gtest.h>

#include "driver/input/test_support.h"

namespace velmo {
namespace {

using input_test::Records;
using platform::InputRecord;
using platform::kKeyEventExtendedKey;
using platform::kKeyEventKeyUp;
using platform::kKeyEventScanCode;
using platform::kKeyEventUnicode;

TEST(KeystrokeListTest, ParsesFieldsIntoRecords) {
  struct Case {
    const char* spec;
    Records expected;
  };
  // Rows cover several cases: field order not mattering, lower-case hex like "s1d", the 0x prefix,
  // a bare flag field giving an all-zero record, and a multi-token list kept in token order.
  const Case cases[] = {
      {"v41", {InputRecord::Key(0x41, 0, 0)}},
      {"v41,fu", {InputRecord::Key(0x41, 0, kKeyEventKeyUp)}},
      {"fu,v41", {InputRecord::Key(0x41, 0, kKeyEventKeyUp)}},
      {"s1d,fs", {InputRecord::Key(0, 0x1D, kKeyEventScanCode)}},
      {"fes,s53,v2E",
       {InputRecord::Key(0x2E, 0x53,
                         kKeyEventExtendedKey | kKeyEventScanCode)}},
      {"fUu,sFFFF",
       {InputRecord::Key(0, 0xFFFF, kKeyEventUnicode | kKeyEventKeyUp)}},
      // Other letters of a flag field and other fields are ignored.
      {"fxzu,v0x41,comment", {InputRecord::Key(0x41, 0, kKeyEventKeyUp)}},
      {"f", {InputRecord::Key(0, 0, 0)}},
      {"v0", {InputRecord::Key(0, 0, 0)}},
      {"v41,v42", {InputRecord::Key(0x42, 0, 0)}},  // the last value wins
      {"v10 v41 v41,fu v10,fu",
       {InputRecord::Key(0x10, 0, 0), InputRecord::Key(0x41, 0, 0),
        InputRecord::Key(0x41, 0, kKeyEventKeyUp),
        InputRecord::Key(0x10, 0, kKeyEventKeyUp)}},
  };
  for (const Case& c : cases) {
    const auto result = ParseKeystrokeList(c.spec);
    // ASSERT ends the test on a parse failure, before comparing values that a failure does not
    // carry.
    ASSERT_TRUE(result.success) << c.spec << ": " << result.message;
    EXPECT_EQ(result.values, c.expected) << c.spec;
  }
}

TEST(KeystrokeListTest, RefusesTheWholeListWithTheBadToken) {
  struct Case {
    const char* spec;
    const char* message;
  };
  // Most rows match only a fragment. The first and VK_RETURN rows pin the full text with its
  // one-based token number. Empty tokens come from a double space, an empty spec and a trailing
  // space, so Split keeps empty pieces.
  const Case cases[] = {
      {"v41 vZZ,fu",
       "Invalid keystroke list: token 2 \"vZZ,fu\": field \"vZZ\" is not a "
       "hexadecimal value from 0 to FFFF"},
      {"v", "field \"v\" is not"},
      {"s", "field \"s\" is not"},
      {"v0x", "field \"v0x\" is not"},
      {"v10000", "field \"v10000\" is not"},
      {"v-1", "field \"v-1\" is not"},
      {"v+1", "field \"v+1\" is not"},
      {"v41zz", "field \"v41zz\" is not"},
      {"s1g", "field \"s1g\" is not"},
      {"VK_RETURN",
       "Invalid keystroke list: token 1 \"VK_RETURN\" has no f, s or v field"},
      {"v41  v41,fu", "token 2 \"\" has no f, s or v field"},
      {"", "token 1 \"\" has no f, s or v field"},
      {"v41,fu ", "token 2 \"\" has no f, s or v field"},
  };
  for (const Case& c : cases) {
    const auto result = ParseKeystrokeList(c.spec);
    EXPECT_FALSE(result.success) << c.spec;
    // A failure carries no records, even when earlier tokens, such as the v41 in the first row,
    // parsed.
    EXPECT_TRUE(result.values.empty()) << c.spec;
    EXPECT_NE(result.message.find(c.message), std::string::npos)
        << c.spec << ": " << result.message;
  }
}

}  // namespace
}  // namespace velmo
