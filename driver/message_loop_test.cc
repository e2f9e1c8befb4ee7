/*
 * Checks that hot-key messages reach the handler only through Pump, and only while a handler is
 * set.
 */
#include "driver/message_loop.h"

#include <gtest/gtest.h>

#include "driver/test_support.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

class MessageLoopTest : public SimTest {
 protected:
  void PressF5() {
    platform::sim::UserEvent e;
    e.vk = platform::kVkF1 + 4;
    sim_.desktop().UserInput(e);
  }
};

TEST_F(MessageLoopTest, HotKeysReachTheHandlerAtThePump) {
  ASSERT_TRUE(sim_.pump().RegisterHotKey(0, 0, platform::kVkF1 + 4, nullptr));
  MessageLoop loop;
  PressF5();
  loop.Pump(sim_.pump());  // no handler yet: dispatched, nothing else
  std::vector<uint64_t> ids;
  loop.SetHotKeyHandler(
      [&](const platform::Message& m) { ids.push_back(m.wparam); });
  loop.Pump(sim_.pump());
  // The first press was consumed by the pump before the handler was set, so nothing reaches it.
  EXPECT_TRUE(ids.empty());
  PressF5();
  PressF5();
  loop.Pump(sim_.pump());
  // Both presses queued before one Pump arrive together.
  EXPECT_EQ(ids, (std::vector<uint64_t>{0, 0}));
}

}  // namespace
}  // namespace velmo
