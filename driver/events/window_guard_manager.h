// The guard manager of one application window, and the table of them.
//
// WindowGuardManager gives its guards (core/guards) the window's current tree
// from the event handler and the window's picture, and turns the first
// satisfied guard of a set into a Response of type GUARD for its reporter
// (the addon's: the JavaScript callback of the latest addGuards).
//
// Invariants:
//  1. EvaluateGuard never holds the window's state lock while a guard runs:
//     it takes the tree out (a shared pointer) and releases the lock first,
//     since an image guard asks GetOrigin(), which reads the same state.
//  2. The reporter called is the one set when the report starts; a reporter
//     that installs the next set (and the next reporter) runs to its end.
//
// Thread safety: the thread of the guards (the Node main thread), like
// GuardManager; the event handler may be used from there.
// Ownership: managers are shared (std::shared_ptr, as GuardManager needs);
// the table holds one per window. The platform and the event handler outlive
// every manager.
#ifndef BOX_DRIVER_EVENTS_WINDOW_GUARD_MANAGER_H_
#define BOX_DRIVER_EVENTS_WINDOW_GUARD_MANAGER_H_

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "contract/contract.h"
#include "core/guards/guard_manager.h"
#include "driver/events/event_handler.h"
#include "platform/platform.h"

namespace velmo {

// The report of `guard` on `window`: id and choiceId, the window in signed
// decimal, the result's node id, and its rectangle when it has a positive
// size at a non-negative position.
Response MakeGuardReport(platform::WindowHandle window, const Guard& guard);

class WindowGuardManager : public GuardManager {
 public:
  using Reporter = std::function<void(const Response& report)>;

  WindowGuardManager(platform::Platform& platform, EventHandler& events,
                     platform::WindowHandle window, TimerFactory timer_factory,
                     Reporter reporter,
                     MonotonicClock clock = SteadyClockNanoseconds);

  platform::WindowHandle hwnd() const { return hwnd_; }

  // Replaces the reporter and returns the one it replaced.
  Reporter SwapReporter(Reporter reporter);

  // A fresh capture of the application; null when it cannot be captured.
  std::shared_ptr<const Image> GetImage() override;
  // The top-left corner of the current tree's root box united with its
  // children's boxes (boxes of four zeros left out); (0, 0) without a tree.
  Point GetOrigin() override;
  void EvaluateGuard(std::weak_ptr<Guard> guard, bool forced) override;
  void GuardSatisfied(Guard& guard) override;

 private:
  platform::Platform& platform_;
  EventHandler& events_;
  platform::WindowHandle hwnd_;
  Reporter reporter_;
};

// Window -> its guard manager. The Node main thread only.
class GuardManagerTable {
 public:
  // Null when the window has none.
  std::shared_ptr<WindowGuardManager> Find(platform::WindowHandle window) const;
  void Set(platform::WindowHandle window,
           std::shared_ptr<WindowGuardManager> manager);
  void Erase(platform::WindowHandle window);
  // Empties the table and hands its managers over (to be released where the
  // caller chooses).
  std::map<platform::WindowHandle, std::shared_ptr<WindowGuardManager>>
  TakeAll();
  bool empty() const { return managers_.empty(); }

 private:
  std::map<platform::WindowHandle, std::shared_ptr<WindowGuardManager>>
      managers_;
};

// What addGuards(guards, reporter) does for `window`: gives the window a
// manager when it has none, makes `reporter` the one that receives the
// reports (the latest caller's, also when the manager existed), installs the
// serialized Request.Guards, registers the window for guard evaluation and
// notifies the manager once (so a condition that holds already is reported,
// on a later turn of the loop: never inside this call).
// A refused request changes nothing: the earlier set, its reporter and the
// table stay as they were, and the failure carries GuardManager::Add's
// message.
FinderResult<std::shared_ptr<Guard>> AddGuards(
    GuardManagerTable& table, EventHandler& events,
    platform::Platform& platform, platform::WindowHandle window,
    const unsigned char* data, int size, WindowGuardManager::Reporter reporter,
    TimerFactory timer_factory);

// What clearGuards() of one application does: clears the window's manager
// and, as it then holds no guard, drops it and ends the window's guard
// evaluation. A window without a manager is left alone.
void ClearGuards(GuardManagerTable& table, EventHandler& events,
                 platform::WindowHandle window);

// What the driver-level clearGuards() does: for every window of the table,
// ends its guard evaluation, removes all its listeners and clears its
// manager; then empties the table. Returns the windows it went through.
std::vector<platform::WindowHandle> ClearAllGuards(GuardManagerTable& table,
                                                   EventHandler& events);

}  // namespace velmo

#endif  // BOX_DRIVER_EVENTS_WINDOW_GUARD_MANAGER_H_
