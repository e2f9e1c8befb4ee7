// Windows error codes and COM results turned into the seam's failure values,
// in one place: every adapter of this backend words a failing call through
// these functions, so the same code always reads the same.
//
// Messages are the system's own text (FormatMessage), trimmed of the
// trailing line break; empty when the system has none for the code, and the
// caller then words it itself.
//
// Thread safety: pure functions over the calling thread's last error.
#ifndef BOX_PLATFORM_WIN32_ERRORS_H_
#define BOX_PLATFORM_WIN32_ERRORS_H_

#include <string>
#include <string_view>

#include "platform/automation_object.h"
#include "platform/types.h"

namespace velmo::platform::win32 {

// HRESULT_FROM_WIN32: 0 stays S_OK, other codes become 0x8007xxxx.
HResult HResultFromWin32(ErrorCode code);

// The system's text for a Win32 error code or an HRESULT.
std::string SystemMessage(HResult code);

// "0x80004005": how logs name a result code.
std::string FormatHResult(HResult hr);

// Ok for a success, otherwise the failure with the system's text.
CallStatus StatusFromHResult(HResult hr);
// The calling thread's last Win32 error as a failure (E_FAIL when the
// failing call set none).
CallStatus LastErrorStatus();
// The failure of an exception an object raised: its own code (`code`, or
// DISP_E_EXCEPTION when it gave none that fails) with the text it raised
// (its description), or the system's text for that code when it gave none.
CallStatus ExceptionStatus(HResult code, std::wstring_view description);

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_ERRORS_H_
