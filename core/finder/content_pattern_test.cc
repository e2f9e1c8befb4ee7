/*
 * Tests ContentPattern with full-match cases run as a parameterized suite, then compile failures
 * and the matching limits. Each case compiles its own pattern and compares FullMatch's result,
 * printing the error text on a mismatch. The cases cover whole-content anchoring, the line endings
 * at which '.' stops, ECMAScript-style escapes and empty classes, ASCII-only classes, case
 * sensitivity, and bytes outside well-formed UTF-8 counting as U+FFFD.
 */
#include "core/finder/content_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace velmo {
namespace {

using Result = ContentPattern::Result;

// name becomes the test's suffix, so gtest needs it to be unique and made of letters, digits and
// underscores only.
struct PatternCase {
  const char* name;
  std::string pattern;
  std::string content;
  Result expected;
};

class ContentPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ContentPatternTest, FullMatch) {
  const PatternCase& c = GetParam();
  auto pattern = ContentPattern::Compile(c.pattern);
  std::string error;
  // error is filled only on kError, so for the match and no-match cases the printed text stays
  // empty.
  EXPECT_EQ(pattern->FullMatch(c.content, &error), c.expected) << error;
}

// Anchoring applies to every alternative: "a|ab" on "ab" matches through its second branch, while
// no branch of "a|b" spans "ab". In "ab\xff\xc3c", the bytes \xff and \xc3 (cut short by "c") are
// one U+FFFD each, so the two dots match them. In "a\xed\xa0", the encoded-surrogate start is
// rejected, and each of its two bytes becomes U+FFFD.
const PatternCase kCases[] = {
    {"Whole", "OK", "OK", Result::kMatch},
    {"TrailingBlankIsNotIgnored", "OK", "OK ", Result::kNoMatch},
    {"PartOfTheContentDoesNotCount", "OK", "Click OK", Result::kNoMatch},
    {"AlternativesAreAnchoredAsAWhole", "a|ab", "ab", Result::kMatch},
    {"NoAlternativeSpansTheWhole", "a|b", "ab", Result::kNoMatch},
    {"DotStarMatchesEmpty", ".*", "", Result::kMatch},
    {"DotStopsAtLineFeed", ".*", "a\nb", Result::kNoMatch},
    {"DotStopsAtCarriageReturn", ".*", "a\rb", Result::kNoMatch},
    {"NegatedEmptyClassIsAnyCharacter", "[^]*", "a\nb", Result::kMatch},
    {"EmptyClassMatchesNothing", "a[]", "a", Result::kNoMatch},
    {"DollarOnlyAtTheVeryEnd", "a$", "a\n", Result::kNoMatch},
    {"UnicodeEscape", "\\u0041\\u{42}", "AB", Result::kMatch},
    {"HexEscape", "\\x41", "A", Result::kMatch},
    {"UnsetBackreferenceMatchesEmpty", "(?:(a)|b)\\1", "b", Result::kMatch},
    {"Backreference", "(ab)\\1", "abab", Result::kMatch},
    {"DigitClass", "\\d+", "123", Result::kMatch},
    {"DigitsAreAscii", "\\d", "\xd9\xa3", Result::kNoMatch},  // Arabic 3
    {"CaseSensitive", "ok", "OK", Result::kNoMatch},
    {"DotIsACodePoint", "a.b",
     "a\xc3\xa9"
     "b",
     Result::kMatch},
    {"InvalidUtf8IsOneCharacterPerByte", "ab..c",
     "ab\xff\xc3"
     "c",
     Result::kMatch},
    {"InvalidUtf8IsReplacementCharacter", "a\\u{FFFD}{2}", "a\xed\xa0",
     Result::kMatch},
    {"InvalidUtf8CannotEndAMatchEarly", "ab", "ab\xff", Result::kNoMatch},
    {"Lookahead", "(?=a)\\w+", "abc", Result::kMatch},
    {"LazyQuantifierStillSpansTheWhole", "a+?", "aaa", Result::kMatch},
};

// The generator names each instance after its case, so a failure report shows which case broke.
INSTANTIATE_TEST_SUITE_P(Patterns, ContentPatternTest,
                         ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A compile failure is kept: every FullMatch returns kError with the compile message, even on
// empty content.
TEST(ContentPatternCompileTest, BadPatternIsAnErrorAtEveryMatch) {
  auto pattern = ContentPattern::Compile("(");
  EXPECT_FALSE(pattern->ok());
  EXPECT_THAT(pattern->error(),
              ::testing::HasSubstr("missing closing parenthesis"));
  std::string error;
  EXPECT_EQ(pattern->FullMatch("", &error), Result::kError);
  EXPECT_EQ(error, pattern->error());
}

TEST(ContentPatternCompileTest, InvalidUtf8PatternDoesNotCompile) {
  // \xff can never start a UTF-8 sequence, so UTF mode rejects the pattern at compile time.
  EXPECT_FALSE(ContentPattern::Compile("a\xff")->ok());
}

TEST(ContentPatternCompileTest, BackslashCIsRefused) {
  // \C would split UTF-8 sequences.
  EXPECT_FALSE(ContentPattern::Compile("\\C")->ok());
}

// What broke: the standard library's engine recursed once per character and
// overflowed the stack on long contents.
TEST(ContentPatternLimitTest, LongContentsDoNotExhaustTheStack) {
  // Two million characters, long enough that per-character recursion would show up as a crash.
  const std::string content(2'000'000, 'a');
  std::string error;
  EXPECT_EQ(ContentPattern::Compile("a*")->FullMatch(content, &error),
            Result::kMatch);
  EXPECT_EQ(ContentPattern::Compile(".*")->FullMatch(content, &error),
            Result::kMatch);
  // A group repeated per character needs backtracking memory per character:
  // it either matches or stops at the heap limit, never crashes.
  const Result grouped =
      ContentPattern::Compile("(a|b)*")->FullMatch(content, &error);
  // Only kNoMatch is ruled out; running out of the heap limit shows up as kError rather than as a
  // failed match.
  EXPECT_NE(grouped, Result::kNoMatch) << error;
}

TEST(ContentPatternLimitTest, CatastrophicBacktrackingStopsWithAnError) {
  // The trailing "!" means "c" can never match, so the engine tries every way of splitting the a's
  // into "a" and "aa" until the match limit stops it with an error that names a limit.
  const std::string content = std::string(5000, 'a') + "!";
  std::string error;
  EXPECT_EQ(ContentPattern::Compile("(?:a|aa)*c")->FullMatch(content, &error),
            Result::kError);
  EXPECT_THAT(error, ::testing::HasSubstr("limit"));
}

}  // namespace
}  // namespace velmo
