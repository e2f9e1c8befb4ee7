// The timer and clock that platform-neutral code measures time with.
//
// Core libraries (the guards) must not know the event loop they run on, so
// they see time only through these two seams: a Timer obtained from a
// TimerFactory, and a MonotonicClock. The addon supplies a timer on the Node
// event loop; tests supply fakes that they advance by hand.
//
// Thread safety: a Timer belongs to the thread of the loop that runs it; it
// is started, stopped and destroyed there, and its callback runs there.
// Ownership: whoever asks the factory owns the timer. Destroying a timer
// stops it; implementations must allow that from inside its own callback.
#ifndef BOX_CORE_COMMON_TIMER_H_
#define BOX_CORE_COMMON_TIMER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmo {

class Timer {
 public:
  virtual ~Timer() = default;

  // One shot after `delay` milliseconds.
  virtual void Start(uint64_t delay) { Start(delay, 0); }
  // After `delay` milliseconds, then every `repeat` milliseconds until
  // Stop(); `repeat` 0 means one shot. Starting a started timer restarts it.
  virtual void Start(uint64_t delay, uint64_t repeat) = 0;
  // Idle afterwards; stopping an idle timer does nothing.
  virtual void Stop() = 0;
};

using TimerCallback = std::function<void()>;

// Returns a new idle timer that calls the callback on each expiry.
using TimerFactory =
    std::function<std::unique_ptr<Timer>(TimerCallback callback)>;

// Nanoseconds of a monotonic clock; only differences are meaningful.
using MonotonicClock = std::function<int64_t()>;

inline int64_t SteadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace velmo

#endif  // BOX_CORE_COMMON_TIMER_H_
