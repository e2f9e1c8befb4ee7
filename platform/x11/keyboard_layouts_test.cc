#include "platform/x11/keyboard_layouts.h"

#include "driver/input/layout_table.h"
#include "gtest/gtest.h"
#include "platform/virtual_keys.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using std::chrono::milliseconds;
using testing::RunChild;

constexpr LayoutHandle kUs = 0x04090409;
constexpr LayoutHandle kDe = 0x04070407;

struct Modifiers {
  bool shift = false;
  bool caps = false;
  bool ctrl = false;
  bool alt = false;
};

KeyState StateOf(const Modifiers& m) {
  KeyState state{};
  if (m.shift) state[kVkShift] = 0x80;
  if (m.caps) state[kVkCapital] = 0x01;
  if (m.ctrl) state[kVkControl] = 0x80;
  if (m.alt) state[kVkMenu] = 0x80;
  return state;
}

class X11LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOX_REQUIRE_DISPLAY();
    std::string error;
    platform_ = X11Platform::Create("", &error);
    ASSERT_NE(platform_, nullptr) << error;
  }
  void TearDown() override {
    if (platform_) SetLayout("us");
  }

  void SetLayout(const char* name) {
    ASSERT_EQ(RunChild({"setxkbmap", name}, "", {}, milliseconds(5000)).status,
              0);
    // The backend learns of a keymap when it is asked after the change.
    keyboard_layouts().GetLayoutList();
  }

  KeyboardLayouts& keyboard_layouts() { return platform_->keyboard_layouts(); }

  std::unique_ptr<X11Platform> platform_;
};

TEST_F(X11LayoutTest, LayoutsFollowTheServer) {
  SetLayout("us");
  EXPECT_EQ(keyboard_layouts().GetLayoutList(), std::vector<LayoutHandle>{kUs});
  EXPECT_EQ(keyboard_layouts().GetWindowLayout(kNoWindow), kUs);
  SetLayout("de");
  EXPECT_EQ(keyboard_layouts().GetLayoutList(), std::vector<LayoutHandle>{kDe});
  EXPECT_EQ(keyboard_layouts().GetWindowLayout(kNoWindow), kDe);
  // The earlier layout still answers from the keymap it had.
  std::u16string out;
  EXPECT_EQ(keyboard_layouts().ToUnicode('Z', 0x2C, {}, &out, kUs), 1);
  EXPECT_EQ(out, u"z");
}

TEST_F(X11LayoutTest, KeysTranslateWithModifiers) {
  SetLayout("de");
  SetLayout("us");
  struct Case {
    LayoutHandle layout;
    uint32_t scan;
    Modifiers modifiers;
    int result;
    std::u16string text;
  };
  const Case cases[] = {
      {kUs, 0x1E, {}, 1, u"a"},
      {kUs, 0x1E, {.shift = true}, 1, u"A"},
      {kUs, 0x1E, {.caps = true}, 1, u"A"},
      {kUs, 0x1E, {.ctrl = true}, 1, u"\x01"},
      {kUs, 0x03, {.shift = true}, 1, u"@"},
      {kUs, 0x2C, {}, 1, u"z"},
      {kDe, 0x15, {}, 1, u"z"},
      {kDe, 0x2C, {}, 1, u"y"},
      {kDe, 0x03, {.shift = true}, 1, u"\""},
      {kDe, 0x10, {.ctrl = true, .alt = true}, 1, u"@"},  // AltGr+Q
      {kDe, 0x28, {}, 1, u"ä"},
      {kDe, 0x0C, {}, 1, u"ß"},
      {kDe, 0x2A, {}, 0, u""},  // Shift alone
  };
  for (const Case& c : cases) {
    std::u16string out;
    const uint32_t vk =
        keyboard_layouts().MapVirtualKey(c.scan, MapType::kVscToVkEx, c.layout);
    EXPECT_EQ(
        keyboard_layouts().ToUnicode(vk, c.scan, StateOf(c.modifiers), &out, c.layout),
        c.result)
        << std::hex << c.layout << " scan " << c.scan;
    EXPECT_EQ(out, c.text) << std::hex << c.layout << " scan " << c.scan;
  }
}

TEST_F(X11LayoutTest, GermanDeadKeysComposeOrFallApart) {
  SetLayout("de");
  std::u16string out;
  auto press = [&](uint32_t scan, const Modifiers& m = {}) {
    const uint32_t vk = keyboard_layouts().MapVirtualKey(scan, MapType::kVscToVkEx, kDe);
    return keyboard_layouts().ToUnicode(vk, scan, StateOf(m), &out, kDe);
  };
  EXPECT_EQ(press(0x29), -1);  // ^
  EXPECT_EQ(out, u"^");
  EXPECT_EQ(press(0x2A, {.shift = true}), 0);  // Shift leaves it pending
  EXPECT_EQ(press(0x12, {.shift = true}), 1);  // E
  EXPECT_EQ(out, u"Ê");
  EXPECT_EQ(press(0x0D), -1);  // ´
  EXPECT_EQ(out, u"´");
  EXPECT_EQ(press(0x2D), 2);  // x does not take an acute
  EXPECT_EQ(out, u"´x");
  EXPECT_EQ(press(0x0D, {.shift = true}), -1);  // `
  EXPECT_EQ(press(0x39), 1);                    // space: the accent alone
  EXPECT_EQ(out, u"`");
  EXPECT_EQ(keyboard_layouts().MapVirtualKey(
                keyboard_layouts().MapVirtualKey(0x29, MapType::kVscToVkEx, kDe),
                MapType::kVkToChar, kDe),
            0x80000000u | '^');
}

TEST_F(X11LayoutTest, ScanCodesAndVirtualKeysFollowTheLetters) {
  SetLayout("de");
  SetLayout("us");
  EXPECT_EQ(keyboard_layouts().MapVirtualKey('Z', MapType::kVkToVsc, kUs), 0x2Cu);
  EXPECT_EQ(keyboard_layouts().MapVirtualKey('Z', MapType::kVkToVsc, kDe), 0x15u);
  EXPECT_EQ(keyboard_layouts().MapVirtualKey(0x15, MapType::kVscToVk, kDe),
            uint32_t{'Z'});
  EXPECT_EQ(keyboard_layouts().MapVirtualKey(0x2A, MapType::kVscToVk, kUs),
            uint32_t{kVkShift});
  EXPECT_EQ(keyboard_layouts().MapVirtualKey(0x2A, MapType::kVscToVkEx, kUs),
            uint32_t{kVkLShift});
  EXPECT_EQ(keyboard_layouts().MapVirtualKey(kVkUp, MapType::kVkToVscEx, kUs), 0xE048u);
  EXPECT_EQ(keyboard_layouts().MapVirtualKey(0xE048, MapType::kVscToVkEx, kUs),
            uint32_t{kVkUp});
  EXPECT_EQ(keyboard_layouts().MapVirtualKey('A', MapType::kVkToChar, kUs),
            uint32_t{'A'});
  EXPECT_EQ(keyboard_layouts().MapVirtualKey('A', MapType::kVkToVsc, 0x12345678), 0u);
}

TEST(X11ScanCodeTest, EvdevKeycodesRoundTrip) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x1E, 38},
      {0x01, 9},
      {0x45, 127} /* Pause */,
      {0xE045, 77} /* Num Lock */,
      {0xE048, 111},
      {0x48, 80},
      {0xE038, 108},
      {0xE05B, 133},
      {0x58, 96},
  };
  for (const auto& [scan, keycode] : cases) {
    EXPECT_EQ(ScanToKeycode(scan), keycode) << std::hex << scan;
    EXPECT_EQ(KeycodeToScan(keycode), scan) << keycode;
  }
  EXPECT_EQ(ScanToKeycode(0), 0u);
  EXPECT_EQ(ScanToKeycode(0xE099), 0u);
}

// The typing table of core, built by probing the German layout: characters
// behind dead keys take two strokes, AltGr characters one.
TEST_F(X11LayoutTest, TypingTableOfGerman) {
  SetLayout("de");
  const LayoutTable table = BuildLayoutTable(keyboard_layouts(), kDe);
  const std::vector<KeyStroke>* z = table.Find(u'z');
  ASSERT_NE(z, nullptr);
  EXPECT_EQ((*z)[0].scan, 0x15);
  const std::vector<KeyStroke>* e = table.Find(u'ê');
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->size(), 2u);
  std::u16string out;
  EXPECT_EQ(keyboard_layouts().ToUnicode((*e)[0].vk, (*e)[0].scan,
                                KeyStateFor((*e)[0].modifiers), &out, kDe),
            -1);
  EXPECT_EQ(out, u"^");
  EXPECT_EQ((*e)[1].scan, 0x12);
  ClearDeadKeyState(keyboard_layouts(), kDe);
  const std::vector<KeyStroke>* at = table.Find(u'@');
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(at->size(), 1u);
  EXPECT_TRUE((*at)[0].modifiers.ctrl && (*at)[0].modifiers.alt);
}

}  // namespace
}  // namespace velmo::platform::x11
