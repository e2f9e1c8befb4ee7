/*
 * Tests Win32Clipboard on the real system clipboard, both directly and through the driver's
 * SetClipboardText and GetClipboardText. It covers raw round trips, NUL truncation, line-ending
 * conversion, keeping other formats, the empty case and contention with another holder. ReadRaw
 * and WriteRaw open and close the clipboard around a single call, as a caller must.
 */
#include "platform/win32/clipboard.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/common/log_capture.h"
#include "driver/clipboard.h"
#include "platform/win32/os.h"
#include "platform/win32/test_support.h"

namespace velmo::platform::win32 {
namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  std::u16string ReadRaw() {
    EXPECT_TRUE(clipboard_.Open(nullptr));
    const ClipboardText text = clipboard_.GetText();
    clipboard_.Close();
    EXPECT_EQ(text.status, ClipboardText::Status::kOk);
    return text.text;
  }
  void WriteRaw(std::u16string_view text) {
    ASSERT_TRUE(clipboard_.Open(nullptr));
    EXPECT_EQ(clipboard_.SetText(text), ClipboardSetStatus::kOk);
    clipboard_.Close();
  }
  void Empty() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }

  Win32Clipboard clipboard_;
};

TEST_F(ClipboardTest, TextSurvivesARoundTripUnchanged) {
  // Covers empty text, mixed line endings that the raw calls must not touch, a surrogate pair and
  // a lone surrogate, showing that the raw path copies UTF-16 units unchanged.
  const std::u16string cases[] = {
      u"plain", u"", u"a\r\nb\rc\n", u"Gr\u00fc\u00dfe \U0001F600",
      // A lone surrogate, as a JavaScript string may hold.
      std::u16string(u"x") + char16_t{0xD800} + u"y"};
  for (const std::u16string& text : cases) {
    WriteRaw(text);
    EXPECT_EQ(ReadRaw(), text);
  }
}

TEST_F(ClipboardTest, TextEndsAtItsFirstNul) {
  // The explicit length 12 keeps the embedded NUL in the string.
  WriteRaw(std::u16string(u"before\0after", 12));
  EXPECT_EQ(ReadRaw(), u"before");
}

TEST_F(ClipboardTest, LineEndingsBecomeWindowsOnTheClipboardAndComeBack) {
  const struct {
    std::u16string given;
    std::u16string stored;
  } cases[] = {
      {u"a\n\nb", u"a\r\n\r\nb"},       {u"a\r\nb", u"a\r\nb"},
      {u"\nfirst", u"\r\nfirst"},       {u"\n\n", u"\r\n\r\n"},
      {u"lone\rcr\n", u"lone\rcr\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given.begin(), c.given.end()));
    ASSERT_TRUE(SetClipboardText(clipboard_, c.given));
    EXPECT_EQ(ReadRaw(), c.stored);
    const std::optional<std::u16string> back = GetClipboardText(clipboard_);
    ASSERT_TRUE(back.has_value());
    // The driver's read undoes its write conversion, so the result is compared with
    // FromClipboardLineEndings of the stored form rather than with the given text.
    EXPECT_EQ(*back, FromClipboardLineEndings(c.stored));
  }
}

TEST_F(ClipboardTest, SettingTextKeepsTheOtherFormats) {
  const UINT format = RegisterClipboardFormatW(L"BoxTestFormat");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // Ownership of this block passes to the system once SetClipboardData succeeds, so the test does
  // not free it.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(SetClipboardData(format, memory), nullptr);
  CloseClipboard();

  WriteRaw(u"text");
  EXPECT_TRUE(IsClipboardFormatAvailable(format));
  EXPECT_EQ(ReadRaw(), u"text");
}

TEST_F(ClipboardTest, AnEmptyClipboardHasNoText) {
  Empty();
  ASSERT_TRUE(clipboard_.Open(nullptr));
  EXPECT_EQ(clipboard_.GetText().status, ClipboardText::Status::kNoData);
  clipboard_.Close();

  ScopedLogCapture log(LoggerLevel::kError);
  // Through the driver, an empty clipboard gives nullopt and logs an error.
  EXPECT_EQ(GetClipboardText(clipboard_), std::nullopt);
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kError, "win32 Unable to get clipboard data"));
}

// The holder opens the clipboard for a window, as programs do: Wine lets
// two window-less openers share it.
TEST_F(ClipboardTest, OpeningFailsWhileAnotherProgramHoldsIt) {
  testing::TestWindow holder({});
  ASSERT_TRUE(OpenClipboard(holder.hwnd()));
  bool opened = true;
  ErrorCode error = 0;
  // The attempt runs on another thread because the open clipboard belongs to the thread that
  // opened it, and this thread holds it.
  std::thread other([&] {
    Win32Clipboard second;
    opened = second.Open(&error);
    if (opened) second.Close();
  });
  other.join();
  CloseClipboard();
  EXPECT_FALSE(opened);
  EXPECT_NE(error, 0u);

  // The driver retries three times, then gives up with the error logged.
  ASSERT_TRUE(OpenClipboard(holder.hwnd()));
  bool set = true;
  int sleeps = 0;
  std::thread writer([&] {
    Win32Clipboard second;
    // The injected sleep only counts its calls, so the retry loop runs without real waiting.
    set = SetClipboardText(second, u"never",
                           [&](std::chrono::milliseconds) { ++sleeps; });
  });
  writer.join();
  CloseClipboard();
  EXPECT_FALSE(set);
  EXPECT_EQ(sleeps, 3);
}

}  // namespace
}  // namespace velmo::platform::win32
