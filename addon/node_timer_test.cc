/*
 * Checks NodeTimer against a private libuv loop in each test. It covers how one-shot and repeating
 * timers fire and go idle, destruction and restart from inside the callback, unref and close
 * completion, and the log levels of its trace lines. Each test drives the loop by hand with
 * UV_RUN_NOWAIT, UV_RUN_ONCE or UV_RUN_DEFAULT, and TearDown requires every handle to be closed by
 * the end.
 */
#include "addon/node_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/common/log_capture.h"

namespace velmo {
namespace {

class NodeTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    uv_run(&loop_, UV_RUN_DEFAULT);  // lets closed handles go
    // uv_loop_close fails while any handle is still open, so a timer whose Block was never closed
    // fails the test here.
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  // Runs the loop until `done` or a generous bound passes.
  template <typename Done>
  void RunUntil(Done done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each UV_RUN_ONCE pass may wait for the next due timer; the deadline keeps a timer that never
    // fires from hanging the suite.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      uv_run(&loop_, UV_RUN_ONCE);
    }
  }

  uv_loop_t loop_;
};

TEST_F(NodeTimerTest, ZeroDelayFiresOnceOnTheNextIteration) {
  int ticks = 0;
  NodeTimer timer(&loop_, [&] { ++ticks; });
  timer.Start(0);
  EXPECT_TRUE(timer.started());
  EXPECT_EQ(ticks, 0);
  // A zero delay is due on the next iteration, so one non-blocking pass fires it exactly once.
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer.started());
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(ticks, 1);
}

TEST_F(NodeTimerTest, RepeatingTimerFiresUntilStopped) {
  int ticks = 0;
  NodeTimer timer(&loop_, [&] { ++ticks; });
  timer.Start(1, 1);
  RunUntil([&] { return ticks >= 3; });
  EXPECT_GE(ticks, 3);
  timer.Stop();
  const int stopped_at = ticks;
  uv_run(&loop_, UV_RUN_NOWAIT);  // a stopped timer keeps no loop alive
  EXPECT_EQ(ticks, stopped_at);
  // Zero means no referenced active handle remained, so Stop really released the loop.
  EXPECT_EQ(uv_run(&loop_, UV_RUN_DEFAULT), 0);
}

TEST_F(NodeTimerTest, MayBeDestroyedFromItsOwnCallback) {
  int ticks = 0;
  std::unique_ptr<NodeTimer> timer;
  timer = std::make_unique<NodeTimer>(&loop_, [&] {
    ++ticks;
    timer.reset();
  });
  timer->Start(0, 1);
  // The loop runs until the callback has destroyed its own timer; the pass after it shows that the
  // 1 ms repeat brings no second tick.
  RunUntil([&] { return timer == nullptr; });
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(ticks, 1);
}

TEST_F(NodeTimerTest, OneShotCallbackMayStartTheTimerAgain) {
  int ticks = 0;
  std::unique_ptr<NodeTimer> timer;
  timer = std::make_unique<NodeTimer>(&loop_, [&] {
    if (++ticks < 3) timer->Start(0);
  });
  timer->Start(0);
  RunUntil([&] { return ticks >= 3; });
  EXPECT_EQ(ticks, 3);
}

TEST_F(NodeTimerTest, UnrefLetsTheLoopEndAndCloseReportsCompletion) {
  NodeTimer timer(&loop_, [] {});
  timer.Start(60000, 60000);
  timer.Unref();
  // The repeating timer is still started but unreferenced, so the default run ends without waiting
  // the minute.
  EXPECT_EQ(uv_run(&loop_, UV_RUN_DEFAULT), 0);  // returns at once
  bool closed = false;
  timer.Close([&] { closed = true; });
  // The close callback runs from the loop, never inside Close itself.
  EXPECT_FALSE(closed);
  uv_run(&loop_, UV_RUN_DEFAULT);
  EXPECT_TRUE(closed);
  timer.Start(0);  // unusable after Close: nothing happens
  EXPECT_FALSE(timer.started());
}

TEST_F(NodeTimerTest, StopOnAnIdleTimerOnlyLogs) {
  ScopedLogCapture log;
  // FAIL in the callback catches any tick the never-started timer might produce.
  NodeTimer timer(&loop_, [] { FAIL(); });
  timer.Stop();
  EXPECT_TRUE(log.Contains(LoggerLevel::kTrace, "Stop timer id: "));
  uv_run(&loop_, UV_RUN_NOWAIT);
}

// What broke: every deferred guard report wrote "Start timer" and
// "~NodeTimer" as errors, burying the real ones.
TEST_F(NodeTimerTest, AnOrdinaryTimerLifeLogsNoError) {
  ScopedLogCapture log;
  {
    NodeTimer timer(&loop_, [] {});
    timer.Start(0, 0);
    uv_run(&loop_, UV_RUN_DEFAULT);
    timer.Stop();
  }
  uv_run(&loop_, UV_RUN_DEFAULT);
  EXPECT_TRUE(log.Contains(LoggerLevel::kTrace, "Start timer: "));
  EXPECT_TRUE(log.Contains(LoggerLevel::kTrace, "~NodeTimer"));
  for (const char* text : {"Start timer", "Stop timer", "NodeTimer"}) {
    EXPECT_FALSE(log.Contains(LoggerLevel::kError, text)) << text;
  }
}

TEST_F(NodeTimerTest, FactoryMakesTimersOnTheLoop) {
  int ticks = 0;
  std::unique_ptr<Timer> timer = MakeNodeTimerFactory(&loop_)([&] { ++ticks; });
  timer->Start(0);
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace velmo
