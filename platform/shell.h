// The shell's "open" action: a file, a folder, a program or a link, as the
// desktop's associations decide.
//
// The result is ShellExecute's: a value above 32 is success, 32 and below an
// error code (2 file not found, 31 no association, ...). A backend for
// another desktop maps its failures to the nearest of these codes.
//
// Thread safety: may be called from any thread.
#ifndef BOX_PLATFORM_SHELL_H_
#define BOX_PLATFORM_SHELL_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::platform {

class Shell {
 public:
  virtual ~Shell() = default;

  // Opens `target` (UTF-8) with optional parameters, shown maximized.
  // REQUIRES: neither string holds a NUL character.
  virtual int64_t Open(std::string_view target,
                       std::optional<std::string_view> parameters) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_SHELL_H_
