// Reads a real GTK 3 application (testdata/atspi_test_app.py) over AT-SPI.
// Needs an X display and a D-Bus session with the AT-SPI bus; the tests that
// need them skip where there are none.
#include "platform/x11/atspi/accessibility.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/log_capture.h"

// The process environment; TestProgram copies it into each child, so the child gets the same
// display and session bus addresses as the tests.
extern char** environ;

namespace velmo::platform::x11 {
namespace {

// Default bound, in milliseconds, for ReadLine; both the readiness line TestApp reads and the "ok"
// that Command waits for fall back to it.
constexpr int kReadyTimeoutMs = 30000;

// Both DISPLAY and DBUS_SESSION_BUS_ADDRESS must be set and non-empty, else SetUp skips the test;
// without a session bus address AtspiAccessibility finds no bus, and the GTK test application
// needs a display.
bool HaveSession() {
  const char* display = std::getenv("DISPLAY");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return display && *display && bus && *bus;
}

// Scripts are found under $BOX_SOURCE_DIR, else relative to the working directory; e.g. with the
// variable unset, "atspi_test_app.py" becomes "./platform/x11/atspi/testdata/atspi_test_app.py".
std::string TestData(const std::string& name) {
  const char* source = std::getenv("BOX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/platform/x11/atspi/testdata/" +
         name;
}

// A Python test program as a child process, spoken to through its standard
// input and output.
class TestProgram {
 public:
  // Starts the script with its arguments; `with_bridge` false keeps GTK off
  // the AT-SPI bus.
  TestProgram(const std::string& script, std::vector<std::string> args,
              bool with_bridge = true) {
    // `in` carries commands to the child's standard input and `out` carries its standard output
    // back. If a pipe cannot be made, the object keeps pid -1 and fds -1, so Send fails and
    // ReadLine gives an empty line after its timeout.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input and output become the read end of `in` and the write end of
    // `out`. The parent's ends are closed in the child, so each side sees end-of-file once the
    // other closes its end.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_strings;
    // The environment is copied without any NO_AT_BRIDGE entry, so only `with_bridge` decides
    // whether GTK joins the AT-SPI bus; rfind(..., 0) is a prefix test.
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("NO_AT_BRIDGE=", 0) == 0) continue;
      env_strings.push_back(*e);
    }
    if (!with_bridge) env_strings.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> env;
    // These char* arrays point into env_strings and args, which must stay alive until posix_spawn
    // returns; both live until the constructor ends.
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    // argv[0] is the interpreter and argv[1] the script path, ahead of the caller's arguments.
    // posix_spawn runs argv[0] as a path, with no PATH search.
    args.insert(args.begin(), {"/usr/bin/python3", TestData(script)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On failure pid_ becomes -1 so Kill leaves it alone; TestApp then gets no readiness line and
    // reports not ready.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(),
                    env.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends of the pipes, so a read from from_app_ meets end-of-file
    // once the child exits.
    close(in[0]);
    close(out[1]);
    to_app_ = in[1];
    from_app_ = out[0];
    // Close-on-exec keeps these ends out of programs spawned later, e.g. a second TestApp, which
    // would otherwise hold this child's pipes open.
    fcntl(to_app_, F_SETFD, FD_CLOEXEC);
    fcntl(from_app_, F_SETFD, FD_CLOEXEC);
  }

  // Kill first, so the child is reaped by waitpid before the pipes are closed.
  ~TestProgram() {
    Kill();
    if (to_app_ >= 0) close(to_app_);
    if (from_app_ >= 0) close(from_app_);
  }

  // Sends a command and waits for the program to have carried it out.
  bool Command(const std::string& command) {
    // A command succeeds only when the program's next line is exactly "ok"; any other line, or
    // none within kReadyTimeoutMs, makes Command false.
    return Send(command) && ReadLine(kReadyTimeoutMs) == "ok";
  }

  bool Send(const std::string& command) {
    // One command per line; a short or failed write counts as failure and is not retried.
    const std::string line = command + "\n";
    return write(to_app_, line.data(), line.size()) ==
           static_cast<ssize_t>(line.size());
  }

  // SIGKILL, then waitpid to reap the child; pid_ is reset so a second Kill, e.g. from the
  // destructor after a test killed the app, does nothing.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // The next line the program writes; empty after `timeout_ms`.
  std::string ReadLine(int timeout_ms = kReadyTimeoutMs) {
    // A line already in the buffer is returned first, and more is read only when no newline is
    // buffered. Output past the newline stays for the next call, e.g. "ok\n{...}\n" read in one
    // chunk gives "ok" now and the JSON line on the next call.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      // The remaining time is recomputed on each pass, so several partial reads share one deadline
      // instead of each getting timeout_ms.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd fd{from_app_, POLLIN, 0};
      // A poll timeout or error, and end-of-file or a read error below, all give an empty line;
      // callers treat an empty line as no answer.
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = read(from_app_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // -1 when the program never started or after Kill.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_app_ = -1;
  int from_app_ = -1;
  // Bytes already read that follow the last line returned.
  std::string buffer_;
};

// The GTK test application (testdata/atspi_test_app.py): ready once its
// window is mapped and it is on the registry.
class TestApp : public TestProgram {
 public:
  // The script's first line is a JSON object with pid, title, rect and xid. It is parsed with
  // exceptions off, so a missing or garbled line leaves window_ at kNoWindow and ready() false.
  explicit TestApp(bool with_bridge = true)
      : TestProgram("atspi_test_app.py", {}, with_bridge) {
    const nlohmann::json ready =
        nlohmann::json::parse(ReadLine(), nullptr, false);
    if (ready.is_discarded() || !ready.is_object()) return;
    facts_.pid = ready["pid"].get<ProcessId>();
    facts_.title = ready["title"].get<std::string>();
    const auto r = ready["rect"].get<std::vector<int32_t>>();
    // rect arrives as x, y, width, height, while Rect takes left, top, right, bottom; e.g. [100,
    // 50, 400, 300] gives Rect{100, 50, 500, 350}.
    facts_.rect = Rect{r[0], r[1], r[0] + r[2], r[1] + r[3]};
    // The X window id becomes the handle that the test's window side is keyed by.
    window_ = static_cast<WindowHandle>(ready["xid"].get<int64_t>());
  }

  // True only once the readiness line was parsed and named a window.
  bool ready() const { return window_ != kNoWindow; }
  WindowHandle window() const { return window_; }
  const AtspiWindowFacts& facts() const { return facts_; }

 private:
  AtspiWindowFacts facts_;
  WindowHandle window_ = kNoWindow;
};

// Every element under `root` in document order (FindAllChildren).
void Collect(Automation& automation, const ElementPtr& root,
             const ElementCondition& condition, std::vector<ElementPtr>* out) {
  // Depth-first: each element is followed by its own subtree, so the list is in document order,
  // and the condition applies at every level. An ASSERT in a void helper returns only from this
  // call, so the caller goes on with what was collected.
  std::vector<ElementPtr> children;
  ASSERT_GE(automation.FindAllChildren(*root, condition, &children), 0);
  for (const ElementPtr& child : children) {
    out->push_back(child);
    Collect(automation, child, condition, out);
  }
}

// The first element whose cached name equals `name`; null when there is none. Elements with no
// name never match.
ElementPtr FindNamed(const std::vector<ElementPtr>& all,
                     const std::string& name) {
  for (const ElementPtr& e : all) {
    if (e->cached().name == name) return e;
  }
  return nullptr;
}

class AtspiTest : public ::testing::Test {
 protected:
  // The window side is the windows_ map: facts are looked up in it and `windows` lists its keys,
  // so only windows a test registered are known.
  void SetUp() override {
    if (!HaveSession()) GTEST_SKIP() << "no X display or D-Bus session";
    accessibility_ = std::make_unique<AtspiAccessibility>(AtspiWindowSource{
        .facts = [this](WindowHandle w) -> std::optional<AtspiWindowFacts> {
          auto it = windows_.find(w);
          if (it == windows_.end()) return std::nullopt;
          return it->second;
        },
        .windows =
            [this] {
              std::vector<WindowHandle> list;
              for (const auto& [w, facts] : windows_) list.push_back(w);
              return list;
            },
        // Processes come from the facts.
        .pid = nullptr});
    // Paired with UninitializeThread in TearDown.
    ASSERT_GE(accessibility_->InitializeThread(), 0);
    // A skip, not a failure, when no AT-SPI bus can be reached; CreateAutomation logs why and
    // fails then.
    if (accessibility_->CreateAutomation(&automation_) < 0) {
      GTEST_SKIP() << "no AT-SPI bus";
    }
  }

  // The Automation is dropped before UninitializeThread; accessibility_ is null when SetUp skipped
  // before creating it.
  void TearDown() override {
    automation_.reset();
    if (accessibility_) accessibility_->UninitializeThread();
  }

  // Starts an application and makes its window known to the window side.
  std::unique_ptr<TestApp> Start(bool with_bridge = true) {
    // Only a ready app's window is registered; the app is returned either way so the test can
    // assert ready() itself.
    auto app = std::make_unique<TestApp>(with_bridge);
    if (app->ready()) windows_[app->window()] = app->facts();
    return app;
  }

  // EXPECT rather than ASSERT, so a failed lookup returns a null element that the caller's
  // ASSERT_TRUE then catches.
  ElementPtr Frame(const TestApp& app) {
    ElementPtr frame;
    EXPECT_EQ(automation_->ElementFromHandle(app.window(), &frame), kSOk);
    return frame;
  }

  // Keyed by X window id. Tests also add windows of their own (a fake process, or pid 0) to steer
  // ElementFromHandle.
  std::map<WindowHandle, AtspiWindowFacts> windows_;
  std::unique_ptr<AtspiAccessibility> accessibility_;
  std::unique_ptr<Automation> automation_;
};

TEST_F(AtspiTest, WindowIsMatchedToItsFrame) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr frame = Frame(*app);
  ASSERT_TRUE(frame);
  const ElementProperties& p = frame->cached();
  EXPECT_EQ(p.localized_control_type, "window");
  EXPECT_EQ(p.role, "frame");
  EXPECT_EQ(p.control_type, kWindowControlType);
  EXPECT_EQ(p.name, "Atspi Test App");
  EXPECT_EQ(p.native_window_handle, app->window());
  EXPECT_FALSE(p.is_offscreen);
  // bounding_rectangle is left, top, width, height, compared with the window's facts to within 2
  // pixels.
  ASSERT_TRUE(p.bounding_rectangle);
  const Rect& r = app->facts().rect;
  EXPECT_NEAR((*p.bounding_rectangle)[0], r.left, 2);
  EXPECT_NEAR((*p.bounding_rectangle)[1], r.top, 2);
  EXPECT_NEAR((*p.bounding_rectangle)[2], r.Width(), 2);
  EXPECT_NEAR((*p.bounding_rectangle)[3], r.Height(), 2);
}

TEST_F(AtspiTest, WidgetsCarryRoleNameStatesExtentsTextAndValue) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr frame = Frame(*app);
  ASSERT_TRUE(frame);
  std::vector<ElementPtr> all;
  Collect(*automation_, frame, {}, &all);
  const auto& box = *frame->cached().bounding_rectangle;

  // The cached properties each widget must have, found by its name.
  struct Case {
    const char* name;
    const char* control_type;
    const char* role;
    bool enabled;
    bool offscreen;
  };
  const Case cases[] = {
      {"Hello label", "text", "label", true, false},
      {"Press me", "button", "push button", true, false},
      {"Check me", "check box", "check box", true, false},
      {"Disabled button", "button", "push button", false, false},
      {"Hidden button", "button", "push button", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr e = FindNamed(all, c.name);
    ASSERT_TRUE(e);
    const ElementProperties& p = e->cached();
    EXPECT_EQ(p.localized_control_type, c.control_type);
    EXPECT_EQ(p.role, c.role);
    EXPECT_EQ(p.is_enabled, c.enabled);
    EXPECT_EQ(p.is_offscreen, c.offscreen);
    // Offscreen elements are not checked against the frame; the hidden button's lack of a
    // rectangle is checked below.
    if (!c.offscreen) {
      // Screen coordinates, inside the frame.
      ASSERT_TRUE(p.bounding_rectangle);
      const auto& b = *p.bounding_rectangle;
      // b and box are both left, top, width, height, so a right edge is b[0] + b[2].
      EXPECT_GE(b[0], box[0]);
      EXPECT_GE(b[1], box[1]);
      EXPECT_LE(b[0] + b[2], box[0] + box[2]);
      EXPECT_LE(b[1] + b[3], box[1] + box[3]);
      EXPECT_GT(b[2], 0);
    }
  }

  // Never laid out: read, but nowhere on the screen.
  ElementPtr hidden = FindNamed(all, "Hidden button");
  // Status kSOk but no rectangle: the Component interface answered, but with the extents GTK gives
  // a widget never laid out, which the element reports as no data.
  EXPECT_EQ(hidden->cached().bounding_rectangle_status, kSOk);
  EXPECT_FALSE(hidden->cached().bounding_rectangle);

  ElementPtr button = FindNamed(all, "Press me");
  EXPECT_EQ(button->cached().help_text, "Presses the button");
  EXPECT_TRUE(button->cached().is_keyboard_focusable);
  EXPECT_FALSE(button->cached().has_toggle_pattern);

  ElementPtr label = FindNamed(all, "Hello label");
  ASSERT_TRUE(label->cached().has_text_pattern);
  std::string text;
  // GetDocumentText reads the Text interface over the bus at the time of the call, not from
  // cached().
  EXPECT_EQ(label->GetDocumentText(&text), kSOk);
  EXPECT_EQ(text, "Hello label");

  ElementPtr entry, spin;
  // The entry and the spin button are found by control type rather than by name; the last match
  // wins.
  for (const ElementPtr& e : all) {
    if (e->cached().localized_control_type == "edit") entry = e;
    if (e->cached().localized_control_type == "spinner") spin = e;
  }
  ASSERT_TRUE(entry);
  // An editable text's value is its whole text; the spin button's comes from the Value interface.
  EXPECT_EQ(entry->cached().value, "typed text");
  EXPECT_EQ(entry->GetDocumentText(&text), kSOk);
  EXPECT_EQ(text, "typed text");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->cached().value, "42");
}

TEST_F(AtspiTest, OffscreenElementsLeftOutWhenAsked) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr frame = Frame(*app);
  ASSERT_TRUE(frame);
  ElementCondition shown;
  // With include_offscreen false, elements not both showing and visible are left out. Collect
  // never descends into them, so their subtrees are skipped too.
  shown.include_offscreen = false;
  std::vector<ElementPtr> all;
  Collect(*automation_, frame, shown, &all);
  EXPECT_TRUE(FindNamed(all, "Press me"));
  EXPECT_FALSE(FindNamed(all, "Hidden button"));
}

// The tree walker's view gives the elements FindAllChildren gives, in order.
TEST_F(AtspiTest, WalkerViewMatchesFindAll) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr frame = Frame(*app);
  ASSERT_TRUE(frame);
  // Both conditions, so the walker's filtering must match FindAllChildren's with offscreen
  // elements and without them.
  for (bool include_offscreen : {true, false}) {
    ElementCondition condition;
    condition.include_offscreen = include_offscreen;
    std::vector<ElementPtr> all;
    Collect(*automation_, frame, condition, &all);
    std::vector<std::string> expected, walked;
    // Elements are compared by control type and name, since the two reads produce distinct
    // ElementPtr objects.
    for (const ElementPtr& e : all) {
      expected.push_back(e->cached().localized_control_type + ":" +
                         e->cached().name.value_or(""));
    }
    // Depth-first like Collect: first child, its subtree, then each next sibling; kSOk with a null
    // element marks the end of a list.
    std::function<void(const ElementPtr&)> walk = [&](const ElementPtr& p) {
      ElementPtr child;
      ASSERT_EQ(automation_->GetFirstChild(*p, condition, &child), kSOk);
      while (child) {
        walked.push_back(child->cached().localized_control_type + ":" +
                         child->cached().name.value_or(""));
        walk(child);
        ElementPtr next;
        ASSERT_EQ(automation_->GetNextSibling(*child, condition, &next), kSOk);
        child = next;
      }
    };
    walk(frame);
    EXPECT_EQ(walked, expected) << "include_offscreen " << include_offscreen;
    // More than five elements, so an empty walk that matches an empty collect does not pass.
    EXPECT_GT(walked.size(), 5u);
  }
}

TEST_F(AtspiTest, ToggleStateAndTextAreReadLive) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr frame = Frame(*app);
  ASSERT_TRUE(frame);
  std::vector<ElementPtr> all;
  Collect(*automation_, frame, {}, &all);
  ElementPtr check = FindNamed(all, "Check me");
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->cached().has_toggle_pattern);
  int32_t state = -1;
  EXPECT_EQ(check->GetToggleState(&state), kSOk);
  // 0 is off; after the app's "toggle" command the same element reads 1, so the state comes from a
  // fresh call, not the fetched data.
  EXPECT_EQ(state, 0);
  ASSERT_TRUE(app->Command("toggle"));
  EXPECT_EQ(check->GetToggleState(&state), kSOk);
  EXPECT_EQ(state, 1);

  ElementPtr entry;
  for (const ElementPtr& e : all) {
    if (e->cached().localized_control_type == "edit") entry = e;
  }
  ASSERT_TRUE(entry);
  ASSERT_TRUE(app->Command("text changed words"));
  std::string text;
  EXPECT_EQ(entry->GetDocumentText(&text), kSOk);
  EXPECT_EQ(text, "changed words");
  // cached() keeps what was fetched; only live reads see the new text.
  EXPECT_EQ(entry->cached().value, "typed text");  // as fetched

  // Children asked for again are read afresh, not served from the first
  // read's fetch ahead.
  std::vector<ElementPtr> again;
  Collect(*automation_, frame, {}, &again);
  ElementPtr entry_again;
  for (const ElementPtr& e : again) {
    if (e->cached().localized_control_type == "edit") entry_again = e;
  }
  ASSERT_TRUE(entry_again);
  EXPECT_EQ(entry_again->cached().value, "changed words");
  ElementPtr check_again = FindNamed(again, "Check me");
  ASSERT_TRUE(check_again);
  int32_t again_state = -1;
  EXPECT_EQ(check_again->GetToggleState(&again_state), kSOk);
  EXPECT_EQ(again_state, 1);
}

// A read after the application changed its widgets sees the change, though
// the elements read before are read along at once.
TEST_F(AtspiTest, SecondReadSeesChangedChildren) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  std::vector<ElementPtr> before;
  Collect(*automation_, Frame(*app), {}, &before);
  ASSERT_TRUE(FindNamed(before, "Hello label"));
  ASSERT_FALSE(FindNamed(before, "Added button"));
  // "swap" replaces the label with a new button, leaving the number of elements the same, as the
  // reads below assert.
  ASSERT_TRUE(app->Command("swap"));
  // Two reads after the change, so both the first fetch of the new tree and a repeat of it must
  // show the new children.
  for (int read = 0; read < 2; ++read) {
    std::vector<ElementPtr> after;
    Collect(*automation_, Frame(*app), {}, &after);
    EXPECT_FALSE(FindNamed(after, "Hello label"));
    ElementPtr added = FindNamed(after, "Added button");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->cached().localized_control_type, "button");
    EXPECT_EQ(after.size(), before.size());
  }
}

TEST_F(AtspiTest, ApplicationClosedMidWalk) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr frame = Frame(*app);
  ASSERT_TRUE(frame);
  std::vector<ElementPtr> children;
  // These children come from a first read and are kept so they can be asked about once the app is
  // gone.
  ASSERT_EQ(automation_->FindAllChildren(*frame, {}, &children), kSOk);
  ASSERT_FALSE(children.empty());
  std::vector<ElementPtr> all;
  Collect(*automation_, frame, {}, &all);
  ElementPtr label = FindNamed(all, "Hello label");
  ASSERT_TRUE(label);

  // SIGKILL and reap; the elements read so far now refer to an application no longer on the bus.
  app->Kill();

  std::vector<ElementPtr> more;
  // Collect already consumed this list from the prefetched subtree, and a list asked for again is
  // fetched afresh, so this request goes to the bus and fails.
  EXPECT_LT(automation_->FindAllChildren(*children.front(), {}, &more), 0);
  EXPECT_TRUE(more.empty());
  ElementPtr first;
  EXPECT_LT(automation_->GetFirstChild(*children.front(), {}, &first), 0);
  std::string text;
  EXPECT_EQ(label->GetDocumentText(&text), kUiaElementNotAvailable);
  int32_t state = 0;
  EXPECT_EQ(label->GetToggleState(&state), kUiaElementNotAvailable);
  // What was fetched stays readable.
  EXPECT_EQ(label->cached().name, "Hello label");
  // The window's process has no application on the bus any more.
  ElementPtr again = Frame(*app);
  ASSERT_TRUE(again);
  // Still kSOk: the window stays in windows_, so an element is built from its facts alone, with
  // control type "window".
  EXPECT_EQ(again->cached().localized_control_type, "window");
}

// A hung application costs one timeout, not one per element: after a call
// timed out, the others fail at once for a while.
TEST_F(AtspiTest, HungApplicationIsNotAskedAgainAtOnce) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  // A second AtspiAccessibility with a 300 ms bound per call, whose facts give the app's window
  // for every handle, so the timeout costs little time.
  AtspiWindowSource source;
  source.facts = [&](WindowHandle) { return std::optional(app->facts()); };
  AtspiOptions options;
  options.call_timeout_ms = 300;
  AtspiAccessibility quick(source, options);
  std::unique_ptr<Automation> automation;
  ASSERT_EQ(quick.CreateAutomation(&automation), kSOk);
  ElementPtr frame;
  ASSERT_EQ(automation->ElementFromHandle(app->window(), &frame), kSOk);
  std::vector<ElementPtr> all;
  Collect(*automation, frame, {}, &all);
  ElementPtr label = FindNamed(all, "Hello label");
  ASSERT_TRUE(label);

  ScopedLogCapture capture;
  // SIGSTOP freezes the app without closing its connection, so a call waits out the bound instead
  // of failing at once.
  ASSERT_EQ(kill(app->pid(), SIGSTOP), 0);
  std::string text;
  // The first call waits out the 300 ms and logs; the second call and the FindAllChildren below
  // fail at once, within the 5 s that follow.
  EXPECT_EQ(label->GetDocumentText(&text), kUiaElementNotAvailable);
  EXPECT_EQ(label->GetDocumentText(&text), kUiaElementNotAvailable);
  std::vector<ElementPtr> children;
  EXPECT_LT(automation->FindAllChildren(*frame, {}, &children), 0);
  // The app is resumed before the log is checked, so it can be killed normally when the test ends.
  kill(app->pid(), SIGCONT);
  size_t notes = 0;
  for (const LogRecord& r : capture.records()) {
    if (r.text.find("does not answer") != std::string::npos) ++notes;
  }
  EXPECT_EQ(notes, 1u) << "only the first call waited for its timeout";
}

TEST_F(AtspiTest, ApplicationWithoutAtspiIsItsWindowAlone) {
  // NO_AT_BRIDGE=1 keeps GTK off the AT-SPI bus, so no application there belongs to this process.
  auto app = Start(/*with_bridge=*/false);
  ASSERT_TRUE(app->ready());
  ElementPtr window = Frame(*app);
  ASSERT_TRUE(window);
  const ElementProperties& p = window->cached();
  EXPECT_EQ(p.localized_control_type, "window");
  EXPECT_EQ(p.name, "Atspi Test App");
  EXPECT_EQ(p.native_window_handle, app->window());
  ASSERT_TRUE(p.bounding_rectangle);
  // The width comes exactly from the window's facts, since no accessible reported extents for it.
  EXPECT_EQ((*p.bounding_rectangle)[2], app->facts().rect.Width());
  std::vector<ElementPtr> children;
  // kSOk with no children: the element is a leaf, not an error.
  EXPECT_EQ(automation_->FindAllChildren(*window, {}, &children), kSOk);
  EXPECT_TRUE(children.empty());
  ElementPtr first;
  EXPECT_EQ(automation_->GetFirstChild(*window, {}, &first), kSOk);
  EXPECT_FALSE(first);
  std::string text;
  // There is no Text interface behind the element, so a live read gives kUiaElementNotAvailable.
  EXPECT_EQ(window->GetDocumentText(&text), kUiaElementNotAvailable);
}

TEST_F(AtspiTest, DesktopChildrenCarryTheirWindowHandles) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  ElementPtr root;
  // The desktop root; its children get their window handles through the `windows` source, matched
  // back to entries of windows_.
  ASSERT_EQ(automation_->GetRootElement(&root), kSOk);
  std::vector<ElementPtr> children;
  ASSERT_EQ(automation_->FindAllChildren(*root, {}, &children), kSOk);
  ElementPtr frame;
  for (const ElementPtr& child : children) {
    if (child->cached().native_window_handle == app->window()) frame = child;
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->cached().name, "Atspi Test App");

  // Windows only, as the application list asks: the frame has none inside.
  ElementCondition windows_only;
  // With window_control_type_only, only elements whose control type is window are returned.
  windows_only.window_control_type_only = true;
  std::vector<ElementPtr> windows;
  ASSERT_EQ(automation_->FindAllChildren(*root, windows_only, &windows), kSOk);
  EXPECT_FALSE(windows.empty());
  for (const ElementPtr& w : windows) {
    EXPECT_EQ(w->cached().control_type, kWindowControlType);
  }
  std::vector<ElementPtr> dialogs;
  ASSERT_EQ(automation_->FindAllChildren(*frame, windows_only, &dialogs), kSOk);
  // The frame holds no dialog, so asked for windows only it returns none.
  EXPECT_TRUE(dialogs.empty());
}

// Automations on several threads share the connections.
TEST_F(AtspiTest, ThreadsReadTheSameApplication) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  std::vector<ElementPtr> expected;
  Collect(*automation_, Frame(*app), {}, &expected);
  ASSERT_GT(expected.size(), 5u);
  // One count per thread; each slot is written only by its own thread and read after join.
  std::vector<size_t> counts(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t) {
    // Each thread makes its own Automation, as an Automation and its elements belong to the thread
    // that created them, while the connection is shared.
    threads.emplace_back([&, t] {
      accessibility_->InitializeThread();
      std::unique_ptr<Automation> automation;
      if (accessibility_->CreateAutomation(&automation) >= 0) {
        // Three reads per thread; the count kept is that of the last read.
        for (int read = 0; read < 3; ++read) {
          ElementPtr frame;
          if (automation->ElementFromHandle(app->window(), &frame) < 0) break;
          std::vector<ElementPtr> all;
          Collect(*automation, frame, {}, &all);
          counts[t] = all.size();
        }
      }
      automation.reset();
      accessibility_->UninitializeThread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t count : counts) EXPECT_EQ(count, expected.size());
}

// Broke: the address an application offered for its private connection was
// opened as given, so "unixexec:" made this process run a program of the
// application's choosing.
TEST_F(AtspiTest, OfferedAddressRunsNoProgram) {
  // A fresh directory holds the marker file that `touch` would create if the offered address were
  // run as a program.
  char dir[] = "/tmp/atspi_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string marker = std::string(dir) + "/ran";
  // The fake program offers this address for its private connection: a unixexec address naming
  // touch, with the marker as its argument.
  TestProgram fake("fake_atspi_app.py",
                   {"unixexec:path=/usr/bin/touch,argv1=" + marker});
  // The fake program's first line is its process id, which the registered window's facts then
  // carry, so ElementFromHandle asks that process's application.
  const std::string pid = fake.ReadLine();
  ASSERT_FALSE(pid.empty());
  constexpr WindowHandle kFakeWindow = 0x7000;
  windows_[kFakeWindow] = AtspiWindowFacts{
      static_cast<ProcessId>(std::stoul(pid)), "fake", Rect{0, 0, 10, 10}};
  ElementPtr element;
  // The lookup still succeeds and gives an element, though the offered address is not one that
  // gets opened.
  EXPECT_EQ(automation_->ElementFromHandle(kFakeWindow, &element), kSOk);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->cached().localized_control_type, "window");
  // access fails when the marker does not exist, i.e. touch never ran.
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the offered program ran";
  unlink(marker.c_str());
  rmdir(dir);
}

// A window that names no process is matched by its title, or not at all.
TEST_F(AtspiTest, WindowWithoutProcessIsMatchedByTitle) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  // Matched, the application's frame; else a stand-in, which has no role.
  struct Case {
    const char* title;
    std::optional<std::string> role;
  };
  // The first title is the app's own and matches its frame; the second matches no application.
  const Case cases[] = {{"Atspi Test App", "frame"}, {"Another", std::nullopt}};
  constexpr WindowHandle kWindow = 0x7100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // pid 0 makes the lookup compare titles across every application.
    windows_[kWindow] = AtspiWindowFacts{0, c.title, app->facts().rect};
    ElementPtr e;
    ASSERT_EQ(automation_->ElementFromHandle(kWindow, &e), kSOk);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cached().localized_control_type, "window");
    EXPECT_EQ(e->cached().role, c.role);
    // Either way the element reports the handle that was asked for.
    EXPECT_EQ(e->cached().native_window_handle, kWindow);
  }
}

// What broke: a spreadsheet's sheet reports 2,147,483,647 children and makes
// them as they are asked for; asked for all of them, the application grew
// past gigabytes and the read never ended.
TEST_F(AtspiTest, HugeTableIsReadByTheCellsItShows) {
  TestProgram app("huge_table_app.py", {"Huge Table Test"});
  const nlohmann::json ready =
      nlohmann::json::parse(app.ReadLine(), nullptr, false);
  ASSERT_TRUE(ready.is_object()) << "the application did not start";
  const auto window = static_cast<WindowHandle>(ready["xid"].get<int64_t>());
  // An empty rectangle; the match rests on the process and the title.
  windows_[window] = AtspiWindowFacts{ready["pid"].get<ProcessId>(),
                                      "Huge Table Test", Rect{}};

  // Everything under the window, read on a thread of its own with a bound.
  auto read_all = [&] {
    return std::async(std::launch::async, [&] {
      std::vector<std::string> names;
      accessibility_->InitializeThread();
      std::unique_ptr<Automation> automation;
      ElementPtr frame;
      if (accessibility_->CreateAutomation(&automation) >= 0 &&
          automation->ElementFromHandle(window, &frame) >= 0 && frame) {
        std::vector<ElementPtr> all;
        Collect(*automation, frame, {}, &all);
        for (const ElementPtr& e : all) {
          const ElementProperties& p = e->cached();
          names.push_back(p.localized_control_type + ":" + p.name.value_or("") +
                          (p.is_offscreen ? ":offscreen" : ""));
        }
      }
      accessibility_->UninitializeThread();
      return names;
    });
  };
  // Two scroll positions, so the cells read must follow what the window shows, not a fixed first
  // page.
  for (const char* scroll : {"scroll 0", "scroll 1000"}) {
    SCOPED_TRACE(scroll);
    ASSERT_TRUE(app.Command(scroll));
    // "shown" makes the app report, as JSON, how many cells are visible and the names of the first
    // and last of them.
    ASSERT_TRUE(app.Send("shown"));
    const nlohmann::json shown =
        nlohmann::json::parse(app.ReadLine(), nullptr, false);
    ASSERT_TRUE(shown.is_object());
    auto reading = read_all();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)),
              std::future_status::ready);
    const std::vector<std::string> names = reading.get();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "table:Sheet1");
    // The cells the window shows, row by row, and no more.
    EXPECT_EQ(names.size(), 1 + shown["cells"].get<size_t>());
    EXPECT_EQ(names[1], "item:" + shown["first"].get<std::string>());
    EXPECT_EQ(names.back(), "item:" + shown["last"].get<std::string>());
  }
  ASSERT_TRUE(app.Send("stats"));
  const nlohmann::json stats =
      nlohmann::json::parse(app.ReadLine(), nullptr, false);
  ASSERT_TRUE(stats.is_object());
  // getChildren counts the app's requests for all children at once; it must stay 0, and the total
  // number of calls must stay under 5000.
  EXPECT_EQ(stats["getChildren"], 0) << "the table was asked for every child";
  EXPECT_LT(stats["calls"].get<int>(), 5000);
}

// Applications tell of changes to their elements; a change with no pixel
// changed (a renamed button) moves the window's stamp, and reading moves
// nothing.
TEST_F(AtspiTest, ChangesFollowTheApplicationsEventsNotTheReads) {
  auto app = Start();
  ASSERT_TRUE(app->ready());
  auto read_all = [&] {
    std::vector<ElementPtr> all;
    ElementPtr frame = Frame(*app);
    if (frame) Collect(*automation_, frame, {}, &all);
    return all;
  };
  read_all();
  // The stamp is taken after a first read, so any events the read itself caused are already
  // counted.
  const uint64_t read = accessibility_->Changes(app->window()).stamp;
  read_all();
  EXPECT_EQ(accessibility_->Changes(app->window()).stamp, read)
      << "reading made the application tell of changes";
  // complete is false, since applications may leave changes untold.
  EXPECT_FALSE(accessibility_->Changes(app->window()).complete);

  // A rename changes no pixel, yet must move the stamp past `read`; AwaitChange waits up to 10 s
  // for that.
  ASSERT_TRUE(app->Command("rename Renamed button"));
  EXPECT_TRUE(accessibility_->AwaitChange(app->window(), read,
                                          std::chrono::seconds(10)));
  // The next read shows the new name, since children asked for again are fetched afresh.
  EXPECT_TRUE(FindNamed(read_all(), "Renamed button"));
}

TEST_F(AtspiTest, UnknownWindowIsNoElement) {
  // The handle is not in windows_, so facts give nullopt and no element at all is made, not even
  // one built from facts.
  ElementPtr e;
  EXPECT_EQ(automation_->ElementFromHandle(0x7ffffff0, &e),
            kUiaElementNotAvailable);
  EXPECT_FALSE(e);
}

}  // namespace
}  // namespace velmo::platform::x11
