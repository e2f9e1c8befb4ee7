#include "platform/win32/errors.h"

#include <gtest/gtest.h>

namespace velmo::platform::win32 {
namespace {

TEST(ErrorsTest, Win32CodesBecomeHResults) {
  EXPECT_EQ(HResultFromWin32(0), kSOk);
  EXPECT_EQ(HResultFromWin32(kErrorAccessDenied),
            static_cast<HResult>(0x80070005));
  EXPECT_EQ(HResultFromWin32(kErrorInvalidWindowHandle),
            static_cast<HResult>(0x80070578));
}

TEST(ErrorsTest, FailuresCarryTheSystemText) {
  const HResult denied = HResultFromWin32(kErrorAccessDenied);
  const CallStatus status = StatusFromHResult(denied);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.hr, denied);
  EXPECT_FALSE(status.message.empty());
  // The system's line break is not part of the message.
  EXPECT_NE(status.message.back(), '\n');
  EXPECT_TRUE(StatusFromHResult(kSFalse).ok());
}

TEST(ErrorsTest, UnknownCodesHaveNoText) {
  EXPECT_EQ(SystemMessage(static_cast<HResult>(0x8FFF1234)), "");
}

TEST(ErrorsTest, ObjectExceptionsPreferTheObjectsDescription) {
  EXPECT_EQ(ExceptionStatus(kEFail, L"Zelle gesperrt").message,
            "Zelle gesperrt");
  // The exception's own code, not DISP_E_EXCEPTION, so that logs show the
  // real error; DISP_E_EXCEPTION only when the object gave no failing code.
  EXPECT_EQ(ExceptionStatus(kEFail, L"Zelle gesperrt").hr, kEFail);
  const CallStatus plain = ExceptionStatus(kEFail, L"");
  EXPECT_EQ(plain.hr, kEFail);
  EXPECT_FALSE(plain.message.empty());
  EXPECT_EQ(ExceptionStatus(0, L"").hr, kDispEException);
}

TEST(ErrorsTest, FormatsResultCodesInHex) {
  EXPECT_EQ(FormatHResult(kEFail), "0x80004005");
}

}  // namespace
}  // namespace velmo::platform::win32
