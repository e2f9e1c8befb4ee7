// Regression: a lost X server ended the whole process (Xlib's default I/O
// error handling exits).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/virtual_keys.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using std::chrono::milliseconds;
using testing::WaitUntil;

constexpr milliseconds kWait{5000};

// An Xvfb of the test's own, on a display it picks.
class PrivateServer {
 public:
  PrivateServer() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    // Above 3, which the server is to write to.
    int fds[2] = {fcntl(pipe_fds[0], F_DUPFD_CLOEXEC, 10),
                  fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 10)};
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),  nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    // Xvfb writes the display's number once it accepts clients.
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateServer() { Kill(); }

  const std::string& display() const { return display_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(X11LostDisplayTest, TheProcessLivesAndEveryLaterCallSaysWhy) {
  PrivateServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  std::string error;
  std::unique_ptr<X11Platform> platform =
      X11Platform::Create(server.display(), &error);
  ASSERT_NE(platform, nullptr) << error;
  const HookId hook = platform->hooks().InstallMouseHook(
      [](const MouseHookEvent&) { return HookResult::kPass; });
  ASSERT_TRUE(
      WaitUntil([&] { return platform->x11_hooks().watching(); }, kWait));
  ASSERT_FALSE(platform->lost().has_value());

  server.Kill();
  // The hooks' thread notices; the first question tells anyway.
  ASSERT_TRUE(WaitUntil([&] { return platform->lost().has_value(); }, kWait));
  EXPECT_NE(platform->lost()->find(server.display()), std::string::npos)
      << *platform->lost();
  EXPECT_TRUE(
      WaitUntil([&] { return !platform->x11_hooks().watching(); }, kWait));

  // Every concern answers as a desktop without windows, and nothing ends.
  EXPECT_TRUE(platform->windows().EnumerateWindows().empty());
  const InputRecord click[] = {InputRecord::Mouse(0, 0, 0, kMouseEventLeftDown),
                               InputRecord::Mouse(0, 0, 0, kMouseEventLeftUp)};
  platform->input().SendInput(click);
  platform->input().SetCursorPos(5, 5);
  platform->capture().CaptureScreen(Rect{0, 0, 10, 10}, kNoWindow);
  EXPECT_EQ(platform->input().GetCursorPos(), (Point{0, 0}));
  platform->pump().Pump([](const Message&) {});
  ErrorCode code = 0;
  EXPECT_FALSE(platform->pump().RegisterHotKey(1, kModControl, 'K', &code));
  platform->hooks().HoldChanged();
  EXPECT_TRUE(platform->hooks().RemoveHook(hook));
  platform.reset();
}

}  // namespace
}  // namespace velmo::platform::x11
