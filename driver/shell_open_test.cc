/*
 * Tests OpenTarget and ShellOpenErrorText on a simulated desktop whose shell returns the results
 * loaded per target. Failures must log both lines, successes nothing, and refused targets must
 * never reach the shell.
 */
#include "driver/shell_open.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"
#include "driver/test_support.h"

namespace velmo {
namespace {

class ShellOpenTest : public SimTest {};

TEST_F(ShellOpenTest, FailuresAreLoggedWithTheirText) {
  // Each target gets a fixed result: 2 and 31 are in the table, 7 is not, 32 is the highest
  // failing value and 33 the lowest success.
  Load(R"({"openResults": {"missing.txt": 2, "odd.xyz": 31, "weird": 7,
                           "nodll": 32, "ok": 33}})");
  struct Case {
    std::string target;
    std::string code_line;
    std::string text_line;
  };
  const Case cases[] = {
      {"missing.txt", "win32 Error starting missing.txt error code is 2",
       "Error message : File not found"},
      {"odd.xyz", "error code is 31",
       "Error message : No association with given file name extension"},
      {"weird", "error code is 7", ""},
      {"nodll", "error code is 32", ""},
  };
  // Every failure logs the "Error message : " line, even when its text is "", as for 7 and 32.
  for (const Case& c : cases) {
    ScopedLogCapture log(LoggerLevel::kError);
    OpenTarget(sim_.shell(), c.target, std::nullopt);
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.code_line)) << c.target;
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, "Error message : "))
        << c.target;
    if (!c.text_line.empty()) {
      EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.text_line)) << c.target;
    }
  }
  // "anything.txt" has no loaded result, and it too must return above 32 and log nothing.
  for (const char* target : {"ok", "anything.txt"}) {
    ScopedLogCapture log(LoggerLevel::kError);
    EXPECT_GT(OpenTarget(sim_.shell(), target, "p"), 32);
    EXPECT_TRUE(log.records().empty()) << target;
  }
  // Four failed opens plus two successes make six: the simulated desktop records every call that
  // reached the shell, whatever its result.
  EXPECT_EQ(sim_.desktop().State().opened.size(), 6u);
}

TEST_F(ShellOpenTest, ErrorTableCoversTheDocumentedCodes) {
  EXPECT_EQ(ShellOpenErrorText(0), "Out of memory");
  EXPECT_EQ(ShellOpenErrorText(11),
            "The file is invalid (non-Win32 or error in .exe image)");
  EXPECT_EQ(ShellOpenErrorText(30), "DDE busy");
  EXPECT_EQ(ShellOpenErrorText(1), "");
}

TEST_F(ShellOpenTest, RefusesTargetsWithNulCharacters) {
  ScopedLogCapture log(LoggerLevel::kError);
  // The length 10 keeps the NUL and ".exe" in the string; both calls return 0 and nothing is
  // opened.
  EXPECT_EQ(
      OpenTarget(sim_.shell(), std::string("a.txt\0.exe", 10), std::nullopt),
      0);
  EXPECT_EQ(OpenTarget(sim_.shell(), "a.txt", std::string_view("x\0y", 3)), 0);
  EXPECT_TRUE(sim_.desktop().State().opened.empty());
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "NUL character"));
}

}  // namespace
}  // namespace velmo
