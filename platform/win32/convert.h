// Conversions between the seam's values and Windows' own: window handles,
// rectangles and texts.
//
// Window handles at the seam are 32-bit. Windows keeps user handles within
// 32 bits and sign-extends them across 32/64-bit processes, so the
// conversion back sign-extends too.
//
// Thread safety: pure functions.
#ifndef BOX_PLATFORM_WIN32_CONVERT_H_
#define BOX_PLATFORM_WIN32_CONVERT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace velmo::platform::win32 {

// An HWND as a pointer-sized integer, without naming HWND in this header.
inline intptr_t ToNativeHandle(WindowHandle window) {
  return static_cast<intptr_t>(window);
}
inline WindowHandle FromNativeHandle(intptr_t native) {
  return static_cast<WindowHandle>(static_cast<uint32_t>(native));
}

// UTF-8 <-> Windows' UTF-16. Invalid UTF-8 becomes U+FFFD; lone surrogates
// become U+FFFD in UTF-8.
std::wstring ToWide(std::string_view text);
std::string FromWide(std::wstring_view text);
std::wstring ToWide(std::u16string_view text);
std::u16string ToU16(std::wstring_view text);

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_CONVERT_H_
