/*
 * Decodes standard base64 six bits per character, skipping white space, and treats the first '='
 * as the end of the data.
 */
#include "platform/sim/base64.h"

#include <cstdint>

namespace velmo::platform::sim {
namespace {

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Covers the URL-safe '-' and '_' too, which are rejected.
  return -1;
}

}  // namespace

bool DecodeBase64(std::string_view text, std::string* bytes) {
  bytes->clear();
  bytes->reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      // Past the first '=', only white space and more '=' may follow; any digit then fails.
      padding = true;
      continue;
    }
    const int value = DigitValue(c);
    if (value < 0 || padding) return false;
    // bits never holds more than 24 bits, since it is reset after each group of four.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      bytes->push_back(static_cast<char>(bits >> 16));
      bytes->push_back(static_cast<char>(bits >> 8));
      bytes->push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A single leftover character carries only 6 bits, too few for a byte.
  if (count == 1) return false;
  // Two leftover characters give 12 bits, whose top 8 form one byte; three give 18 bits, whose top
  // 16 form two bytes; the low bits are dropped.
  if (count == 2) {
    bytes->push_back(static_cast<char>(bits >> 4));
  } else if (count == 3) {
    bytes->push_back(static_cast<char>(bits >> 10));
    bytes->push_back(static_cast<char>(bits >> 2));
  }
  return true;
}

}  // namespace velmo::platform::sim
