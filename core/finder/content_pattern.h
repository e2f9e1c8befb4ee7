// The regular expression of a finder's content matcher: compiled once per
// finder, matched against the whole of a component's content.
//
// Engine: PCRE2 (8-bit, UTF mode) with the options closest to the ECMAScript
// grammar, case-sensitive. Full-match semantics: the pattern must match the
// whole content, from its first to its last byte (every alternative is
// anchored at both ends). Matching is bounded: it needs no call stack per
// character, and a match that exceeds kMatchLimit steps or kHeapLimitKiB of
// backtracking memory stops with an error instead of hanging the process.
//
// Differences from the ECMAScript grammar, all of them in what is accepted
// beyond it or in corner cases no practical pattern relies on:
//  1. PCRE2 syntax that ECMAScript lacks is accepted instead of being an
//     error: possessive quantifiers (a++), atomic groups (?>...), inline
//     flags (?i), \A \z \Z \G \h \R \K \Q...\E, POSIX classes [[:alpha:]],
//     recursion (?R), conditionals, comments (?#...).
//  2. Lookbehind must have a bounded length; ECMAScript 2018 allows any.
//  3. Patterns and contents are UTF-8: '.' and classes match a code point,
//     not a byte. A byte of a content that is not part of well-formed UTF-8
//     counts as the character U+FFFD. A pattern that is not valid UTF-8 does
//     not compile.
//  4. '.' matches anything but CR and LF (ECMAScript also excludes U+2028
//     and U+2029). '$' matches only at the very end.
//  5. \d \w \s and \b are ASCII-only (\s: space, \t \n \v \f \r).
//  6. Octal escapes (\1 when there is no group 1) and \c follow PCRE2.
//     \uHHHH, \u{H...}, \xHH, [^] (any character) and [] (nothing) are as in
//     ECMAScript; a backreference to a group that did not take part matches
//     the empty text, as in ECMAScript.
//
// Threading: immutable after Compile; Matches may run on many threads at
// once (each call brings its own match data).
#ifndef BOX_CORE_FINDER_CONTENT_PATTERN_H_
#define BOX_CORE_FINDER_CONTENT_PATTERN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// PCRE2's opaque types, declared here so that users need not see pcre2.h.
struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace velmo {

class ContentPattern {
 public:
  static constexpr uint32_t kMatchLimit = 10'000'000;
  static constexpr uint32_t kHeapLimitKiB = 64 * 1024;

  // Compiles `pattern`. Never null; when the pattern does not compile,
  // ok() is false and error() says why.
  static std::shared_ptr<const ContentPattern> Compile(
      std::string_view pattern);

  ~ContentPattern();
  ContentPattern(const ContentPattern&) = delete;
  ContentPattern& operator=(const ContentPattern&) = delete;

  bool ok() const { return code_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& pattern() const { return pattern_; }

  enum class Result { kNoMatch, kMatch, kError };
  // Whether the pattern matches the whole of `text`. kError (with `*error`
  // set to the reason) when the pattern did not compile or the match ran
  // out of its limits.
  // REQUIRES: error != nullptr.
  Result FullMatch(std::string_view text, std::string* error) const;

 private:
  ContentPattern() = default;

  std::string pattern_;
  std::string error_;
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_context_8* match_context_ = nullptr;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_CONTENT_PATTERN_H_
