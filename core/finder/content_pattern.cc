#include "core/finder/content_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace velmo {
namespace {

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof(buffer));
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD, so that such a byte is one character (as it would be
// to a byte-wise engine) instead of a wall nothing can match across.
std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](size_t k) {
      return static_cast<unsigned char>(text[k]);
    };
    const unsigned char c = byte(i);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // bounds of the second byte
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = byte(i + k);
      valid =
          k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// Frees the match data of one call, whatever way the call ends.
struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  pcre2_match_data* data;
};

}  // namespace

std::shared_ptr<const ContentPattern> ContentPattern::Compile(
    std::string_view pattern) {
  std::shared_ptr<ContentPattern> result(new ContentPattern());
  result->pattern_ = std::string(pattern);

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) {
    result->error_ = "out of memory";
    return result;
  }
  pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
  // ECMAScript's '.' stops at CR and LF.
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  // Anchored at both ends: every alternative must span the whole content.
  const uint32_t options = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C |
                           PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                           PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                           PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  result->code_ = pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(result->pattern_.data()),
      result->pattern_.size(), options, &error_code, &error_offset, context);
  pcre2_compile_context_free(context);
  if (result->code_ == nullptr) {
    result->error_ =
        ErrorText(error_code) + " at offset " + std::to_string(error_offset);
    return result;
  }

  result->match_context_ = pcre2_match_context_create(nullptr);
  if (result->match_context_ == nullptr) {
    pcre2_code_free(result->code_);
    result->code_ = nullptr;
    result->error_ = "out of memory";
    return result;
  }
  pcre2_set_match_limit(result->match_context_, kMatchLimit);
  pcre2_set_depth_limit(result->match_context_, kMatchLimit);
  pcre2_set_heap_limit(result->match_context_, kHeapLimitKiB);
  return result;
}

ContentPattern::~ContentPattern() {
  pcre2_match_context_free(match_context_);
  pcre2_code_free(code_);
}

ContentPattern::Result ContentPattern::FullMatch(std::string_view text,
                                                 std::string* error) const {
  if (code_ == nullptr) {
    *error = error_;
    return Result::kError;
  }
  MatchData match(code_);
  if (match.data == nullptr) {
    *error = "out of memory";
    return Result::kError;
  }
  static constexpr char kEmpty[] = "";
  const auto match_once = [&](std::string_view subject) {
    return pcre2_match(code_,
                       reinterpret_cast<PCRE2_SPTR>(
                           subject.data() != nullptr ? subject.data() : kEmpty),
                       subject.size(), 0, 0, match.data, match_context_);
  };
  int rc = match_once(text);
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
    // Rare: contract strings are checked when parsed, so only trees built in
    // this process can hold invalid UTF-8.
    rc = match_once(ReplaceInvalidUtf8(text));
  }
  if (rc >= 0) return Result::kMatch;
  if (rc == PCRE2_ERROR_NOMATCH) return Result::kNoMatch;
  *error = ErrorText(rc);
  return Result::kError;
}

}  // namespace velmo
