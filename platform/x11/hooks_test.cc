#include "platform/x11/hooks.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/input/key_names.h"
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
  // What the hooks touch lives here, not in a test's body: the hooks are
  // removed in TearDown, after the body's locals are gone, and the user's
  // input may reach them until then.
  Seen seen_;
  std::atomic<bool> blocked_{true};
};

// Nothing is held back without a hold: the window gets the click while the
// test's thread pumps nothing, and the hooks see it on their own thread.
TEST_F(X11HooksTest, WatchingHoldsNothingBack) {
  Seen& seen = seen_;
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
  std::atomic<bool>& blocked = blocked_;
  Seen& seen = seen_;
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

// Whether Num Lock is on, as the server has it.
bool NumLockOn(Display* display) {
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  return (state.locked_mods & XkbKeysymToModifiers(display, XK_Num_Lock)) != 0;
}

// What broke: a key without a position below scan code 0x59 (F13-F24, the
// media and browser keys, the keys the backend binds to a spare keycode)
// reached the hooks as virtual key 0, and a keypad digit pressed with Num
// Lock on as the navigation key of its position.
TEST_F(X11HooksTest, EveryKeyTheBackendPressesComesBackAsItsVirtualKey) {
  Seen& seen = seen_;
  Keyboard([&](const KeyboardHookEvent& e) {
    seen.Add(e);
    return HookResult::kPass;
  });
  ASSERT_TRUE(
      WaitUntil([&] { return platform_->x11_hooks().watching(); }, kWait));
  struct Key {
    std::string name;
    uint16_t vk;
    bool extended;
  };
  std::vector<Key> keys;
  for (const KeyName& name : KeyNames()) {
    keys.push_back({std::string(name.name), name.vk, name.extended});
  }
  // Keys the seam names without a name in the table.
  for (uint16_t vk : {uint16_t{kVkCancel}, uint16_t{0xAD}, uint16_t{0xAE},
                      uint16_t{0xAF}, uint16_t{0xB0}, uint16_t{0xB1},
                      uint16_t{0xB2}, uint16_t{0xB3}, uint16_t{0xB4},
                      uint16_t{0xB5}, uint16_t{0xB6}, uint16_t{0xB7}}) {
    keys.push_back({"v" + std::to_string(vk), vk, false});
  }
  // What a key comes back as where it is not itself: the generic
  // modifiers are the left-hand keys, and X has one Print key.
  const auto expected = [](uint16_t vk) -> uint32_t {
    switch (vk) {
      case kVkShift:
        return kVkLShift;
      case kVkControl:
        return kVkLControl;
      case kVkMenu:
        return kVkLMenu;
      case kVkPrint:
        return kVkSnapshot;
      default:
        return vk;
    }
  };
  // The window holds the keyboard, so that the window manager takes none of
  // the keys (openbox has been seen to abort under them).
  ASSERT_EQ(XGrabKeyboard(user_->display(), window_, False, GrabModeAsync,
                          GrabModeAsync, CurrentTime),
            GrabSuccess);
  const unsigned num_lock = XKeysymToKeycode(user_->display(), XK_Num_Lock);
  // The user's Num Lock, seen before the backend's next key.
  const auto tap_num_lock = [&] {
    const size_t before = seen.keys().size();
    user_->Tap(num_lock);
    return WaitUntil([&] { return seen.keys().size() >= before + 2; }, kWait);
  };
  ASSERT_FALSE(NumLockOn(user_->display()));
  for (const bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "Num Lock on" : "Num Lock off");
    if (lock) {
      ASSERT_TRUE(tap_num_lock());
    }
    ASSERT_EQ(NumLockOn(user_->display()), lock);
    std::vector<std::string> wrong;
    for (const Key& key : keys) {
      const size_t before = seen.keys().size();
      const uint32_t flags = key.extended ? kKeyEventExtendedKey : 0;
      const InputRecord tap[] = {
          InputRecord::Key(key.vk, 0, flags),
          InputRecord::Key(key.vk, 0, flags | kKeyEventKeyUp)};
      // A lock key twice, so that the keyboard's locks stay as they are.
      const int times = (key.vk == kVkCapital || key.vk == kVkNumLock ||
                         key.vk == kVkScroll)
                            ? 2
                            : 1;
      for (int i = 0; i < times; ++i) {
        ASSERT_EQ(platform_->input().SendInput(tap), 2u) << key.name;
      }
      if (!WaitUntil([&] { return seen.keys().size() >= before + 2 * times; },
                     kWait)) {

        wrong.push_back(key.name + ": not seen");
        continue;
      }
      const std::vector<KeyboardHookEvent> all = seen.keys();
      for (size_t i = before; i < before + 2 * times; ++i) {
        if (all[i].vk != expected(key.vk) ||
            (all[i].flags & kLlkhfInjected) == 0) {
          wrong.push_back(key.name + ": came back as " +
                          std::to_string(all[i].vk));
          break;
        }
      }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
  }
  ASSERT_TRUE(tap_num_lock());
  EXPECT_FALSE(NumLockOn(user_->display()));
  // A Unicode record is VK_PACKET with its character, as on Windows.
  for (const char16_t c : {u'\u00E9', u'\u20AC', u'\u0436'}) {
    const size_t before = seen.keys().size();
    const InputRecord tap[] = {
        InputRecord::Key(0, c, kKeyEventUnicode),
        InputRecord::Key(0, c, kKeyEventUnicode | kKeyEventKeyUp)};
    ASSERT_EQ(platform_->input().SendInput(tap), 2u);
    ASSERT_TRUE(
        WaitUntil([&] { return seen.keys().size() >= before + 2; }, kWait));
    const std::vector<KeyboardHookEvent> all = seen.keys();
    for (size_t i = before; i < before + 2; ++i) {
      EXPECT_EQ(all[i].vk, uint32_t{kVkPacket}) << std::hex << uint32_t{c};
      EXPECT_EQ(all[i].scan, uint32_t{c});
      EXPECT_EQ(all[i].flags & (kLlkhfInjected | kLlkhfExtended),
                kLlkhfInjected);
    }
  }
  XUngrabKeyboard(user_->display(), CurrentTime);
  XSync(user_->display(), False);
  // The spare keycodes bound meanwhile changed the keymap many times, and
  // the window manager reads it again each time: the next test's windows
  // wait for it. A window it maps tells that it is through.
  const Window managed =
      user_->CreateWindow("", 10, 10, 50, 50, /*override_redirect=*/false);
  EXPECT_TRUE(user_->WaitMapped(managed, milliseconds(60000)));
  user_->Destroy(managed);
}

}  // namespace
}  // namespace velmo::platform::x11
