// The sim's WindowSystem: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_WINDOWS_H_
#define BOX_PLATFORM_SIM_WINDOWS_H_

#include "platform/sim/desktop.h"
#include "platform/windows.h"

namespace velmo::platform::sim {

// Answers each WindowSystem call from a Desktop that it refers to but does not own, so the desktop
// must outlive this object.
class SimWindowSystem : public WindowSystem {
 public:
  explicit SimWindowSystem(Desktop& desktop) : desktop_(desktop) {}

  std::vector<WindowHandle> EnumerateWindows() override;
  bool IsWindow(WindowHandle window) override;
  bool IsVisible(WindowHandle window) override;
  bool IsIconic(WindowHandle window) override;
  bool IsZoomed(WindowHandle window) override;
  std::string GetTitle(WindowHandle window) override;
  std::string GetClassName(WindowHandle window) override;
  ProcessId GetWindowProcessId(WindowHandle window) override;
  ProcessId GetCurrentProcessId() override;
  std::optional<std::string> GetProcessImagePath(ProcessId process) override;
  std::optional<Rect> GetWindowRect(WindowHandle window) override;
  WindowHandle GetForegroundWindow() override;
  WindowHandle GetRootAncestor(WindowHandle window) override;
  WindowHandle WindowFromPoint(Point point) override;
  std::optional<Image> GetSmallClassIcon(WindowHandle window) override;
  void ShowWindow(WindowHandle window, ShowCommand command) override;
  void SwitchToThisWindow(WindowHandle window) override;
  bool SetForegroundWindow(WindowHandle window) override;
  void SetFocus(WindowHandle window) override;

 private:
  // Because this member is a reference, copies share one desktop and copy assignment is
  // unavailable.
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_WINDOWS_H_
