/*
 * Unit tests for the string helpers, plus a check of Hash from the common hash header. Split keeps
 * empty pieces, and Trim and ReplaceAll work in place. Tag-name escaping is table-driven, covering
 * blanks, punctuation, a leading digit, a control byte and UTF-8 bytes that stay as they are.
 */
#include "core/common/string_util.h"

#include <gtest/gtest.h>

#include "core/common/hash.h"

namespace velmo::string_util {
namespace {

TEST(StringUtilTest, SplitKeepsEmptyPieces) {
  EXPECT_EQ(Split("a,b;;c", ",;"),
            (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  // With no separator bytes the whole text comes back as one piece.
  EXPECT_EQ(Split("abc", ""), (std::vector<std::string>{"abc"}));
}

TEST(StringUtilTest, TrimAndReplaceAll) {
  std::string s = " \t\r\nvalue x \n";
  Trim(s);
  EXPECT_EQ(s, "value x");
  std::string blank = " \t ";
  Trim(blank);
  EXPECT_EQ(blank, "");

  std::string text = "a\nb\n\nc";
  ReplaceAll(text, "\n", "\r\n");
  EXPECT_EQ(text, "a\r\nb\r\n\r\nc");
  // An empty pattern leaves the text exactly as it was.
  ReplaceAll(text, "", "x");
  EXPECT_EQ(text, "a\r\nb\r\n\r\nc");
  std::string aaa = "aaa";
  // The inserted text is not rescanned, so each of the three a's doubles exactly once.
  ReplaceAll(aaa, "a", "aa");
  EXPECT_EQ(aaa, "aaaaaa");
}

TEST(StringUtilTest, EscapeTagName) {
  struct Case {
    const char* name;
    const char* escaped;
  } cases[] = {
      {"Button", "Button"},
      {"push_button", "push_button"},
      {"list-item2", "list-item2"},
      {"", ""},
      {"a b", "a\\ b"},
      {"a>b:c", "a\\>b\\:c"},
      {"1st", "\\31 st"},
      {"tab\there", "tab\\9 here"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeTagName(c.name), c.escaped) << c.name;
  }
}

TEST(HashTest, StableAndSensitive) {
  EXPECT_EQ(Hash(""), 2166136261u);
  EXPECT_EQ(Hash("a"), 0xe40c292cu);  // FNV-1a reference value
  // Swapping the bytes must change the hash.
  EXPECT_NE(Hash("ab"), Hash("ba"));
}

}  // namespace
}  // namespace velmo::string_util
