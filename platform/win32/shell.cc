/*
 * Opens a target with ShellExecuteW's default verb, shown maximized, and returns its HINSTANCE
 * result as an integer: values above 32 mean success, lower ones are ShellExecute error codes.
 */
#include "platform/win32/shell.h"

#include <string>

#include "platform/win32/convert.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {

int64_t Win32Shell::Open(std::string_view target,
                         std::optional<std::string_view> parameters) {
  const std::wstring file = ToWide(target);
  const std::wstring arguments = parameters ? ToWide(*parameters) : L"";
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, file.c_str(),
                                   parameters ? arguments.c_str() : nullptr,
                                   nullptr, SW_SHOWMAXIMIZED);
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(result));
}

}  // namespace velmo::platform::win32
