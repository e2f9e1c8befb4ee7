// The sim's Accessibility: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_ACCESSIBILITY_H_
#define BOX_PLATFORM_SIM_ACCESSIBILITY_H_

#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimAccessibility : public Accessibility {
 public:
  explicit SimAccessibility(Desktop& desktop) : desktop_(desktop) {}

  HResult InitializeThread() override;
  void UninitializeThread() override;
  HResult CreateAutomation(std::unique_ptr<Automation>* out) override;
  ElementChanges Changes(WindowHandle window) override {
    return desktop_.ElementChangesOf(window);
  }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_ACCESSIBILITY_H_
