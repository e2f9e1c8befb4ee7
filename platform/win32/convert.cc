#include "platform/win32/convert.h"

#include "core/common/utf.h"

namespace velmo::platform::win32 {

// wchar_t is a UTF-16 unit on Windows, so the conversions only retype.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring ToWide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

std::u16string ToU16(std::wstring_view text) {
  return std::u16string(text.begin(), text.end());
}

std::wstring ToWide(std::string_view text) { return ToWide(Utf8ToUtf16(text)); }

std::string FromWide(std::wstring_view text) {
  return Utf16ToUtf8(ToU16(text));
}

}  // namespace velmo::platform::win32
