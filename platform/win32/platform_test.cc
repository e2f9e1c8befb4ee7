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
  // The platform's hooks are the process's: they install and come off.
  const HookId hook = platform.hooks().InstallKeyboardHook(
      [](const KeyboardHookEvent&) { return HookResult::kPass; });
  EXPECT_NE(hook, kNoHook);
  EXPECT_TRUE(platform.hooks().RemoveHook(hook));
  // The system calls one plain function: a second chain would never run,
  // so it refuses hooks rather than dropping them silently.
  Win32InputHooks second;
  EXPECT_EQ(second.InstallMouseHook(
                [](const MouseHookEvent&) { return HookResult::kPass; }),
            kNoHook);
  platform.Shutdown();
}

}  // namespace
}  // namespace velmo::platform::win32
