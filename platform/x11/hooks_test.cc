#include "platform/x11/hooks.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"
#include "platform/virtual_keys.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using std::chrono::milliseconds;
using testing::WaitUntil;
using testing::X11DesktopTest;

constexpr milliseconds kWait{3000};
constexpr unsigned kPause = 127;

// What the hooks saw, from the hooks' thread.
class Seen {
 public:
  void Add(const MouseHookEvent& e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (e.message != kWmMouseMove) mouse_.push_back(e);
    if (std::this_thread::get_id() == test_thread_) on_test_thread_ = true;
  }
  void Add(const KeyboardHookEvent& e) {
    std::lock_guard<std::mutex> lock(mu_);
    keys_.push_back(e);
    if (std::this_thread::get_id() == test_thread_) on_test_thread_ = true;
  }
  std::vector<MouseHookEvent> mouse() {
    std::lock_guard<std::mutex> lock(mu_);
    return mouse_;
  }
  std::vector<KeyboardHookEvent> keys() {
    std::lock_guard<std::mutex> lock(mu_);
    return keys_;
  }
  bool on_test_thread() {
    std::lock_guard<std::mutex> lock(mu_);
    return on_test_thread_;
  }

 private:
  std::mutex mu_;
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::vector<MouseHookEvent> mouse_;
  std::vector<KeyboardHookEvent> keys_;
  bool on_test_thread_ = false;
};

class X11HooksTest : public X11DesktopTest {
 protected:
  void SetUp() override {
    X11DesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = user_->CreateWindow("", 300, 300, 200, 100, true);
    ASSERT_TRUE(user_->WaitMapped(window_));
    user_->ClearEvents();
  }

  void TearDown() override {
    if (platform_ == nullptr) return;
    for (HookId id : installed_) platform_->hooks().RemoveHook(id);
  }

  HookId Mouse(MouseHook hook, HoldQuery hold = nullptr) {
    const HookId id = platform_->hooks().InstallMouseHook(std::move(hook));
    if (hold) platform_->hooks().SetHoldQuery(id, std::move(hold));
    installed_.push_back(id);
    return id;
  }
  HookId Keyboard(KeyboardHook hook, HoldQuery hold = nullptr) {
    const HookId id = platform_->hooks().InstallKeyboardHook(std::move(hook));
    if (hold) platform_->hooks().SetHoldQuery(id, std::move(hold));
    installed_.push_back(id);
    return id;
  }

  void Click(int x, int y) {
    user_->MoveTo(x, y);
    user_->Button(1, true);
    user_->Button(1, false);
  }

  std::optional<XEvent> Next(int type) {
    return user_->Next(type, window_, kWait);
  }

  Window window_ = None;
  std::vector<HookId> installed_;
};

// Nothing is held back without a hold: the window gets the click while the
// test's thread pumps nothing, and the hooks see it on their own thread.
TEST_F(X11HooksTest, WatchingHoldsNothingBack) {
  Seen seen;
  Mouse([&](const MouseHookEvent& e) {
    seen.Add(e);
    return HookResult::kSwallow;  // ignored: nothing is held
  });
  Keyboard([&](const KeyboardHookEvent& e) {
    seen.Add(e);
    return HookResult::kSwallow;
  });
  ASSERT_TRUE(
      WaitUntil([&] { return platform_->x11_hooks().watching(); }, kWait));
  EXPECT_EQ(platform_->x11_hooks().grabs(), GrabState{});

  Click(310, 320);
  std::optional<XEvent> press = Next(ButtonPress);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->xbutton.x, 10);
  EXPECT_TRUE(Next(ButtonRelease).has_value());
  user_->Tap(kPause);
  ASSERT_TRUE(WaitUntil(
      [&] { return seen.mouse().size() >= 2 && seen.keys().size() >= 2; },
      kWait));
  const std::vector<MouseHookEvent> mouse = seen.mouse();
  EXPECT_EQ(mouse[0].message, kWmLButtonDown);
  EXPECT_EQ(mouse[0].flags, 0u);
  EXPECT_EQ(mouse[0].point, (Point{310, 320}));
  EXPECT_EQ(mouse[1].message, kWmLButtonUp);
  const std::vector<KeyboardHookEvent> keys = seen.keys();
  EXPECT_EQ(keys[0].vk, uint32_t{kVkPause});
  EXPECT_EQ(keys[0].message, kWmKeyDown);
  EXPECT_EQ(keys[1].flags & kLlkhfUp, kLlkhfUp);
  EXPECT_FALSE(seen.on_test_thread());

  // The backend's own click is seen flagged injected, the user's next not.
  platform_->input().SetCursorPos(330, 330);
  const InputRecord click[] = {InputRecord::Mouse(0, 0, 0, kMouseEventLeftDown),
                               InputRecord::Mouse(0, 0, 0, kMouseEventLeftUp)};
  ASSERT_EQ(platform_->input().SendInput(click), 2u);
  Click(340, 330);
  ASSERT_TRUE(WaitUntil([&] { return seen.mouse().size() >= 6; }, kWait));
  const std::vector<MouseHookEvent> after = seen.mouse();
  EXPECT_EQ(after[2].flags, kLlmhfInjected);
  EXPECT_EQ(after[3].flags, kLlmhfInjected);
  EXPECT_EQ(after[4].flags, 0u);
  EXPECT_EQ(after[5].flags, 0u);
}

TEST_F(X11HooksTest, BlockingSwallowsTheUserButNotOwnInputAndPauseEndsIt) {
  std::atomic<bool> blocked{true};
  Seen seen;
  const auto hold = [&] {
    return blocked ? HookHold::kEverything : HookHold::kNothing;
  };
  Mouse(
      [&](const MouseHookEvent& e) {
        seen.Add(e);
        return blocked && !(e.flags & kLlmhfInjected) ? HookResult::kSwallow
                                                      : HookResult::kPass;
      },
      hold);
  Keyboard(
      [&](const KeyboardHookEvent& e) {
        seen.Add(e);
        if (e.vk == kVkPause && (e.flags & kLlkhfUp)) {
          blocked = false;
          platform_->hooks().HoldChanged();  // on the hooks' thread
        }
        return HookResult::kSwallow;
      },
      hold);
  // SetHoldQuery returned once the grabs were taken.
  EXPECT_TRUE(platform_->x11_hooks().grabs().blocking);

  Click(310, 310);
  ASSERT_TRUE(WaitUntil([&] { return seen.mouse().size() >= 2; }, kWait));
  EXPECT_EQ(seen.mouse()[0].message, kWmLButtonDown);
  EXPECT_EQ(seen.mouse()[0].flags, 0u);
  EXPECT_EQ(seen.mouse()[0].point, (Point{310, 310}));

  // The driver's own click passes the block: the window's first press is it.
  platform_->input().SetCursorPos(450, 380);
  const InputRecord click[] = {InputRecord::Mouse(0, 0, 0, kMouseEventLeftDown),
                               InputRecord::Mouse(0, 0, 0, kMouseEventLeftUp)};
  platform_->input().SendInput(click);
  std::optional<XEvent> press = Next(ButtonPress);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->xbutton.x, 150);
  EXPECT_TRUE(platform_->x11_hooks().grabs().blocking);

  // Pause ends the block on the hooks' thread, with nobody pumping.
  user_->Tap(kPause);
  ASSERT_TRUE(WaitUntil(
      [&] { return !platform_->x11_hooks().grabs().blocking; }, kWait));
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(seen.on_test_thread());
  Click(320, 320);
  press = Next(ButtonPress);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->xbutton.x, 20);
}

// A hook that decides late, as a click trigger waiting for its evaluation.
class Gate {
 public:
  // The hook's side: says it is waiting, waits until opened.
  HookResult Wait(HookResult answer) {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    ++answered_;
    cv_.notify_all();
    return answer;
  }
  bool WaitFor(int waiting) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return waiting_ >= waiting; });
  }
  bool WaitAnswered(int answered) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return answered_ >= answered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  int answered_ = 0;
  bool open_ = false;
};

// A press held while a hook decides reaches the window with its release,
// in order and once, or neither does, whether the user lets go of the
// button before or after the hook answers.
TEST_F(X11HooksTest, HeldPressAndItsReleaseGoTogetherWhateverTheOrder) {
  const struct {
    bool swallow;
    bool release_before_answer;
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "swallow " << c.swallow << ", release "
                 << (c.release_before_answer ? "before" : "after"));
    auto gate = std::make_shared<Gate>();
    const HookResult answer =
        c.swallow ? HookResult::kSwallow : HookResult::kPass;
    const HookId id = Mouse(
        [gate, answer](const MouseHookEvent& e) {
          // Only this case's press: the last case's click may still be on
          // its way to the hooks.
          if (e.message != kWmLButtonDown || (e.flags & kLlmhfInjected) ||
              e.point != Point{360, 340}) {
            return HookResult::kPass;
          }
          return gate->Wait(answer);
        },
        [] { return HookHold::kButtons; });
    EXPECT_TRUE(platform_->x11_hooks().grabs().buttons);
    user_->ClearEvents();

    user_->MoveTo(360, 340);
    user_->Button(1, true);
    ASSERT_TRUE(gate->WaitFor(1));
    if (c.release_before_answer) user_->Button(1, false);
    gate->Open();
    ASSERT_TRUE(gate->WaitAnswered(1));
    if (!c.release_before_answer) user_->Button(1, false);

    platform_->hooks().RemoveHook(id);
    std::erase(installed_, id);
    EXPECT_FALSE(platform_->x11_hooks().grabs().buttons);
    // A click after it tells what the window got before.
    Click(370, 350);
    std::optional<XEvent> press = Next(ButtonPress);
    ASSERT_TRUE(press.has_value());
    if (!c.swallow) {
      EXPECT_EQ(press->xbutton.x, 60);
      std::optional<XEvent> release = Next(ButtonRelease);
      ASSERT_TRUE(release.has_value());
      EXPECT_EQ(release->xbutton.x, 60);
      press = Next(ButtonPress);
      ASSERT_TRUE(press.has_value());
    }
    EXPECT_EQ(press->xbutton.x, 70);
    std::optional<XEvent> release = Next(ButtonRelease);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->xbutton.x, 70);
    // Once: nothing else came before the later click.
    EXPECT_FALSE(user_->Next(ButtonPress, window_, milliseconds(0)));
    EXPECT_FALSE(user_->Next(ButtonRelease, window_, milliseconds(0)));
  }
}

}  // namespace
}  // namespace velmo::platform::x11
