/*
 * Opens a target through platform::Shell and turns the shell's numeric result into logged text.
 * OpenTarget refuses a target or parameters holding a NUL before the shell is called, then logs
 * any result of 32 or below as two error lines: the code, then ShellOpenErrorText's text for it.
 */
#include "driver/shell_open.h"

#include "core/common/logging.h"

namespace velmo {

std::string_view ShellOpenErrorText(int64_t code) {
  switch (code) {
    case 0:
      return "Out of memory";
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 5:
      return "Access denied to file";
    case 8:
      return "Not enough memory";
    case 11:
      return "The file is invalid (non-Win32 or error in .exe image)";
    case 26:
      return "Sharing violation";
    case 27:
      return "File name association is incomplete or invalid";
    case 28:
      return "DDE transaction timeout";
    case 29:
      return "DDE transaction failure";
    case 30:
      return "DDE busy";
    case 31:
      return "No association with given file name extension";
    // An unlisted code, such as 7 or 32, gives "", so its second log line ends after "Error
    // message : ".
    default:
      return "";
  }
}

int64_t OpenTarget(platform::Shell& shell, std::string_view target,
                   std::optional<std::string_view> parameters) {
  BOX_TRACE_FUNCTION(log::kDriver, "win32 Open");
  if (target.find('\0') != std::string_view::npos ||
      (parameters && parameters->find('\0') != std::string_view::npos)) {
    // Only the part before the first NUL is logged, so the log line holds no NUL.
    BOX_LOG_ERROR(log::kDriver)
        << "win32 Error starting " << target.substr(0, target.find('\0'))
        << ": the target or its parameters hold a NUL character";
    // 0 is returned for a refusal, the same value as the table's "Out of memory".
    return 0;
  }
  BOX_LOG_TRACE(log::kDriver) << "win32 starting: " << target;
  const int64_t result = shell.Open(target, parameters);
  // ShellExecute succeeds above 32; 32 itself is "DLL not found".
  if (result <= 32) {
    BOX_LOG_ERROR(log::kDriver)
        << "win32 Error starting " << target << " error code is " << result;
    BOX_LOG_ERROR(log::kDriver)
        << "Error message : " << ShellOpenErrorText(result);
  }
  return result;
}

}  // namespace velmo
