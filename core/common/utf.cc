/*
 * Converts between UTF-8 and UTF-16 one code point at a time. DecodeUtf8 reads a code point, or
 * yields U+FFFD and consumes a single byte; AppendUtf8 writes one code point. Utf8ToUtf16 splits
 * code points above U+FFFF into surrogate pairs. Utf16ToUtf8 joins pairs and replaces lone halves.
 * IsValidUtf8 reuses the decoder and tells a replacement from a genuine U+FFFD by the bytes
 * consumed.
 */
#include "core/common/utf.h"

#include <cstdint>

namespace velmo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`, advancing it. Malformed input yields
// kReplacement and consumes one byte, so decoding always makes progress.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  // The cast lets comparisons see 0 to 255 even where char is signed.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length;
  char32_t cp;
  char32_t min;
  // The lead byte's high bits give the length and its low bits the first payload bits; min catches
  // overlong forms, so C0 AF decodes to 0x2F, below 0x80, and is rejected.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    // A lone continuation byte, or a lead of F8 or above, is one replacement.
    ++pos;
    return kReplacement;
  }
  // When the end of the text cuts a sequence off, each remaining byte becomes its own replacement,
  // since each call consumes one byte; "a\xC3" ends in a single U+FFFD.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Values past U+10FFFF or in the surrogate range are rejected. Only the lead byte is consumed,
  // so its continuation bytes then each become a replacement too, giving three for an encoded
  // surrogate.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

// Its only caller passes at most U+10FFFF, the largest value a surrogate pair can form, so four
// bytes always suffice.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-8 never needs fewer bytes than UTF-16 needs units for the same code point, and a
  // replacement turns one byte into one unit, so this reservation is always enough.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = DecodeUtf8(text, pos);
    if (cp >= 0x10000) {
      // For U+1F600, v is 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D and the low unit
      // 0xDC00 + 0x200 = 0xDE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (text[i + 1] - 0xDC00);
        ++i;
      } else {
        // A high surrogate not followed by a low one becomes U+FFFD; the next unit is then handled
        // on its own in the next iteration.
        cp = kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(text, pos);
    // A genuine U+FFFD is three bytes long; a replacement consumes one.
    if (cp == kReplacement && pos - start != 3) return false;
  }
  return true;
}

}  // namespace velmo
