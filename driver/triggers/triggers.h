// Triggers: JavaScript callbacks for what the user does — a hot key, or a
// click with a given button on an application, or on a component of it that
// a finder describes. Click triggers can keep the click from reaching the
// application.
//
// A TriggerManager owns the process's two trigger lists (click triggers and
// hot keys, in insertion order), the low-level mouse hook that click
// triggers need and the hot-key registrations.
//
// Clicks. While any click trigger with "block_click" exists, every physical
// left, right and middle button-down is held back while the triggers are
// evaluated, and so is the matching button-up when it comes before the
// evaluation ends. Invariants:
//  1. A held click is never lost and never leaves a button pressed: when no
//     fired trigger blocks, its down and (when held) its up are replayed as
//     injected input, the down at the place it was pressed and the up at the
//     place it was released; when a fired trigger blocks, both are
//     swallowed, the up also when it comes after the evaluation ended.
//  2. Held clicks are settled in the order they were pressed, whatever the
//     order their evaluations end in.
//  3. Without a blocking trigger nothing is held back.
//  4. Each evaluation reports the ids it found itself, however many run at
//     once; the callbacks of fired triggers run on the main thread, in list
//     order. A callback that throws is logged; the others still run.
//  5. The mouse hook stays installed while a click is held, even after
//     ClearTriggers, so the up of a held click is still seen.
//  6. Where the backend calls hooks on a thread of its own
//     (InputHooks::hooks_on_own_thread, x11), the hook does not swallow and
//     replay: it waits there for the evaluation's decision, and the backend
//     holds the press meanwhile, so the press and its release reach the
//     application in order, or neither does, whenever the user releases.
//     A click not decided within the hold timeout goes through, with a
//     warning (Windows passes an event whose low-level hook is that late);
//     its triggers are still called back.
//
// The hold timeout is a setting: the environment variable
// BOX_HOLD_TIMEOUT_MS (milliseconds, 0 to 5000; 300 when absent or
// invalid), read by the addon once, when the first trigger is added.
//
// Hot keys get ids 0, 1, ... in the order they are registered; the ids
// restart at 0 after ClearTriggers, which unregisters them all. Before a hot
// key's callbacks run, its modifiers are released in the layout of the
// foreground window, so keys the user still holds do not disturb what the
// callback types.
//
// Trigger options (Request.TriggerOption, by name):
//   click:   "mouse_button" (decimal; absent: 0, the left button — what a
//            user means by "a click"), "finder" (option_finder), "block_click"
//            ("true" exactly);
//   hot key: "keycode" (a key name of the key-name table), "modifiers"
//            (decimal bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Win).
// A "mouse_button" or "modifiers" value that is not a decimal integer fails
// the whole trigger (nothing is added) with the parser's message.
//
// Thread safety: everything on the Node main thread (the thread that pumps
// messages), except ClickEvaluation::Execute and the mouse hook, which runs
// where the backend calls hooks; the state the hook shares is under a lock.
// Ownership: the manager owns its triggers; callbacks are shared with the
// evaluations that may still call them and are released when the last of
// those is done (on the main thread: see ClickEvaluationRunner).
#ifndef BOX_DRIVER_TRIGGERS_TRIGGERS_H_
#define BOX_DRIVER_TRIGGERS_TRIGGERS_H_

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/finder/finder.h"
#include "driver/input/input.h"
#include "driver/message_loop.h"
#include "platform/platform.h"

namespace velmo {

// The ids a click trigger reports: the application's id and the node id of
// the clicked component (empty for a trigger without component selector).
struct TriggerIds {
  std::string applicationId;
  std::string componentId;
};

// The JavaScript callback of one trigger, as the addon holds it.
class TriggerCallback {
 public:
  virtual ~TriggerCallback() = default;
  // Main thread. `ids` is null for a hot key (the callback then gets two
  // undefined values). May throw; the manager logs it.
  virtual void Call(const TriggerIds* ids) = 0;
};

struct MouseClickTrigger {
  int32_t id = 0;
  int32_t choiceId = 0;
  int32_t button = 0;  // 0 left, 1 right, 2 middle
  // With "velmo_clicked" = "true" on its component selector's last token.
  std::shared_ptr<const Finder> finder;  // null: never fires
  bool blockClick = false;
  std::shared_ptr<TriggerCallback> callback;
};

struct FiredTrigger {
  std::shared_ptr<const MouseClickTrigger> trigger;
  TriggerIds ids;
};

inline constexpr std::chrono::milliseconds kDefaultHoldTimeout{300};
inline constexpr std::chrono::milliseconds kMaxHoldTimeout{5000};
inline constexpr char kHoldTimeoutVariable[] = "BOX_HOLD_TIMEOUT_MS";

// The hold timeout a value of the setting gives (null: absent). An invalid
// value is logged and gives the default.
std::chrono::milliseconds HoldTimeoutSetting(const char* value);

// One click's evaluation: on a pool thread, against the application under
// the click point, with a copy of the trigger list taken at the click.
class ClickEvaluation {
 public:
  ClickEvaluation(
      uint64_t sequence, int32_t button, Point point, bool swallowed,
      std::vector<std::shared_ptr<const MouseClickTrigger>> triggers)
      : sequence_(sequence),
        button_(button),
        point_(point),
        swallowed_(swallowed),
        triggers_(std::move(triggers)) {}

  // Pool thread: finds the triggers that fire. Touches no callback. Once it
  // ends, however, the decision is there.
  void Execute(platform::Platform& platform);

  // Any thread: whether a fired trigger blocks the click, once Execute has
  // ended; no value when `deadline` comes first.
  std::optional<bool> WaitForDecision(
      std::chrono::steady_clock::time_point deadline);

  uint64_t sequence() const { return sequence_; }
  int32_t button() const { return button_; }
  Point point() const { return point_; }
  bool swallowed() const { return swallowed_; }
  // In list order. Read after Execute.
  const std::vector<FiredTrigger>& fired() const { return fired_; }

 private:
  uint64_t sequence_;
  int32_t button_;
  Point point_;
  bool swallowed_;
  void Decide();

  std::vector<std::shared_ptr<const MouseClickTrigger>> triggers_;
  std::vector<FiredTrigger> fired_;
  std::mutex decision_mu_;
  std::condition_variable decided_;
  std::optional<bool> decision_;  // guarded by decision_mu_
};

// Runs evaluations: Execute on a pool thread, then
// TriggerManager::FinishClick on the main thread — exactly once each, also
// when Execute fails.
// REQUIRES of implementations: the evaluation is released on the main thread
// (it holds callbacks).
class ClickEvaluationRunner {
 public:
  virtual ~ClickEvaluationRunner() = default;
  virtual void Run(std::shared_ptr<ClickEvaluation> evaluation) = 0;
};

// Marks every component whose derived box holds `point` (edges included)
// with the derived attribute "velmo_clicked" = "true".
void MarkClickedComponents(StateChange_Tree& tree, Point point);

// Windows hot-key modifiers (MOD_*) of the decimal option bits.
uint32_t HotKeyModifiers(int32_t bits);

inline constexpr char kTriggerWithoutFinderMessage[] =
    "a MOUSE_CLICK trigger needs a \"finder\" option";

class TriggerManager {
 public:
  // REQUIRES: every argument outlives the manager; the runner's Run may be
  // called on the hooks' thread.
  TriggerManager(platform::Platform& platform, MessageLoop& loop, Input& input,
                 ClickEvaluationRunner& runner,
                 std::chrono::milliseconds hold_timeout = kDefaultHoldTimeout);
  ~TriggerManager();
  TriggerManager(const TriggerManager&) = delete;
  TriggerManager& operator=(const TriggerManager&) = delete;

  // MOUSE_CLICK and HOT_KEY add a trigger; MANUAL, APPLICATION_OPEN and
  // APPLICATION_CLOSE add nothing. Fails, adding nothing:
  //  - with the parser's message for a number option that is not a decimal
  //    integer;
  //  - "Trigger <id>: unknown type <n>" for a type outside the contract's;
  //  - "Trigger <id>: " + kTriggerWithoutFinderMessage for a MOUSE_CLICK
  //    trigger without a "finder" option (it could never fire, yet a
  //    blocking one would hold back every click);
  //  - "Trigger <id>: " + the finder's BuildError() for a finder that
  //    cannot answer queries.
  // A hot key that cannot be registered is logged and dropped, which is no
  // failure.
  FinderResult<bool> AddTrigger(const contract::Request_Trigger& trigger,
                                std::shared_ptr<TriggerCallback> callback);

  // Empties both lists (unregistering every hot key) and removes the mouse
  // hook unless a click is still held (invariant 5).
  void ClearTriggers();

  // The message loop's hot-key handler.
  void HotKeyDetected(const platform::Message& message);

  // Main thread, once per evaluation: calls back the fired triggers and
  // replays or swallows the held click.
  void FinishClick(const ClickEvaluation& evaluation);

  size_t mouse_trigger_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return mouse_triggers_.size();
  }
  size_t hot_key_count() const { return hot_keys_.size(); }
  bool hook_installed() const { return hook_ != platform::kNoHook; }
  size_t held_click_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return held_.size();
  }

 private:
  class HotKey;
  struct HeldClick {
    enum class Decision { kPending, kReplay, kSwallow };
    uint64_t sequence = 0;
    int32_t button = 0;
    Point down;
    std::optional<Point> up;
    Decision decision = Decision::kPending;
  };
  // What becomes of the up of a click settled while the button was held.
  enum class UpAfter { kNone, kPass, kSwallow };

  FinderResult<bool> AddMouseClickTrigger(
      const contract::Request_Trigger& trigger,
      std::shared_ptr<TriggerCallback> callback);
  FinderResult<bool> AddHotKeyTrigger(
      const contract::Request_Trigger& trigger,
      std::shared_ptr<TriggerCallback> callback);
  platform::HookResult MouseTriggerHook(const platform::MouseHookEvent& event);
  // The mouse hook's hold query: the buttons while a trigger blocks.
  platform::HookHold Hold();
  void SettleHeldClicks();
  void RemoveHookWhenIdle();

  platform::Platform& platform_;
  MessageLoop& loop_;
  Input& input_;
  ClickEvaluationRunner& runner_;
  const std::chrono::milliseconds hold_timeout_;

  std::vector<std::shared_ptr<HotKey>> hot_keys_;
  platform::HookId hook_ = platform::kNoHook;
  bool hot_key_handler_installed_ = false;

  // Shared with the mouse hook. Never held while calling out (the runner, the
  // input sink, callbacks).
  std::mutex mu_;
  // guarded by mu_:
  std::vector<std::shared_ptr<const MouseClickTrigger>> mouse_triggers_;
  uint64_t next_sequence_ = 1;
  std::deque<HeldClick> held_;  // in press order
  std::array<UpAfter, 3> up_after_ = {UpAfter::kNone, UpAfter::kNone,
                                      UpAfter::kNone};
};

}  // namespace velmo

#endif  // BOX_DRIVER_TRIGGERS_TRIGGERS_H_
