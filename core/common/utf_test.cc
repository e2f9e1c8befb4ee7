/*
 * Tests the UTF conversions: a round trip through one code point of each UTF-8 length, replacement
 * of lone surrogates in UTF-16, and byte-by-byte replacement of malformed UTF-8. Each malformed
 * input must also fail IsValidUtf8, while a genuine U+FFFD stays valid.
 */
#include "core/common/utf.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(UtfTest, RoundTripsEveryPlane) {
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"a\u00E4\u20AC\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_TRUE(IsValidUtf8(text));
}

TEST(UtfTest, LoneSurrogatesBecomeReplacementCharacters) {
  // A high surrogate followed by a non-surrogate and a trailing low surrogate each become a
  // three-byte U+FFFD.
  const std::u16string lone = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(UtfTest, MalformedUtf8IsReplacedByteByByte) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                              // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.input;
    EXPECT_FALSE(IsValidUtf8(c.input)) << c.input;
  }
  // A genuine U+FFFD consumes three bytes, so the validity check must not count it as a
  // replacement.
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace velmo
