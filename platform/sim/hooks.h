// The sim's InputHooks: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_HOOKS_H_
#define BOX_PLATFORM_SIM_HOOKS_H_

#include "platform/hooks.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimInputHooks : public InputHooks {
 public:
  explicit SimInputHooks(Desktop& desktop) : desktop_(desktop) {}

  HookId InstallKeyboardHook(KeyboardHook hook) override {
    return desktop_.InstallKeyboardHook(std::move(hook));
  }
  HookId InstallMouseHook(MouseHook hook) override {
    return desktop_.InstallMouseHook(std::move(hook));
  }
  bool RemoveHook(HookId id) override { return desktop_.RemoveHook(id); }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_HOOKS_H_
