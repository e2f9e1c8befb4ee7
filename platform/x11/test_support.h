// Test support for the x11 backend: a second X client that plays the user
// (its own windows, its own XTest input), bounded waits on X events, and
// child processes run while the backend's pump keeps serving.
//
// Tests that need a display skip when DISPLAY is unset; run them inside
// scripts/x11-session.sh. They change the one keyboard and pointer of that
// display, so one test binary runs at a time.
#ifndef BOX_PLATFORM_X11_TEST_SUPPORT_H_
#define BOX_PLATFORM_X11_TEST_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/x11/platform.h"
#include "platform/x11/xlib.h"

extern char** environ;

namespace velmo::platform::x11::testing {

#define BOX_REQUIRE_DISPLAY()                                         \
  do {                                                                \
    if (std::getenv("DISPLAY") == nullptr) {                          \
      GTEST_SKIP() << "no X display (run in scripts/x11-session.sh)"; \
    }                                                                 \
  } while (0)

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Calls `condition` until it holds or `timeout` passes, waking whenever one
// of `fds` (X connections) has something to read, and at least every 20 ms
// for conditions that change elsewhere.
inline bool WaitUntil(const std::function<bool()>& condition,
                      milliseconds timeout, std::vector<int> fds = {}) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return condition();
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back(pollfd{fd, POLLIN, 0});
    poll(polls.data(), polls.size(),
         static_cast<int>(std::min<int64_t>(left.count(), 20)));
  }
}

// The user's X client.
class UserClient {
 public:
  UserClient() : display_(XOpenDisplay(nullptr)) {}
  ~UserClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  UserClient(const UserClient&) = delete;
  UserClient& operator=(const UserClient&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  int fd() const { return ConnectionNumber(display_); }

  // A window with a plain background. Override-redirect windows sit exactly
  // where asked, unmanaged; others are placed and framed by the window
  // manager.
  Window CreateWindow(const std::string& title, int x, int y, int width,
                      int height, bool override_redirect,
                      unsigned long background = 0xFFFFFF) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect;
    attributes.background_pixel = background;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask |
                            PropertyChangeMask | ExposureMask;
    const Window window = XCreateWindow(
        display_, root(), x, y, width, height, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
        &attributes);
    SetUtf8(window, "_NET_WM_NAME", title);
    XStoreName(display_, window, title.c_str());
    XClassHint hint{const_cast<char*>("boxtest"), const_cast<char*>("BoxTest")};
    XSetClassHint(display_, window, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display_, window, Intern("_NET_WM_PID"), XA_CARDINAL, 32,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display_, window, &hints);
    XMapRaised(display_, window);
    XSync(display_, False);
    windows_.push_back(window);
    return window;
  }

  void SetUtf8(Window window, const char* property, const std::string& text) {
    XChangeProperty(display_, window, Intern(property), Intern("UTF8_STRING"),
                    8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }

  ::Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

  // The CARDINAL (or `type`) items of `property` on `window`; empty when it
  // has none.
  std::vector<long> Cardinals(Window window, const char* property,
                              ::Atom property_type = XA_CARDINAL) {
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display_, window, Intern(property), 0, 64, False,
                           property_type, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
      const auto* values = reinterpret_cast<const long*>(data);
      items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
  }

  // Waits for the window to be viewable (and managed, when a window manager
  // runs and the window is not override-redirect).
  bool WaitMapped(Window window, milliseconds timeout = milliseconds(5000)) {
    return WaitUntil(
        [&] {
          Drain();
          XWindowAttributes a{};
          if (!XGetWindowAttributes(display_, window, &a) ||
              a.map_state != IsViewable) {
            return false;
          }
          if (a.override_redirect) return true;
          ::Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(display_, window, Intern("WM_STATE"), 0, 2, False,
                             AnyPropertyType, &type, &format, &count, &after,
                             &data);
          if (data != nullptr) XFree(data);
          return type != None;
        },
        timeout, {fd()});
  }

  // Reads what has arrived; keeps the events for Next().
  void Drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
      }
      events_.push_back(event);
    }
  }

  // The first kept event of `type` for `window`, removed; waits up to
  // `timeout` while `pump` (if any) runs.
  std::optional<XEvent> Next(int type, Window window, milliseconds timeout,
                             const std::function<void()>& pump = {},
                             std::vector<int> fds = {}) {
    std::optional<XEvent> found;
    fds.push_back(fd());
    WaitUntil(
        [&] {
          if (pump) pump();
          Drain();
          for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->type == type && it->xany.window == window) {
              found = *it;
              events_.erase(it);
              return true;
            }
          }
          return false;
        },
        timeout, fds);
    return found;
  }

  void ClearEvents() {
    Drain();
    events_.clear();
  }

  // The user's own hands (XTest from this client).
  void Key(unsigned keycode, bool down) {
    XTestFakeKeyEvent(display_, keycode, down, CurrentTime);
    XSync(display_, False);
  }
  void Tap(unsigned keycode) {
    Key(keycode, true);
    Key(keycode, false);
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XSync(display_, False);
  }

  void Destroy(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
    std::erase(windows_, window);
  }

 private:
  Display* display_;
  std::vector<Window> windows_;
  std::vector<XEvent> events_;
};

struct ChildResult {
  int status = -1;  // exit status, -1 when it did not end in time
  std::string output;
};

// Runs argv[0] (searched in PATH) with `input` on its stdin; collects its
// stdout until it exits or `timeout` passes, calling `pump` meanwhile (the
// child may need the backend to answer it).
inline ChildResult RunChild(const std::vector<std::string>& argv,
                            const std::string& input,
                            const std::function<void()>& pump,
                            milliseconds timeout) {
  ChildResult result;
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return result;
  }
  if (!input.empty()) {
    [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
  }
  close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  bool open = true;
  bool exited = false;
  WaitUntil(
      [&] {
        if (pump) pump();
        char buffer[4096];
        while (open) {
          const ssize_t n = read(out[0], buffer, sizeof(buffer));
          if (n > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
            continue;
          }
          if (n == 0) open = false;
          break;
        }
        int status = 0;
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
          exited = true;
          result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        return exited && !open;
      },
      timeout, {out[0]});
  close(out[0]);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

// Starts argv[0] (searched in PATH) with `input` on its stdin and its output
// discarded; returns its process id, or -1.
inline pid_t StartChild(const std::vector<std::string>& argv,
                        const std::string& input) {
  int in[2];
  if (pipe(in) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (pid > 0 && !input.empty()) {
    [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
  }
  close(in[1]);
  return pid;
}

// Waits for a started child to end (killing it after `timeout`); its exit
// status, or -1.
inline int WaitChild(pid_t pid, milliseconds timeout,
                     const std::function<void()>& pump = {}) {
  int result = -1;
  const bool ended = WaitUntil(
      [&] {
        if (pump) pump();
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return true;
      },
      timeout);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

// A fixture with the backend on the display and a second client playing the
// user. Skips without a display; a fixture built on it returns from its own
// SetUp when IsSkipped() or HasFatalFailure() after calling this one.
class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOX_REQUIRE_DISPLAY();
    std::string error;
    platform_ = X11Platform::Create("", &error);
    ASSERT_NE(platform_, nullptr) << error;
    user_ = std::make_unique<UserClient>();
    ASSERT_NE(user_->display(), nullptr);
  }

  std::unique_ptr<X11Platform> platform_;
  std::unique_ptr<UserClient> user_;
};

}  // namespace velmo::platform::x11::testing

#endif  // BOX_PLATFORM_X11_TEST_SUPPORT_H_
