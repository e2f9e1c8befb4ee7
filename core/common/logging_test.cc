/*
 * Checks the logging macros against a ScopedLogCapture, which keeps the records that reach its
 * level. A debug line under a warning threshold never evaluates its stream operands. A function
 * trace logs entry and exit around the lines inside its scope. SetLevel clamps out-of-range
 * values.
 */
#include "core/common/logging.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"

namespace velmo {
namespace {

TEST(LoggingTest, MessagesAboveTheThresholdAreNotBuilt) {
  ScopedLogCapture logs(LoggerLevel::kWarning);
  int built = 0;
  auto count = [&built] {
    ++built;
    return "x";
  };
  // With the capture at warning, this debug line is dropped without running count(), so only the
  // error line below adds to built.
  BOX_LOG_DEBUG(log::kFinder) << count();
  BOX_LOG_ERROR(log::kFinder) << count();
  EXPECT_EQ(built, 1);
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, log::kFinder);
  // The record's file is compared with the bare file name.
  EXPECT_EQ(records[0].file, "logging_test.cc");
  EXPECT_EQ(records[0].text, "x");
}

TEST(LoggingTest, FunctionTraceMarksEntryAndExit) {
  ScopedLogCapture logs(LoggerLevel::kTrace);
  {
    BOX_TRACE_FUNCTION(log::kFinder, "Finder::create");
    BOX_LOG_INFO(log::kFinder) << "inside";
  }
  auto records = logs.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].text, "Entering Finder::create");
  EXPECT_EQ(records[1].text, "inside");
  EXPECT_EQ(records[2].text, "Leaving Finder::create");
}

TEST(LoggingTest, SetLevelClamps) {
  ScopedLogCapture logs;
  // 9 is clamped to 5 and -1 to 0, the bounds the level is kept within.
  LoggerWorker::Get().SetLevel(9);
  EXPECT_EQ(LoggerWorker::Get().GetLevel(), 5);
  LoggerWorker::Get().SetLevel(-1);
  EXPECT_EQ(LoggerWorker::Get().GetLevel(), 0);
}

}  // namespace
}  // namespace velmo
