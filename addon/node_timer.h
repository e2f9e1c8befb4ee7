// A velmo::Timer on a libuv loop (the Node event loop in the addon), for the
// core libraries that must not know which loop they run on (the guards).
//
// The handle and the callback live in one heap block that is freed only
// when libuv reports the handle closed, so a timer may be destroyed from
// inside its own callback: the callback finishes on memory that is still
// there, and no later tick runs it.
//
// Thread safety: the loop's thread only (libuv handles are not thread-safe).
// Ownership: the NodeTimer owns its block until it is destroyed or Close()d;
// the close callback frees it.
#ifndef BOX_ADDON_NODE_TIMER_H_
#define BOX_ADDON_NODE_TIMER_H_

#include <uv.h>

#include <cstdint>
#include <functional>

#include "core/common/timer.h"

namespace velmo {

class NodeTimer : public Timer {
 public:
  // REQUIRES: `loop` outlives the timer's handle.
  NodeTimer(uv_loop_t* loop, TimerCallback callback);
  ~NodeTimer() override;

  NodeTimer(const NodeTimer&) = delete;
  NodeTimer& operator=(const NodeTimer&) = delete;

  using Timer::Start;
  void Start(uint64_t delay, uint64_t repeat) override;
  void Stop() override;

  // Lets the loop end while the timer is started (uv_unref).
  void Unref();

  // Stops the timer and closes its handle; `on_closed` (may be empty) runs
  // from the loop once the handle is closed. The timer is unusable after.
  void Close(std::function<void()> on_closed);

  bool started() const;

 private:
  struct Block;
  static void RepeatTick(uv_timer_t* handle);
  static void OneShotTick(uv_timer_t* handle);

  Block* block_;
};

// A factory for the guard library: each timer on `loop`.
TimerFactory MakeNodeTimerFactory(uv_loop_t* loop);

}  // namespace velmo

#endif  // BOX_ADDON_NODE_TIMER_H_
