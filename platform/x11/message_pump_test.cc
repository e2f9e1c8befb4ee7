#include "platform/x11/message_pump.h"

#include "gtest/gtest.h"
#include "platform/virtual_keys.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using std::chrono::milliseconds;
using testing::RunChild;
using testing::WaitUntil;
using testing::X11DesktopTest;

constexpr milliseconds kWait{3000};
constexpr unsigned kControlL = 37;
constexpr unsigned kShiftL = 50;
constexpr unsigned kAltL = 64;
constexpr unsigned kKeyK = 45;
constexpr unsigned kKeyJ = 44;
constexpr unsigned kNumLock = 77;
constexpr unsigned kCapsLock = 66;

class X11PumpTest : public X11DesktopTest {
 protected:
  void SetUp() override {
    BOX_REQUIRE_DISPLAY();
    ASSERT_EQ(RunChild({"setxkbmap", "us"}, "", {}, kWait).status, 0);
    X11DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = user_->CreateWindow("", 300, 300, 200, 100, true);
    ASSERT_TRUE(user_->WaitMapped(window_));
    user_->ClearEvents();
  }

  int platform_fd() {
    return ConnectionNumber(platform_->connection().display());
  }

  void Pump() {
    platform_->pump().Pump(
        [this](const Message& m) { messages_.push_back(m); });
  }

  // Pumps until a hot key arrives; its message.
  std::optional<Message> NextHotKey() {
    std::optional<Message> found;
    WaitUntil(
        [&] {
          Pump();
          if (messages_.empty()) return false;
          found = messages_.front();
          messages_.erase(messages_.begin());
          return true;
        },
        kWait, {platform_fd()});
    return found;
  }

  void Combo(std::initializer_list<unsigned> keys) {
    for (unsigned k : keys) user_->Key(k, true);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
      user_->Key(*it, false);
    }
  }

  Window window_ = None;
  std::vector<Message> messages_;
};

TEST_F(X11PumpTest, HotKeysFireWhateverTheLockKeys) {
  MessagePump& pump = platform_->pump();
  ErrorCode error = 0;
  ASSERT_TRUE(pump.RegisterHotKey(7, kModControl | kModShift, 'K', &error));
  ASSERT_TRUE(pump.RegisterHotKey(8, kModAlt, 'J', &error));
  for (unsigned lock : {0u, kNumLock, kCapsLock}) {
    if (lock != 0) user_->Tap(lock);
    Combo({kControlL, kShiftL, kKeyK});
    const std::optional<Message> message = NextHotKey();
    ASSERT_TRUE(message.has_value()) << "lock key " << lock;
    EXPECT_EQ(message->message, kWmHotKey);
    EXPECT_EQ(message->wparam, 7u);
    EXPECT_EQ(message->lparam, int64_t{kModControl | kModShift | ('K' << 16)});
    if (lock != 0) user_->Tap(lock);
  }
  // Without its modifiers the key is no hot key; unregistered, neither.
  user_->Tap(kKeyK);
  ASSERT_TRUE(pump.UnregisterHotKey(7, &error));
  Combo({kControlL, kShiftL, kKeyK});
  Combo({kAltL, kKeyJ});
  const std::optional<Message> message = NextHotKey();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->wparam, 8u);
  EXPECT_TRUE(pump.UnregisterHotKey(8, &error));
}

TEST_F(X11PumpTest, TakenCombinationsAndUnknownIdsFail) {
  MessagePump& pump = platform_->pump();
  ErrorCode error = 0;
  ASSERT_TRUE(pump.RegisterHotKey(1, kModControl, 'K', &error));
  EXPECT_FALSE(pump.RegisterHotKey(2, kModControl, 'K', &error));
  EXPECT_EQ(error, kErrorHotKeyAlreadyRegistered);
  EXPECT_FALSE(pump.RegisterHotKey(1, kModAlt, 'K', &error));
  EXPECT_EQ(error, kErrorHotKeyAlreadyRegistered);
  EXPECT_FALSE(pump.UnregisterHotKey(99, &error));
  EXPECT_EQ(error, kErrorHotKeyNotRegistered);
  // Another program holds Ctrl+Alt+J.
  XGrabKey(user_->display(), kKeyJ, ControlMask | Mod1Mask, user_->root(),
           False, GrabModeAsync, GrabModeAsync);
  XSync(user_->display(), False);
  error = 0;
  EXPECT_FALSE(pump.RegisterHotKey(3, kModControl | kModAlt, 'J', &error));
  EXPECT_EQ(error, kErrorHotKeyAlreadyRegistered);
  EXPECT_TRUE(pump.UnregisterHotKey(1, &error));
}

// What broke: a hot key on a key the keymap lacks failed as "already
// registered". The US keymap gives F13's position to XF86Tools and has no
// F13; keys it has at a second level (the keypad's digits) are there.
TEST_F(X11PumpTest, AHotKeyNoKeyOfTheKeyboardIsFailsWithItsOwnError) {
  MessagePump& pump = platform_->pump();
  ErrorCode error = 0;
  EXPECT_FALSE(pump.RegisterHotKey(1, kModControl, kVkF1 + 12, &error));
  EXPECT_EQ(error, kErrorNoKeyForVirtualKey);
  EXPECT_FALSE(pump.RegisterHotKey(2, 0, 0x07, &error));
  EXPECT_EQ(error, kErrorNoKeyForVirtualKey);
  for (uint32_t vk : {uint32_t{kVkNumpad0 + 5}, uint32_t{kVkBrowserBack},
                      uint32_t{kVkDelete}, uint32_t{kVkF1 + 11}}) {
    EXPECT_TRUE(
        pump.RegisterHotKey(static_cast<int32_t>(vk), kModControl, vk, &error))
        << vk;
  }
}

}  // namespace
}  // namespace velmo::platform::x11
