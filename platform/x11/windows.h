// The x11 WindowSystem: top-level client windows of an X desktop as
// window handles.
//
// A handle is the X window id of the client window (the one carrying
// WM_STATE), not of the frame a window manager wraps around it. Windows are
// listed from the root's children in stacking order, top-most first: each
// managed frame stands for its client, and mapped override-redirect windows
// (menus, tooltips) stand for themselves, so that an application's menus are
// part of its capture. Without a window manager the clients are the root's
// children themselves. Where a window manager keeps _NET_CLIENT_LIST_STACKING,
// its windows are listed in that order, every one of them, on whichever
// virtual desktop. A window is minimized when the manager says so
// (_NET_WM_STATE_HIDDEN, or the iconic WM_STATE of a window on the desktop
// shown): the manager gives the windows of other desktops the iconic state
// too, and they are not minimized but visible, as on Windows.
//
// Rectangles are the window's frame: the client window and the decoration
// the window manager draws around it (_NET_FRAME_EXTENTS), as a Windows
// window rectangle includes its title bar and borders. That is what the
// application's accessibility (AT-SPI) reports as the extents of its frame,
// so a tree's root, its picture and clicks on the screen meet. A window
// without a manager's frame is its client window.
//
// Thread safety: every method may be called from any thread (each holds the
// connection's lock for its requests).
#ifndef BOX_PLATFORM_X11_WINDOWS_H_
#define BOX_PLATFORM_X11_WINDOWS_H_

#include <optional>
#include <vector>

#include "platform/windows.h"
#include "platform/x11/connection.h"

namespace velmo::platform::x11 {

class X11WindowSystem : public WindowSystem {
 public:
  // REQUIRES: `connection` outlives this object.
  explicit X11WindowSystem(X11Connection& connection)
      : connection_(connection) {}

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
  // REQUIRES: the lock is held (for all *Locked methods).
  std::vector<Window> EnumerateLocked();
  Window ClientOfLocked(Window top);
  Window RootAncestorLocked(Window window);
  bool HasStateLocked(Window window, const char* state);
  bool IsIconicLocked(Window window);
  // Whether the window is on a virtual desktop other than the one shown.
  bool OnOtherDesktopLocked(Window window);
  // The window manager's clients, top-most first; none without a running
  // manager that keeps the list.
  std::optional<std::vector<Window>> ManagerStackingLocked();
  std::optional<Rect> GetRectLocked(Window window);

  X11Connection& connection_;
};

// The X window behind a handle (the handle's 32 bits, unsigned).
inline Window ToXWindow(WindowHandle handle) {
  return static_cast<Window>(static_cast<uint32_t>(handle));
}
inline WindowHandle ToHandle(Window window) {
  return static_cast<WindowHandle>(static_cast<uint32_t>(window));
}

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_WINDOWS_H_
