/*
 * Checks that Open returns ShellExecute codes: file-not-found for a missing file with or without
 * parameters, and a value above 32 when cmd.exe starts.
 */
#include "platform/win32/shell.h"

#include <gtest/gtest.h>

#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

TEST(Win32ShellTest, FailuresAreShellExecuteCodes) {
  Win32Shell shell;
  EXPECT_EQ(shell.Open("C:\\windows\\no-such-file.txt", std::nullopt),
            SE_ERR_FNF);
  EXPECT_EQ(shell.Open("C:\\windows\\no-such-file.txt", "x"), SE_ERR_FNF);
}

TEST(Win32ShellTest, AProgramStartsWithItsParameters) {
  Win32Shell shell;
  EXPECT_GT(shell.Open("cmd.exe", "/c exit"), 32);
}

}  // namespace
}  // namespace velmo::platform::win32
