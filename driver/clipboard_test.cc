/*
 * Tests the line-end converters on their own, the round trip through a clipboard that keeps line
 * ends, and the open, retry and close behaviour against SimTest's simulated desktop. Busy opens
 * are set with "clipboardBusy". The fixture's sleeper records each requested delay instead of
 * sleeping, so retry counts are checked without waiting.
 */
#include "driver/clipboard.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"
#include "driver/test_support.h"

namespace velmo {
namespace {

TEST(ClipboardLineEndingsTest, EveryBareLineFeedGetsACarriageReturn) {
  struct Case {
    std::u16string in;
    std::u16string stored;
  };
  const Case cases[] = {
      {u"a\nb", u"a\r\nb"},
      {u"a\r\nb", u"a\r\nb"},
      {u"", u""},
      {u"\r", u"\r"},
      // Blank lines used to keep bare line feeds: "a\r\n\nb", "\na".
      {u"a\n\nb", u"a\r\n\r\nb"},
      {u"\na", u"\r\na"},
      {u"\n\n", u"\r\n\r\n"},
      {u"a\r\r\nb\n", u"a\r\r\nb\r\n"},
  };
  // Each case checks both directions: reading back the stored text gives the same result as
  // reading back the input; for "a\r\r\nb\n" both give "a\r\nb\n".
  for (const Case& c : cases) {
    EXPECT_EQ(ToClipboardLineEndings(c.in), c.stored);
    // What goes on the clipboard comes back with JavaScript's line ends,
    // except for carriage returns that were there before.
    std::u16string back = c.in;
    EXPECT_EQ(FromClipboardLineEndings(c.stored),
              FromClipboardLineEndings(back));
  }
  // The middle and trailing carriage returns have no line feed after them, so they stay.
  EXPECT_EQ(FromClipboardLineEndings(u"a\r\nb\rc\r"), u"a\nb\rc\r");
}

// A clipboard of a desktop whose programs keep line ends as written.
class PlainClipboard : public platform::Clipboard {
 public:
  // Always opens, so SetClipboardText never retries against it.
  bool Open(platform::ErrorCode*) override { return true; }
  void Close() override {}
  platform::ClipboardText GetText() override {
    return {platform::ClipboardText::Status::kOk, stored};
  }
  platform::ClipboardSetStatus SetText(std::u16string_view text) override {
    stored = text;
    return platform::ClipboardSetStatus::kOk;
  }
  // Reporting false makes both directions skip line-end conversion.
  bool LinesEndWithCrLf() const override { return false; }

  std::u16string stored;
};

// What broke: the Windows line-end rule ran on every desktop, so an X
// program pasted "a\r\nb" for "a\nb".
TEST(ClipboardLineEndingsTest, ADesktopWithoutTheRuleKeepsTheTextAsItIs) {
  // Each literal is copied into a std::u16string so it can be passed as the optional text and
  // compared with stored.
  for (const std::u16string text : {u"a\nb", u"a\r\nb\r", u"\n\n"}) {
    PlainClipboard clipboard;
    // The sleeper does nothing; Open never fails here, so it is not called.
    ASSERT_TRUE(SetClipboardText(clipboard, text, [](auto) {}));
    EXPECT_EQ(clipboard.stored, text);
    EXPECT_EQ(GetClipboardText(clipboard), text);
  }
}

class ClipboardTest : public SimTest {
 protected:
  std::vector<std::chrono::milliseconds> sleeps_;
  // Records each requested delay so tests can count retries.
  Sleeper sleeper_ = [this](std::chrono::milliseconds d) {
    sleeps_.push_back(d);
  };
};

TEST_F(ClipboardTest, ReadsTextWithJavaScriptLineEnds) {
  Load(R"({"clipboard": {"text": "a\r\nb\rc"}})");
  EXPECT_EQ(GetClipboardText(sim_.clipboard()), u"a\nb\rc");
}

TEST_F(ClipboardTest, PictureOnlyClipboardHasNoText) {
  Load(R"({"clipboard": {"image": true}})");
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_FALSE(GetClipboardText(sim_.clipboard()).has_value());
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kError, "win32 Unable to get clipboard data"));
  // The clipboard was closed again: a write goes through.
  EXPECT_TRUE(SetClipboardText(sim_.clipboard(), u"x", sleeper_));
}

// With one busy open, the first read fails without a retry or a log line, and the next read
// succeeds.
TEST_F(ClipboardTest, BusyClipboardIsNotReadAndNothingIsLogged) {
  Load(R"({"clipboard": {"text": "t"}, "clipboardBusy": 1})");
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_FALSE(GetClipboardText(sim_.clipboard()).has_value());
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(GetClipboardText(sim_.clipboard()), u"t");
}

// Two busy opens give two recorded sleeps before the third attempt opens; the text is stored with
// CRLF ends and the picture format remains.
TEST_F(ClipboardTest, SetRetriesWhileAnotherProgramHoldsTheClipboard) {
  Load(R"({"clipboard": {"image": true}, "clipboardBusy": 2})");
  ScopedLogCapture log;
  EXPECT_TRUE(SetClipboardText(sim_.clipboard(), u"a\n\nb", sleeper_));
  EXPECT_EQ(sleeps_,
            (std::vector<std::chrono::milliseconds>(2, kClipboardRetryDelay)));
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kTrace, "Unable to open clipboard retrying"));
  const auto state = sim_.desktop().State();
  EXPECT_EQ(state.clipboard->text, u"a\r\n\r\nb");
  EXPECT_TRUE(state.clipboard->image);
}

// Three busy opens use up every attempt; the old text stays.
TEST_F(ClipboardTest, SetGivesUpAfterThreeAttempts) {
  Load(R"({"clipboard": {"text": "old"}, "clipboardBusy": 3})");
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_FALSE(SetClipboardText(sim_.clipboard(), u"new", sleeper_));
  EXPECT_EQ(sleeps_.size(), 3u);
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "win32 Unable to OpenClipboard, Error : 5"));
  EXPECT_EQ(sim_.desktop().State().clipboard->text, u"old");
}

// Without text the call only opens and closes the clipboard, returns false, and leaves it readable
// afterwards.
TEST_F(ClipboardTest, SetWithoutTextOpensAndClosesOnly) {
  Load(R"({"clipboard": {"text": "old"}})");
  EXPECT_FALSE(SetClipboardText(sim_.clipboard(), std::nullopt, sleeper_));
  EXPECT_EQ(sim_.desktop().State().clipboard->text, u"old");
  EXPECT_EQ(GetClipboardText(sim_.clipboard()), u"old");
}

}  // namespace
}  // namespace velmo
