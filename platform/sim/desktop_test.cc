/*
 * Tests for the simulated desktop, driven through the SimPlatform adapters (capture, hooks, input,
 * pump, clipboard, shell, windows, accessibility) and checked through Desktop::State and Stats.
 * Each test loads JSON scenes, acts as the user (UserInput) or as the program under test (adapter
 * calls), and then checks what the desktop recorded. Several tests cover what a Load keeps: the
 * session (hot keys, logs, cursor, clipboard) survives, while the scene's windows are replaced.
 * The last test drives reloads against concurrent readers to exercise the swap-a-Frame design.
 */
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sim/platform.h"
#include "platform/virtual_keys.h"

namespace velmo::platform::sim {
namespace {

using json = nlohmann::json;

// gtest builds a new fixture for each TEST_F, so every test starts from a fresh SimPlatform and an
// empty desktop with the scene defaults.
class DesktopTest : public ::testing::Test {
 protected:
  // Asserts that the scene parsed, printing the parse error on failure; a failed assert only
  // leaves this helper, so the test goes on against an unchanged desktop.
  void Load(const std::string& scene) {
    std::string error;
    ASSERT_TRUE(sim_.desktop().Load(json::parse(scene), &error)) << error;
  }

  SimPlatform sim_;
};

TEST_F(DesktopTest, CaptureComposesVisibleWindowsInZOrderOverBlack) {
  Load(R"({"screen": [40, 20], "windows": [
      {"handle": 1, "rect": [0, 0, 10, 10], "image": {"fill": "#FF000080"}},
      {"handle": 2, "rect": [5, 0, 20, 10], "image": {"fill": "#00FF00"}},
      {"handle": 3, "rect": [0, 0, 40, 20], "minimized": true},
      {"handle": 4, "rect": [0, 0, 40, 20], "visible": false}]})");
  // Rects read as left, top, right, bottom, so the 24-pixel-wide capture starts at x = -2. Pixel
  // column n is screen x = n - 2, for example column 11 is x = 9, still inside window 1, and
  // column 12 is x = 10, where window 2 shows. The second argument is the window this capture is
  // counted against.
  const Image image = sim_.capture().CaptureScreen({-2, 0, 22, 2}, 1);
  ASSERT_EQ(image.width(), 24);
  EXPECT_EQ(image.Pixel(0, 0), 0xFF000000u);   // off the screen
  EXPECT_EQ(image.Pixel(2, 0), 0xFFFF0000u);   // top window, made opaque
  EXPECT_EQ(image.Pixel(11, 1), 0xFFFF0000u);  // top window over the second
  EXPECT_EQ(image.Pixel(12, 1), 0xFF00FF00u);
  EXPECT_EQ(image.Pixel(21, 1), 0xFF00FF00u);
  // Column 23 is x = 21, past window 2; windows 3 and 4 cover the whole screen but add nothing,
  // because minimized and invisible windows are not drawn.
  EXPECT_EQ(image.Pixel(23, 1), 0xFF000000u);  // bare desktop
  EXPECT_EQ(sim_.desktop().Stats().captures.at(1), 1);
}

TEST_F(DesktopTest, HooksSeeEventsNewestFirstAndMaySwallowThem) {
  std::vector<std::string> calls;
  sim_.hooks().InstallKeyboardHook([&](const KeyboardHookEvent& e) {
    calls.push_back("old " + std::to_string(e.vk));
    return HookResult::kPass;
  });
  // Installed last, so it runs first; swallowing 'B' keeps the older hook from ever seeing it,
  // which is why "old 66" is absent below.
  const HookId swallower =
      sim_.hooks().InstallKeyboardHook([&](const KeyboardHookEvent& e) {
        calls.push_back("new " + std::to_string(e.vk));
        return e.vk == 'B' ? HookResult::kSwallow : HookResult::kPass;
      });
  EXPECT_FALSE(sim_.desktop().UserInput({UserEvent::Type::kKey, 'A'}));
  EXPECT_TRUE(sim_.desktop().UserInput({UserEvent::Type::kKey, 'B'}));
  EXPECT_EQ(calls, (std::vector<std::string>{"new 65", "old 65", "new 66"}));
  // A second removal of the same id fails, and with the swallower gone 'B' passes the remaining
  // hook.
  EXPECT_TRUE(sim_.hooks().RemoveHook(swallower));
  EXPECT_FALSE(sim_.hooks().RemoveHook(swallower));
  EXPECT_FALSE(sim_.desktop().UserInput({UserEvent::Type::kKey, 'B'}));
}

TEST_F(DesktopTest, InjectedRecordsAreFlaggedAndLoggedWithCallNumbers) {
  std::vector<KeyboardHookEvent> keys;
  std::vector<MouseHookEvent> mice;
  sim_.hooks().InstallKeyboardHook([&](const KeyboardHookEvent& e) {
    keys.push_back(e);
    return HookResult::kPass;
  });
  sim_.hooks().InstallMouseHook([&](const MouseHookEvent& e) {
    mice.push_back(e);
    return HookResult::kPass;
  });
  // Both records go in one SendInput call, so they share call number 1 in the log.
  const InputRecord batch[] = {
      InputRecord::Key('A', 0x1E, 0),
      InputRecord::Key('A', 0x1E, kKeyEventKeyUp),
  };
  EXPECT_EQ(sim_.input().SendInput(batch), 2u);
  // A cursor move is logged as its own kCursor entry with its own call number (2), and is not
  // shown to the mouse hook.
  EXPECT_TRUE(sim_.input().SetCursorPos(30, 40));
  const InputRecord click[] = {
      InputRecord::Mouse(0, 0, 0, kMouseEventLeftDown)};
  EXPECT_EQ(sim_.input().SendInput(click), 1u);

  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].message, kWmKeyDown);
  EXPECT_EQ(keys[0].flags, kLlkhfInjected);
  EXPECT_EQ(keys[1].message, kWmKeyUp);
  EXPECT_EQ(keys[1].flags, kLlkhfInjected | kLlkhfUp);
  ASSERT_EQ(mice.size(), 1u);
  EXPECT_EQ(mice[0].message, kWmLButtonDown);
  EXPECT_EQ(mice[0].flags, kLlmhfInjected);
  // The click carries no position of its own here; the hook sees the cursor set just before.
  EXPECT_EQ(mice[0].point, (Point{30, 40}));

  const DesktopState state = sim_.desktop().State();
  ASSERT_EQ(state.input.size(), 4u);
  EXPECT_EQ(state.input[0].call, 1);
  EXPECT_EQ(state.input[1].call, 1);
  EXPECT_EQ(state.input[2].type, InputLogEntry::Type::kCursor);
  EXPECT_EQ(state.input[2].call, 2);
  EXPECT_EQ(state.input[3].type, InputLogEntry::Type::kMouse);
  EXPECT_EQ(state.input[3].call, 3);
  // After ClearInput the next call is numbered 1 again.
  sim_.desktop().ClearInput();
  sim_.input().SendInput(click);
  EXPECT_EQ(sim_.desktop().State().input.at(0).call, 1);
}

// A soak of mouse moves and clicks grew the process by 80 MB a minute: the
// input log kept every record of the session.
TEST_F(DesktopTest, InputLogAndOpenedListKeepTheirLatestEntriesOnly) {
  // Ten more moves than the cap: the ten oldest entries (calls 1 to 10) are dropped, so the front
  // entry is call 11 while the back entry keeps the running count.
  const size_t extra = 10;
  for (size_t i = 0; i < kMaxInputLog + extra; ++i) {
    sim_.input().SetCursorPos(static_cast<int32_t>(i % 100), 0);
  }
  for (size_t i = 0; i < kMaxOpenedLog + extra; ++i) {
    sim_.desktop().ShellOpen(std::to_string(i), std::nullopt);
  }
  const DesktopState state = sim_.desktop().State();
  ASSERT_EQ(state.input.size(), kMaxInputLog);
  EXPECT_EQ(state.input.front().call, static_cast<int64_t>(extra) + 1);
  EXPECT_EQ(state.input.back().call,
            static_cast<int64_t>(kMaxInputLog + extra));
  ASSERT_EQ(state.opened.size(), kMaxOpenedLog);
  // Targets are "0", "1" and so on, so dropping the first ten leaves "10" at the front.
  EXPECT_EQ(state.opened.front().target, std::to_string(extra));
  sim_.desktop().ClearInput();
  EXPECT_TRUE(sim_.desktop().State().input.empty());
}

TEST_F(DesktopTest, HookOfAnotherThreadSeesEventsAtItsNextPump) {
  std::vector<uint32_t> seen;
  sim_.hooks().InstallKeyboardHook([&](const KeyboardHookEvent& e) {
    seen.push_back(e.vk);
    // This hook would swallow everything, but it belongs to the test's main thread.
    return HookResult::kSwallow;
  });
  std::thread worker([&] {
    const InputRecord key[] = {InputRecord::Key('Q', 0x10, 0)};
    // The event comes from another thread, so it takes effect at once and SendInput counts it even
    // though the hook swallows.
    EXPECT_EQ(sim_.input().SendInput(key), 1u);  // cannot be swallowed
  });
  worker.join();
  EXPECT_TRUE(seen.empty());
  // The deferred event reaches the hook only when its own thread pumps.
  sim_.pump().Pump(nullptr);
  EXPECT_EQ(seen, (std::vector<uint32_t>{'Q'}));
}

TEST_F(DesktopTest, HotKeysArriveThroughThePumpOnExactModifiers) {
  // The reserved entry makes the Control plus 'C' registration below fail as if another program
  // held it.
  Load(R"({"reservedHotKeys": [{"modifiers": 2, "vk": 67}]})");
  ErrorCode error = 0;
  EXPECT_FALSE(sim_.pump().RegisterHotKey(0, kModControl, 'C', &error));
  EXPECT_EQ(error, kErrorHotKeyAlreadyRegistered);
  ASSERT_TRUE(
      sim_.pump().RegisterHotKey(0, kModControl | kModAlt, 'K', &error));
  // The same modifiers and key under a new id are refused; id 1 then goes to F1 with no modifiers.
  EXPECT_FALSE(
      sim_.pump().RegisterHotKey(1, kModControl | kModAlt, 'K', &error));
  ASSERT_TRUE(sim_.pump().RegisterHotKey(1, 0, kVkF1, &error));

  std::vector<Message> messages;
  const auto pump = [&] {
    sim_.pump().Pump([&](const Message& m) { messages.push_back(m); });
  };
  Desktop& d = sim_.desktop();
  d.UserInput({UserEvent::Type::kKey, kVkControl});
  // Hot keys need their exact modifiers: Control alone with K posts nothing.
  d.UserInput({UserEvent::Type::kKey, 'K'});  // Alt missing
  pump();
  EXPECT_TRUE(messages.empty());
  d.UserInput({UserEvent::Type::kKey, kVkMenu});
  d.UserInput({UserEvent::Type::kKey, 'K'});
  EXPECT_TRUE(messages.empty());  // posted, not yet pumped
  pump();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, kWmHotKey);
  EXPECT_EQ(messages[0].wparam, 0u);
  // lparam packs the modifiers in the low 16 bits and the virtual key above them.
  EXPECT_EQ(messages[0].lparam, (kModControl | kModAlt) | ('K' << 16));
  // Control and Alt are still down, so F1 with modifiers does not match the bare-F1 registration;
  // only the F1 press after both are released posts id 1.
  d.UserInput({UserEvent::Type::kKey, kVkF1});  // Ctrl and Alt still down
  d.UserInput({UserEvent::Type::kKey, kVkControl, true});
  d.UserInput({UserEvent::Type::kKey, kVkMenu, true});
  d.UserInput({UserEvent::Type::kKey, kVkF1});
  pump();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].wparam, 1u);

  // Hot keys belong to the session: a new scene keeps them.
  Load("{}");
  EXPECT_EQ(d.State().hot_keys.size(), 2u);
  EXPECT_TRUE(sim_.pump().UnregisterHotKey(1, &error));
  EXPECT_FALSE(sim_.pump().UnregisterHotKey(1, &error));
  EXPECT_EQ(error, kErrorHotKeyNotRegistered);
}

TEST_F(DesktopTest, ClipboardIsBusyForTheGivenNumberOfOpens) {
  // The first two opens fail with access denied and the third succeeds; the clipboard holds only a
  // picture, so reading text reports no data.
  Load(R"({"clipboard": {"image": true}, "clipboardBusy": 2})");
  Clipboard& clipboard = sim_.clipboard();
  ErrorCode error = 0;
  EXPECT_FALSE(clipboard.Open(&error));
  EXPECT_EQ(error, kErrorAccessDenied);
  EXPECT_FALSE(clipboard.Open(&error));
  ASSERT_TRUE(clipboard.Open(&error));
  EXPECT_EQ(clipboard.GetText().status, ClipboardText::Status::kNoData);
  // The text has a NUL in the middle; the stored text stops there.
  EXPECT_EQ(clipboard.SetText(std::u16string(u"x\0y", 3)),
            ClipboardSetStatus::kOk);
  clipboard.Close();
  const DesktopState state = sim_.desktop().State();
  ASSERT_TRUE(state.clipboard.has_value());
  EXPECT_EQ(state.clipboard->text, u"x");  // readers stop at the NUL
  EXPECT_TRUE(state.clipboard->image);     // setting text keeps the picture
  // The clipboard was closed, so setting text fails to lock.
  EXPECT_EQ(clipboard.SetText(u"closed"), ClipboardSetStatus::kLockFailed);
}

TEST_F(DesktopTest, LoadReplacesTheSceneAndKeepsTheSession) {
  Load(R"({"cursor": [5, 6], "clipboard": {"text": "kept"},
           "openResults": {"missing.txt": 2}})");
  // openResults maps a target to its result; a target it does not list, like fine.txt, gets 42.
  EXPECT_EQ(sim_.shell().Open("missing.txt", std::nullopt), 2);
  EXPECT_EQ(sim_.shell().Open("fine.txt", "--flag"), 42);
  Load(R"({"windows": [{"handle": 9}], "foreground": 9})");
  const DesktopState state = sim_.desktop().State();
  // Cursor, clipboard and the opened list come from the session and survive the reload; the
  // foreground comes from the new scene.
  EXPECT_EQ(state.cursor, (Point{5, 6}));
  EXPECT_EQ(state.clipboard->text, u"kept");
  EXPECT_EQ(state.foreground, 9);
  ASSERT_EQ(state.opened.size(), 2u);
  EXPECT_EQ(state.opened[1].parameters, "--flag");
  Load(R"({"clipboard": null})");
  EXPECT_FALSE(sim_.desktop().State().clipboard.has_value());
  // A null clipboard empties it, and a scene that names no foreground leaves none.
  EXPECT_EQ(sim_.desktop().State().foreground, kNoWindow);
}

// The sim tells of every element change, as a backend with events would:
// a load moves a window's change stamp when, and only when, its elements
// read differently.
TEST_F(DesktopTest, ElementChangeStampsMoveWithTheElementsOnly) {
  // Builds a scene where window 1 has a fill and one named button, and window 2 has no element,
  // with element events on or off.
  const auto scene = [](const std::string& name, const std::string& fill,
                        bool events = true) {
    return R"({"elementEvents": )" + std::string(events ? "true" : "false") +
           R"(, "windows": [{"handle": 1, "image": {"fill": ")" + fill +
           R"("}, "element": {"children": [{"controlType": "button", "name": ")" +
           name + R"("}]}}, {"handle": 2}]})";
  };
  Accessibility& a11y = sim_.accessibility();
  Load(scene("OK", "#FFFFFF"));
  const ElementChanges first = a11y.Changes(1);
  EXPECT_TRUE(first.complete);
  const uint64_t other = a11y.Changes(2).stamp;
  struct Step {
    const char* what;
    std::string scene;
    bool moves;
  };
  // Only element changes move the stamp; pixels do not. Renaming back moves it again rather than
  // restoring the old stamp.
  const Step steps[] = {
      {"the same scene again", scene("OK", "#FFFFFF"), false},
      {"other pixels, the same elements", scene("OK", "#000000"), false},
      {"a renamed button", scene("Stop", "#000000"), true},
      {"the name back", scene("OK", "#000000"), true},
  };
  uint64_t stamp = first.stamp;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Load(step.scene);
    const uint64_t now = a11y.Changes(1).stamp;
    EXPECT_EQ(now != stamp, step.moves);
    stamp = now;
    EXPECT_EQ(a11y.Changes(2).stamp, other);  // an element-less window
  }
  // A window that goes and comes back is new: its stamp moves on, never
  // back to one a tree may have been read at.
  Load(R"({"windows": [{"handle": 2}]})");
  Load(scene("OK", "#000000"));
  EXPECT_GT(a11y.Changes(1).stamp, stamp);
  // Without element events the desktop tells nothing.
  Load(scene("Later", "#000000", false));
  EXPECT_EQ(a11y.Changes(1).stamp, 0u);
  EXPECT_FALSE(a11y.Changes(1).complete);
}

TEST_F(DesktopTest, BringingToFrontRestoresAndRaises) {
  Load(R"({"windows": [{"handle": 1}, {"handle": 2, "minimized": true}]})");
  WindowSystem& windows = sim_.windows();
  EXPECT_TRUE(windows.IsIconic(2));
  // Restore clears the minimized flag, and SetForegroundWindow raises window 2 above window 1, so
  // it is enumerated first and wins hit testing.
  windows.ShowWindow(2, ShowCommand::kRestore);
  EXPECT_TRUE(windows.SetForegroundWindow(2));
  EXPECT_FALSE(windows.IsIconic(2));
  EXPECT_EQ(windows.GetForegroundWindow(), 2);
  EXPECT_EQ(windows.EnumerateWindows(), (std::vector<WindowHandle>{2, 1}));
  EXPECT_EQ(windows.WindowFromPoint({50, 50}), 2);
  // Handle 3 is not in the scene, so it cannot become the foreground.
  EXPECT_FALSE(windows.SetForegroundWindow(3));
}

TEST_F(DesktopTest, ReadersOnOtherThreadsSurviveReloads) {
  const std::string scenes[] = {
      R"({"windows": [{"handle": 1, "rect": [0, 0, 300, 200],
          "element": {"children": [{"handle": 5}]}}]})",
      R"({"windows": [{"handle": 2, "rect": [10, 10, 50, 50]}]})",
  };
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  // Three readers enumerate, capture and walk elements while the main thread swaps scenes. A
  // handle may vanish between calls, so results are ignored; the test passes when nothing crashes
  // or deadlocks.
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      std::unique_ptr<Automation> automation;
      sim_.accessibility().CreateAutomation(&automation);
      while (!stop.load()) {
        for (WindowHandle w : sim_.windows().EnumerateWindows()) {
          if (auto rect = sim_.windows().GetWindowRect(w)) {
            sim_.capture().CaptureScreen(*rect, w);
          }
          ElementPtr element;
          if (automation->ElementFromHandle(w, &element) >= 0) {
            std::vector<ElementPtr> children;
            automation->FindAllChildren(*element, {}, &children);
          }
        }
      }
    });
  }
  // Alternates the two scenes so every window the readers hold keeps disappearing.
  for (int i = 0; i < 200; ++i) Load(scenes[i % 2]);
  stop = true;
  for (std::thread& t : readers) t.join();
}

}  // namespace
}  // namespace velmo::platform::sim
