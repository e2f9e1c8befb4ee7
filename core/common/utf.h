// Conversions between UTF-8 and UTF-16.
//
// JavaScript strings and the Windows interfaces are UTF-16 and may hold lone
// surrogates; contract messages and the rest of the code are UTF-8. Both
// directions replace what cannot be encoded (a lone surrogate, a malformed
// UTF-8 sequence) by U+FFFD instead of failing, so no input can make a
// conversion throw.
//
// Thread safety: pure functions.
#ifndef BOX_CORE_COMMON_UTF_H_
#define BOX_CORE_COMMON_UTF_H_

#include <string>
#include <string_view>

namespace velmo {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace velmo

#endif  // BOX_CORE_COMMON_UTF_H_
