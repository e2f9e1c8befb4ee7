#include "driver/input_block.h"

#include <gtest/gtest.h>

#include "driver/test_support.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using platform::sim::UserEvent;

UserEvent Key(uint32_t vk, bool up = false) {
  UserEvent e;
  e.type = UserEvent::Type::kKey;
  e.vk = vk;
  e.up = up;
  return e;
}

UserEvent Click(int x, int y) {
  UserEvent e;
  e.type = UserEvent::Type::kMouse;
  e.button = 0;
  e.x = x;
  e.y = y;
  return e;
}

class InputBlockTest : public SimTest {
 protected:
  void SetUp() override { blocker_.Install(sim_.hooks()); }
  bool User(const UserEvent& e) { return sim_.desktop().UserInput(e); }

  InputBlocker blocker_;
};

TEST_F(InputBlockTest, BlockSwallowsTheUsersInputUntilPauseIsReleased) {
  EXPECT_FALSE(User(Key('A')));
  blocker_.Block();
  blocker_.Block();  // twice needs one unblock
  EXPECT_TRUE(User(Key('A')));
  EXPECT_TRUE(User(Click(5, 5)));
  EXPECT_EQ(sim_.input().GetCursorPos(), (Point{0, 0}));
  EXPECT_TRUE(User(Key(platform::kVkPause)));  // the press is swallowed
  EXPECT_TRUE(blocker_.blocked());
  EXPECT_FALSE(User(Key(platform::kVkPause, true)));  // the release passes
  EXPECT_FALSE(blocker_.blocked());
  EXPECT_FALSE(User(Key('A')));
  EXPECT_FALSE(User(Click(5, 5)));
  EXPECT_EQ(sim_.input().GetCursorPos(), (Point{5, 5}));
}

TEST_F(InputBlockTest, InjectedInputPassesWhileBlocked) {
  blocker_.Block();
  const platform::InputRecord records[] = {
      platform::InputRecord::Key('B', 0x30, 0),
      platform::InputRecord::Key('B', 0x30, platform::kKeyEventKeyUp),
      platform::InputRecord::Mouse(0, 0, 0, platform::kMouseEventLeftDown),
  };
  EXPECT_EQ(sim_.input().SendInput(records), 3u);
  EXPECT_EQ(sim_.desktop().State().input.size(), 3u);
  EXPECT_TRUE(blocker_.blocked());
}

TEST_F(InputBlockTest, UnblockWhenNotBlockedIsHarmless) {
  blocker_.Unblock();
  EXPECT_FALSE(blocker_.blocked());
  blocker_.Block();
  blocker_.Unblock();
  EXPECT_FALSE(User(Key('A')));
}

TEST(InputBlockerTest, PauseReleasedWithAltHeldDoesNotUnblock) {
  InputBlocker blocker;
  blocker.Block();
  platform::KeyboardHookEvent pause;
  pause.vk = platform::kVkPause;
  pause.message = platform::kWmSysKeyUp;
  EXPECT_EQ(blocker.OnKeyboard(pause), platform::HookResult::kSwallow);
  EXPECT_TRUE(blocker.blocked());
}

}  // namespace
}  // namespace velmo
