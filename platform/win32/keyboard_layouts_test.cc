#include "platform/win32/keyboard_layouts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/input/layout_table.h"
#include "platform/virtual_keys.h"
#include "platform/win32/os.h"
#include "platform/win32/test_support.h"

namespace velmo::platform::win32 {
namespace {

constexpr LayoutHandle kUs = 0x04090409;

class KeyboardLayoutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<LayoutHandle> list = layouts_.GetLayoutList();
    if (std::find(list.begin(), list.end(), kUs) == list.end()) {
      GTEST_SKIP() << "the desktop has no US layout";
    }
  }
  Win32KeyboardLayouts layouts_;
};

TEST_F(KeyboardLayoutsTest, WindowsTypeWithTheirThreadsLayout) {
  const std::vector<LayoutHandle> list = layouts_.GetLayoutList();
  EXPECT_EQ(layouts_.GetWindowLayout(kNoWindow), list.front());
  testing::TestWindow window({});
  EXPECT_EQ(layouts_.GetWindowLayout(window.handle()),
            static_cast<LayoutHandle>(
                reinterpret_cast<uintptr_t>(GetKeyboardLayout(0))));
}

TEST_F(KeyboardLayoutsTest, MapsKeysAndScanCodesOfTheUsLayout) {
  const struct {
    uint32_t code;
    MapType type;
    uint32_t expected;
  } cases[] = {
      {'A', MapType::kVkToVsc, 0x1E},
      {0x1E, MapType::kVscToVk, 'A'},
      {'A', MapType::kVkToChar, 'A'},
      {kVkOem1, MapType::kVkToChar, ';'},
      {kVkLShift, MapType::kVkToVsc, 0x2A},
      {kVkRShift, MapType::kVkToVsc, 0x36},
      {0x36, MapType::kVscToVkEx, kVkRShift},
      {0x36, MapType::kVscToVk, kVkShift},
      {0xFF, MapType::kVkToChar, 0},  // no such key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "code " << c.code << " type " << static_cast<int>(c.type));
    EXPECT_EQ(layouts_.MapVirtualKey(c.code, c.type, kUs), c.expected);
  }
}

TEST_F(KeyboardLayoutsTest, TranslatesKeyStatesToCharacters) {
  const struct {
    uint32_t vk;
    bool shift;
    bool caps;
    std::u16string expected;
  } cases[] = {
      {'A', false, false, u"a"},        {'A', true, false, u"A"},
      {'A', false, true, u"A"},         {'1', true, false, u"!"},
      {kVkOem2, true, false, u"?"},     {kVkSpace, false, false, u" "},
      {kVkReturn, false, false, u"\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "vk " << c.vk << " shift " << c.shift
                                      << " caps " << c.caps);
    KeyState state{};
    if (c.shift) state[kVkShift] = state[kVkLShift] = 0x80;
    if (c.caps) state[kVkCapital] = 0x01;
    std::u16string out = u"stale";
    const int n = layouts_.ToUnicode(
        c.vk, layouts_.MapVirtualKey(c.vk, MapType::kVkToVsc, kUs), state, &out,
        kUs);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(out, c.expected);
  }
  // A key without a character clears the output.
  KeyState state{};
  std::u16string out = u"stale";
  EXPECT_EQ(layouts_.ToUnicode(kVkLeft, 0x4B, state, &out, kUs), 0);
  EXPECT_EQ(out, u"");
}

TEST_F(KeyboardLayoutsTest, TheTypingTableOfTheUsLayout) {
  const LayoutTable table = BuildLayoutTable(layouts_, kUs);
  const struct {
    char16_t unit;
    uint16_t vk;
    ModifierCombination modifiers;
  } cases[] = {
      {u'a', 'A', {}},
      {u'A', 'A', {.shift = true}},
      {u'!', '1', {.shift = true}},
      {u'?', kVkOem2, {.shift = true}},
      {u' ', kVkSpace, {}},
      {u'~', kVkOem3, {.shift = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    const std::vector<KeyStroke>* strokes = table.Find(c.unit);
    ASSERT_NE(strokes, nullptr);
    ASSERT_EQ(strokes->size(), 1u);
    EXPECT_EQ((*strokes)[0].vk, c.vk);
    EXPECT_EQ((*strokes)[0].modifiers, c.modifiers);
  }
  // Every printable ASCII character can be typed with keys.
  for (char16_t unit = 0x20; unit < 0x7F; ++unit) {
    EXPECT_NE(table.Find(unit), nullptr) << static_cast<int>(unit);
  }
  EXPECT_EQ(table.Find(u'\u00e9'), nullptr);  // no dead keys on US
  EXPECT_EQ(table.shift_scan, 0x2A);
  EXPECT_TRUE(ClearDeadKeyState(layouts_, kUs));
}

}  // namespace
}  // namespace velmo::platform::win32
