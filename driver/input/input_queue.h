// One ordered queue of synthetic input: work that may take long (typing a
// long text, moving to a component that needs its tree) runs on the queue's
// own thread, so the thread that asked is free, and input asked for later
// reaches the desktop after it, in the order asked.
//
// Two ways in:
//  - Post: the work runs on the queue's thread after everything before it.
//  - RunInOrder: the work runs on the calling thread, at once when the queue
//    is idle (nothing queued, nothing running), else once everything queued
//    before it has run. For work whose answer the caller needs now.
//
// Invariants:
//  1. Work runs one piece at a time, in the order it was posted or claimed.
//  2. Every posted piece either runs (`run`) or is dropped (`dropped`),
//     exactly one of the two, once.
//  3. After Stop returned, nothing runs on the queue's thread any more.
//
// Thread safety: every method may be called from any thread, but RunInOrder
// must not be called from work the queue runs (it would wait for itself).
// Ownership: the queue owns its thread; destroying it stops it.
#ifndef BOX_DRIVER_INPUT_INPUT_QUEUE_H_
#define BOX_DRIVER_INPUT_INPUT_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace velmo {

class InputQueue {
 public:
  // Work on the queue's thread; `stopping` becomes true when the queue is
  // asked to stop, for work that can end early (between slices of text).
  using Work = std::function<void(const std::atomic<bool>& stopping)>;

  InputQueue() = default;
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;
  ~InputQueue() { Stop(); }

  // Queues `run`. When the queue stops before `run` began (or has stopped
  // already), `dropped` runs instead, on the thread that stops it (or the
  // caller's). `done`, if given, runs on the queue's thread after `run`,
  // once the queue no longer counts `run` as running: an answer sent from it
  // finds the queue idle unless more was asked for, so input the answer
  // prompts is sent at once rather than queued behind work that has ended.
  void Post(Work run, std::function<void()> dropped,
            std::function<void()> done = nullptr);

  // Runs `work` on the calling thread in its turn (see above) and returns
  // its result. Once stopped, it runs as soon as the work Stop waited for
  // has returned.
  template <typename F>
  auto RunInOrder(F&& work) -> decltype(work()) {
    struct Releaser {
      InputQueue* queue;
      bool claimed;
      ~Releaser() {
        if (claimed) queue->Unclaim();
      }
    } releaser{this, Claim()};
    return std::forward<F>(work)();
  }

  // Whether nothing is queued or running.
  bool Idle() const;

  // Sets `stopping` for the running work and waits for it to return, drops
  // what is queued (their `dropped` run on this thread), and ends the
  // thread. Later posts are dropped at once. Idempotent.
  // REQUIRES: not called from work the queue runs.
  void Stop();

 private:
  struct Item {
    Work run;
    std::function<void()> dropped;
    std::function<void()> done;
    // RunInOrder's place in line, with no work of its own: the queue's
    // thread sets it when the place reaches the front, then waits until the
    // claimant is done.
    bool* granted = nullptr;
  };

  // Waits for the caller's turn; returns whether the caller now holds the
  // queue (false once stopped).
  bool Claim();
  void Unclaim();
  void Loop();

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Item> queue_;  // guarded by mu_
  bool busy_ = false;       // guarded by mu_: work runs or is claimed
  bool stopped_ = false;    // guarded by mu_
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // started by the first Post
};

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_INPUT_QUEUE_H_
