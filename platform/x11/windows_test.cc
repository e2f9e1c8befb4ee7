/*
 * Runs the x11 WindowSystem against a live X desktop from the X11DesktopTest fixture. user_ acts
 * as the application, creating, changing and destroying windows through its display, while
 * platform_->windows() is the code under test. The window manager acts asynchronously, so tests
 * poll with WaitUntil and drain user_'s events before asserting. The cases cover listing, frame
 * rectangles, ancestry, activation and stacking, minimizing, virtual desktops, icons, closed
 * windows and a display that cannot be opened.
 */
#include "platform/x11/windows.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "gtest/gtest.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using testing::WaitUntil;
using testing::X11DesktopTest;

class X11WindowsTest : public X11DesktopTest {
 protected:
  // Whether a fresh enumeration contains the window's handle.
  bool Listed(Window window) {
    const std::vector<WindowHandle> all =
        platform_->windows().EnumerateWindows();
    return std::find(all.begin(), all.end(), ToHandle(window)) != all.end();
  }
};

TEST_F(X11WindowsTest, ManagedWindowIsListedWithItsFacts) {
  // A non-ASCII title checks that the UTF-8 name comes back unchanged.
  const Window window = user_->CreateWindow("Prüfung ✓", 200, 150, 320, 200,
                                            /*override_redirect=*/false);
  ASSERT_TRUE(user_->WaitMapped(window));
  WindowSystem& windows = platform_->windows();
  const WindowHandle handle = ToHandle(window);

  EXPECT_TRUE(Listed(window));
  EXPECT_TRUE(windows.IsWindow(handle));
  EXPECT_TRUE(windows.IsVisible(handle));
  EXPECT_FALSE(windows.IsIconic(handle));
  EXPECT_EQ(windows.GetTitle(handle), "Prüfung ✓");
  EXPECT_EQ(windows.GetClassName(handle), "BoxTest");
  EXPECT_EQ(windows.GetWindowProcessId(handle),
            static_cast<ProcessId>(getpid()));
  EXPECT_EQ(windows.GetProcessImagePath(getpid()),
            std::filesystem::read_symlink("/proc/self/exe").string());
  // The frame: the client area and the window manager's decoration around
  // it, which the manager announces after it took the window.
  std::vector<long> frame;
  // Polls until _NET_FRAME_EXTENTS has its four values; before that GetWindowRect would return the
  // bare client area.
  ASSERT_TRUE(WaitUntil(
      [&] {
        user_->Drain();
        frame = user_->Cardinals(window, "_NET_FRAME_EXTENTS");
        return frame.size() == 4;
      },
      std::chrono::milliseconds(5000), {user_->fd()}));
  // A positive top extent makes the frame differ from the client area, so the rectangle check
  // below is meaningful.
  EXPECT_GT(frame[2], 0) << "a title bar above the client";
  int client_x = 0;
  int client_y = 0;
  Window unused = None;
  XTranslateCoordinates(user_->display(), window, user_->root(), 0, 0,
                        &client_x, &client_y, &unused);
  const std::optional<Rect> rect = windows.GetWindowRect(handle);
  ASSERT_TRUE(rect.has_value());
  const auto left = static_cast<int32_t>(frame[0]);
  const auto right = static_cast<int32_t>(frame[1]);
  const auto top = static_cast<int32_t>(frame[2]);
  const auto bottom = static_cast<int32_t>(frame[3]);
  // The client origin moved out by the left and top extents, and the 320x200 client widened by the
  // right and bottom ones.
  EXPECT_EQ(*rect, (Rect{client_x - left, client_y - top,
                         client_x + 320 + right, client_y + 200 + bottom}));
  const Point center{static_cast<int>(rect->left + rect->Width() / 2),
                     static_cast<int>(rect->top + rect->Height() / 2)};
  EXPECT_EQ(windows.WindowFromPoint(center), handle);
  // One pixel below the frame's top lies in the decoration, outside the client, yet must still hit
  // the client handle.
  const Point title_bar{client_x + 10, static_cast<int>(rect->top + 1)};
  EXPECT_EQ(windows.WindowFromPoint(title_bar), handle);
  // A top-level client is its own root ancestor.
  EXPECT_EQ(windows.GetRootAncestor(handle), handle);
}

TEST_F(X11WindowsTest, WindowWithoutFrameIsItsClientArea) {
  // An override-redirect window gets no frame, so its rectangle is exactly its origin plus 90x60.
  const Window menu = user_->CreateWindow("Menu", 300, 220, 90, 60,
                                          /*override_redirect=*/true);
  ASSERT_TRUE(user_->WaitMapped(menu));
  EXPECT_EQ(platform_->windows().GetWindowRect(ToHandle(menu)),
            (Rect{300, 220, 390, 280}));
}

TEST_F(X11WindowsTest, ChildWindowsLeadToTheirTopLevel) {
  const Window window = user_->CreateWindow("Parent", 50, 50, 200, 120, false);
  ASSERT_TRUE(user_->WaitMapped(window));
  // A plain child of the client has no WM_STATE, so GetRootAncestor must walk up to the client,
  // and enumeration must leave it out.
  const Window child =
      XCreateSimpleWindow(user_->display(), window, 10, 10, 40, 40, 0, 0, 0);
  XMapWindow(user_->display(), child);
  XSync(user_->display(), False);
  EXPECT_EQ(platform_->windows().GetRootAncestor(ToHandle(child)),
            ToHandle(window));
  EXPECT_FALSE(Listed(child));
}

TEST_F(X11WindowsTest, ForegroundFollowsActivation) {
  const Window first = user_->CreateWindow("First", 100, 100, 200, 100, false);
  const Window second =
      user_->CreateWindow("Second", 400, 100, 200, 100, false);
  ASSERT_TRUE(user_->WaitMapped(first));
  ASSERT_TRUE(user_->WaitMapped(second));
  WindowSystem& windows = platform_->windows();
  // Activates each window in turn and waits for the manager to report it active.
  for (Window target : {first, second}) {
    EXPECT_TRUE(windows.SetForegroundWindow(ToHandle(target)));
    EXPECT_TRUE(WaitUntil(
        [&] { return windows.GetForegroundWindow() == ToHandle(target); },
        std::chrono::milliseconds(3000), {user_->fd()}));
  }
  // Stacking: the activated window comes to be listed above the other. The
  // window manager updates its stacking list after the active window, so
  // the order is waited for too.
  const auto above = [&] {
    const std::vector<WindowHandle> all = windows.EnumerateWindows();
    const auto at = [&](Window w) {
      return std::find(all.begin(), all.end(), ToHandle(w)) - all.begin();
    };
    // A smaller index is nearer the top of the list.
    return at(second) < at(first);
  };
  EXPECT_TRUE(WaitUntil(above, std::chrono::milliseconds(3000), {user_->fd()}));
}

TEST_F(X11WindowsTest, IconifiedWindowStaysListedAsIconic) {
  const Window window =
      user_->CreateWindow("Minimized", 100, 300, 200, 100, false);
  ASSERT_TRUE(user_->WaitMapped(window));
  // Requests iconification; the manager then sets the iconic state that the wait polls for.
  XIconifyWindow(user_->display(), window, DefaultScreen(user_->display()));
  XSync(user_->display(), False);
  WindowSystem& windows = platform_->windows();
  ASSERT_TRUE(WaitUntil([&] { return windows.IsIconic(ToHandle(window)); },
                        std::chrono::milliseconds(3000), {user_->fd()}));
  // A minimized window still counts as visible and stays listed.
  EXPECT_TRUE(windows.IsVisible(ToHandle(window)));
  EXPECT_TRUE(Listed(window));
  // Restoring goes through activation, which takes the window out of the iconic state.
  windows.ShowWindow(ToHandle(window), ShowCommand::kRestore);
  EXPECT_TRUE(WaitUntil([&] { return !windows.IsIconic(ToHandle(window)); },
                        std::chrono::milliseconds(3000), {user_->fd()}));
}

// What broke: the window manager gives the windows of the desktops not shown
// the iconic state, and they were reported as minimized.
TEST_F(X11WindowsTest, WindowOfAnotherDesktopIsListedAndNotMinimized) {
  const Window here = user_->CreateWindow("Here", 100, 100, 200, 100, false);
  const Window away = user_->CreateWindow("Away", 300, 100, 200, 100, false);
  ASSERT_TRUE(user_->WaitMapped(here));
  ASSERT_TRUE(user_->WaitMapped(away));
  // The test needs a manager with at least two desktops.
  ASSERT_GE(user_->Cardinals(user_->root(), "_NET_NUMBER_OF_DESKTOPS").at(0),
            2);
  const long shown =
      user_->Cardinals(user_->root(), "_NET_CURRENT_DESKTOP").at(0);
  const long other = shown == 0 ? 1 : 0;
  // Moves `away` to the other desktop with a pager-sourced _NET_WM_DESKTOP request.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = away;
  event.xclient.message_type = user_->Intern("_NET_WM_DESKTOP");
  event.xclient.format = 32;
  event.xclient.data.l[0] = other;
  event.xclient.data.l[1] = 2;  // from a pager
  XSendEvent(user_->display(), user_->root(), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(user_->display());
  WindowSystem& windows = platform_->windows();
  // Moved once the manager reports the new desktop and has unmapped the window.
  const auto moved = [&] {
    user_->Drain();
    XWindowAttributes attributes{};
    XGetWindowAttributes(user_->display(), away, &attributes);
    const std::vector<long> desktop = user_->Cardinals(away, "_NET_WM_DESKTOP");
    return !desktop.empty() && desktop[0] == other &&
           attributes.map_state != IsViewable;
  };
  ASSERT_TRUE(WaitUntil(moved, std::chrono::milliseconds(5000), {user_->fd()}));
  EXPECT_TRUE(Listed(away));
  // The window on the other desktop must be neither iconic nor invisible, and the shown one stays
  // not iconic.
  EXPECT_FALSE(windows.IsIconic(ToHandle(away)));
  EXPECT_TRUE(windows.IsVisible(ToHandle(away)));
  EXPECT_FALSE(windows.IsIconic(ToHandle(here)));

  // The listing is the window manager's stacking order, top-most first.
  std::vector<long> stacking =
      user_->Cardinals(user_->root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  // Reversed to top-most first, the order enumeration uses.
  std::reverse(stacking.begin(), stacking.end());
  // The managed windows in enumeration order must equal the stacking list, limited to windows that
  // still exist.
  std::vector<WindowHandle> managed;
  for (WindowHandle handle : windows.EnumerateWindows()) {
    if (std::find(stacking.begin(), stacking.end(),
                  static_cast<long>(ToXWindow(handle))) != stacking.end()) {
      managed.push_back(handle);
    }
  }
  std::vector<WindowHandle> expected;
  for (long window : stacking) {
    if (windows.IsWindow(ToHandle(static_cast<Window>(window)))) {
      expected.push_back(ToHandle(static_cast<Window>(window)));
    }
  }
  EXPECT_EQ(managed, expected);
}

TEST_F(X11WindowsTest, MenusOfUnmanagedWindowsAreListed) {
  // An untitled override-redirect window stands for a menu, listed and hit-tested as itself.
  const Window menu = user_->CreateWindow("", 600, 600, 120, 80, true);
  ASSERT_TRUE(user_->WaitMapped(menu));
  EXPECT_TRUE(Listed(menu));
  EXPECT_EQ(platform_->windows().WindowFromPoint(Point{610, 610}),
            ToHandle(menu));
}

TEST_F(X11WindowsTest, SmallIconIsTheSixteenPixelOne) {
  const Window window = user_->CreateWindow("Icon", 10, 10, 100, 100, false);
  // Two sizes: 32x32 blue first, then 16x16 with one red pixel at (3, 2).
  std::vector<unsigned long> icons = {32, 32};
  icons.insert(icons.end(), 32 * 32, 0xFF0000FFul);
  icons.push_back(16);
  icons.push_back(16);
  const size_t first16 = icons.size();
  icons.insert(icons.end(), 16 * 16, 0x80FFFFFFul);
  // first16 indexes the first pixel of the 16x16 icon, so row 2, column 3 is first16 + 2 * 16 + 3.
  icons[first16 + 2 * 16 + 3] = 0xFFFF0000ul;
  XChangeProperty(user_->display(), window, user_->Intern("_NET_WM_ICON"),
                  XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icons.data()),
                  static_cast<int>(icons.size()));
  XSync(user_->display(), False);
  const std::optional<Image> icon =
      platform_->windows().GetSmallClassIcon(ToHandle(window));
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(icon->width(), 16);
  // The expected values are the ARGB words written into the property above.
  EXPECT_EQ(icon->Pixel(3, 2), 0xFFFF0000u);
  EXPECT_EQ(icon->Pixel(0, 0), 0x80FFFFFFu);
}

// What broke: queries about a window that had just closed ended the process
// through Xlib's default error handler.
TEST_F(X11WindowsTest, ClosedWindowAnswersAsNoWindow) {
  const Window window = user_->CreateWindow("Gone", 10, 10, 100, 100, false);
  ASSERT_TRUE(user_->WaitMapped(window));
  // Each query on the destroyed window's id must give its empty answer rather than end the
  // process; SetFocus only has to return.
  user_->Destroy(window);
  WindowSystem& windows = platform_->windows();
  const WindowHandle handle = ToHandle(window);
  EXPECT_FALSE(windows.IsWindow(handle));
  EXPECT_FALSE(windows.IsVisible(handle));
  EXPECT_EQ(windows.GetTitle(handle), "");
  EXPECT_EQ(windows.GetClassName(handle), "");
  EXPECT_EQ(windows.GetWindowProcessId(handle), 0u);
  EXPECT_FALSE(windows.GetWindowRect(handle).has_value());
  EXPECT_FALSE(windows.GetSmallClassIcon(handle).has_value());
  EXPECT_FALSE(windows.SetForegroundWindow(handle));
  windows.SetFocus(handle);
  EXPECT_FALSE(Listed(window));
}

// Creating the platform on a display with no server returns null and names the display in the
// error.
TEST(X11PlatformTest, MissingServerIsAClearError) {
  std::string error;
  EXPECT_EQ(X11Platform::Create(":97531", &error), nullptr);
  EXPECT_EQ(error, "Cannot open X display \":97531\"");
}

}  // namespace
}  // namespace velmo::platform::x11
