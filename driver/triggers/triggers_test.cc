#include "driver/triggers/triggers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/common/log_capture.h"
#include "core/tree/tree_text.h"
#include "driver/test_support.h"
#include "driver/tree_modes/tree_modes.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using platform::HookResult;
using platform::sim::InputLogEntry;
using platform::sim::UserEvent;

// Window 7 ("App") holds an OK button at (20, 30)-(60, 50) and sits in front
// of window 8 ("Other"); window 9's input goes the German way.
constexpr char kScene[] = R"({"foreground": 7, "windows": [
  {"handle": 7, "title": "App", "processId": 5, "rect": [0, 0, 100, 100],
   "element": {"controlType": "window", "rect": [0, 0, 100, 100], "children": [
     {"controlType": "button", "name": "OK", "rect": [20, 30, 40, 20]}]}},
  {"handle": 8, "title": "Other", "processId": 6, "rect": [0, 0, 300, 300],
   "element": {"controlType": "window", "rect": [0, 0, 300, 300]}}]})";

// Records every call, with the thread it ran on.
class RecordingCallback : public TriggerCallback {
 public:
  explicit RecordingCallback(std::vector<std::string>* calls,
                             std::string name = "", bool throws = false)
      : calls_(calls), name_(std::move(name)), throws_(throws) {}
  void Call(const TriggerIds* ids) override {
    thread_ = std::this_thread::get_id();
    calls_->push_back(name_ + (ids ? ids->applicationId + "|" + ids->componentId
                                   : std::string("hotkey")));
    if (throws_) throw std::runtime_error("callback failed");
  }
  std::thread::id thread_;

 private:
  std::vector<std::string>* calls_;
  std::string name_;
  bool throws_;
};

// Evaluations wait until the test runs them; each runs Execute on a thread
// of its own and FinishClick on the test's thread.
class ManualRunner : public ClickEvaluationRunner {
 public:
  void Run(std::shared_ptr<ClickEvaluation> evaluation) override {
    queued_.push_back(std::move(evaluation));
  }
  size_t queued() const { return queued_.size(); }
  // Runs evaluation `index` of the queue (0: the oldest).
  void Finish(TriggerManager& manager, platform::Platform& platform,
              size_t index = 0) {
    std::shared_ptr<ClickEvaluation> evaluation = queued_.at(index);
    queued_.erase(queued_.begin() + static_cast<std::ptrdiff_t>(index));
    std::thread pool([&] { evaluation->Execute(platform); });
    pool.join();
    manager.FinishClick(*evaluation);
  }
  void FinishAll(TriggerManager& manager, platform::Platform& platform) {
    while (!queued_.empty()) Finish(manager, platform);
  }

 private:
  std::vector<std::shared_ptr<ClickEvaluation>> queued_;
};

contract::Request_TriggerOption Option(const std::string& name,
                                       const std::string& value) {
  contract::Request_TriggerOption option;
  option.set_name(name);
  option.set_option_string(value);
  return option;
}

// A click trigger on the application titled `title` (any when empty), on
// its components named `component` when not empty.
contract::Request_Trigger ClickTrigger(const std::string& title,
                                       const std::string& component,
                                       std::optional<std::string> button,
                                       bool block) {
  contract::Request_Trigger trigger;
  trigger.set_type(contract::Request_TriggerType_MOUSE_CLICK);
  if (button) *trigger.add_options() = Option("mouse_button", *button);
  contract::Request_TriggerOption* finder = trigger.add_options();
  finder->set_name("finder");
  Request_SelectorToken* application = finder->mutable_option_finder()
                                           ->mutable_applicationselector()
                                           ->add_token();
  if (!title.empty()) {
    Request_SelectorTokenAttribute* a = application->add_attributes();
    a->set_attribute("title");
    a->set_attributematchrule(contract::Request_AttributeSelector_EQUALS);
    a->set_attributevalue(title);
  }
  if (!component.empty()) {
    finder->mutable_option_finder()
        ->mutable_componentselector()
        ->add_token()
        ->set_name(component);
  }
  if (block) *trigger.add_options() = Option("block_click", "true");
  return trigger;
}

contract::Request_Trigger HotKeyTrigger(const std::string& key,
                                        const std::string& modifiers) {
  contract::Request_Trigger trigger;
  trigger.set_type(contract::Request_TriggerType_HOT_KEY);
  *trigger.add_options() = Option("keycode", key);
  if (!modifiers.empty())
    *trigger.add_options() = Option("modifiers", modifiers);
  return trigger;
}

class TriggersTest : public SimTest {
 public:
  void SetUp() override {
    Load(kScene);
    ClearTreeModes();
  }

  bool Mouse(int32_t button, bool up, int32_t x, int32_t y) {
    UserEvent event;
    event.type = UserEvent::Type::kMouse;
    event.button = button;
    event.up = up;
    event.x = x;
    event.y = y;
    return sim_.desktop().UserInput(event);
  }
  bool Key(uint32_t vk, bool up) {
    UserEvent event;
    event.type = UserEvent::Type::kKey;
    event.vk = vk;
    event.up = up;
    return sim_.desktop().UserInput(event);
  }
  void Add(const contract::Request_Trigger& trigger, std::string name = "",
           bool throws = false) {
    ASSERT_TRUE(manager_
                    .AddTrigger(trigger, std::make_shared<RecordingCallback>(
                                             &calls_, std::move(name), throws))
                    .success);
  }
  // The input log in a short form: "cursor x,y", "down 0"/"up 0" (button),
  // "key vk up".
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (const InputLogEntry& e : sim_.desktop().State().input) {
      std::ostringstream s;
      if (e.type == InputLogEntry::Type::kCursor) {
        s << "cursor " << e.x << "," << e.y;
      } else if (e.type == InputLogEntry::Type::kMouse) {
        const char* names[] = {"down 0", "up 0",   "down 1",
                               "up 1",   "down 2", "up 2"};
        const uint32_t flags[] = {0x2, 0x4, 0x8, 0x10, 0x20, 0x40};
        for (int i = 0; i < 6; ++i) {
          if (e.flags == flags[i]) s << names[i];
        }
      } else {
        s << "key " << e.vk << (e.flags & 0x2 ? " up" : " down");
      }
      out.push_back(s.str());
    }
    return out;
  }
  void Pump() {
    sim_.pump().Pump([&](const platform::Message& m) {
      if (m.message == platform::kWmHotKey) manager_.HotKeyDetected(m);
    });
  }

  std::vector<std::string> calls_;
  MessageLoop loop_;
  Input input_{sim_};
  ManualRunner runner_;
  TriggerManager manager_{sim_, loop_, input_, runner_};
};

TEST_F(TriggersTest, ButtonsAndApplicationsDecide) {
  Add(ClickTrigger("App", "", "1", false), "right ");
  Add(ClickTrigger("App", "", std::nullopt, false), "left ");
  Add(ClickTrigger("Other", "", "0", false), "other ");
  // Clicks on App (front) and on Other where App does not cover it.
  EXPECT_FALSE(Mouse(0, false, 5, 5));
  EXPECT_FALSE(Mouse(0, true, 5, 5));
  EXPECT_FALSE(Mouse(1, false, 5, 5));
  EXPECT_FALSE(Mouse(0, false, 200, 200));
  EXPECT_FALSE(Mouse(2, false, 5, 5));
  // Outside every window: no application, even for a selector that takes
  // any (it fired with the id "0").
  Add(ClickTrigger("", "", "0", false), "any ");
  EXPECT_FALSE(Mouse(0, false, 1000, 1000));
  runner_.FinishAll(manager_, sim_);
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"left 7|", "right 7|", "other 8|"}));
  // Nothing was held back, so nothing was replayed.
  EXPECT_TRUE(Log().empty());
}

TEST_F(TriggersTest, ComponentTriggersFireInsideTheMatchedComponentOnly) {
  Add(ClickTrigger("App", "button", "0", false), "button ");
  Add(ClickTrigger("App", "window", "0", false), "window ");
  const std::pair<int, int> points[] = {{20, 30}, {60, 50}, {61, 50}, {5, 5}};
  for (const auto& [x, y] : points) {
    Mouse(0, false, x, y);
    runner_.FinishAll(manager_, sim_);
  }
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "button 7|:root>button:nth-child(1)", "window 7|:root",
                        "button 7|:root>button:nth-child(1)", "window 7|:root",
                        "window 7|:root", "window 7|:root"}));
}

TEST_F(TriggersTest, TreeModesDecideHowTheClickedTreeIsBuilt) {
  Request modes;
  contract::Request_TreeMode* none = modes.add_treemodes();
  none->set_treemodetype(contract::TreeModeSupported_TreeModeType_NONE);
  none->mutable_finder()->mutable_applicationselector()->add_token();
  AddTreeModes(modes);
  Add(ClickTrigger("App", "empty", "0", false), "empty ");
  Add(ClickTrigger("App", "button", "0", false), "button ");
  Mouse(0, false, 30, 40);
  runner_.FinishAll(manager_, sim_);
  ClearTreeModes();
  EXPECT_EQ(calls_, (std::vector<std::string>{"empty 7|:root"}));
}

TEST_F(TriggersTest, HeldClicksAreReplayedOrSwallowed) {
  // The click's up comes before or after the evaluation ends; a trigger that
  // blocks fires or not. Before the mend the up always went through first
  // and the replayed down left the button pressed.
  struct Case {
    std::string component;
    bool up_before_end;
    std::vector<std::string> log;
    bool up_swallowed;
  };
  const Case cases[] = {
      {"window", true, {}, true},
      {"window", false, {}, true},
      {"none", true, {"cursor 30,40", "down 0", "cursor 31,41", "up 0"}, true},
      {"none", false, {"cursor 30,40", "down 0"}, false},
  };
  for (const Case& c : cases) {
    manager_.ClearTriggers();
    sim_.desktop().ClearInput();
    calls_.clear();
    Add(ClickTrigger("App", c.component, "0", true));
    EXPECT_TRUE(Mouse(0, false, 30, 40));
    bool up_swallowed = false;
    if (c.up_before_end) up_swallowed = Mouse(0, true, 31, 41);
    EXPECT_EQ(manager_.held_click_count(), 1u);
    runner_.FinishAll(manager_, sim_);
    if (!c.up_before_end) up_swallowed = Mouse(0, true, 31, 41);
    EXPECT_EQ(Log(), c.log) << c.component << " " << c.up_before_end;
    EXPECT_EQ(up_swallowed, c.up_swallowed)
        << c.component << " " << c.up_before_end;
    EXPECT_EQ(calls_.size(), c.component == "window" ? 1u : 0u);
    EXPECT_EQ(manager_.held_click_count(), 0u);
  }
}

TEST_F(TriggersTest, ABlockingTriggerForAnotherButtonStillHoldsTheClick) {
  Add(ClickTrigger("App", "", "1", true));
  EXPECT_TRUE(Mouse(0, false, 30, 40));
  EXPECT_TRUE(Mouse(0, true, 30, 40));
  runner_.FinishAll(manager_, sim_);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"cursor 30,40", "down 0", "up 0"}));
}

TEST_F(TriggersTest, ConcurrentEvaluationsKeepTheirOwnIdsAndPressOrder) {
  Add(ClickTrigger("App", "button", "0", false), "button ");
  Add(ClickTrigger("Other", "", "0", false), "other ");
  Add(ClickTrigger("Nobody", "", "0", true));  // holds every click back
  Mouse(0, false, 30, 40);
  Mouse(0, true, 30, 40);
  Mouse(0, false, 200, 200);
  Mouse(0, true, 200, 200);
  ASSERT_EQ(runner_.queued(), 2u);
  // The second click's evaluation ends first: its callback comes first, but
  // its replay waits for the first click's.
  runner_.Finish(manager_, sim_, 1);
  EXPECT_TRUE(Log().empty());
  runner_.Finish(manager_, sim_, 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "other 8|", "button 7|:root>button:nth-child(1)"}));
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"cursor 30,40", "down 0", "up 0",
                                      "cursor 200,200", "down 0", "up 0"}));
}

TEST_F(TriggersTest, CallbacksRunOnTheMainThreadAndAThrowingOneStopsNoOther) {
  Add(ClickTrigger("App", "", "0", false), "first ", true);
  Add(ClickTrigger("App", "", "0", false), "second ");
  ScopedLogCapture log(LoggerLevel::kError);
  Mouse(0, false, 5, 5);
  runner_.FinishAll(manager_, sim_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"first 7|", "second 7|"}));
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Exception invoking callback. Message callback "
                           "failed"));
}

TEST_F(TriggersTest, ClearingWhileAClickIsHeldKeepsTheHookForItsUp) {
  auto callback = std::make_shared<RecordingCallback>(&calls_);
  ASSERT_TRUE(
      manager_.AddTrigger(ClickTrigger("App", "window", "0", true), callback)
          .success);
  EXPECT_TRUE(Mouse(0, false, 30, 40));
  manager_.ClearTriggers();
  EXPECT_TRUE(manager_.hook_installed());
  runner_.FinishAll(manager_, sim_);
  // The cleared trigger still fired for the click it saw, and blocks it.
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(manager_.hook_installed());
  EXPECT_TRUE(Mouse(0, true, 30, 40));
  EXPECT_TRUE(Log().empty());
  // Its last use is over: only the test holds the callback now.
  EXPECT_EQ(callback.use_count(), 1);
  manager_.ClearTriggers();
  EXPECT_FALSE(manager_.hook_installed());
  EXPECT_FALSE(Mouse(0, false, 30, 40));
}

TEST_F(TriggersTest, HotKeyIdsModifiersAndFailures) {
  struct Case {
    std::string key;
    std::string modifiers;
    bool ok;
  };
  // Ctrl+Alt+F5 is taken by another program.
  Load(R"({"reservedHotKeys": [{"modifiers": 3, "vk": 116}],
           "windows": [{"handle": 7, "title": "App"}]})");
  ScopedLogCapture log(LoggerLevel::kError);
  Add(HotKeyTrigger("VK_F1", "6"));
  Add(HotKeyTrigger("VK_F5", "6"));  // taken: logged and dropped
  Add(HotKeyTrigger("VK_NOT_A_KEY", "1"));
  Add(HotKeyTrigger("VK_F2", "9"));
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Failed to register hot key. Error: 1409"));
  EXPECT_FALSE(
      manager_.AddTrigger(HotKeyTrigger("VK_F3", "ctrl"), nullptr).success);
  auto registered = [&] {
    std::vector<std::string> out;
    for (const auto& h : sim_.desktop().State().hot_keys) {
      out.push_back(std::to_string(h.id) + ":" + std::to_string(h.modifiers) +
                    ":" + std::to_string(h.vk));
    }
    return out;
  };
  // "6" is Alt (MOD_ALT 1) + Ctrl (MOD_CONTROL 2); "9" Shift + Win.
  EXPECT_EQ(registered(), (std::vector<std::string>{"0:3:112", "1:12:113"}));
  manager_.ClearTriggers();
  EXPECT_TRUE(registered().empty());
  Add(HotKeyTrigger("VK_F4", "0"));
  EXPECT_EQ(registered(), (std::vector<std::string>{"0:0:115"}));
}

TEST_F(TriggersTest, AHotKeyReleasesItsModifiersBeforeItsCallback) {
  std::vector<std::string> log_at_call;
  class Snapshot : public TriggerCallback {
   public:
    explicit Snapshot(std::function<void()> f) : f_(std::move(f)) {}
    void Call(const TriggerIds* ids) override {
      EXPECT_EQ(ids, nullptr);
      f_();
    }

   private:
    std::function<void()> f_;
  };
  ASSERT_TRUE(
      manager_
          .AddTrigger(HotKeyTrigger("VK_F1", "4"),
                      std::make_shared<Snapshot>([&] { log_at_call = Log(); }))
          .success);
  Key(platform::kVkLControl, false);
  Key(platform::kVkF1, false);
  Pump();
  EXPECT_EQ(log_at_call,
            (std::vector<std::string>{"key 162 up", "key 163 up"}));
}

TEST_F(TriggersTest, AHotKeyCallbackMayClearAndAddTriggers) {
  // The callback replaces the hot keys while they are being dispatched; the
  // new hot key 0 must stay registered.
  class Replacing : public TriggerCallback {
   public:
    explicit Replacing(TriggersTest* test) : test_(test) {}
    void Call(const TriggerIds*) override {
      test_->manager_.ClearTriggers();
      test_->Add(HotKeyTrigger("VK_F2", "0"), "new ");
    }

   private:
    TriggersTest* test_;
  };
  ASSERT_TRUE(manager_
                  .AddTrigger(HotKeyTrigger("VK_F1", "0"),
                              std::make_shared<Replacing>(this))
                  .success);
  Key(platform::kVkF1, false);
  Pump();
  ASSERT_EQ(sim_.desktop().State().hot_keys.size(), 1u);
  EXPECT_EQ(sim_.desktop().State().hot_keys[0].vk, platform::kVkF1 + 1u);
  Key(platform::kVkF1 + 1, false);
  Pump();
  EXPECT_EQ(calls_, (std::vector<std::string>{"new hotkey"}));
}

// What broke: a click trigger that could never fire (no finder, or a finder
// whose content pattern does not compile) was kept, and a blocking one held
// back every click; an unknown type was accepted silently.
TEST_F(TriggersTest, TriggersThatCannotWorkAreRefused) {
  contract::Request_Trigger no_finder;
  no_finder.set_type(contract::Request_TriggerType_MOUSE_CLICK);
  no_finder.set_id(4);
  *no_finder.add_options() = Option("block_click", "true");
  contract::Request_Trigger bad_pattern = ClickTrigger("App", "", "0", true);
  bad_pattern.set_id(5);
  for (contract::Request_TriggerOption& option :
       *bad_pattern.mutable_options()) {
    if (option.name() == "finder") {
      option.mutable_option_finder()->set_contentmatcher("(");
    }
  }
  contract::Request_Trigger unknown;
  unknown.set_type(static_cast<contract::Request_TriggerType>(77));
  unknown.set_id(6);
  struct Case {
    const contract::Request_Trigger& trigger;
    std::string message;
  };
  const Case cases[] = {
      {no_finder, std::string("Trigger 4: ") + kTriggerWithoutFinderMessage},
      {bad_pattern, std::string("Trigger 5: ") + kInvalidPatternPrefix},
      {unknown, "Trigger 6: unknown type 77"},
  };
  for (const Case& c : cases) {
    const FinderResult<bool> added = manager_.AddTrigger(
        c.trigger, std::make_shared<RecordingCallback>(&calls_, "x", false));
    EXPECT_FALSE(added.success) << c.message;
    EXPECT_EQ(added.message.rfind(c.message, 0), 0u) << added.message;
  }
  // Nothing was kept: no click is held back.
  EXPECT_FALSE(Mouse(0, false, 30, 40));
  EXPECT_EQ(manager_.held_click_count(), 0u);
  EXPECT_FALSE(Mouse(0, true, 30, 40));
  EXPECT_TRUE(calls_.empty());
}

// Hooks called on a thread of the backend's own, as on x11: the test plays
// that thread, calling the installed hook itself.
class OwnThreadHooks : public platform::InputHooks {
 public:
  explicit OwnThreadHooks(platform::InputHooks& inner) : inner_(inner) {}
  platform::HookId InstallKeyboardHook(platform::KeyboardHook hook) override {
    return inner_.InstallKeyboardHook(std::move(hook));
  }
  platform::HookId InstallMouseHook(platform::MouseHook hook) override {
    mouse_ = hook;
    return inner_.InstallMouseHook(
        [](const platform::MouseHookEvent&) { return HookResult::kPass; });
  }
  bool RemoveHook(platform::HookId id) override {
    mouse_ = nullptr;
    hold_ = nullptr;
    return inner_.RemoveHook(id);
  }
  void SetHoldQuery(platform::HookId, platform::HoldQuery query) override {
    hold_ = std::move(query);
  }
  void HoldChanged() override { ++hold_changes_; }
  bool hooks_on_own_thread() const override { return true; }

  // Calls the mouse hook on a thread of its own, as the backend would.
  HookResult Press(uint32_t message, Point point) {
    HookResult result = HookResult::kPass;
    std::thread backend([&] {
      result = mouse_(platform::MouseHookEvent{message, point, 0, 0});
    });
    backend.join();
    return result;
  }
  platform::HookHold hold() {
    return hold_ ? hold_() : platform::HookHold::kNothing;
  }
  int hold_changes_ = 0;

 private:
  platform::InputHooks& inner_;
  platform::MouseHook mouse_;
  platform::HoldQuery hold_;
};

// The sim behind the hooks above.
class OwnThreadPlatform : public platform::Platform {
 public:
  explicit OwnThreadPlatform(platform::Platform& sim)
      : sim_(sim), hooks_(sim.hooks()) {}
  std::string_view name() const override { return "own-thread"; }
  void Startup() override {}
  void Shutdown() override {}
  platform::WindowSystem& windows() override { return sim_.windows(); }
  platform::ScreenCapture& capture() override { return sim_.capture(); }
  platform::InputSink& input() override { return sim_.input(); }
  platform::KeyboardLayouts& keyboard_layouts() override { return sim_.keyboard_layouts(); }
  platform::InputHooks& hooks() override { return hooks_; }
  platform::MessagePump& pump() override { return sim_.pump(); }
  platform::Clipboard& clipboard() override { return sim_.clipboard(); }
  platform::Shell& shell() override { return sim_.shell(); }
  platform::Accessibility& accessibility() override {
    return sim_.accessibility();
  }
  platform::JavaBridge& java() override { return sim_.java(); }
  OwnThreadHooks& own_hooks() { return hooks_; }

 private:
  platform::Platform& sim_;
  OwnThreadHooks hooks_;
};

// Evaluations run at once on the calling thread (the hooks'), or wait for
// the test; FinishClick always waits for the test. Thread-safe.
class BackendThreadRunner : public ClickEvaluationRunner {
 public:
  BackendThreadRunner(platform::Platform& platform, bool execute_at_once)
      : platform_(platform), execute_at_once_(execute_at_once) {}
  void Run(std::shared_ptr<ClickEvaluation> evaluation) override {
    if (execute_at_once_) evaluation->Execute(platform_);
    std::lock_guard<std::mutex> lock(mu_);
    queued_.push_back({std::move(evaluation), execute_at_once_});
  }
  void FinishAll(TriggerManager& manager) {
    std::vector<std::pair<std::shared_ptr<ClickEvaluation>, bool>> queued;
    {
      std::lock_guard<std::mutex> lock(mu_);
      queued.swap(queued_);
    }
    for (auto& [evaluation, executed] : queued) {
      if (!executed) evaluation->Execute(platform_);
      manager.FinishClick(*evaluation);
    }
  }

 private:
  platform::Platform& platform_;
  const bool execute_at_once_;
  std::mutex mu_;
  std::vector<std::pair<std::shared_ptr<ClickEvaluation>, bool>> queued_;
};

TEST_F(TriggersTest, HooksOnTheirOwnThreadHoldTheClickUntilDecidedOrTimedOut) {
  // The backend holds the press while the hook waits: nothing is replayed
  // by injection, and the release goes where the press went.
  struct Case {
    std::string component;  // "window" fires, "none" does not
    bool decided_in_time;
    HookResult down;
    HookResult up;
  };
  const Case cases[] = {
      {"window", true, HookResult::kSwallow, HookResult::kSwallow},
      {"none", true, HookResult::kPass, HookResult::kPass},
      {"window", false, HookResult::kPass, HookResult::kPass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component + (c.decided_in_time ? " in time" : " late"));
    OwnThreadPlatform platform(sim_);
    BackendThreadRunner runner(sim_, c.decided_in_time);
    TriggerManager manager(
        platform, loop_, input_, runner,
        std::chrono::milliseconds(c.decided_in_time ? 5000 : 1));
    OwnThreadHooks& hooks = platform.own_hooks();
    std::vector<std::string> calls;
    ASSERT_TRUE(manager
                    .AddTrigger(ClickTrigger("App", "", "1", false),
                                std::make_shared<RecordingCallback>(&calls))
                    .success);
    EXPECT_EQ(hooks.hold(), platform::HookHold::kNothing);
    ASSERT_TRUE(manager
                    .AddTrigger(ClickTrigger("App", c.component, "0", true),
                                std::make_shared<RecordingCallback>(&calls))
                    .success);
    EXPECT_EQ(hooks.hold(), platform::HookHold::kButtons);
    EXPECT_EQ(hooks.hold_changes_, 2);
    sim_.desktop().ClearInput();

    ScopedLogCapture log(LoggerLevel::kWarning);
    EXPECT_EQ(hooks.Press(platform::kWmLButtonDown, Point{30, 40}), c.down);
    EXPECT_EQ(hooks.Press(platform::kWmLButtonUp, Point{31, 41}), c.up);
    EXPECT_EQ(log.Contains(LoggerLevel::kWarning,
                           "A held click was not decided within 1 ms"),
              !c.decided_in_time);
    EXPECT_EQ(manager.held_click_count(), 0u);
    runner.FinishAll(manager);
    // A late decision still calls back.
    EXPECT_EQ(calls.size(), c.component == "window" ? 1u : 0u);
    EXPECT_TRUE(Log().empty());
    manager.ClearTriggers();
    EXPECT_EQ(hooks.hold(), platform::HookHold::kNothing);
  }
}

TEST(HoldTimeoutSettingTest, MillisecondsWithinBoundsElseTheDefault) {
  const struct {
    const char* value;
    int64_t ms;
  } cases[] = {{nullptr, 300}, {"", 300},      {"150", 150},
               {"0", 0},       {"5000", 5000}, {"5001", 300},
               {"-1", 300},    {"abc", 300},   {"12ms", 300}};
  for (const auto& c : cases) {
    EXPECT_EQ(HoldTimeoutSetting(c.value).count(), c.ms)
        << (c.value ? c.value : "(absent)");
  }
}

TEST(MarkClickedComponentsTest, EdgesBelongToTheBox) {
  auto tree = tree_utils::ParseTreeText(
      "R[0,0,100,100](A[10,10,20,20](T[30,30,5,5]) B[50,50,10,10] \"t\")");
  ASSERT_TRUE(tree);
  MarkClickedComponents(*tree, Point{30, 30});
  auto clicked = [&](const StateChange_Tree& node) {
    for (const Attribute& a :
         node.component().derivedattributes().attributes()) {
      if (a.key() == "velmo_clicked" && a.value() == "true") return true;
    }
    return false;
  };
  const auto& root = tree->component();
  EXPECT_TRUE(clicked(*tree));
  EXPECT_TRUE(clicked(root.children(0)));
  EXPECT_TRUE(clicked(root.children(0).component().children(0)));
  EXPECT_FALSE(clicked(root.children(1)));
}

TEST(HotKeyModifiersTest, ConvertsEveryBit) {
  EXPECT_EQ(HotKeyModifiers(1), platform::kModShift);
  EXPECT_EQ(HotKeyModifiers(2), platform::kModAlt);
  EXPECT_EQ(HotKeyModifiers(4), platform::kModControl);
  EXPECT_EQ(HotKeyModifiers(8), platform::kModWin);
  EXPECT_EQ(HotKeyModifiers(6), platform::kModAlt | platform::kModControl);
  EXPECT_EQ(HotKeyModifiers(15), 15u);
}

}  // namespace
}  // namespace velmo
