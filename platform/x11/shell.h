// The x11 Shell: opening a file or link with xdg-open, or running a program
// with its parameters, always from an argument vector and never through a
// shell.
//
// What runs: a target without "/" is first a program of PATH, found as a
// shell finds it (the first executable file of that name in PATH's
// directories, an empty entry being the working directory); the file found
// is the one that runs. A target with "/" ("./prog", "/usr/bin/prog") is that
// file: a program runs, anything else opens with xdg-open. A program in the
// working directory named without "./" is not found, as in a shell.
//
// Results follow ShellExecute's codes: a missing local file gives 2 without
// starting anything; xdg-open's own failures map onto the nearest code
// (bad arguments 2, no program for the kind of file 31, the program failed
// 31); a launch that is still running after kExitWait has succeeded (42).
//
// Thread safety: may be called from any thread.
#ifndef BOX_PLATFORM_X11_SHELL_H_
#define BOX_PLATFORM_X11_SHELL_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace velmo::platform::x11 {

// Splits a parameter string into arguments: blanks separate them, double
// quotes group (a backslash before a quote keeps it), as Windows programs
// read their command line.
std::vector<std::string> SplitParameters(std::string_view parameters);

// The path of the program a shell runs for `name` (no "/" in it), searching
// PATH (confstr's default when unset); none when no directory holds one.
std::optional<std::string> FindOnPath(std::string_view name);

class X11Shell : public Shell {
 public:
  static constexpr std::chrono::milliseconds kExitWait{1000};
  static constexpr int64_t kSuccess = 42;

  // `opener` is the program that opens documents and links.
  explicit X11Shell(std::string opener = "xdg-open")
      : opener_(std::move(opener)) {}

  int64_t Open(std::string_view target,
               std::optional<std::string_view> parameters) override;

 private:
  std::string opener_;
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_SHELL_H_
