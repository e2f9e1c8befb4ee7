/*
 * Exercises the sim's US and German layout tables only through their public calls: name lookup,
 * the characters of keys under each modifier, scan-code and virtual-key mapping, dead-key
 * composition, and a sweep of everything a typist can reach. StateFor turns a modifier bitmask
 * into a KeyState, and Type drives ToUnicode with a pending dead key that the caller owns, as real
 * callers keep it outside the table. Each case starts with pending at 0 so that an accent from one
 * case cannot compose with the next.
 */
#include "platform/sim/layouts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/virtual_keys.h"

namespace velmo::platform::sim {
namespace {

// Bit flags so that combinations can be ORed; kCtrl | kAlt (12) sets both Control and Menu down,
// which the layouts read as AltGr.
enum Mods { kNone = 0, kShift = 1, kCaps = 2, kCtrl = 4, kAlt = 8 };

// Held modifiers get 0x80, the key-down bit, while Caps Lock gets 0x01, the toggle bit, because it
// acts as a lock and is not held. For example, kCaps | kShift (3) sets Shift to 0x80 and Capital
// to 0x01.
KeyState StateFor(int mods) {
  KeyState state{};
  if (mods & kShift) state[kVkShift] = 0x80;
  if (mods & kCtrl) state[kVkControl] = 0x80;
  if (mods & kAlt) state[kVkMenu] = 0x80;
  if (mods & kCaps) state[kVkCapital] = 0x01;
  return state;
}

// Types one keystroke and returns its text. The ToUnicode return value is stored only when
// `result` is given, since most cases check just the text; `pending` is both read and updated.
std::u16string Type(const LayoutTable& table, uint32_t vk, int mods,
                    char16_t* pending, int* result = nullptr) {
  std::u16string out;
  const int r = table.ToUnicode(vk, StateFor(mods), pending, &out);
  if (result) *result = r;
  return out;
}

TEST(LayoutsTest, NamesAndHandles) {
  EXPECT_EQ(LayoutFromName("en-US"), kLayoutEnUs);
  EXPECT_EQ(LayoutFromName("de-DE"), kLayoutDeDe);
  EXPECT_FALSE(LayoutFromName("en-GB").has_value());
  EXPECT_EQ(LayoutName(kLayoutDeDe), "de-DE");
  // An unknown handle is named by its eight hexadecimal digits.
  EXPECT_EQ(LayoutName(0x08090809), "08090809");
  EXPECT_EQ(LayoutTable::Find(0x08090809), nullptr);
}

TEST(LayoutsTest, CharactersOfKeysUnderEachModifier) {
  struct Case {
    LayoutHandle layout;
    uint32_t vk;
    int mods;
    std::u16string expected;
  };
  const Case cases[] = {
      {kLayoutEnUs, 'A', kNone, u"a"},
      {kLayoutEnUs, 'A', kShift, u"A"},
      {kLayoutEnUs, 'A', kCaps, u"A"},
      {kLayoutEnUs, 'A', kCaps | kShift, u"a"},
      {kLayoutEnUs, 'A', kCtrl, u"\x01"},
      {kLayoutEnUs, 'Z', kCtrl, u"\x1A"},
      {kLayoutEnUs, 'A', kAlt, u"a"},  // Alt alone changes nothing
      {kLayoutEnUs, 'A', kCtrl | kAlt, u""},
      {kLayoutEnUs, '2', kShift, u"@"},
      {kLayoutEnUs, '2', kCaps, u"2"},  // Caps Lock leaves digits alone
      {kLayoutEnUs, kVkOem1, kShift, u":"},
      {kLayoutEnUs, kVkOem7, kNone, u"'"},
      {kLayoutEnUs, kVkOem4, kCtrl, u"\x1B"},
      {kLayoutEnUs, kVkReturn, kNone, u"\r"},
      {kLayoutEnUs, kVkReturn, kCtrl, u"\n"},
      {kLayoutEnUs, kVkBack, kCtrl, u"\x7F"},
      {kLayoutEnUs, kVkLeft, kNone, u""},
      {kLayoutEnUs, kVkShift, kNone, u""},
      {kLayoutDeDe, 'Q', kCtrl | kAlt, u"@"},
      {kLayoutDeDe, 'E', kCtrl | kAlt, u"\u20AC"},
      {kLayoutDeDe, '7', kCtrl | kAlt, u"{"},
      {kLayoutDeDe, '8', kCtrl | kAlt, u"["},
      {kLayoutDeDe, '9', kCtrl | kAlt, u"]"},
      {kLayoutDeDe, '0', kCtrl | kAlt, u"}"},
      {kLayoutDeDe, kVkOem4, kNone, u"\u00DF"},
      {kLayoutDeDe, kVkOem4, kCtrl | kAlt, u"\\"},
      {kLayoutDeDe, kVkOemPlus, kCtrl | kAlt, u"~"},
      {kLayoutDeDe, kVkOem102, kCtrl | kAlt, u"|"},
      {kLayoutDeDe, kVkOem7, kNone, u"\u00E4"},
      {kLayoutDeDe, kVkOem3, kShift, u"\u00D6"},
      {kLayoutDeDe, kVkOem1, kCaps, u"\u00DC"},
      {kLayoutDeDe, '3', kShift, u"\u00A7"},
      {kLayoutDeDe, '7', kShift, u"/"},
      {kLayoutDeDe, kVkOem5, kShift, u"\u00B0"},
      {kLayoutDeDe, kVkDecimal, kNone, u","},
      {kLayoutDeDe, kVkReturn, kCtrl, u"\n"},
  };
  for (const Case& c : cases) {
    char16_t pending = 0;
    EXPECT_EQ(Type(*LayoutTable::Find(c.layout), c.vk, c.mods, &pending),
              c.expected)
        << LayoutName(c.layout) << " vk " << c.vk << " mods " << c.mods;
    // None of these keys is a dead key, so no accent may be left waiting.
    EXPECT_EQ(pending, 0);
  }
}

TEST(LayoutsTest, GermanSwapsZAndYAndMovesPunctuation) {
  const LayoutTable& us = *LayoutTable::Find(kLayoutEnUs);
  const LayoutTable& de = *LayoutTable::Find(kLayoutDeDe);
  // Scan 0x15 is Y on US but Z on German, and German 'Y' sits at 0x2C, so the two letters trade
  // places.
  EXPECT_EQ(us.MapVirtualKey(0x15, MapType::kVscToVk), uint32_t{'Y'});
  EXPECT_EQ(de.MapVirtualKey(0x15, MapType::kVscToVk), uint32_t{'Z'});
  EXPECT_EQ(de.MapVirtualKey('Y', MapType::kVkToVsc), 0x2Cu);
  EXPECT_EQ(de.MapVirtualKey(0x29, MapType::kVscToVk), kVkOem5);
  EXPECT_EQ(de.MapVirtualKey(0x0D, MapType::kVscToVk), kVkOem6);
  EXPECT_EQ(de.MapVirtualKey(kVkOem7, MapType::kVkToVsc), 0x28u);
}

TEST(LayoutsTest, MapVirtualKeyTellsLeftRightAndExtendedKeysApart) {
  const LayoutTable& us = *LayoutTable::Find(kLayoutEnUs);
  // kVscToVk gives the generic Shift, while kVscToVkEx tells left from right. Extended scans are
  // written 0xE0xx, as 0xE01D for right Control.
  EXPECT_EQ(us.MapVirtualKey(0x2A, MapType::kVscToVk), kVkShift);
  EXPECT_EQ(us.MapVirtualKey(0x2A, MapType::kVscToVkEx), kVkLShift);
  EXPECT_EQ(us.MapVirtualKey(0x36, MapType::kVscToVkEx), kVkRShift);
  EXPECT_EQ(us.MapVirtualKey(0xE01D, MapType::kVscToVkEx), kVkRControl);
  EXPECT_EQ(us.MapVirtualKey(kVkShift, MapType::kVkToVsc), 0x2Au);
  // Under kVkToVsc the E0 prefix is dropped (right Control gives 0x1D); only kVkToVscEx keeps it,
  // as Left giving 0xE04B shows.
  EXPECT_EQ(us.MapVirtualKey(kVkRControl, MapType::kVkToVsc), 0x1Du);
  EXPECT_EQ(us.MapVirtualKey(kVkLeft, MapType::kVkToVsc), 0x4Bu);
  EXPECT_EQ(us.MapVirtualKey(kVkLeft, MapType::kVkToVscEx), 0xE04Bu);
  EXPECT_EQ(us.MapVirtualKey(kVkDelete, MapType::kVkToVsc), 0x53u);
  EXPECT_EQ(us.MapVirtualKey(kVkNumpad0 + 7, MapType::kVkToVsc), 0x47u);
  EXPECT_EQ(us.MapVirtualKey(kVkPause, MapType::kVkToVsc), 0x45u);
  EXPECT_EQ(us.MapVirtualKey(kVkLWin, MapType::kVkToVsc), 0x5Bu);
  EXPECT_EQ(us.MapVirtualKey('A', MapType::kVkToChar), uint32_t{'A'});
  // An unmapped virtual key gives 0.
  EXPECT_EQ(us.MapVirtualKey(0xFF, MapType::kVkToVsc), 0u);
  const LayoutTable& de = *LayoutTable::Find(kLayoutDeDe);
  // kVkToChar marks a dead key with the top bit: 0x80000000 | 0x5E.
  EXPECT_EQ(de.MapVirtualKey(kVkOem5, MapType::kVkToChar), 0x8000005Eu);
}

TEST(LayoutsTest, GermanDeadKeysComposeAsToUnicodeExDoes) {
  const LayoutTable& de = *LayoutTable::Find(kLayoutDeDe);
  struct Case {
    uint32_t dead_vk;
    int dead_mods;
    uint32_t base_vk;
    int base_mods;
    std::u16string expected;
  };
  const Case cases[] = {
      {kVkOem5, kNone, 'A', kNone, u"\u00E2"},
      {kVkOem5, kNone, 'U', kShift, u"\u00DB"},
      {kVkOem6, kNone, 'E', kNone, u"\u00E9"},
      {kVkOem6, kNone, 'O', kShift, u"\u00D3"},
      {kVkOem6, kShift, 'A', kNone, u"\u00E0"},
      {kVkOem6, kShift, 'I', kNone, u"\u00EC"},
      {kVkOem5, kNone, kVkSpace, kNone, u"^"},
      {kVkOem6, kNone, kVkSpace, kNone, u"\u00B4"},
      {kVkOem6, kShift, kVkSpace, kNone, u"`"},
      {kVkOem5, kNone, 'X', kNone, u"^x"},  // no composition: both
      {kVkOem5, kNone, kVkOem5, kNone, u"^^"},
  };
  for (const Case& c : cases) {
    char16_t pending = 0;
    int result = 0;
    const std::u16string accent =
        Type(de, c.dead_vk, c.dead_mods, &pending, &result);
    // A dead key returns -1 and outputs its accent as one character while it also stays pending.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(accent.size(), 1u);
    EXPECT_NE(pending, 0);
    // A modifier in between leaves the accent pending.
    EXPECT_EQ(Type(de, kVkShift, kShift, &pending, &result), u"");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Type(de, c.base_vk, c.base_mods, &pending, &result), c.expected)
        << "dead " << c.dead_vk << " base " << c.base_vk;
    // The result is the character count: 1 for a composed character, 2 when accent and base do not
    // compose, as with "^x" or the same dead key twice.
    EXPECT_EQ(result, static_cast<int>(c.expected.size()));
    EXPECT_EQ(pending, 0);
  }
}

// What the typing code does with a layout: every scan code under the five
// modifier combinations, then every dead key before every key. Every
// printable ASCII character must be reachable, as on the real layouts.
std::map<char16_t, int> ReachableCharacters(const LayoutTable& table) {
  // The same five combinations the typing code tries; Caps with Shift and Alt alone are not among
  // them.
  const int combos[] = {kNone, kShift, kCaps, kCtrl, kCtrl | kAlt};
  std::map<char16_t, int> strokes;
  std::vector<std::pair<uint32_t, int>> dead_keys;
  char16_t pending = 0;
  // This pass uses kVscToVkEx so that left and right variants are visited; only scans below 255
  // are tried, so 0xE0xx codes are not.
  for (uint32_t scan = 0; scan < 255; ++scan) {
    const uint32_t vk = table.MapVirtualKey(scan, MapType::kVscToVkEx);
    if (vk == 0) continue;
    for (int mods : combos) {
      int result;
      const std::u16string out = Type(table, vk, mods, &pending, &result);
      // emplace keeps the first count, so a character reachable in one stroke keeps 1 even if a
      // dead-key sequence also yields it.
      if (result == 1) strokes.emplace(out[0], 1);
      if (result == -1) {
        dead_keys.push_back({vk, mods});
        // Cleared so the next combination is not composed with this accent.
        pending = 0;
      }
    }
  }
  for (const auto& [dead_vk, dead_mods] : dead_keys) {
    for (uint32_t scan = 0; scan < 255; ++scan) {
      const uint32_t vk = table.MapVirtualKey(scan, MapType::kVscToVk);
      if (vk == 0) continue;
      for (int mods : combos) {
        // Every pair starts from no pending accent. A result of 2 means accent and base did not
        // compose, so only result 1 is recorded, as two strokes.
        pending = 0;
        Type(table, dead_vk, dead_mods, &pending);
        int result;
        const std::u16string out = Type(table, vk, mods, &pending, &result);
        if (result == 1) strokes.emplace(out[0], 2);
      }
    }
  }
  return strokes;
}

TEST(LayoutsTest, EveryPrintableAsciiCharacterCanBeTyped) {
  for (LayoutHandle layout : {kLayoutEnUs, kLayoutDeDe}) {
    const auto strokes = ReachableCharacters(*LayoutTable::Find(layout));
    // 0x20 through 0x7E, space to tilde.
    for (char16_t c = 0x20; c < 0x7F; ++c) {
      EXPECT_TRUE(strokes.count(c))
          << LayoutName(layout) << " cannot type " << static_cast<char>(c);
    }
  }
  const auto german = ReachableCharacters(*LayoutTable::Find(kLayoutDeDe));
  // On German, '^' exists only as a dead key, so it needs the accent followed by space.
  EXPECT_EQ(german.at(u'^'), 2);  // a dead key, then space
  EXPECT_EQ(german.at(u'\u00E9'), 2);
  EXPECT_EQ(german.at(u'\u20AC'), 1);
  EXPECT_EQ(german.at(u'\u00DF'), 1);
}

}  // namespace
}  // namespace velmo::platform::sim
