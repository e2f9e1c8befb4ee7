// The sim's Shell: answers from the simulated desktop (platform/sim/desktop.h).
// Thread safety: as the interface; the desktop serializes what it must.
#ifndef BOX_PLATFORM_SIM_SHELL_H_
#define BOX_PLATFORM_SIM_SHELL_H_

#include "platform/shell.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimShell : public Shell {
 public:
  explicit SimShell(Desktop& desktop) : desktop_(desktop) {}

  int64_t Open(std::string_view target,
               std::optional<std::string_view> parameters) override {
    return desktop_.ShellOpen(target, parameters);
  }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_SHELL_H_
