// The Win32 Shell: ShellExecuteW with the default verb, shown maximized.
//
// Thread safety: may be called from any thread.
#ifndef BOX_PLATFORM_WIN32_SHELL_H_
#define BOX_PLATFORM_WIN32_SHELL_H_

#include "platform/shell.h"

namespace velmo::platform::win32 {

class Win32Shell : public Shell {
 public:
  int64_t Open(std::string_view target,
               std::optional<std::string_view> parameters) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_SHELL_H_
