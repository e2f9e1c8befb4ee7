#include "platform/win32/hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/input_block.h"
#include "platform/virtual_keys.h"
#include "platform/win32/input.h"
#include "platform/win32/message_pump.h"
#include "platform/win32/test_support.h"

namespace velmo::platform::win32 {
namespace {

using testing::PumpUntil;

InputRecord KeyDown(uint16_t vk) { return InputRecord::Key(vk, 0, 0); }
InputRecord KeyUp(uint16_t vk) {
  return InputRecord::Key(vk, 0, kKeyEventKeyUp);
}

// Input as the hardware delivers it, without the injected flag: Wine's own
// entry for its display drivers. Null outside Wine.
using HardwareInputFn = BOOL(WINAPI*)(HWND, const INPUT*, const void*);
HardwareInputFn HardwareInput() {
  HMODULE win32u = GetModuleHandleW(L"win32u.dll");
  if (win32u == nullptr) win32u = LoadLibraryW(L"win32u.dll");
  if (win32u == nullptr) return nullptr;
  return reinterpret_cast<HardwareInputFn>(
      reinterpret_cast<void*>(GetProcAddress(win32u, "__wine_send_input")));
}

void SendHardwareKey(HardwareInputFn send, uint16_t vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  send(nullptr, &input, nullptr);
}

class HooksTest : public ::testing::Test {
 protected:
  // Records every keyboard event that reaches it.
  HookId Observe() {
    return hooks_.InstallKeyboardHook([this](const KeyboardHookEvent& e) {
      seen_.push_back(e);
      return HookResult::kPass;
    });
  }
  bool Saw(uint32_t vk, uint32_t message) const {
    for (const KeyboardHookEvent& e : seen_) {
      if (e.vk == vk && e.message == message) return true;
    }
    return false;
  }
  // Types an injected marker and waits until the observer has it: every
  // event sent before it has then been through the hooks.
  bool Settle(uint16_t marker) {
    const InputRecord records[] = {KeyDown(marker), KeyUp(marker)};
    input_.SendInput(records);
    return PumpUntil([&] { return Saw(marker, kWmKeyUp); });
  }

  Win32InputHooks hooks_;
  Win32InputSink input_;
  std::vector<KeyboardHookEvent> seen_;
};

TEST_F(HooksTest, InjectedKeysReachTheHookWithTheInjectedFlag) {
  ASSERT_NE(Observe(), kNoHook);
  const InputRecord records[] = {KeyDown('Q'), KeyUp('Q')};
  EXPECT_EQ(input_.SendInput(records), 2u);
  ASSERT_TRUE(PumpUntil([&] { return Saw('Q', kWmKeyUp); }));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].message, kWmKeyDown);
  EXPECT_TRUE(seen_[0].flags & kLlkhfInjected);
  EXPECT_TRUE(seen_[1].flags & kLlkhfUp);
}

TEST_F(HooksTest, InjectedMouseMovesReachTheMouseHook) {
  std::vector<MouseHookEvent> moves;
  ASSERT_NE(hooks_.InstallMouseHook([&](const MouseHookEvent& e) {
    moves.push_back(e);
    return HookResult::kPass;
  }),
            kNoHook);
  const InputRecord move[] = {InputRecord::Mouse(
      65535 / 4, 65535 / 4, 0, kMouseEventMove | kMouseEventAbsolute)};
  EXPECT_EQ(input_.SendInput(move), 1u);
  ASSERT_TRUE(PumpUntil([&] { return !moves.empty(); }));
  EXPECT_EQ(moves[0].message, kWmMouseMove);
  EXPECT_TRUE(moves[0].flags & kLlmhfInjected);
  EXPECT_NEAR(moves[0].point.x, GetSystemMetrics(SM_CXSCREEN) / 4, 2);
  EXPECT_EQ(input_.GetCursorPos().x, moves[0].point.x);
}

TEST_F(HooksTest, ASwallowingHookHidesTheEventFromOlderHooks) {
  Observe();
  const HookId swallow =
      hooks_.InstallKeyboardHook([](const KeyboardHookEvent& e) {
        return e.vk == 'W' ? HookResult::kSwallow : HookResult::kPass;
      });
  ASSERT_NE(swallow, kNoHook);
  const InputRecord w[] = {KeyDown('W'), KeyUp('W')};
  input_.SendInput(w);
  ASSERT_TRUE(Settle('M'));
  EXPECT_FALSE(Saw('W', kWmKeyDown));

  EXPECT_TRUE(hooks_.RemoveHook(swallow));
  EXPECT_FALSE(hooks_.RemoveHook(swallow));
  input_.SendInput(w);
  ASSERT_TRUE(PumpUntil([&] { return Saw('W', kWmKeyUp); }));
}

TEST_F(HooksTest, BlockedInputPassesOnlyInjectedEventsUntilPauseIsReleased) {
  const HardwareInputFn hardware = HardwareInput();
  if (hardware == nullptr) GTEST_SKIP() << "no hardware input entry (not Wine)";
  Observe();
  InputBlocker blocker;
  blocker.Install(hooks_);
  blocker.Block();

  SendHardwareKey(hardware, 'A', false);
  SendHardwareKey(hardware, 'A', true);
  SendHardwareKey(hardware, kVkPause, false);
  ASSERT_TRUE(Settle('M'));
  EXPECT_FALSE(Saw('A', kWmKeyDown));
  EXPECT_FALSE(Saw(kVkPause, kWmKeyDown));
  ASSERT_TRUE(Saw('M', kWmKeyDown));
  EXPECT_TRUE(blocker.blocked());

  // Releasing Pause ends the block, and the release itself passes.
  SendHardwareKey(hardware, kVkPause, true);
  ASSERT_TRUE(PumpUntil([&] { return Saw(kVkPause, kWmKeyUp); }));
  EXPECT_FALSE(blocker.blocked());
  for (const KeyboardHookEvent& e : seen_) {
    if (e.vk == kVkPause) {
      EXPECT_FALSE(e.flags & kLlkhfInjected);
    }
  }
  SendHardwareKey(hardware, 'A', false);
  SendHardwareKey(hardware, 'A', true);
  ASSERT_TRUE(PumpUntil([&] { return Saw('A', kWmKeyUp); }));
}

TEST(Win32MessagePumpTest, HotKeysArriveThroughThePump) {
  Win32MessagePump pump;
  Win32InputSink input;
  ErrorCode error = 0;
  ASSERT_TRUE(pump.RegisterHotKey(7, kModControl | kModShift, 'K', &error));
  EXPECT_EQ(error, 0u);
  // The combination is taken now.
  EXPECT_FALSE(pump.RegisterHotKey(8, kModControl | kModShift, 'K', &error));
  EXPECT_EQ(error, kErrorHotKeyAlreadyRegistered);

  const InputRecord keys[] = {KeyDown(kVkControl), KeyDown(kVkShift),
                              KeyDown('K'),        KeyUp('K'),
                              KeyUp(kVkShift),     KeyUp(kVkControl)};
  ASSERT_EQ(input.SendInput(keys), 6u);
  std::vector<Message> hot_keys;
  const bool arrived = testing::WaitFor([&] {
    pump.Pump([&](const Message& m) {
      if (m.message == kWmHotKey) hot_keys.push_back(m);
    });
    return !hot_keys.empty();
  });
  ASSERT_TRUE(arrived);
  EXPECT_EQ(hot_keys[0].wparam, 7u);
  EXPECT_EQ(hot_keys[0].lparam, (kModControl | kModShift) | 'K' << 16);

  EXPECT_TRUE(pump.UnregisterHotKey(7, &error));
  EXPECT_FALSE(pump.UnregisterHotKey(7, &error));
  EXPECT_EQ(error, kErrorHotKeyNotRegistered);
}

}  // namespace
}  // namespace velmo::platform::win32
