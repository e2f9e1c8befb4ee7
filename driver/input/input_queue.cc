/*
 * Runs posted input work one item at a time on a thread started by the first Post or Claim, and
 * lets a caller take the same exclusive turn with Claim and Unclaim. The queue, busy_ (work or a
 * claim holds the turn) and stopped_ are shared under mu_, and changed_ wakes every waiter on each
 * change. After Stop, posted work is dropped and claims return false.
 */
#include "driver/input/input_queue.h"

#include <exception>
#include <vector>

#include "core/common/logging.h"

namespace velmo {

void InputQueue::Post(Work run, std::function<void()> dropped,
                      std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopped_) {
      queue_.push_back(
          Item{std::move(run), std::move(dropped), std::move(done)});
      if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
      changed_.notify_all();
      return;
    }
  }
  // Runs outside the lock, on the posting thread, once Stop has run.
  if (dropped) dropped();
}

bool InputQueue::Idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !busy_ && queue_.empty();
}

bool InputQueue::Claim() {
  std::unique_lock<std::mutex> lock(mu_);
  if (stopped_) {
    // Not while the work Stop waits for still runs.
    changed_.wait(lock, [this] { return !busy_; });
    return false;
  }
  if (!busy_ && queue_.empty()) {
    busy_ = true;
    return true;
  }
  bool granted = false;
  // A marker item pointing at granted waits its turn behind earlier work; Loop grants it instead
  // of running anything.
  queue_.push_back(Item{nullptr, nullptr, nullptr, &granted});
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  changed_.notify_all();
  // Dropped by Stop: the caller runs once the work Stop waits for is done.
  changed_.wait(lock, [&] { return granted || (stopped_ && !busy_); });
  // Granted means the queue's thread set busy_ for us and waits for Unclaim.
  return granted;
}

void InputQueue::Unclaim() {
  std::lock_guard<std::mutex> lock(mu_);
  busy_ = false;
  changed_.notify_all();
}

void InputQueue::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    changed_.wait(lock,
                  [this] { return stopped_ || (!busy_ && !queue_.empty()); });
    if (stopped_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    if (item.granted) {
      *item.granted = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !busy_; });
      continue;
    }
    lock.unlock();
    try {
      // stopping_ lets running work see Stop and end early.
      item.run(stopping_);
    } catch (const std::exception& e) {
      BOX_LOG_ERROR(log::kDriver) << "Queued input failed: " << e.what();
    } catch (...) {
      BOX_LOG_ERROR(log::kDriver) << "Queued input failed";
    }
    // The work (and what it holds) goes before the queue counts as idle.
    std::function<void()> done = std::move(item.done);
    item = Item{};
    lock.lock();
    busy_ = false;
    changed_.notify_all();
    // done runs after busy_ is cleared and outside the lock, so it may call Post or Claim.
    if (done) {
      lock.unlock();
      done();
      lock.lock();
    }
  }
}

void InputQueue::Stop() {
  std::vector<Item> dropped;
  {
    std::unique_lock<std::mutex> lock(mu_);
    stopped_ = true;
    stopping_.store(true);
    for (Item& item : queue_) dropped.push_back(std::move(item));
    queue_.clear();
    changed_.notify_all();
    // Waits until running work ends or a granted claim is released with Unclaim before joining;
    // the dropped items' callbacks then run outside the lock.
    changed_.wait(lock, [this] { return !busy_; });
  }
  if (thread_.joinable()) thread_.join();
  for (Item& item : dropped) {
    if (item.dropped) item.dropped();
  }
}

}  // namespace velmo
