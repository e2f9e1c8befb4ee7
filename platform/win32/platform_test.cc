#include "platform/win32/platform.h"

#include <gtest/gtest.h>

namespace velmo::platform::win32 {
namespace {

TEST(Win32PlatformTest, OffersEveryConcern) {
  Win32Platform platform;
  platform.Startup();
  EXPECT_EQ(platform.name(), "win32");
  EXPECT_NE(platform.html_documents(), nullptr);
  EXPECT_NE(platform.sap_scripting(), nullptr);
  EXPECT_NE(platform.excel(), nullptr);
  EXPECT_FALSE(platform.windows().EnumerateWindows().empty() &&
               platform.windows().GetForegroundWindow() != kNoWindow);
  platform.Shutdown();
}

}  // namespace
}  // namespace velmo::platform::win32
