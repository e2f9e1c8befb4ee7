#include "driver/input/layout_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/common/log_capture.h"
#include "driver/input/keyboard.h"
#include "driver/input/test_support.h"
#include "platform/sim/layouts.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using platform::LayoutHandle;
using platform::sim::kLayoutDeDe;
using platform::sim::kLayoutEnUs;

constexpr ModifierCombination kNone{};
constexpr ModifierCombination kShift{.shift = true};
constexpr ModifierCombination kAltGr{.ctrl = true, .alt = true};

class LayoutTableTest : public input_test::SimTest {
 protected:
  LayoutCache cache_{sim_.keyboard_layouts()};
};

TEST_F(LayoutTableTest, StrokesOfCharacters) {
  struct Case {
    LayoutHandle layout;
    char16_t unit;
    std::vector<KeyStroke> strokes;
  };
  const KeyStroke us_space{platform::kVkSpace, 0x39, kNone};
  const KeyStroke circumflex{platform::kVkOem5, 0x29, kNone};
  const KeyStroke acute{platform::kVkOem6, 0x0D, kNone};
  const KeyStroke grave{platform::kVkOem6, 0x0D, kShift};
  const Case cases[] = {
      {kLayoutEnUs, u'a', {{'A', 0x1E, kNone}}},
      {kLayoutEnUs, u'A', {{'A', 0x1E, kShift}}},  // Shift before Caps Lock
      {kLayoutEnUs, u'!', {{'1', 0x02, kShift}}},
      {kLayoutEnUs, u'~', {{platform::kVkOem3, 0x29, kShift}}},
      {kLayoutEnUs, u' ', {us_space}},
      {kLayoutEnUs, u'\r', {{platform::kVkReturn, 0x1C, kNone}}},
      {kLayoutEnUs, u'\t', {{platform::kVkTab, 0x0F, kNone}}},
      {kLayoutEnUs, 0x1B, {{platform::kVkEscape, 0x01, kNone}}},
      {kLayoutDeDe, u'z', {{'Z', 0x15, kNone}}},
      {kLayoutDeDe, 0x00E4, {{platform::kVkOem7, 0x28, kNone}}},   // ä
      {kLayoutDeDe, 0x00DF, {{platform::kVkOem4, 0x0C, kNone}}},   // ß
      {kLayoutDeDe, 0x00B0, {{platform::kVkOem5, 0x29, kShift}}},  // °
      {kLayoutDeDe, u'@', {{'Q', 0x10, kAltGr}}},
      {kLayoutDeDe, 0x20AC, {{'E', 0x12, kAltGr}}},  // €
      {kLayoutDeDe, u'\\', {{platform::kVkOem4, 0x0C, kAltGr}}},
      {kLayoutDeDe, 0x00EA, {circumflex, {'E', 0x12, kNone}}},   // ê
      {kLayoutDeDe, 0x00CA, {circumflex, {'E', 0x12, kShift}}},  // Ê
      {kLayoutDeDe, 0x00E9, {acute, {'E', 0x12, kNone}}},        // é
      {kLayoutDeDe, 0x00E8, {grave, {'E', 0x12, kNone}}},        // è
      {kLayoutDeDe, u'^', {circumflex, us_space}},
      {kLayoutDeDe, 0x00B4, {acute, us_space}},  // ´
      {kLayoutDeDe, u'`', {grave, us_space}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.layout << " U+" << static_cast<int>(c.unit));
    const std::vector<KeyStroke>* strokes =
        cache_.GetLayoutTable(c.layout).Find(c.unit);
    ASSERT_NE(strokes, nullptr);
    EXPECT_EQ(*strokes, c.strokes);
  }
}

TEST_F(LayoutTableTest, CharactersNoStrokeTypes) {
  const LayoutTable& us = cache_.GetLayoutTable(kLayoutEnUs);
  const LayoutTable& german = cache_.GetLayoutTable(kLayoutDeDe);
  EXPECT_EQ(us.Find(0x00E4), nullptr);      // ä
  EXPECT_EQ(us.Find(0x20AC), nullptr);      // €
  EXPECT_EQ(german.Find(0x0436), nullptr);  // ж
  EXPECT_EQ(german.Find(0x00F1), nullptr);  // ñ: no tilde dead key
  EXPECT_EQ(german.Find(0xD83D), nullptr);  // half of an emoji
}

// The Ctrl column gave "\n" (Ctrl+Enter, before Ctrl+J) and Ctrl+letter for
// 1-26, so typing those characters pressed shortcuts.
TEST_F(LayoutTableTest, NoControlCharacterFromTheCtrlColumn) {
  for (const LayoutHandle layout : {kLayoutEnUs, kLayoutDeDe}) {
    const LayoutTable& table = cache_.GetLayoutTable(layout);
    EXPECT_EQ(table.Find(u'\n'), nullptr);
    EXPECT_EQ(table.Find(0x01), nullptr);
    EXPECT_EQ(table.Find(0x1A), nullptr);
    EXPECT_EQ(table.Find(0x7F), nullptr);
    for (const auto& [unit, strokes] : table.strokes) {
      const ModifierCombination& last = strokes.back().modifiers;
      if (last.ctrl && !last.alt) {
        EXPECT_GE(unit, 0x20) << std::hex << layout << " " << int{unit};
        EXPECT_NE(unit, 0x7F) << std::hex << layout;
      }
    }
    EXPECT_EQ(table.enter, (KeyStroke{platform::kVkReturn, 0x1C, kNone}));
  }
}

TEST_F(LayoutTableTest, ScanCodesOfModifiers) {
  const LayoutTable& table = cache_.GetLayoutTable(kLayoutDeDe);
  EXPECT_EQ(table.layout, kLayoutDeDe);
  EXPECT_EQ(table.shift_scan, 0x2A);
  EXPECT_EQ(table.lcontrol_scan, 0x1D);
  EXPECT_EQ(table.rcontrol_scan, 0x1D);
  EXPECT_EQ(table.lmenu_scan, 0x38);
  EXPECT_EQ(table.rmenu_scan, 0x38);
  EXPECT_EQ(table.lwin_scan, 0x5B);
  EXPECT_EQ(table.rwin_scan, 0x5C);
}

TEST_F(LayoutTableTest, BuildingLeavesNoDeadKeyPending) {
  cache_.GetLayoutTable(kLayoutDeDe);
  std::u16string out;
  EXPECT_EQ(sim_.keyboard_layouts().ToUnicode('E', 0x12, {}, &out, kLayoutDeDe), 1);
  EXPECT_EQ(out, u"e");
}

TEST_F(LayoutTableTest, CacheBuildsInstalledLayoutsOnceAndOthersOnDemand) {
  cache_.BuildLayoutTables();
  EXPECT_EQ(cache_.size(), 2u);
  const LayoutTable* us = &cache_.GetLayoutTable(kLayoutEnUs);
  cache_.BuildLayoutTables();
  EXPECT_EQ(&cache_.GetLayoutTable(kLayoutEnUs), us);

  // A layout the desktop does not know types everything as Unicode.
  const LayoutTable& unknown = cache_.GetLayoutTable(0x08090809);
  EXPECT_EQ(cache_.size(), 3u);
  EXPECT_TRUE(unknown.strokes.empty());
  EXPECT_EQ(TextToRecords(unknown, u"a"), input_test::Unicode(u'a'));
}

TEST_F(LayoutTableTest, ThreadsShareOneTablePerLayout) {
  constexpr int kThreads = 4;
  std::vector<const LayoutTable*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &cache_.GetLayoutTable(i % 2 ? kLayoutDeDe : kLayoutEnUs);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(cache_.size(), 2u);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[i % 2]);
  }
  EXPECT_NE(seen[0]->Find(u'a'), nullptr);
  EXPECT_NE(seen[1]->Find(0x00EA), nullptr);  // pairs intact: ê
}

// A layout whose space key never yields a single character.
class StuckSpaceLayouts : public platform::KeyboardLayouts {
 public:
  explicit StuckSpaceLayouts(platform::KeyboardLayouts& real) : real_(real) {}
  std::vector<LayoutHandle> GetLayoutList() override {
    return real_.GetLayoutList();
  }
  LayoutHandle GetWindowLayout(platform::WindowHandle w) override {
    return real_.GetWindowLayout(w);
  }
  uint32_t MapVirtualKey(uint32_t code, platform::MapType type,
                         LayoutHandle layout) override {
    return real_.MapVirtualKey(code, type, layout);
  }
  int ToUnicode(uint32_t vk, uint32_t scan, const platform::KeyState& state,
                std::u16string* out, LayoutHandle layout) override {
    if (vk == platform::kVkSpace) {
      ++space_calls;
      *out = u"^";
      return -1;
    }
    return real_.ToUnicode(vk, scan, state, out, layout);
  }
  int space_calls = 0;

 private:
  platform::KeyboardLayouts& real_;
};

TEST_F(LayoutTableTest, ClearingADeadKeyGivesUp) {
  StuckSpaceLayouts layouts(sim_.keyboard_layouts());
  ScopedLogCapture capture(LoggerLevel::kWarning);
  EXPECT_FALSE(ClearDeadKeyState(layouts, kLayoutDeDe));
  EXPECT_EQ(layouts.space_calls, kMaxDeadKeyClearAttempts);
  EXPECT_TRUE(
      capture.Contains(LoggerLevel::kWarning, "Could not clear the dead key"));
  // Building still ends, with the characters of single strokes.
  const LayoutTable table = BuildLayoutTable(layouts, kLayoutDeDe);
  EXPECT_NE(table.Find(0x00E4), nullptr);
}

}  // namespace
}  // namespace velmo
