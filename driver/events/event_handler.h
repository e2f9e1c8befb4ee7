// The event handler: for every application window somebody is interested in,
// the last picture and the last component tree, refreshed by a background
// update loop, and the differences turned into events (event.h) for the
// JavaScript listeners. It also gives application workers a window's current
// or freshly computed state (GetState, GetStateForced).
//
// The update loop (one pass, RunPass):
//  1. Snapshot, under the listener mutex: every window with a listener, every
//     guard window and every window with a forced request, with the names it
//     listens to ("guardLoop" for guard windows and forced requests), and the
//     forced requests made so far, taken out of the table.
//  2. Each window of the snapshot in ascending (signed) handle order:
//     - a window that no longer exists loses its listeners, its guard
//       evaluation, its suspended and resumed flags and its state;
//     - otherwise the window is captured and compared with its last picture
//       (newImage for the first or a resized picture, otherwise one
//       imageUpdate per changed region, merged within 32 pixels); when the
//       picture changed or moved on the screen, when the platform tells that
//       the window's elements changed since the tree was read (their change
//       stamp moved), after a resume, while the state has no tree or an
//       empty one, or when a forced request waits and the tree is older than
//       `tree_max_age` on a platform that may leave changes untold — and the
//       window is not suspended and somebody wants its trees ("newTree",
//       "treeUpdate", "guardLoop") — the tree is rebuilt and the smallest
//       changed sub-trees are queued as treeUpdate (the whole tree when the
//       bounds moved or there was no tree);
//     - the forced requests taken for the window are answered, whatever
//       happened.
//  3. States of windows that no longer exist are dropped.
//  4. When events are queued, the events callback runs (the addon wakes the
//     main thread's dispatcher there).
// Started, the loop runs passes on a thread of its own, waiting up to
// `wait` between passes; a forced request ends the wait at once. A desktop
// that is lost (Platform::lost) stops the loop as Stop() would.
//
// Invariants:
//  1. A forced request is answered by a pass that took its snapshot after the
//     request was made, so the state it then reads is at least that fresh;
//     after Stop() every request, waiting or new, is answered at once.
//  2. A window's unchanged picture costs one capture, one comparison and
//     one look at its element change stamp: no tree is built unless the
//     stamp moved, the state has no tree, an empty one, or was resumed, or a
//     forced request finds it too old (see above).
//  3. A tree is never left in screen coordinates that the window has left:
//     a window that moved without a change of its pixels is rebuilt (and
//     sends no image event).
//  4. A queued newImage removes every earlier queued image event of its
//     window. The image events queued for one window hold one picture, the
//     latest (earlier regions are re-read from it), and at most
//     `max_queued_regions` regions: a main thread that does not take events
//     costs one capture per window, however many passes run.
//  5. Only the loop writes window states; DiscardStates() drops the table,
//     and a pass that was under way stores into the dropped states. A forced
//     request whose window's step overlapped a DiscardStates() is answered
//     by the next pass; a forced request reads the state its pass refreshed,
//     also when the table dropped it after the pass.
//
// Locks: the state-table mutex (the table only), each state's lock
// (application_state.h), the listener mutex (listener, guard-window,
// suspended, resumed and forced-request tables), the queue mutex and the
// wake-up mutex. Each is taken alone: no code holds two of them at once, so
// there is no order to keep, and a state's lock is held only for pointer
// copies. Nothing here calls JavaScript: the listener table holds ids, which
// the addon maps to callbacks on the main thread.
//
// Thread safety: every method may be called from any thread, except that
// RunPass() belongs to the loop thread once Start() was called. The tree
// builder and the events callback are called on the loop thread.
// Ownership: the handler owns its thread; the platform must outlive it.
#ifndef BOX_DRIVER_EVENTS_EVENT_HANDLER_H_
#define BOX_DRIVER_EVENTS_EVENT_HANDLER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/image/changed_regions.h"
#include "driver/events/application_state.h"
#include "driver/events/event.h"
#include "platform/platform.h"

namespace velmo {

// Identifies one registration of a listener (a replaced or removed listener's
// id is never handed out again).
using ListenerId = uint64_t;

class EventHandler {
 public:
  // Builds the tree of a window; `cached_image` is its last capture. Null
  // when no tree can be had.
  using TreeBuilder = std::function<std::shared_ptr<StateChange_Tree>(
      platform::WindowHandle window, std::shared_ptr<const Image> cached)>;

  // Where the passes' time went, summed over every pass that ran while the
  // sink was set (Options::timings), for benchmarks and diagnostics. A
  // stage a window's step skipped adds nothing; `pass` less the stages is
  // the bookkeeping between them (listener snapshot, window and process
  // checks, element change stamp, locks).
  struct PassTimings {
    using Duration = std::chrono::steady_clock::duration;
    uint64_t passes = 0;
    uint64_t trees = 0;      // trees the builder returned
    Duration pass{};         // the whole of RunPass
    Duration capture{};      // the window's bounds and capture
    Duration compare{};      // changed regions against the last picture
    Duration image_events{}; // image events built (PNG encoding) and queued
    Duration build{};        // the tree builder (walk and translation)
    Duration snapshot{};     // the new tree's snapshot and bounds
    Duration diff{};         // the old snapshot against the new one
    Duration tree_events{};  // tree events built, state stored, queued
    Duration release{};      // the replaced tree and snapshot let go
  };

  struct Options {
    // The longest wait between two passes of the started loop.
    std::chrono::milliseconds wait{200};
    // The distance within which changed regions are merged.
    int merge_distance = 32;
    // The most image regions queued for one window; more are merged into
    // the one rectangle that covers them.
    size_t max_queued_regions = 16;
    // How old a tree may be and still answer a forced request (and
    // CurrentTree) on a platform that may leave element changes untold.
    std::chrono::milliseconds tree_max_age{1000};
    // The time; steady_clock::now when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // When set, every pass adds its stage times (read with `clock`) here;
    // unset, the pass reads no clock for them. Written by the pass only:
    // read it while no pass is under way. Must outlive the handler.
    PassTimings* timings = nullptr;
  };

  // REQUIRES: platform outlives the handler; build_tree is callable.
  EventHandler(platform::Platform& platform, TreeBuilder build_tree,
               std::function<void()> on_events);
  EventHandler(platform::Platform& platform, TreeBuilder build_tree,
               std::function<void()> on_events, Options options);
  ~EventHandler();

  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  // Starts the loop thread. Does nothing when started or stopped already.
  void Start();
  // Ends the loop (after the pass under way) and joins its thread; answers
  // every forced request. Idempotent; the handler cannot be started again.
  void Stop();

  // One pass of the loop on the calling thread.
  // REQUIRES: the loop thread is not running (tests, benchmarks), or the
  // caller is the loop thread; no other pass is under way.
  void RunPass();

  // The window's state, created empty on first request, without its lock.
  std::shared_ptr<WindowStateData> GetUnsafeState(platform::WindowHandle w);
  // The loop's view of GetUnsafeState: a state kept for another process's
  // window under the same handle is replaced by an empty one.
  std::shared_ptr<WindowStateData> StateOfProcess(platform::WindowHandle w,
                                                  platform::ProcessId process);
  // The window's state with its lock held.
  ApplicationState GetState(platform::WindowHandle window);
  // The window's state after the loop refreshed it (RequestStateAndWait).
  ApplicationState GetStateForced(platform::WindowHandle window);
  // Blocks until a pass that started after this call finished the window's
  // step. Returns at once once the handler is stopped.
  void RequestStateAndWait(platform::WindowHandle window);
  // The state's tree while it is current: read since the window's elements
  // last changed, and, on a platform that may leave changes untold, no
  // older than `tree_max_age`. Null otherwise (or when there is none).
  // `snapshot`, when given, receives the snapshot stored with the tree.
  std::shared_ptr<const StateChange_Tree> CurrentTree(
      platform::WindowHandle window,
      std::shared_ptr<const tree_utils::TreeSnapshot>* snapshot = nullptr);

  // Registers `name` for the window, replacing an earlier registration of
  // the same name; returns the registration's id.
  ListenerId AddListener(platform::WindowHandle window,
                         const std::string& name);
  void RemoveListener(platform::WindowHandle window, const std::string& name);
  void RemoveAllListeners(platform::WindowHandle window);
  std::optional<ListenerId> GetListener(platform::WindowHandle window,
                                        const std::string& name);
  // The ids of every registration now in the table.
  std::set<ListenerId> ListenerIds();

  // Windows whose every event is passed to their guards: their trees are
  // built even without a tree listener.
  void AddGuardLoop(platform::WindowHandle window);
  void RemoveGuardLoop(platform::WindowHandle window);

  // Suspend refreshes the window's state (blocking until the loop did) and
  // then stops its tree updates; the window still gets image events. Resume
  // restarts them, and the next pass rebuilds the tree once even when the
  // picture did not change.
  void Suspend(platform::WindowHandle window);
  void Resume(platform::WindowHandle window);

  // Drops every window state, so that the next pass captures and builds
  // every window anew (newImage, then a whole-tree treeUpdate).
  void DiscardStates();

  // Takes every queued event out, in order.
  std::vector<Event> TakeEvents();

 private:
  struct Waiter;
  struct WindowTask;

  void ThreadMain();
  std::vector<WindowTask> TakeSnapshot();
  // Returns the state it refreshed.
  std::shared_ptr<WindowStateData> Step(const WindowTask& task);
  // RequestStateAndWait, giving the state the answering pass refreshed
  // (null when none did).
  std::shared_ptr<WindowStateData> WaitForState(platform::WindowHandle window);
  // Captures the window and stores the picture when it changed or moved.
  // Returns whether it did; `current` is then the new picture.
  bool UpdateImage(const WindowTask& task, WindowStateData& data,
                   const std::shared_ptr<const Image>& previous,
                   Point previous_origin,
                   std::shared_ptr<const Image>* current);
  void UpdateTree(const WindowTask& task, WindowStateData& data,
                  const std::shared_ptr<const StateChange_Tree>& old_tree,
                  const std::shared_ptr<const tree_utils::TreeSnapshot>&
                      old_snapshot,
                  const Rectangle& old_bounds,
                  std::shared_ptr<const Image> image, uint64_t stamp,
                  std::chrono::steady_clock::time_point begun);
  std::chrono::steady_clock::time_point Now() const;
  // With a timings sink: the time, to start a lap from. Without: nothing.
  std::chrono::steady_clock::time_point LapStart() const;
  // With a timings sink, adds the time since `since` to `stage` and starts
  // the next lap from now; without one, does nothing.
  void Lap(PassTimings::Duration PassTimings::*stage,
           std::chrono::steady_clock::time_point& since) const;
  // Whether a tree begun at `time` with `stamp` is older than allowed.
  bool TooOld(std::chrono::steady_clock::time_point time,
              const platform::ElementChanges& changes) const;
  void ForgetWindow(platform::WindowHandle window);
  void RemoveClosedStates();
  void Enqueue(std::vector<Event> events);
  // Bounds the queued image events of `event`'s window (an image event) to
  // the latest picture; false when `event` itself need not be queued.
  // REQUIRES: queue_mu_ held.
  bool CoalesceImage(Event& event);
  static void Answer(const std::vector<std::shared_ptr<Waiter>>& waiters,
                     const std::shared_ptr<WindowStateData>& state = nullptr);
  // Hands forced requests to the next pass (answers them when stopped).
  void Requeue(platform::WindowHandle window,
               const std::vector<std::shared_ptr<Waiter>>& waiters);

  platform::Platform& platform_;
  TreeBuilder build_tree_;
  std::function<void()> on_events_;
  Options options_;
  // Used by the pass under way only, so by one thread at a time: the loop
  // thread once started, RunPass()'s caller before. Keeping it spares every
  // comparison a fresh mask sized to the window.
  ChangedRegionsFinder changed_regions_;

  std::mutex states_mu_;
  // How many times DiscardStates ran (written under states_mu_).
  std::atomic<uint64_t> discards_{0};
  std::map<platform::WindowHandle, std::shared_ptr<WindowStateData>> states_;
  // The process each state's window belonged to when the loop last read it.
  std::map<platform::WindowHandle, platform::ProcessId> state_processes_;

  std::mutex listener_mu_;
  std::map<platform::WindowHandle, std::map<std::string, ListenerId>>
      listeners_;
  std::set<platform::WindowHandle> guard_windows_;
  std::set<platform::WindowHandle> suspended_;
  std::set<platform::WindowHandle> resumed_;
  std::map<platform::WindowHandle, std::vector<std::shared_ptr<Waiter>>>
      forced_;
  ListenerId next_listener_id_ = 1;
  bool stopped_ = false;  // under listener_mu_

  std::mutex queue_mu_;
  std::deque<Event> queue_;

  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  bool wake_ = false;  // under wake_mu_; the auto-reset wake-up event
  bool stop_ = false;  // under wake_mu_
  std::thread thread_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_EVENTS_EVENT_HANDLER_H_
