// Opening files, folders, programs and links with the desktop's shell, with
// the shell's error codes turned into the messages operators read.
//
// Thread safety: any thread.
#ifndef BOX_DRIVER_SHELL_OPEN_H_
#define BOX_DRIVER_SHELL_OPEN_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/shell.h"

namespace velmo {

// The text of a shell error code, or "" for a code not in the table.
std::string_view ShellOpenErrorText(int64_t code);

// Asks the shell to open `target`, shown maximized. Returns the shell's
// result; a result of 32 or below is a failure and is logged with its text.
// A target or parameters holding a NUL character are refused (logged,
// result 0) rather than cut short, which could open another target.
int64_t OpenTarget(platform::Shell& shell, std::string_view target,
                   std::optional<std::string_view> parameters);

}  // namespace velmo

#endif  // BOX_DRIVER_SHELL_OPEN_H_
