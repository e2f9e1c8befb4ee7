#include "driver/input/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/common/log_capture.h"
#include "core/common/utf.h"
#include "driver/input/input.h"
#include "driver/input/test_support.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using namespace input_test;  // NOLINT: test vocabulary
using platform::kKeyEventExtendedKey;
using platform::kKeyEventKeyUp;
using platform::kKeyEventScanCode;

class KeyboardTest : public SimTest {
 protected:
  Input input_{sim_};
};

// Scan codes of the sim's layouts.
constexpr uint16_t kScanA = 0x1E, kScanB = 0x30, kScanE = 0x12, kScanQ = 0x10;
constexpr uint16_t kScan1 = 0x02, kScan2 = 0x03, kScanSpace = 0x39;
constexpr uint16_t kScanComma = 0x33, kScanEnter = 0x1C;
constexpr uint16_t kScanUsZ = 0x2C, kScanGermanZ = 0x15;
constexpr uint16_t kScanUmlautA = 0x28, kScanCircumflex = 0x29;

struct TextCase {
  const char* name;
  platform::WindowHandle window;
  std::string text;
  Records expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class SendTextTest : public KeyboardTest,
                     public ::testing::WithParamInterface<TextCase> {};

TEST_P(SendTextTest, TypesTheLayoutsStrokesInOneCall) {
  const TextCase& c = GetParam();
  input_.SendText(c.window, c.text);
  EXPECT_EQ(LoggedRecords(), c.expected);
  for (int64_t call : LoggedCalls()) EXPECT_EQ(call, 1);
}

const Records kEmoji = Seq({Unicode(0xD83D), Unicode(0xDE00)});

INSTANTIATE_TEST_SUITE_P(
    Texts, SendTextTest,
    ::testing::Values(
        // Shift goes up before B, which needs none.
        TextCase{
            "Ab_en_US", kUsWindow, "Ab",
            Seq({ShiftDown(), Tap('A', kScanA), ShiftUp(), Tap('B', kScanB)})},
        TextCase{"Umlaut_de_DE", kGermanWindow, "\u00e4",
                 Tap(platform::kVkOem7, kScanUmlautA)},
        TextCase{"Umlaut_en_US_is_Unicode", kUsWindow, "\u00e4",
                 Unicode(0x00E4)},
        // Dead key ^, then the base key e.
        TextCase{
            "DeadKey_de_DE", kGermanWindow, "\u00ea",
            Seq({Tap(platform::kVkOem5, kScanCircumflex), Tap('E', kScanE)})},
        // The accent alone: dead key, then space.
        TextCase{"Accent_de_DE", kGermanWindow, "^",
                 Seq({Tap(platform::kVkOem5, kScanCircumflex),
                      Tap(platform::kVkSpace, kScanSpace)})},
        // AltGr is Alt + Ctrl; the final releases name the left-hand keys.
        TextCase{"AltGr_de_DE", kGermanWindow, "@",
                 Seq({AltDown(), CtrlDown(), Tap('Q', kScanQ), FinalAltUp(),
                      CtrlUp()})},
        TextCase{"At_en_US", kUsWindow, "@",
                 Seq({ShiftDown(), Tap('2', kScan2), ShiftUp()})},
        TextCase{"NoLayoutHasIt", kGermanWindow, "\u0436", Unicode(0x0436)},
        TextCase{"OutsideTheBmp", kUsWindow, "\U0001F600", kEmoji},
        TextCase{"Empty", kUsWindow, "", {}},
        TextCase{"StopsAtNul", kUsWindow, std::string("b\0b", 3),
                 Tap('B', kScanB)},
        TextCase{"MalformedUtf8", kUsWindow, "\xff", Unicode(0xFFFD)},
        // Capitals, a layout-dependent letter, AltGr, digits, punctuation,
        // a dead-key character and an emoji as two Unicode units.
        TextCase{
            "Mixed_en_US", kUsWindow, "Az@2, \u00ea!\U0001F600",
            Seq({ShiftDown(), Tap('A', kScanA), ShiftUp(), Tap('Z', kScanUsZ),
                 ShiftDown(), Tap('2', kScan2), ShiftUp(), Tap('2', kScan2),
                 Tap(platform::kVkOemComma, kScanComma),
                 Tap(platform::kVkSpace, kScanSpace), Unicode(0x00EA),
                 ShiftDown(), Tap('1', kScan1), kEmoji, ShiftUp()})},
        TextCase{"Mixed_de_DE", kGermanWindow, "Az@2, \u00ea!\U0001F600",
                 Seq({ShiftDown(), Tap('A', kScanA), ShiftUp(),
                      Tap('Z', kScanGermanZ), AltDown(), CtrlDown(),
                      Tap('Q', kScanQ), AltUp(), CtrlUp(), Tap('2', kScan2),
                      Tap(platform::kVkOemComma, kScanComma),
                      Tap(platform::kVkSpace, kScanSpace),
                      Tap(platform::kVkOem5, kScanCircumflex), Tap('E', kScanE),
                      ShiftDown(), Tap('1', kScan1), kEmoji, ShiftUp()})}),
    [](const auto& info) { return std::string(info.param.name); });

// Line feeds used to come from the Ctrl column (Ctrl+Enter precedes Ctrl+J),
// so "a\nb" pressed Ctrl+Enter, which sends a message in chat programs.
INSTANTIATE_TEST_SUITE_P(
    LineBreaks, SendTextTest,
    ::testing::Values(
        TextCase{"LineFeed", kUsWindow, "a\nb",
                 Seq({Tap('A', kScanA), Tap(platform::kVkReturn, kScanEnter),
                      Tap('B', kScanB)})},
        TextCase{"CarriageReturnLineFeedIsOneBreak", kGermanWindow, "a\r\nb",
                 Seq({Tap('A', kScanA), Tap(platform::kVkReturn, kScanEnter),
                      Tap('B', kScanB)})},
        TextCase{"EveryBreakOnce", kUsWindow, "\r\r\n\n\n\r",
                 Seq({Tap(platform::kVkReturn, kScanEnter),
                      Tap(platform::kVkReturn, kScanEnter),
                      Tap(platform::kVkReturn, kScanEnter),
                      Tap(platform::kVkReturn, kScanEnter),
                      Tap(platform::kVkReturn, kScanEnter)})},
        // Shift is released before Enter.
        TextCase{"AfterACapital", kUsWindow, "A\n",
                 Seq({ShiftDown(), Tap('A', kScanA), ShiftUp(),
                      Tap(platform::kVkReturn, kScanEnter)})},
        // Ctrl+A would select everything; Ctrl+Backspace deletes a word.
        TextCase{"ControlCharactersAreUnicode", kUsWindow, "\x01\x1b\x7f",
                 Seq({Unicode(0x01), Tap(platform::kVkEscape, 0x01),
                      Unicode(0x7F)})},
        TextCase{
            "TabAndBackspaceKeepTheirKeys", kUsWindow, "\t\b",
            Seq({Tap(platform::kVkTab, 0x0F), Tap(platform::kVkBack, 0x0E)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EmptyTextIsOneCallWithNoRecord) {
  input_.SendText(kUsWindow, "");
  input_.ToggleButton(0, true);
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>{2}));
}

TEST_F(KeyboardTest, SendInputsLogsTheRecordCount) {
  ScopedLogCapture capture(LoggerLevel::kDebug);
  input_.SendText(kUsWindow, "Ab");
  EXPECT_TRUE(capture.Contains(LoggerLevel::kDebug, "Sending input: 6"));
}

TEST_F(KeyboardTest, PressKeyDeleteWithCtrl) {
  const uint32_t kKey = kKeyEventScanCode | kKeyEventExtendedKey;
  const auto sent = input_.PressKey(kUsWindow, "VK_DELETE", kModifierCtrl);
  ASSERT_TRUE(sent.success) << sent.message;
  const Records expected = Seq({
      Down(platform::kVkControl, 0x1D, kKeyEventScanCode),
      Down(platform::kVkDelete, 0x53, kKey),
      Up(platform::kVkDelete, 0x53, kKey),
      Up(platform::kVkControl, 0x1D, kKeyEventScanCode),
  });
  EXPECT_EQ(LoggedRecords(), expected);
  EXPECT_EQ(sent.values, expected);
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>(4, 1)));
}

TEST_F(KeyboardTest, PressKeyDeleteWithAllModifiers) {
  const uint32_t kKey = kKeyEventScanCode | kKeyEventExtendedKey;
  const uint32_t kWin = kKeyEventScanCode | kKeyEventExtendedKey;
  input_.PressKey(kUsWindow, "VK_DELETE", 15);
  EXPECT_EQ(LoggedRecords(),
            Seq({
                Down(platform::kVkMenu, 0x38, kKeyEventScanCode),
                Down(platform::kVkControl, 0x1D, kKeyEventScanCode),
                Down(platform::kVkShift, 0x2A, kKeyEventScanCode),
                Down(platform::kVkLWin, 0x5B, kWin),
                Down(platform::kVkDelete, 0x53, kKey),
                Up(platform::kVkDelete, 0x53, kKey),
                Up(platform::kVkLWin, 0x5B, kWin),
                Up(platform::kVkMenu, 0x38, kKeyEventScanCode),
                Up(platform::kVkControl, 0x1D, kKeyEventScanCode),
                Up(platform::kVkShift, 0x2A, kKeyEventScanCode),
            }));
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>(10, 1)));
}

TEST_F(KeyboardTest, PressKeyWithoutExtendedFlagAndUnusedModifierBits) {
  input_.PressKey(kGermanWindow, "VK_Z", 16 | 32);
  EXPECT_EQ(LoggedRecords(), Seq({Down('Z', kScanGermanZ, kKeyEventScanCode),
                                  Up('Z', kScanGermanZ, kKeyEventScanCode)}));
}

// The Windows key went out as scan code 0x5B without the extended flag,
// which is not the Windows key (that is E0 5B), so Win+key shortcuts did
// nothing.
TEST_F(KeyboardTest, PressKeyWinModifierReachesTheDesktopAsTheWindowsKey) {
  std::vector<platform::KeyboardHookEvent> seen;
  sim_.hooks().InstallKeyboardHook([&](const platform::KeyboardHookEvent& e) {
    seen.push_back(e);
    return platform::HookResult::kPass;
  });
  input_.PressKey(kUsWindow, "VK_E", kModifierWin);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].vk, platform::kVkLWin);
  EXPECT_EQ(seen[1].vk, static_cast<uint32_t>('E'));
  EXPECT_EQ(seen[3].vk, platform::kVkLWin);
  EXPECT_NE(seen[3].flags & platform::kLlkhfUp, 0u);
}

TEST_F(KeyboardTest, PressKeyStrokeListShiftA) {
  const auto sent = input_.PressKey(kUsWindow, "v10 v41 v41,fu v10,fu",
                                    kModifierCtrl);  // not used for lists
  ASSERT_TRUE(sent.success) << sent.message;
  EXPECT_EQ(LoggedRecords(), Seq({Down(platform::kVkShift, 0), Down('A', 0),
                                  Up('A', 0), Up(platform::kVkShift, 0)}));
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>(4, 1)));
}

TEST_F(KeyboardTest, PressKeyRefusesABadListWholeAndSendsNothing) {
  ScopedLogCapture capture(LoggerLevel::kError);
  for (const char* spec : {"v10 v4G v41,fu v10,fu", "VK_ENTER", "vk_a", ""}) {
    SCOPED_TRACE(spec);
    const auto sent = input_.PressKey(kUsWindow, spec, 0);
    EXPECT_FALSE(sent.success);
    EXPECT_TRUE(sent.values.empty());
    EXPECT_TRUE(capture.Contains(LoggerLevel::kError, sent.message));
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(KeyboardTest, ToggleKeyUsesTheWindowsLayoutScanCode) {
  EXPECT_TRUE(input_.ToggleKey(kGermanWindow, "VK_Y", true));
  EXPECT_TRUE(input_.ToggleKey(kUsWindow, "VK_Y", false));
  // The extended flag is not used: the key goes by its virtual-key code.
  EXPECT_TRUE(input_.ToggleKey(kUsWindow, "VK_DELETE", true));
  EXPECT_EQ(LoggedRecords(), Seq({Down('Y', 0x2C), Up('Y', 0x15),
                                  Down(platform::kVkDelete, 0x53)}));
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(KeyboardTest, ToggleKeyWithUnknownNameSendsNothing) {
  EXPECT_FALSE(input_.ToggleKey(kUsWindow, "VK_SHIFT", true));
  EXPECT_FALSE(input_.ToggleKey(kUsWindow, "vk_a", true));
  EXPECT_TRUE(Log().empty());
}

// A desktop that takes only the first `accepted` records of a call: as a
// keyboard without one of the keys asked for.
class ShortSink : public platform::InputSink {
 public:
  explicit ShortSink(uint32_t accepted) : accepted_(accepted) {}
  uint32_t SendInput(std::span<const InputRecord> records) override {
    calls.emplace_back(records.begin(), records.end());
    return std::min<uint32_t>(accepted_, static_cast<uint32_t>(records.size()));
  }
  bool SetCursorPos(int32_t, int32_t) override { return true; }
  Point GetCursorPos() override { return {}; }
  bool IsCapsLockOn() override { return false; }

  std::vector<Records> calls;

 private:
  uint32_t accepted_;
};

// Regression: a key the desktop could not press answered true and left the
// modifiers pressed before it held down.
TEST_F(KeyboardTest,
       AKeyTheDesktopRefusesFailsTheCallAndReleasesWhatWasPressed) {
  constexpr uint32_t kSc = kKeyEventScanCode;
  struct Case {
    const char* name;
    const char* spec;
    int32_t modifiers;
    uint32_t accepted;
    Records releases;  // the second call, empty for none
  };
  const Case cases[] = {
      {"nothing taken", "VK_F13", kModifierCtrl, 0, {}},
      {"Ctrl then the key refused", "VK_F13", kModifierCtrl, 1,
       Up(platform::kVkControl, 0x1D, kSc)},
      {"Alt Ctrl Shift, newest first", "VK_F13",
       kModifierAlt | kModifierCtrl | kModifierShift, 3,
       Seq({Up(platform::kVkShift, 0x2A, kSc),
            Up(platform::kVkControl, 0x1D, kSc),
            Up(platform::kVkMenu, 0x38, kSc)})},
      {"a released key stays released", "v10 v41 v41,fu v11", 0, 3,
       Up(platform::kVkShift, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShortSink sink(c.accepted);
    Keyboard keyboard(sim_.keyboard_layouts(), sink);
    EXPECT_FALSE(keyboard.PressKey(kUsWindow, c.spec, c.modifiers).success);
    ASSERT_EQ(sink.calls.size(), c.releases.empty() ? 1u : 2u);
    if (!c.releases.empty()) {
      EXPECT_EQ(sink.calls[1], c.releases);
    }
  }
  ShortSink refusing(0);
  Keyboard keyboard(sim_.keyboard_layouts(), refusing);
  EXPECT_FALSE(keyboard.ToggleKey(kUsWindow, "VK_F13", true));
  ShortSink taking(1);
  Keyboard taker(sim_.keyboard_layouts(), taking);
  EXPECT_TRUE(taker.ToggleKey(kUsWindow, "VK_F13", true));
}

TEST_F(KeyboardTest, ReleaseModifiersReleasesBothHandsInOneCall) {
  input_.ReleaseModifiers(kGermanWindow, true, true, true, true);
  input_.ReleaseModifiers(kUsWindow, false, true, false, false);
  EXPECT_EQ(LoggedRecords(),
            Seq({Up(platform::kVkShift, 0x2A), Up(platform::kVkLMenu, 0x38),
                 Up(platform::kVkRMenu, 0x38), Up(platform::kVkLControl, 0x1D),
                 Up(platform::kVkRControl, 0x1D), Up(platform::kVkLWin, 0x5B),
                 Up(platform::kVkRWin, 0x5C), Up(platform::kVkLMenu, 0x38),
                 Up(platform::kVkRMenu, 0x38)}));
  EXPECT_EQ(LoggedCalls(), (std::vector<int64_t>{1, 1, 1, 1, 1, 1, 1, 2, 2}));
}

// With the user's Caps Lock on, text is typed between two presses of Caps
// Lock in the same call: letters keep their case, and Caps Lock is on after.
TEST_F(KeyboardTest, TextIsTypedWithTheUsersCapsLockOff) {
  constexpr uint16_t kScanCapsLock = 0x3A;
  using platform::sim::UserEvent;
  sim_.desktop().UserInput({UserEvent::Type::kKey, platform::kVkCapital});
  sim_.desktop().UserInput(
      {UserEvent::Type::kKey, platform::kVkCapital, /*up=*/true});
  ASSERT_TRUE(sim_.input().IsCapsLockOn());

  input_.SendText(kUsWindow, "Ab");
  EXPECT_EQ(LoggedRecords(),
            Seq({Tap(platform::kVkCapital, kScanCapsLock), ShiftDown(),
                 Tap('A', kScanA), ShiftUp(), Tap('B', kScanB),
                 Tap(platform::kVkCapital, kScanCapsLock)}));
  for (int64_t call : LoggedCalls()) EXPECT_EQ(call, 1);
  EXPECT_TRUE(sim_.input().IsCapsLockOn());

  const size_t logged = LoggedRecords().size();
  input_.SendText(kUsWindow, "");
  EXPECT_EQ(LoggedRecords().size(), logged) << "nothing typed, nothing pressed";
}

// Typing leaves the desktop with no modifier held, whatever the text ended
// with.
TEST_F(KeyboardTest, TextLeavesNoKeyDown) {
  Load(R"({"foreground": 2, "windows": [
      {"handle": 1, "layout": "en-US"}, {"handle": 2, "layout": "de-DE"}]})");
  input_.SendText(kGermanWindow, "A@");
  platform::ErrorCode ignored;
  ASSERT_TRUE(sim_.pump().RegisterHotKey(7, 0, 'X', &ignored));
  sim_.desktop().UserInput({platform::sim::UserEvent::Type::kKey, 'X'});
  int hot_keys = 0;
  sim_.pump().Pump([&](const platform::Message& m) {
    if (m.message == platform::kWmHotKey) ++hot_keys;
  });
  EXPECT_EQ(hot_keys, 1);  // X alone, no modifier still down
}

// Each call's key-down and key-up records, paired: a call that leaves no
// key down has every down followed by its up.
bool LeavesNoKeyDown(const Records& call) {
  std::vector<InputRecord> down;
  for (const InputRecord& r : call) {
    if (!(r.flags & platform::kKeyEventKeyUp)) {
      down.push_back(r);
      continue;
    }
    const auto same = [&](const InputRecord& d) {
      return d.scan == r.scan && (d.vk == r.vk || (d.vk == platform::kVkMenu &&
                                                   r.vk == platform::kVkLMenu));
    };
    const auto found = std::find_if(down.rbegin(), down.rend(), same);
    if (found == down.rend()) return false;
    down.erase(std::next(found).base());
  }
  return down.empty();
}

// The keys pressed, in order, modifiers left out: what the text comes to.
std::vector<uint32_t> PressedKeys(const Records& records) {
  std::vector<uint32_t> keys;
  for (const InputRecord& r : records) {
    if (r.flags & platform::kKeyEventKeyUp) continue;
    if (r.vk == platform::kVkShift || r.vk == platform::kVkMenu ||
        r.vk == platform::kVkLControl) {
      continue;
    }
    keys.push_back(r.vk ? r.vk : 0x10000u | r.scan);
  }
  return keys;
}

class RecordingSink : public ShortSink {
 public:
  RecordingSink() : ShortSink(UINT32_MAX) {}
};

// Long text is typed in slices, each its own call that leaves no key down;
// together they type what one call would, and no slice splits a surrogate
// pair or a "\r\n".
TEST_F(KeyboardTest, TextInSlicesTypesTheSameKeysAndEachSliceReleasesAll) {
  const std::u16string text = u"A@b\r\nC\U0001F600d\u00e4E\r\nf";
  std::atomic<bool> stop{false};
  for (const size_t slice : {2u, 3u, 5u, 4096u}) {
    SCOPED_TRACE(slice);
    for (const platform::WindowHandle window : {kUsWindow, kGermanWindow}) {
      RecordingSink whole;
      Keyboard(sim_.keyboard_layouts(), whole).SendText(window, Utf16ToUtf8(text));
      RecordingSink sliced;
      Keyboard keyboard(sim_.keyboard_layouts(), sliced);
      EXPECT_EQ(keyboard.SendTextInSlices(window, text, stop, slice), "");
      Records all;
      for (const Records& call : sliced.calls) {
        EXPECT_TRUE(LeavesNoKeyDown(call));
        all.insert(all.end(), call.begin(), call.end());
        // No slice ends on a lone high surrogate, nor starts with "\n".
        const InputRecord& last_down = call[call.size() - 2];
        EXPECT_FALSE(last_down.scan >= 0xD800 && last_down.scan <= 0xDBFF &&
                     (last_down.flags & platform::kKeyEventUnicode));
      }
      ASSERT_EQ(whole.calls.size(), 1u);
      EXPECT_EQ(PressedKeys(all), PressedKeys(whole.calls[0]));
      if (slice < text.size()) {
        EXPECT_GT(sliced.calls.size(), 1u);
      }
    }
  }
}

TEST_F(KeyboardTest, TextInSlicesEndsOnStopOnRefusalAndAtNul) {
  std::atomic<bool> stop{true};
  RecordingSink stopped;
  EXPECT_EQ(Keyboard(sim_.keyboard_layouts(), stopped)
                .SendTextInSlices(kUsWindow, u"abcdef", stop, 2),
            "Typing was stopped after 0 of 6 UTF-16 units");
  EXPECT_TRUE(stopped.calls.empty());

  // The desktop takes 3 records of the first slice "Ab" (Shift, A down and
  // up): Shift goes up in a call of its own, and nothing more is typed.
  stop = false;
  ShortSink refusing(3);
  EXPECT_EQ(Keyboard(sim_.keyboard_layouts(), refusing)
                .SendTextInSlices(kUsWindow, u"Abcdef", stop, 2),
            "The desktop refused part of the text, after 0 of 6 UTF-16 units");
  ASSERT_EQ(refusing.calls.size(), 2u);
  EXPECT_EQ(refusing.calls[1], ShiftUp());

  RecordingSink nul;
  EXPECT_EQ(
      Keyboard(sim_.keyboard_layouts(), nul)
          .SendTextInSlices(kUsWindow, std::u16string(u"ab\0cd", 5), stop, 2),
      "");
  ASSERT_EQ(nul.calls.size(), 1u);
  EXPECT_EQ(nul.calls[0], Seq({Tap('A', kScanA), Tap('B', kScanB)}));
}

}  // namespace
}  // namespace velmo
