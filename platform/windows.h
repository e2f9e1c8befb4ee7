// Windows and processes: what the desktop shows and who owns it.
//
// Top-level windows are enumerated in z-order, top-most first, as EnumWindows
// visits them. Texts are UTF-8 (a backend converts from its own encoding).
// Every query about a handle that is not (or no longer) a window answers as
// Windows does for an invalid handle: false, empty, 0 or no value, never an
// error.
//
// Thread safety: every method may be called from any thread; the answers of
// two calls may come from different moments of a changing desktop.
#ifndef BOX_PLATFORM_WINDOWS_H_
#define BOX_PLATFORM_WINDOWS_H_

#include <optional>
#include <string>
#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"
#include "platform/types.h"

namespace velmo::platform {

// ShowWindow commands the driver uses.
enum class ShowCommand {
  kShow = 5,     // SW_SHOW
  kRestore = 9,  // SW_RESTORE: an iconic window is restored
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The top-level windows, top-most first.
  virtual std::vector<WindowHandle> EnumerateWindows() = 0;

  virtual bool IsWindow(WindowHandle window) = 0;
  virtual bool IsVisible(WindowHandle window) = 0;
  // Minimized.
  virtual bool IsIconic(WindowHandle window) = 0;
  // Maximized.
  virtual bool IsZoomed(WindowHandle window) = 0;

  virtual std::string GetTitle(WindowHandle window) = 0;
  virtual std::string GetClassName(WindowHandle window) = 0;

  // The owning process, 0 for no window.
  virtual ProcessId GetWindowProcessId(WindowHandle window) = 0;
  // The process the driver runs in, as this desktop numbers it.
  virtual ProcessId GetCurrentProcessId() = 0;
  // The image path of a process in the kernel's device form, or no value when
  // the process cannot be opened for querying.
  virtual std::optional<std::string> GetProcessImagePath(ProcessId process) = 0;

  // The window's rectangle in screen pixels, or no value for no window.
  virtual std::optional<Rect> GetWindowRect(WindowHandle window) = 0;

  virtual WindowHandle GetForegroundWindow() = 0;
  // The top-level window that contains `window` (GetAncestor with GA_ROOT).
  virtual WindowHandle GetRootAncestor(WindowHandle window) = 0;
  // The visible window at a screen point, top-most first; kNoWindow when the
  // point shows the bare desktop.
  virtual WindowHandle WindowFromPoint(Point point) = 0;

  // The window class's small icon as pixels (alpha included), or no value
  // when the class has none.
  virtual std::optional<Image> GetSmallClassIcon(WindowHandle window) = 0;

  // Foreground changes, for bringing a window to the front.
  virtual void ShowWindow(WindowHandle window, ShowCommand command) = 0;
  virtual void SwitchToThisWindow(WindowHandle window) = 0;
  virtual bool SetForegroundWindow(WindowHandle window) = 0;
  virtual void SetFocus(WindowHandle window) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_WINDOWS_H_
