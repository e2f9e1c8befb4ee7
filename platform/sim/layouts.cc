/*
 * Builds the two keyboard layouts the sim knows, en-US and de-DE, as LayoutTable data: scan-code
 * and virtual-key maps from the US scan table with German overrides, the characters of each key
 * per modifier state, and German dead-key compositions. LayoutTable::Find builds each table once
 * and returns the same pointer afterwards. MapVirtualKey answers the lookup modes from these maps,
 * and ToUnicode turns a virtual key plus a keyboard state into characters, carrying a pending
 * accent between calls in the caller's pending_dead.
 */
#include "platform/sim/layouts.h"

#include <cstdio>
#include <utility>

#include "platform/virtual_keys.h"

namespace velmo::platform::sim {
namespace {

using Key = LayoutTable::Key;

// One row of a scan-code table; codes above 0xFF keep their prefix in the high byte, as in 0xE01D.
struct ScanEntry {
  uint32_t scan;
  uint32_t vk;
};

// Set-1 scan codes of the US layout; the German one overrides a few below.
constexpr ScanEntry kUsScans[] = {
    {0x01, kVkEscape},
    {0x02, '1'},
    {0x03, '2'},
    {0x04, '3'},
    {0x05, '4'},
    {0x06, '5'},
    {0x07, '6'},
    {0x08, '7'},
    {0x09, '8'},
    {0x0A, '9'},
    {0x0B, '0'},
    {0x0C, kVkOemMinus},
    {0x0D, kVkOemPlus},
    {0x0E, kVkBack},
    {0x0F, kVkTab},
    {0x10, 'Q'},
    {0x11, 'W'},
    {0x12, 'E'},
    {0x13, 'R'},
    {0x14, 'T'},
    {0x15, 'Y'},
    {0x16, 'U'},
    {0x17, 'I'},
    {0x18, 'O'},
    {0x19, 'P'},
    {0x1A, kVkOem4},
    {0x1B, kVkOem6},
    {0x1C, kVkReturn},
    {0x1D, kVkLControl},
    {0x1E, 'A'},
    {0x1F, 'S'},
    {0x20, 'D'},
    {0x21, 'F'},
    {0x22, 'G'},
    {0x23, 'H'},
    {0x24, 'J'},
    {0x25, 'K'},
    {0x26, 'L'},
    {0x27, kVkOem1},
    {0x28, kVkOem7},
    {0x29, kVkOem3},
    {0x2A, kVkLShift},
    {0x2B, kVkOem5},
    {0x2C, 'Z'},
    {0x2D, 'X'},
    {0x2E, 'C'},
    {0x2F, 'V'},
    {0x30, 'B'},
    {0x31, 'N'},
    {0x32, 'M'},
    {0x33, kVkOemComma},
    {0x34, kVkOemPeriod},
    {0x35, kVkOem2},
    {0x36, kVkRShift},
    {0x37, kVkMultiply},
    {0x38, kVkLMenu},
    {0x39, kVkSpace},
    {0x3A, kVkCapital},
    {0x3B, 0x70},
    {0x3C, 0x71},
    {0x3D, 0x72},
    {0x3E, 0x73},
    {0x3F, 0x74},
    {0x40, 0x75},
    {0x41, 0x76},
    {0x42, 0x77},
    {0x43, 0x78},
    {0x44, 0x79},
    {0x45, kVkNumLock},
    {0x46, kVkScroll},
    {0x47, kVkHome},
    {0x48, kVkUp},
    {0x49, kVkPrior},
    {0x4A, kVkSubtract},
    {0x4B, kVkLeft},
    {0x4C, kVkClear},
    {0x4D, kVkRight},
    {0x4E, kVkAdd},
    {0x4F, kVkEnd},
    {0x50, kVkDown},
    {0x51, kVkNext},
    {0x52, kVkInsert},
    {0x53, kVkDelete},
    {0x54, kVkSnapshot},
    {0x56, kVkOem102},
    {0x57, 0x7A},
    {0x58, 0x7B},
    {0x64, 0x7C},
    {0x65, 0x7D},
    {0x66, 0x7E},
    {0x67, 0x7F},
    {0x68, 0x80},
    {0x69, 0x81},
    {0x6A, 0x82},
    {0x6B, 0x83},
    {0x6C, 0x84},
    {0x6D, 0x85},
    {0x6E, 0x86},
    {0x76, 0x87},
    // Keys sent with the 0xE0 (and Pause with the 0xE1) prefix.
    {0xE01C, kVkReturn},
    {0xE01D, kVkRControl},
    {0xE035, kVkDivide},
    {0xE037, kVkSnapshot},
    {0xE038, kVkRMenu},
    {0xE046, kVkCancel},
    {0xE047, kVkHome},
    {0xE048, kVkUp},
    {0xE049, kVkPrior},
    {0xE04B, kVkLeft},
    {0xE04D, kVkRight},
    {0xE04F, kVkEnd},
    {0xE050, kVkDown},
    {0xE051, kVkNext},
    {0xE052, kVkInsert},
    {0xE053, kVkDelete},
    {0xE05B, kVkLWin},
    {0xE05C, kVkRWin},
    {0xE05D, kVkApps},
    {0xE05F, kVkSleep},
    {0xE032, kVkBrowserHome},
    {0xE065, kVkBrowserSearch},
    {0xE066, kVkBrowserFavorites},
    {0xE067, kVkBrowserRefresh},
    {0xE068, kVkBrowserStop},
    {0xE069, kVkBrowserForward},
    {0xE06A, kVkBrowserBack},
    {0xE11D, kVkPause},
};

// Placed before the US table is merged, so, for example, 0x15 maps to 'Z' and 0x2C to 'Y'.
constexpr ScanEntry kGermanScans[] = {
    {0x0C, kVkOem4},    {0x0D, kVkOem6},     {0x15, 'Z'},     {0x1A, kVkOem1},
    {0x1B, kVkOemPlus}, {0x27, kVkOem3},     {0x29, kVkOem5}, {0x2B, kVkOem2},
    {0x2C, 'Y'},        {0x35, kVkOemMinus},
};

// Virtual keys whose scan code carries the 0xE0 prefix; their plain scan
// code is shared with a numeric-keypad or left-hand key.
constexpr uint32_t kExtendedVks[] = {
    kVkPrior,          kVkNext,        kVkEnd,           kVkHome,
    kVkLeft,           kVkUp,          kVkRight,         kVkDown,
    kVkInsert,         kVkDelete,      kVkDivide,        kVkRControl,
    kVkRMenu,          kVkLWin,        kVkRWin,          kVkApps,
    kVkSleep,          kVkCancel,      kVkBrowserBack,   kVkBrowserForward,
    kVkBrowserRefresh, kVkBrowserStop, kVkBrowserSearch, kVkBrowserFavorites,
    kVkBrowserHome,
};

struct VkScan {
  uint32_t vk;
  uint32_t scan;
};

// Scan codes of the virtual keys no plain scan code maps to.
constexpr VkScan kExtraVkScans[] = {
    {kVkShift, 0x2A}, {kVkControl, 0x1D}, {kVkMenu, 0x38},    {kVkPause, 0x45},
    {0x60, 0x52},     {0x61, 0x4F},       {0x62, 0x50},       {0x63, 0x51},
    {0x64, 0x4B},     {0x65, 0x4C},       {0x66, 0x4D},       {0x67, 0x47},
    {0x68, 0x48},     {0x69, 0x49},       {kVkDecimal, 0x53},
};

void BuildScanMaps(LayoutTable::Data& data) {
  // emplace keeps an entry already present for a scan code, so the German overrides seeded before
  // this call are not replaced.
  for (const ScanEntry& e : kUsScans) data.scan_to_vk.emplace(e.scan, e.vk);
  // Plain scan codes first, so a key on both the keypad and the arrow
  // cluster reports the keypad's code, as MapVirtualKey does.
  for (const auto& [scan, vk] : data.scan_to_vk) {
    if (scan < 0x100) data.vk_to_scan.emplace(vk, scan);
  }
  for (const auto& [scan, vk] : data.scan_to_vk) {
    // Extended codes are stored without their prefix, and only for keys with no plain code:
    // kVkRControl from 0xE01D gets 0x1D, while kVkHome keeps 0x47 from its plain entry.
    if (scan >= 0x100) data.vk_to_scan.emplace(vk, scan & 0xFF);
  }
  // These assignments overwrite, so they win over anything the loops above stored.
  for (const VkScan& e : kExtraVkScans) data.vk_to_scan[e.vk] = e.scan;
}

// Letters: lower case unshifted, upper case shifted, Ctrl giving 1 for A through 26 for Z, and
// caps set so Caps Lock swaps the two.
void Letters(LayoutTable::Data& data) {
  for (char16_t c = 'A'; c <= 'Z'; ++c) {
    Key k;
    k.base = static_cast<char16_t>(c - 'A' + 'a');
    k.shift = c;
    k.ctrl = static_cast<char16_t>(c - 'A' + 1);
    k.caps = true;
    data.keys[c] = k;
  }
}

// Keys that type the same in both layouts; decimal is the keypad decimal character, '.' for US and
// ',' for German.
void CommonKeys(LayoutTable::Data& data, char16_t decimal) {
  data.keys[kVkBack] = {u'\b', u'\b', 0x7F};
  data.keys[kVkTab] = {u'\t', u'\t'};
  data.keys[kVkReturn] = {u'\r', u'\r', u'\n'};
  data.keys[kVkEscape] = {0x1B, 0x1B, 0x1B};
  data.keys[kVkSpace] = {u' ', u' ', u' '};
  data.keys[kVkCancel] = {0x03, 0x03, 0x03};
  data.keys[kVkMultiply] = {u'*', u'*'};
  data.keys[kVkAdd] = {u'+', u'+'};
  data.keys[kVkSubtract] = {u'-', u'-'};
  data.keys[kVkDivide] = {u'/', u'/'};
  data.keys[kVkDecimal] = {decimal, decimal};
  for (char16_t d = 0; d < 10; ++d) {
    const char16_t digit = static_cast<char16_t>(u'0' + d);
    data.keys[kVkNumpad0 + d] = {digit, digit};
  }
}

// Sets only the two characters and keeps any ctrl, caps or dead-key fields already on the key; a
// missing key is created first.
void SetShifted(LayoutTable::Data& data, uint32_t vk, char16_t base,
                char16_t shift) {
  Key& k = data.keys[vk];
  k.base = base;
  k.shift = shift;
}

LayoutTable::Data UsData() {
  LayoutTable::Data data;
  BuildScanMaps(data);
  Letters(data);
  CommonKeys(data, u'.');
  // Index d gives the shifted character of digit d, so '1' shifts to '!' and '0' to ')'.
  const char16_t* shifted_digits = u")!@#$%^&*(";
  for (char16_t d = 0; d < 10; ++d) {
    SetShifted(data, u'0' + d, static_cast<char16_t>(u'0' + d),
               shifted_digits[d]);
  }
  // Ctrl+Shift on 6 and on minus give control codes, as plain Ctrl does on the bracket and
  // backslash keys below.
  data.keys['6'].shift_ctrl = 0x1E;
  SetShifted(data, kVkOemMinus, u'-', u'_');
  data.keys[kVkOemMinus].shift_ctrl = 0x1F;
  SetShifted(data, kVkOemPlus, u'=', u'+');
  SetShifted(data, kVkOem4, u'[', u'{');
  data.keys[kVkOem4].ctrl = 0x1B;
  SetShifted(data, kVkOem6, u']', u'}');
  data.keys[kVkOem6].ctrl = 0x1D;
  SetShifted(data, kVkOem5, u'\\', u'|');
  data.keys[kVkOem5].ctrl = 0x1C;
  SetShifted(data, kVkOem102, u'\\', u'|');
  data.keys[kVkOem102].ctrl = 0x1C;
  SetShifted(data, kVkOem1, u';', u':');
  SetShifted(data, kVkOem7, u'\'', u'"');
  SetShifted(data, kVkOem3, u'`', u'~');
  SetShifted(data, kVkOemComma, u',', u'<');
  SetShifted(data, kVkOemPeriod, u'.', u'>');
  SetShifted(data, kVkOem2, u'/', u'?');
  return data;
}

LayoutTable::Data GermanData() {
  LayoutTable::Data data;
  // Seeded before BuildScanMaps so that its emplace keeps these German keys.
  for (const ScanEntry& e : kGermanScans) data.scan_to_vk[e.scan] = e.vk;
  BuildScanMaps(data);
  Letters(data);
  CommonKeys(data, u',');
  // Indexed like the US string, with the German shifted digits.
  const char16_t* shifted_digits = u"=!\"\u00A7$%&/()";
  for (char16_t d = 0; d < 10; ++d) {
    SetShifted(data, u'0' + d, static_cast<char16_t>(u'0' + d),
               shifted_digits[d]);
  }
  // altgr is what Ctrl+Alt gives without Shift; see ToUnicode.
  data.keys['2'].altgr = 0x00B2;  // ²
  data.keys['3'].altgr = 0x00B3;  // ³
  data.keys['6'].shift_ctrl = 0x1E;
  data.keys['7'].altgr = u'{';
  data.keys['8'].altgr = u'[';
  data.keys['9'].altgr = u']';
  data.keys['0'].altgr = u'}';
  data.keys['Q'].altgr = u'@';
  data.keys['E'].altgr = 0x20AC;            // €
  data.keys['M'].altgr = 0x00B5;            // µ
  SetShifted(data, kVkOem4, 0x00DF, u'?');  // ß
  data.keys[kVkOem4].altgr = u'\\';
  SetShifted(data, kVkOemPlus, u'+', u'*');
  data.keys[kVkOemPlus].altgr = u'~';
  data.keys[kVkOemPlus].ctrl = 0x1D;
  SetShifted(data, kVkOem102, u'<', u'>');
  data.keys[kVkOem102].altgr = u'|';
  data.keys[kVkOem102].ctrl = 0x1C;
  SetShifted(data, kVkOem2, u'#', u'\'');
  data.keys[kVkOem2].ctrl = 0x1C;
  SetShifted(data, kVkOemComma, u',', u';');
  SetShifted(data, kVkOemPeriod, u'.', u':');
  SetShifted(data, kVkOemMinus, u'-', u'_');
  data.keys[kVkOemMinus].shift_ctrl = 0x1F;
  // Umlauts follow Caps Lock like letters.
  data.keys[kVkOem1] = {0x00FC, 0x00DC, 0x1B, 0, 0, true};  // ü Ü
  data.keys[kVkOem3] = {0x00F6, 0x00D6, 0, 0, 0, true};     // ö Ö
  data.keys[kVkOem7] = {0x00E4, 0x00C4, 0, 0, 0, true};     // ä Ä
  // Dead keys: ^ (° shifted, not dead), and ´ with ` shifted.
  data.keys[kVkOem5] = {u'^', 0x00B0, 0, 0, 0, false, true, false};
  // In these two full initializers the last two fields mark the unshifted and the shifted
  // character as dead: the ^ key above is dead only unshifted, this key in both states.
  data.keys[kVkOem6] = {0x00B4, u'`', 0, 0, 0, false, true, true};

  // Pairs base i with result i, so bases and results must be the same length; the accent followed
  // by a space yields the accent itself.
  const auto compose = [&](char16_t accent, std::u16string_view bases,
                           std::u16string_view results) {
    for (size_t i = 0; i < bases.size(); ++i) {
      data.compositions[{accent, bases[i]}] = results[i];
    }
    data.compositions[{accent, u' '}] = accent;
  };
  compose(u'^', u"aeiouAEIOU",
          u"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB");
  compose(0x00B4, u"aeiouyAEIOUY",
          u"\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u00C9\u00CD\u00D3"
          u"\u00DA\u00DD");
  compose(u'`', u"aeiouAEIOU",
          u"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9");
  return data;
}

// Linear search over the short kExtendedVks list.
bool IsExtendedVk(uint32_t vk) {
  for (uint32_t e : kExtendedVks) {
    if (e == vk) return true;
  }
  return false;
}

// The high bit of a key's state byte means held down; ToUnicode reads the low bit of the Caps Lock
// byte as its toggle.
bool Down(const KeyState& state, uint32_t vk) {
  return (state[vk] & 0x80) != 0;
}

}  // namespace

std::optional<LayoutHandle> LayoutFromName(std::string_view name) {
  if (name == "en-US") return kLayoutEnUs;
  if (name == "de-DE") return kLayoutDeDe;
  return std::nullopt;
}

std::string LayoutName(LayoutHandle layout) {
  if (layout == kLayoutEnUs) return "en-US";
  if (layout == kLayoutDeDe) return "de-DE";
  // Unknown layouts print as eight upper-case hex digits, so 0x1234 becomes "00001234".
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%08X", layout);
  return buffer;
}

const LayoutTable* LayoutTable::Find(LayoutHandle layout) {
  // Each table is built on the first call, once even with concurrent callers as C++ requires of
  // static locals, and lives for the rest of the program; any other handle gets null.
  static const LayoutTable* const us = new LayoutTable(UsData());
  static const LayoutTable* const german = new LayoutTable(GermanData());
  if (layout == kLayoutEnUs) return us;
  if (layout == kLayoutDeDe) return german;
  return nullptr;
}

uint32_t LayoutTable::MapVirtualKey(uint32_t code, MapType type) const {
  switch (type) {
    case MapType::kVkToVsc:
    case MapType::kVkToVscEx: {
      // The generic and the left-hand key share a scan code.
      auto it = data_.vk_to_scan.find(code);
      if (it == data_.vk_to_scan.end()) return 0;
      // Extended keys report the 0xE0 prefix only in the Ex mode: kVkRControl gives 0x1D plainly
      // and 0xE01D extended.
      if (type == MapType::kVkToVscEx && IsExtendedVk(code)) {
        return 0xE000 | it->second;
      }
      // Pause is stored as 0x45 but reported as 0xE11D in the Ex mode.
      if (type == MapType::kVkToVscEx && code == kVkPause) return 0xE11D;
      return it->second;
    }
    case MapType::kVscToVk:
    case MapType::kVscToVkEx: {
      auto it = data_.scan_to_vk.find(code);
      if (it == data_.scan_to_vk.end()) return 0;
      // Only the non-Ex mode passes the key through GenericVk; the Ex mode returns the table's key
      // as stored.
      return type == MapType::kVscToVk ? GenericVk(it->second) : it->second;
    }
    case MapType::kVkToChar: {
      auto it = data_.keys.find(code);
      if (it == data_.keys.end()) return 0;
      const Key& k = it->second;
      // A dead key sets the top bit over its unshifted character.
      if (k.dead_base) return 0x80000000u | k.base;
      // Letters report their upper-case form.
      if (code >= 'A' && code <= 'Z') return code;
      return k.base;
    }
  }
  return 0;
}

int LayoutTable::ToUnicode(uint32_t vk, const KeyState& state,
                           char16_t* pending_dead, std::u16string* out) const {
  out->clear();
  // Keys above 0xFF have no entry; out is already empty and pending_dead is untouched.
  if (vk > 0xFF) return 0;
  auto it = data_.keys.find(vk);
  if (it == data_.keys.end()) return 0;
  const Key& key = it->second;
  const bool shift =
      Down(state, kVkShift) || Down(state, kVkLShift) || Down(state, kVkRShift);
  const bool ctrl = Down(state, kVkControl) || Down(state, kVkLControl) ||
                    Down(state, kVkRControl);
  const bool alt =
      Down(state, kVkMenu) || Down(state, kVkLMenu) || Down(state, kVkRMenu);
  const bool caps = (state[kVkCapital] & 0x01) != 0;

  char16_t c = 0;
  bool dead = false;
  // Ctrl with Alt acts as AltGr, and adding Shift gives nothing; German Q with Ctrl+Alt gives '@'.
  if (ctrl && alt) {
    c = shift ? 0 : key.altgr;
  } else if (ctrl) {
    c = shift ? key.shift_ctrl : key.ctrl;
  } else {
    // Alt alone does not change the character.
    const bool shifted = key.caps && caps ? !shift : shift;
    c = shifted ? key.shift : key.base;
    dead = shifted ? key.dead_shift : key.dead_base;
  }
  // No character for this state: 0 is returned and any pending accent stays pending.
  if (c == 0) return 0;

  if (dead) {
    if (*pending_dead == 0) {
      *pending_dead = c;
      out->push_back(c);
      // -1 reports a dead key; its accent is written out and kept for the next call.
      return -1;
    }
    // Two accents in a row give both.
    out->push_back(*pending_dead);
    out->push_back(c);
    *pending_dead = 0;
    return 2;
  }
  // A pending accent combines with this character when a composition exists, so ^ then e gives one
  // character and 1; otherwise both come out, so ^ then x gives "^x" and 2.
  if (*pending_dead != 0) {
    const char16_t accent = *pending_dead;
    *pending_dead = 0;
    auto composed = data_.compositions.find({accent, c});
    if (composed != data_.compositions.end()) {
      out->push_back(composed->second);
      return 1;
    }
    out->push_back(accent);
    out->push_back(c);
    return 2;
  }
  out->push_back(c);
  return 1;
}

}  // namespace velmo::platform::sim
