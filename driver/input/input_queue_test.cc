#include "driver/input/input_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo {
namespace {

// A bound on waiting for another thread, never reached when all is well.
constexpr auto kBound = std::chrono::seconds(10);

// What ran, in order, from any thread.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

// Posts work that blocks until `release` is set, so that what comes after
// it finds the queue busy.
std::shared_future<void> PostGate(InputQueue& queue, Journal& journal,
                                  std::promise<void>& started,
                                  std::shared_future<void> release) {
  queue.Post(
      [&journal, &started, release](const std::atomic<bool>&) {
        started.set_value();
        release.wait();
        journal.Add("gate");
      },
      [&journal] { journal.Add("gate dropped"); });
  return release;
}

TEST(InputQueueTest, AnIdleQueueRunsInOrderWorkAtOnceOnTheCaller) {
  InputQueue queue;
  EXPECT_TRUE(queue.Idle());
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_EQ(queue.RunInOrder([&] { return std::this_thread::get_id(); }),
            caller);
  EXPECT_TRUE(queue.Idle());
}

// Work asked for while earlier work is queued or running reaches its turn
// after it, whichever way it came in; posting never waits.
TEST(InputQueueTest, LaterWorkWaitsForEarlierWorkInCallOrder) {
  InputQueue queue;
  Journal journal;
  std::promise<void> started;
  std::promise<void> release;
  PostGate(queue, journal, started, release.get_future().share());
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  queue.Post([&](const std::atomic<bool>&) { journal.Add("posted 1"); },
             nullptr);
  queue.Post([&](const std::atomic<bool>&) { journal.Add("posted 2"); },
             nullptr);
  EXPECT_FALSE(queue.Idle());
  EXPECT_EQ(journal.entries(), std::vector<std::string>{})
      << "posting returned before anything after the gate ran";

  const std::thread::id caller = std::this_thread::get_id();
  std::thread releaser([&] { release.set_value(); });
  const std::thread::id ran_on = queue.RunInOrder([&] {
    journal.Add("in order");
    return std::this_thread::get_id();
  });
  releaser.join();
  EXPECT_EQ(ran_on, caller);
  queue.Post([&](const std::atomic<bool>&) { journal.Add("posted 3"); },
             nullptr);
  // The next claim comes after "posted 3".
  queue.RunInOrder([] {});
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"gate", "posted 1", "posted 2",
                                      "in order", "posted 3"}));
  EXPECT_TRUE(queue.Idle());
}

// The answer of queued work was sent while the queue still counted the work
// as running, so a click asked for in the answer's callback was queued
// behind finished work instead of being sent before the call returned.
TEST(InputQueueTest, DoneRunsOnceTheWorkNoLongerCounts) {
  InputQueue queue;
  std::promise<bool> idle_when_done;
  queue.Post([](const std::atomic<bool>&) {}, [] {},
             [&] { idle_when_done.set_value(queue.Idle()); });
  std::future<bool> idle = idle_when_done.get_future();
  ASSERT_EQ(idle.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(idle.get());
}

// Stopping asks the running work to end, waits for it, drops what waits
// (each dropped once, none run), and drops later posts at once.
TEST(InputQueueTest, StopEndsTheRunningWorkAndDropsTheRest) {
  InputQueue queue;
  Journal journal;
  std::promise<void> started;
  queue.Post(
      [&](const std::atomic<bool>& stopping) {
        started.set_value();
        // Typing slice after slice until told to stop.
        while (!stopping.load()) std::this_thread::yield();
        journal.Add("long work saw stopping");
      },
      [&] { journal.Add("long work dropped"); });
  for (int i = 0; i < 3; ++i) {
    queue.Post([&](const std::atomic<bool>&) { journal.Add("ran"); },
               [&] { journal.Add("dropped"); });
  }
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  queue.Stop();
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"long work saw stopping", "dropped",
                                      "dropped", "dropped"}));
  EXPECT_TRUE(queue.Idle());

  queue.Post([&](const std::atomic<bool>&) { journal.Add("ran late"); },
             [&] { journal.Add("dropped late"); });
  EXPECT_EQ(journal.entries().back(), "dropped late");
  EXPECT_EQ(queue.RunInOrder([] { return 7; }), 7) << "runs at once";
  queue.Stop();  // again: nothing left to do
}

// A claimant waiting behind work when the queue stops is let go and runs.
TEST(InputQueueTest, StopReleasesAWaitingClaimant) {
  InputQueue queue;
  Journal journal;
  std::promise<void> started;
  std::promise<void> release;
  PostGate(queue, journal, started, release.get_future().share());
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  std::promise<void> claimed;
  std::thread claimant([&] {
    queue.RunInOrder([&] { journal.Add("claimant"); });
    claimed.set_value();
  });
  // Stop waits for the gate; the gate opens once Stop has begun.
  std::thread stopper([&] { queue.Stop(); });
  release.set_value();
  stopper.join();
  EXPECT_EQ(claimed.get_future().wait_for(kBound), std::future_status::ready);
  claimant.join();
  const std::vector<std::string> entries = journal.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "gate");
  EXPECT_EQ(entries[1], "claimant");
}

}  // namespace
}  // namespace velmo
