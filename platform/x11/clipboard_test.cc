#include "platform/x11/clipboard.h"

#include "gtest/gtest.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using std::chrono::milliseconds;
using testing::RunChild;
using testing::StartChild;
using testing::WaitChild;
using testing::WaitUntil;
using testing::X11DesktopTest;

constexpr milliseconds kWait{5000};

class X11ClipboardTest : public X11DesktopTest {
 protected:
  void Pump() {
    platform_->pump().Pump([](const Message&) {});
  }

  ClipboardText Read() {
    Clipboard& clipboard = platform_->clipboard();
    ErrorCode error = 0;
    EXPECT_TRUE(clipboard.Open(&error));
    ClipboardText text = clipboard.GetText();
    clipboard.Close();
    return text;
  }

  Window Owner() {
    return XGetSelectionOwner(user_->display(), user_->Intern("CLIPBOARD"));
  }
};

TEST_F(X11ClipboardTest, AnotherProgramReadsWhatWeSet) {
  const std::u16string text = u"Grüße ✓ 😀\nline two";
  ASSERT_EQ(platform_->clipboard().SetText(text), ClipboardSetStatus::kOk);
  // Our own read answers from what we hold.
  EXPECT_EQ(Read().text, text);
  const testing::ChildResult xclip = RunChild(
      {"xclip", "-o", "-selection", "clipboard"}, "", [this] { Pump(); },
      kWait);
  EXPECT_EQ(xclip.status, 0);
  EXPECT_EQ(xclip.output, "Grüße ✓ 😀\nline two");
  // Old clients asking for Latin-1 get what it can hold.
  const testing::ChildResult latin1 = RunChild(
      {"xclip", "-o", "-selection", "clipboard", "-target", "STRING"}, "",
      [this] { Pump(); }, kWait);
  EXPECT_EQ(latin1.output,
            "Gr\xFC\xDF"
            "e ? ??\nline two");
  // Text ends at its first NUL.
  platform_->clipboard().SetText(std::u16string(u"cut\0here", 8));
  EXPECT_EQ(Read().text, u"cut");
}

TEST_F(X11ClipboardTest, WeReadWhatAnotherProgramSet) {
  // xclip stays until it has served one request.
  const pid_t xclip = StartChild(
      {"xclip", "-i", "-selection", "clipboard", "-quiet", "-loops", "1"},
      "from xclip: Ünïcödé");
  ASSERT_GT(xclip, 0);
  ASSERT_TRUE(WaitUntil([&] { return Owner() != None; }, kWait));
  const ClipboardText text = Read();
  EXPECT_EQ(text.status, ClipboardText::Status::kOk);
  EXPECT_EQ(text.text, u"from xclip: Ünïcödé");
  EXPECT_EQ(WaitChild(xclip, kWait), 0);
}

TEST_F(X11ClipboardTest, LargeTextComesIncrementally) {
  // Far above what one property change carries, so xclip sends it in parts.
  std::string big;
  for (int i = 0; i < 300000; ++i)
    big.push_back(static_cast<char>('a' + i % 26));
  const pid_t xclip = StartChild(
      {"xclip", "-i", "-selection", "clipboard", "-quiet", "-loops", "1"}, big);
  ASSERT_GT(xclip, 0);
  ASSERT_TRUE(WaitUntil([&] { return Owner() != None; }, kWait));
  const ClipboardText text = Read();
  EXPECT_EQ(text.status, ClipboardText::Status::kOk);
  EXPECT_EQ(text.text.size(), big.size());
  EXPECT_EQ(WaitChild(xclip, kWait), 0);
}

// What broke: an owner that never answers must not hold the reader forever.
TEST_F(X11ClipboardTest, SilentOwnerGivesUpWithinTheBound) {
  const Window window = user_->CreateWindow("", 0, 0, 1, 1, true);
  XSetSelectionOwner(user_->display(), user_->Intern("CLIPBOARD"), window,
                     CurrentTime);
  XSync(user_->display(), False);
  const auto start = testing::Clock::now();
  const ClipboardText text = Read();
  EXPECT_EQ(text.status, ClipboardText::Status::kLockFailed);
  EXPECT_LT(testing::Clock::now() - start, milliseconds(3000));
  // Setting takes the selection back.
  EXPECT_EQ(platform_->clipboard().SetText(u"mine"), ClipboardSetStatus::kOk);
  EXPECT_EQ(Read().text, u"mine");
}

}  // namespace
}  // namespace velmo::platform::x11
