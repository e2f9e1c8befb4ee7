/*
 * Turns Win32 error codes and HRESULTs into CallStatus values, with each failure's text taken from
 * FormatMessageW and converted to UTF-8 through FromWide. LastErrorStatus goes through
 * StatusFromHResult and ExceptionStatus through CallStatus::Failed, so every failure carries a
 * code and, where the system has one, its message.
 */
#include "platform/win32/errors.h"

#include <cstdio>

#include "platform/win32/convert.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {

HResult HResultFromWin32(ErrorCode code) {
  return static_cast<HResult>(HRESULT_FROM_WIN32(code));
}

std::string SystemMessage(HResult code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code),
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW returns 0 for codes the system has no text for; the result is then empty and
  // there is no buffer to free.
  if (length == 0 || buffer == nullptr) return {};
  std::wstring text(buffer, length);
  LocalFree(buffer);
  // Strips the trailing CR, LF and spaces, so "Access is denied.\r\n" becomes "Access is denied.".
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L' ')) {
    text.pop_back();
  }
  return FromWide(text);
}

std::string FormatHResult(HResult hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

CallStatus StatusFromHResult(HResult hr) {
  if (hr >= 0) return CallStatus::Ok();
  return CallStatus::Failed(hr, SystemMessage(hr));
}

CallStatus LastErrorStatus() {
  const DWORD error = GetLastError();
  // A failing call that left the error at 0 still yields a failure, E_FAIL, and never Ok.
  if (error == ERROR_SUCCESS) return StatusFromHResult(kEFail);
  return StatusFromHResult(HResultFromWin32(error));
}

CallStatus ExceptionStatus(HResult code, std::wstring_view description) {
  // The exception's own code: DISP_E_EXCEPTION alone tells a log nothing.
  const HResult hr = code < 0 ? code : kDispEException;
  if (!description.empty()) {
    return CallStatus::Failed(hr, FromWide(description));
  }
  return CallStatus::Failed(hr, SystemMessage(hr));
}

}  // namespace velmo::platform::win32
