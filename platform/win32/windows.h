// The Win32 WindowSystem: user32's answers about top-level windows and
// kernel32/psapi's about their processes.
//
// Thread safety: as the interface (every call may come from any thread);
// the class holds no state.
#ifndef BOX_PLATFORM_WIN32_WINDOWS_H_
#define BOX_PLATFORM_WIN32_WINDOWS_H_

#include "platform/windows.h"

namespace velmo::platform::win32 {

class Win32WindowSystem : public WindowSystem {
 public:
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
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_WINDOWS_H_
