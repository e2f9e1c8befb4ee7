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
  const uint32_t options =
      PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C |
      PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
      PCRE2_DOLLAR_ENDONLY | PCRE2_ANCHORED | PCRE2_ENDANCHORED;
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
  const char* subject = text.data() != nullptr ? text.data() : kEmpty;
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject),
                             text.size(), 0, 0, match.data, match_context_);
  if (rc >= 0) return Result::kMatch;
  if (rc == PCRE2_ERROR_NOMATCH) return Result::kNoMatch;
  *error = ErrorText(rc);
  return Result::kError;
}

}  // namespace velmo
