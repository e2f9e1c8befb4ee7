#include "driver/input/mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/input/bring_to_front.h"
#include "driver/input/input.h"
#include "driver/input/test_support.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using input_test::Records;
using platform::InputRecord;
using platform::sim::InputLogEntry;

class MouseTest : public input_test::SimTest {
 protected:
  Input input_{sim_};
};

InputRecord MouseFlags(uint32_t flags) {
  return InputRecord::Mouse(0, 0, 0, flags);
}

TEST_F(MouseTest, ClickIsOneCallPerPressAndPerRelease) {
  input_.ClickButton(1, 2);
  EXPECT_EQ(LoggedRecords(),
            (Records{MouseFlags(platform::kMouseEventRightDown),
                     MouseFlags(platform::kMouseEventRightUp),
                     MouseFlags(platform::kMouseEventRightDown),
                     MouseFlags(platform::kMouseEventRightUp)}));
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(MouseTest, ButtonTable) {
  struct Case {
    int32_t button;
    bool down;
    uint32_t flags;
  };
  for (const Case& c : {Case{0, true, 0x0002}, Case{0, false, 0x0004},
                        Case{1, true, 0x0008}, Case{1, false, 0x0010},
                        Case{2, true, 0x0020}, Case{2, false, 0x0040}}) {
    sim_.desktop().ClearInput();
    input_.ToggleButton(c.button, c.down);
    EXPECT_EQ(LoggedRecords(), Records{MouseFlags(c.flags)})
        << c.button << " " << c.down;
  }
}

TEST_F(MouseTest, NothingForOtherButtonsOrNoClicks) {
  input_.ToggleButton(3, true);
  input_.ToggleButton(-1, false);
  input_.ClickButton(3, 1);
  input_.ClickButton(0, 0);
  input_.ClickButton(0, -5);
  EXPECT_TRUE(Log().empty());
}

TEST_F(MouseTest, ScrollSendsNotchesOfOneHundredTwenty) {
  struct Case {
    int32_t amount;
    bool horizontal;
    int32_t data;
    uint32_t flags;
  };
  const Case cases[] = {
      {-3, false, -360, platform::kMouseEventWheel},
      {2, true, 240, platform::kMouseEventHWheel},
      {0, false, 0, platform::kMouseEventWheel},
      // Beyond the 32-bit range of the wheel data the turn is clamped
      // (the product used to overflow).
      {INT32_MAX, false, kMaxScrollNotches * 120, platform::kMouseEventWheel},
      // A turn is at most 1,000 notches, so that no call keeps the caller
      // long (X sent 1e9 notches one by one for minutes).
      {1'000'000'000, false, 1000 * 120, platform::kMouseEventWheel},
      {1000, false, 1000 * 120, platform::kMouseEventWheel},
      {-1001, true, -1000 * 120, platform::kMouseEventHWheel},
      {INT32_MIN, true, -kMaxScrollNotches * 120, platform::kMouseEventHWheel},
  };
  for (const Case& c : cases) {
    sim_.desktop().ClearInput();
    input_.Scroll(c.amount, c.horizontal);
    EXPECT_EQ(LoggedRecords(),
              Records{InputRecord::Mouse(0, 0, c.data, c.flags)})
        << c.amount;
  }
}

TEST_F(MouseTest, MoveCursorToSetsThePositionThenSendsAZeroMove) {
  input_.MoveCursorTo(120, 45);
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].type, InputLogEntry::Type::kCursor);
  EXPECT_EQ(log[0].x, 120);
  EXPECT_EQ(log[0].y, 45);
  EXPECT_EQ(log[1].type, InputLogEntry::Type::kMouse);
  EXPECT_EQ(log[1].flags, 0x2001u);
  EXPECT_EQ(log[1].dx, 0);
  EXPECT_EQ(log[1].dy, 0);
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(sim_.desktop().GetCursorPos(), (Point{120, 45}));
}

// Records the foreground calls BringToFront makes on the sim.
class RecordingWindows : public platform::sim::SimWindowSystem {
 public:
  using SimWindowSystem::SimWindowSystem;
  bool IsZoomed(platform::WindowHandle) override { return zoomed; }
  void ShowWindow(platform::WindowHandle w,
                  platform::ShowCommand command) override {
    calls.push_back(command == platform::ShowCommand::kShow ? "show"
                                                            : "restore");
    SimWindowSystem::ShowWindow(w, command);
  }
  void SwitchToThisWindow(platform::WindowHandle w) override {
    calls.push_back("switch");
    SimWindowSystem::SwitchToThisWindow(w);
  }
  bool SetForegroundWindow(platform::WindowHandle w) override {
    calls.push_back("foreground");
    return SimWindowSystem::SetForegroundWindow(w);
  }
  void SetFocus(platform::WindowHandle w) override {
    calls.push_back("focus");
    SimWindowSystem::SetFocus(w);
  }
  bool zoomed = false;
  std::vector<std::string> calls;
};

TEST_F(MouseTest, BringToFrontRestoresUnlessMaximized) {
  Load(R"({"foreground": 1, "windows": [
      {"handle": 1}, {"handle": 2, "minimized": true}, {"handle": 3}]})");
  RecordingWindows windows(sim_.desktop());
  BringToFront(windows, 2);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"restore", "switch",
                                                     "foreground", "focus"}));
  EXPECT_EQ(sim_.desktop().foreground(), 2);
  EXPECT_FALSE(sim_.windows().IsIconic(2));
  EXPECT_EQ(sim_.windows().EnumerateWindows().front(), 2);

  windows.calls.clear();
  windows.zoomed = true;
  BringToFront(windows, 3);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"show", "switch",
                                                     "foreground", "focus"}));
  EXPECT_EQ(sim_.desktop().foreground(), 3);
}

TEST_F(MouseTest, BringToFrontLeavesTheForegroundWindowAlone) {
  RecordingWindows windows(sim_.desktop());
  BringToFront(windows, input_test::kUsWindow);
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(MouseTest, ProcessInstanceIsOne) {
  EXPECT_EQ(&Input::ForProcess(sim_), &Input::ForProcess(sim_));
}

}  // namespace
}  // namespace velmo
