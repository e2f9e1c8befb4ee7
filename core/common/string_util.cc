/*
 * Implements the byte-wise string helpers: splitting on any of a set of separator bytes, trimming
 * ASCII blanks, non-overlapping replacement, CSS-style escaping of component names, and ASCII
 * lowercasing. Each helper looks at single bytes, so multi-byte UTF-8 characters pass through
 * unchanged unless one of their bytes is given as a separator.
 */
#include "core/common/string_util.h"

#include <cstdio>

namespace velmo::string_util {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

std::vector<std::string> Split(std::string_view text,
                               std::string_view separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Each separator byte closes the current piece, so "a,,b" split on "," gives "a", "" and "b";
  // the piece after the last separator is added after the loop.
  for (size_t i = 0; i < text.size(); ++i) {
    if (separators.find(text[i]) != std::string_view::npos) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

void Trim(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsBlank(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    // pos indexes the original text, so the copies of `to` written into out are never searched
    // again.
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

std::string EscapeTagName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool digit = c >= '0' && c <= '9';
    // A digit passes through only after the first byte; a leading digit falls through to the hex
    // branch, so "1st" becomes "\31 st".
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        c == '_' || c == '-' || (digit && i > 0)) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f || digit) {
      char hex[8];
      // The trailing space ends the hex escape, so a following hex-digit letter is not read as
      // part of it; a tab gives "\9 ". The longest output is four characters plus the terminator,
      // which fits in eight bytes.
      std::snprintf(hex, sizeof(hex), "\\%x ", c);
      out.append(hex);
    } else {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace velmo::string_util
