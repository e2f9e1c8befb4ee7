/*
 * Translates between Windows keyboard terms (scan codes, virtual keys, layout handles, ToUnicode
 * output) and the X server's XKB keymap. Constant tables and free functions convert scan codes to
 * evdev-based X keycodes and back, and name the keysym of each virtual key. X11KeyboardLayouts
 * compiles the server's keymap over its own xcb connection when _XKB_RULES_NAMES changes, and
 * keeps one Layout per keymap group under a handle from HandleForName. The layout queries lock mu_
 * and find their Layout through FindLocked, which refreshes only on an unknown handle. An
 * xkb_state is built fresh for each query, so apart from the cached layouts the only state carried
 * between calls is the per-layout pending dead key that ToUnicode keeps.
 */
#include "platform/x11/keyboard_layouts.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

#include "core/common/hash.h"
#include "core/common/logging.h"
#include "platform/virtual_keys.h"
#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {
namespace {

// evdev codes of the extended keys, by the low byte of their scan code.
constexpr std::pair<uint32_t, uint32_t> kExtendedEvdev[] = {
    {0x1C, 96},  {0x1D, 97},  {0x35, 98},  {0x37, 99},  {0x38, 100},
    {0x45, 69},  {0x47, 102}, {0x48, 103}, {0x49, 104}, {0x4B, 105},
    {0x4D, 106}, {0x4F, 107}, {0x50, 108}, {0x51, 109}, {0x52, 110},
    {0x53, 111}, {0x5B, 125}, {0x5C, 126}, {0x5D, 127},
};
// Pause has non-extended scan 0x45, which it shares with Num Lock's extended scan 0xE045 (evdev 69
// in the table above); it needs a constant of its own because its evdev code is not the scan code.
constexpr uint32_t kEvdevPause = 119;
// X keycode = evdev code + 8. For example, non-extended scan 0x1E becomes keycode 0x1E + 8 = 38.
constexpr uint32_t kEvdevOffset = 8;
// The high byte that marks an extended scan code; callers test (scan & 0xFF00) against it.
constexpr uint32_t kExtended = 0xE000;

// Virtual keys of the US positions, by non-extended scan code.
constexpr std::array<uint16_t, 0x59> kUsVirtualKeys = [] {
  // Indices that are never set stay 0 and mean "no key". The size 0x59 matches the highest scan
  // code, 0x58, that ScanToKeycode accepts.
  std::array<uint16_t, 0x59> t{};
  t[0x01] = kVkEscape;
  // Scan codes 0x02..0x0A are the digits '1'..'9'; '0' follows at 0x0B.
  for (int i = 0; i < 9; ++i) t[0x02 + i] = static_cast<uint16_t>('1' + i);
  t[0x0B] = '0';
  t[0x0C] = kVkOemMinus;
  t[0x0D] = kVkOemPlus;
  t[0x0E] = kVkBack;
  t[0x0F] = kVkTab;
  const char row1[] = "QWERTYUIOP";
  // Letter positions hold the uppercase ASCII letter, which is also its virtual key code.
  // ScanToVkLocked replaces these by the letter the layout actually types.
  for (int i = 0; i < 10; ++i) t[0x10 + i] = static_cast<uint16_t>(row1[i]);
  t[0x1A] = kVkOem4;
  t[0x1B] = kVkOem6;
  t[0x1C] = kVkReturn;
  t[0x1D] = kVkLControl;
  const char row2[] = "ASDFGHJKL";
  for (int i = 0; i < 9; ++i) t[0x1E + i] = static_cast<uint16_t>(row2[i]);
  t[0x27] = kVkOem1;
  t[0x28] = kVkOem7;
  t[0x29] = kVkOem3;
  t[0x2A] = kVkLShift;
  t[0x2B] = kVkOem5;
  const char row3[] = "ZXCVBNM";
  for (int i = 0; i < 7; ++i) t[0x2C + i] = static_cast<uint16_t>(row3[i]);
  t[0x33] = kVkOemComma;
  t[0x34] = kVkOemPeriod;
  t[0x35] = kVkOem2;
  t[0x36] = kVkRShift;
  t[0x37] = kVkMultiply;
  t[0x38] = kVkLMenu;
  t[0x39] = kVkSpace;
  t[0x3A] = kVkCapital;
  // F1..F10 are contiguous at 0x3B..0x44. F11 and F12 sit apart, at 0x57 and 0x58.
  for (int i = 0; i < 10; ++i) t[0x3B + i] = static_cast<uint16_t>(kVkF1 + i);
  // Non-extended 0x45 is Pause here; with the extended prefix the same low byte is Num Lock (see
  // kExtendedVirtualKeys).
  t[0x45] = kVkPause;
  t[0x46] = kVkScroll;
  t[0x47] = kVkHome;
  t[0x48] = kVkUp;
  t[0x49] = kVkPrior;
  t[0x4A] = kVkSubtract;
  t[0x4B] = kVkLeft;
  t[0x4C] = kVkClear;
  t[0x4D] = kVkRight;
  t[0x4E] = kVkAdd;
  t[0x4F] = kVkEnd;
  t[0x50] = kVkDown;
  t[0x51] = kVkNext;
  t[0x52] = kVkInsert;
  t[0x53] = kVkDelete;
  t[0x56] = kVkOem102;
  t[0x57] = kVkF1 + 10;
  t[0x58] = kVkF1 + 11;
  return t;
}();

// Virtual keys of the extended positions, keyed by low byte. Scan codes listed here resolve by
// this table alone, without asking the keymap.
constexpr std::pair<uint32_t, uint16_t> kExtendedVirtualKeys[] = {
    {0x1C, kVkReturn},   {0x1D, kVkRControl}, {0x35, kVkDivide},
    {0x37, kVkSnapshot}, {0x38, kVkRMenu},    {0x45, kVkNumLock},
    {0x47, kVkHome},     {0x48, kVkUp},       {0x49, kVkPrior},
    {0x4B, kVkLeft},     {0x4D, kVkRight},    {0x4F, kVkEnd},
    {0x50, kVkDown},     {0x51, kVkNext},     {0x52, kVkInsert},
    {0x53, kVkDelete},   {0x5B, kVkLWin},     {0x5C, kVkRWin},
    {0x5D, kVkApps},
};

// Virtual keys that name an extended key when pressed by name (the
// navigation block rather than the keypad).
bool IsExtendedVirtualKey(uint32_t vk) {
  // VkToScanLocked and MapVirtualKey(kVkToVscEx) use this to choose the 0xE0 position for these
  // keys, so VK_HOME lands on the navigation Home and not on keypad 7, which shares low byte 0x47.
  switch (vk) {
    case kVkRControl:
    case kVkRMenu:
    case kVkDivide:
    case kVkSnapshot:
    case kVkNumLock:
    case kVkHome:
    case kVkUp:
    case kVkPrior:
    case kVkLeft:
    case kVkRight:
    case kVkEnd:
    case kVkDown:
    case kVkNext:
    case kVkInsert:
    case kVkDelete:
    case kVkLWin:
    case kVkRWin:
    case kVkApps:
      return true;
    default:
      return false;
  }
}

// The keysym of a key that types no character of the layout, 0 for the keys
// that go by their position (characters, space, the modifiers).
uint32_t NamedKeysym(uint32_t vk) {
  // Depends on F1..F24 being contiguous in both the virtual key and keysym numbering. For example,
  // kVkF1 + 12 gives XKB_KEY_F1 + 12, which is F13.
  if (vk >= kVkF1 && vk <= kVkF24) return XKB_KEY_F1 + (vk - kVkF1);
  if (vk >= kVkNumpad0 && vk < kVkNumpad0 + 10) {
    return XKB_KEY_KP_0 + (vk - kVkNumpad0);
  }
  switch (vk) {
    case kVkCancel:
      return XKB_KEY_Cancel;
    case kVkBack:
      return XKB_KEY_BackSpace;
    case kVkTab:
      return XKB_KEY_Tab;
    case kVkClear:
      return XKB_KEY_Clear;
    case kVkReturn:
      return XKB_KEY_Return;
    case kVkPause:
      return XKB_KEY_Pause;
    case kVkCapital:
      return XKB_KEY_Caps_Lock;
    case kVkEscape:
      return XKB_KEY_Escape;
    case kVkPrior:
      return XKB_KEY_Prior;
    case kVkNext:
      return XKB_KEY_Next;
    case kVkEnd:
      return XKB_KEY_End;
    case kVkHome:
      return XKB_KEY_Home;
    case kVkLeft:
      return XKB_KEY_Left;
    case kVkUp:
      return XKB_KEY_Up;
    case kVkRight:
      return XKB_KEY_Right;
    case kVkDown:
      return XKB_KEY_Down;
    case kVkSelect:
      return XKB_KEY_Select;
    // X has one Print key, the one Windows calls VK_SNAPSHOT.
    case kVkPrint:
    case kVkSnapshot:
      return XKB_KEY_Print;
    case kVkExecute:
      return XKB_KEY_Execute;
    case kVkInsert:
      return XKB_KEY_Insert;
    case kVkDelete:
      return XKB_KEY_Delete;
    case kVkHelp:
      return XKB_KEY_Help;
    case kVkLWin:
      return XKB_KEY_Super_L;
    case kVkRWin:
      return XKB_KEY_Super_R;
    case kVkApps:
      return XKB_KEY_Menu;
    case kVkSleep:
      return XKB_KEY_XF86Sleep;
    case kVkMultiply:
      return XKB_KEY_KP_Multiply;
    case kVkAdd:
      return XKB_KEY_KP_Add;
    case kVkSeparator:
      return XKB_KEY_KP_Separator;
    case kVkSubtract:
      return XKB_KEY_KP_Subtract;
    case kVkDecimal:
      return XKB_KEY_KP_Decimal;
    case kVkDivide:
      return XKB_KEY_KP_Divide;
    case kVkNumLock:
      return XKB_KEY_Num_Lock;
    case kVkScroll:
      return XKB_KEY_Scroll_Lock;
    case kVkBrowserBack:
      return XKB_KEY_XF86Back;
    case kVkBrowserForward:
      return XKB_KEY_XF86Forward;
    // The keysym X keymaps give the Refresh key.
    case kVkBrowserRefresh:
      return XKB_KEY_XF86Reload;
    case kVkBrowserStop:
      return XKB_KEY_XF86Stop;
    case kVkBrowserSearch:
      return XKB_KEY_XF86Search;
    case kVkBrowserFavorites:
      return XKB_KEY_XF86Favorites;
    case kVkBrowserHome:
      return XKB_KEY_XF86HomePage;
    case kVkVolumeMute:
      return XKB_KEY_XF86AudioMute;
    case kVkVolumeDown:
      return XKB_KEY_XF86AudioLowerVolume;
    case kVkVolumeUp:
      return XKB_KEY_XF86AudioRaiseVolume;
    case kVkMediaNextTrack:
      return XKB_KEY_XF86AudioNext;
    case kVkMediaPrevTrack:
      return XKB_KEY_XF86AudioPrev;
    case kVkMediaStop:
      return XKB_KEY_XF86AudioStop;
    case kVkMediaPlayPause:
      return XKB_KEY_XF86AudioPlay;
    case kVkLaunchMail:
      return XKB_KEY_XF86Mail;
    case kVkLaunchMediaSelect:
      return XKB_KEY_XF86AudioMedia;
    case kVkLaunchApp1:
      return XKB_KEY_XF86MyComputer;
    case kVkLaunchApp2:
      return XKB_KEY_XF86Calculator;
    default:
      return 0;
  }
}

// Keypad keysyms form one contiguous range in the keysym numbering. KeyOf uses this test to decide
// that Shift would move such a key to its other level.
bool IsKeypadKeysym(uint32_t sym) {
  return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

// The spacing character of a dead key's accent, 0 for an unknown one.
char32_t SpacingAccent(xkb_keysym_t dead) {
  // These are the characters that ToUnicode outputs for a lone accent, and that
  // MapVirtualKey(kVkToChar) returns with the high bit set. Dead keysyms not listed here yield 0,
  // and AppendUtf16 then appends a NUL unit.
  switch (dead) {
    case XKB_KEY_dead_grave:
      return U'`';
    case XKB_KEY_dead_acute:
      return U'\u00B4';
    case XKB_KEY_dead_circumflex:
      return U'^';
    case XKB_KEY_dead_tilde:
      return U'~';
    case XKB_KEY_dead_macron:
      return U'\u00AF';
    case XKB_KEY_dead_breve:
      return U'\u02D8';
    case XKB_KEY_dead_abovedot:
      return U'\u02D9';
    case XKB_KEY_dead_diaeresis:
      return U'\u00A8';
    case XKB_KEY_dead_abovering:
      return U'\u00B0';
    case XKB_KEY_dead_doubleacute:
      return U'\u02DD';
    case XKB_KEY_dead_caron:
      return U'\u02C7';
    case XKB_KEY_dead_cedilla:
      return U'\u00B8';
    case XKB_KEY_dead_ogonek:
      return U'\u02DB';
    default:
      return 0;
  }
}

bool IsDead(xkb_keysym_t sym) {
  // Covers the whole dead keysym block, so a dead keysym that SpacingAccent does not know is still
  // treated as dead.
  return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek;
}

bool IsModifierKeysym(xkb_keysym_t sym) {
  // Lets ToUnicode return 0 for a modifier press before it touches the pending dead key, so Shift
  // pressed between an accent and a letter does not drop the accent.
  return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
         (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) ||
         sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

void AppendUtf16(char32_t c, std::u16string* out) {
  // Outside the BMP, emits a surrogate pair. For example, U+1F600 becomes 0xF600 after the
  // subtraction, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

// XKB modifier masks of a Windows key state; Ctrl+Alt is AltGr.
struct Mods {
  bool shift = false;
  bool caps = false;
  bool ctrl = false;
  bool alt = false;
  bool altgr = false;
};

// Follows the Windows key-state convention: bit 0x80 marks a key as held, and bit 0x01 marks a
// toggled key such as Caps Lock as on. Either the generic or the left/right virtual key counts.
Mods ModsOf(const KeyState& state) {
  auto down = [&](uint32_t vk) { return (state[vk] & 0x80) != 0; };
  Mods m;
  m.shift = down(kVkShift) || down(kVkLShift) || down(kVkRShift);
  m.caps = (state[kVkCapital] & 0x01) != 0;
  m.ctrl = down(kVkControl) || down(kVkLControl) || down(kVkRControl);
  m.alt = down(kVkMenu) || down(kVkLMenu) || down(kVkRMenu);
  // Ctrl together with Alt becomes AltGr alone, so neither Ctrl nor Alt reaches the XKB mask and
  // the key is read at its third level.
  if (m.ctrl && m.alt) {
    m.altgr = true;
    m.ctrl = m.alt = false;
  }
  return m;
}

uint32_t MaskOf(xkb_keymap* keymap, const Mods& m) {
  // A modifier name that the keymap lacks contributes no bit, so that modifier is silently
  // dropped.
  auto bit = [&](const char* name) -> uint32_t {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : 1u << index;
  };
  uint32_t mask = 0;
  if (m.shift) mask |= bit(XKB_MOD_NAME_SHIFT);
  if (m.caps) mask |= bit(XKB_MOD_NAME_CAPS);
  if (m.ctrl) mask |= bit(XKB_MOD_NAME_CTRL);
  if (m.alt) mask |= bit(XKB_MOD_NAME_ALT);
  if (m.altgr) mask |= bit("Mod5");
  return mask;
}

}  // namespace

// Works on the extended prefix plus the low byte. For example, 0xE048 gives evdev 103 + 8 = 111,
// 0x1E gives 38, and 0x45 gives 119 + 8 = 127 for Pause. An extended code missing from the table
// gives 0.
uint32_t ScanToKeycode(uint32_t scan) {
  const uint32_t low = scan & 0xFF;
  if ((scan & 0xFF00) == kExtended) {
    for (const auto& [s, evdev] : kExtendedEvdev) {
      if (s == low) return evdev + kEvdevOffset;
    }
    return 0;
  }
  // Rejects any other high byte, such as 0x0145, as well as a zero low byte and anything past
  // 0x58.
  if (scan > 0xFF || low == 0 || low > 0x58) return 0;
  if (low == 0x45) return kEvdevPause + kEvdevOffset;
  return low + kEvdevOffset;
}

uint32_t KeysymToVirtualKey(uint32_t keysym) {
  // X has one Print key, the PC's Print Screen.
  if (keysym == XKB_KEY_Print) return kVkSnapshot;
  // Needed because NamedKeysym returns 0 for every unnamed virtual key, so the loop would
  // otherwise match NoSymbol to the first such key.
  if (keysym == XKB_KEY_NoSymbol) return 0;
  // Scans virtual keys 1..0xFE and returns the first whose NamedKeysym equals the keysym.
  for (uint32_t vk = 1; vk < 0xFF; ++vk) {
    if (NamedKeysym(vk) == keysym) return vk;
  }
  return 0;
}

char32_t KeysymToCharacter(uint32_t keysym) {
  // Returns 0 for NoSymbol before calling xkb_keysym_to_utf32.
  return keysym == 0 ? 0 : xkb_keysym_to_utf32(keysym);
}

bool IsNumLockKeypadScan(uint32_t scan) {
  // Takes only non-extended codes, the keypad's 7..9, 4..6, 1..3, 0 and the decimal point. Keypad
  // minus (0x4A) and plus (0x4E) are excluded.
  switch (scan) {
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
      return true;
    default:
      return false;
  }
}

// The inverse of ScanToKeycode. For example, keycode 111 gives evdev 103, which the extended table
// maps to 0xE048, and keycode 127 gives Pause's 0x45. Keycodes below 8 give 0.
uint32_t KeycodeToScan(uint32_t keycode) {
  if (keycode < kEvdevOffset) return 0;
  const uint32_t evdev = keycode - kEvdevOffset;
  if (evdev == kEvdevPause) return 0x45;
  for (const auto& [s, e] : kExtendedEvdev) {
    if (e == evdev) return kExtended | s;
  }
  if (evdev == 0x45) return 0;  // Num Lock is extended, found above
  return evdev >= 1 && evdev <= 0x58 ? evdev : 0;
}

LayoutHandle X11KeyboardLayouts::HandleForName(const std::string& name) {
  // Handles of layouts known by name, in the Windows layout id form.
  static const std::map<std::string, LayoutHandle> kKnown = {
      {"English (US)", 0x04090409}, {"German", 0x04070407},
      {"French", 0x040C040C},       {"English (UK)", 0x08090809},
      {"Spanish", 0x040A040A},      {"Italian", 0x04100410},
      {"Russian", 0x04190419},      {"Polish", 0x04150415},
      {"Portuguese", 0x08160816},   {"Swedish", 0x041D041D},
  };
  const auto it = kKnown.find(name);
  if (it != kKnown.end()) return it->second;
  // Unknown layouts: a private layout id (high nibble F) from the name, so a
  // keymap change never reuses another layout's cached typing table.
  uint32_t hash = 2166136261u;
  // FNV-1a over the name's bytes. The top nibble is forced to F and the hash keeps 28 bits, so
  // every unknown name maps into 0xF0000000..0xFFFFFFFF, apart from the fixed ids above. The same
  // name always gets the same handle.
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return 0xF0000000u | (hash & 0x0FFFFFFFu);
}

X11KeyboardLayouts::X11KeyboardLayouts(X11Connection& connection)
    : connection_(connection) {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_ != nullptr) {
    // The compose table always comes from the en_US.UTF-8 locale, whatever the process locale is.
    // If it fails to load, compose_ stays null and ToUnicode outputs accents without composing.
    compose_ = xkb_compose_table_new_from_locale(context_, "en_US.UTF-8",
                                                 XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  // A second connection, separate from connection_, that is used only to fetch the XKB keymap
  // through xkbcommon-x11. It connects to the display connection_ names.
  xcb_ = xcb_connect(connection_.name().c_str(), nullptr);
  if (xcb_ != nullptr && !xcb_connection_has_error(xcb_) &&
      xkb_x11_setup_xkb_extension(xcb_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                  XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                  nullptr, nullptr, nullptr)) {
    device_ = xkb_x11_get_core_keyboard_device_id(xcb_);
  }
  // device_ stays -1 when the connection or the XKB setup fails. RefreshLocked then never loads a
  // keymap, so every lookup by layout finds nothing and CurrentLayout returns 0.
  if (device_ < 0) {
    BOX_LOG_ERROR(log::kDriver)
        << "The X server's keyboard cannot be read through XKB; typing uses "
           "Unicode events only";
  }
}

X11KeyboardLayouts::~X11KeyboardLayouts() {
  // Drops the keymaps held by each Layout's shared_ptr before the context is unreferenced.
  layouts_.clear();
  if (compose_ != nullptr) xkb_compose_table_unref(compose_);
  if (context_ != nullptr) xkb_context_unref(context_);
  if (xcb_ != nullptr) xcb_disconnect(xcb_);
}

void X11KeyboardLayouts::RefreshLocked() {
  // Requires mu_ held. Takes connection_'s own lock only while reading the root property.
  if (device_ < 0 || context_ == nullptr) return;
  std::string names;
  {
    auto lock = connection_.Lock();
    const std::optional<Property> property =
        GetProperty(connection_, connection_.root(),
                    connection_.GetAtom("_XKB_RULES_NAMES"), XA_STRING);
    if (property) names = property->bytes;
  }
  // Recompiles only when the rules names differ from the last read or when no layout is loaded
  // yet. A keymap change that leaves _XKB_RULES_NAMES unchanged is therefore not picked up.
  if (!current_.empty() && names == names_) return;
  xkb_keymap* raw = xkb_x11_keymap_new_from_device(context_, xcb_, device_,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
  // On a compile failure names_ stays unchanged, so the next call tries again, and the previously
  // loaded layouts stay in use.
  if (raw == nullptr) return;
  // All groups share this one keymap, which is released when the last Layout holding it is
  // replaced.
  std::shared_ptr<xkb_keymap> keymap(raw, xkb_keymap_unref);
  names_ = names;
  current_.clear();
  const xkb_layout_index_t count = xkb_keymap_num_layouts(raw);
  for (xkb_layout_index_t group = 0; group < count; ++group) {
    const char* name = xkb_keymap_layout_get_name(raw, group);
    const std::string text = name != nullptr ? name : "";
    const LayoutHandle handle = HandleForName(text);
    // Replaces any earlier Layout under the same handle and clears its pending dead key. Handles
    // of groups that are no longer in the keymap stay in layouts_ with their old keymap. Two
    // groups with one name share a handle, and current_ lists it twice.
    layouts_[handle] = Layout{keymap, group, text, 0};
    current_.push_back(handle);
  }
}

X11KeyboardLayouts::Layout* X11KeyboardLayouts::FindLocked(
    LayoutHandle layout) {
  // A known layout answers from its keymap without asking the server.
  auto it = layouts_.find(layout);
  if (it != layouts_.end()) return &it->second;
  // Re-reads the server only when the handle is unknown, for example after setxkbmap adds a
  // layout.
  RefreshLocked();
  it = layouts_.find(layout);
  return it == layouts_.end() ? nullptr : &it->second;
}

std::vector<LayoutHandle> X11KeyboardLayouts::GetLayoutList() {
  std::lock_guard<std::mutex> lock(mu_);
  RefreshLocked();
  return current_;
}

LayoutHandle X11KeyboardLayouts::CurrentLayout() {
  std::lock_guard<std::mutex> lock(mu_);
  RefreshLocked();
  if (current_.empty()) return 0;
  uint32_t group = 0;
  {
    auto x = connection_.Lock();
    XkbStateRec state{};
    // The server's active group indexes current_, which follows the keymap's group order.
    if (XkbGetState(connection_.display(), XkbUseCoreKbd, &state) == Success) {
      group = state.group;
    }
  }
  // A group past the end of current_, or a failed XkbGetState, falls back to the first group.
  return group < current_.size() ? current_[group] : current_[0];
}

LayoutHandle X11KeyboardLayouts::GetWindowLayout(WindowHandle /*window*/) {
  // X has one keyboard state for all clients: every window types with it.
  return CurrentLayout();
}

uint32_t X11KeyboardLayouts::KeysymLocked(const Layout& layout,
                                          uint32_t keycode, uint32_t mods) {
  // Only the given modifiers are set, as depressed. Locks such as Caps Lock or Num Lock play no
  // part in the keysym returned.
  xkb_state* state = xkb_state_new(layout.keymap.get());
  if (state == nullptr) return 0;
  xkb_state_update_mask(state, mods, 0, 0, 0, 0, layout.group);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
  xkb_state_unref(state);
  return sym;
}

uint32_t X11KeyboardLayouts::ScanToVkLocked(const Layout& layout,
                                            uint32_t scan) {
  // Extended scans come from the fixed table. The keymap is not consulted for them.
  if ((scan & 0xFF00) == kExtended) {
    for (const auto& [s, vk] : kExtendedVirtualKeys) {
      if (s == (scan & 0xFF)) return vk;
    }
    return 0;
  }
  if (scan >= kUsVirtualKeys.size()) return 0;
  const uint32_t keycode = ScanToKeycode(scan);
  const uint32_t us = kUsVirtualKeys[scan];
  // Also rejects US positions that have no virtual key, such as 0x54.
  if (keycode == 0 || us == 0) return 0;
  // Letter keys follow the letter they type.
  const xkb_keysym_t sym = KeysymLocked(layout, keycode, 0);
  // The unshifted keysym decides letter keys. For example, German scan 0x15 types z and becomes
  // 'Z', and a US punctuation position that types a lowercase letter also becomes that letter.
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return 'A' + (sym - XKB_KEY_a);
  if (us >= 'A' && us <= 'Z') {
    // A letter position without a letter here (a German umlaut's place
    // has none): the US OEM key of that row stands in.
    return kVkOem102;
  }
  // A position that types neither a lowercase letter nor sits on a US letter keeps its US virtual
  // key.
  return us;
}

uint32_t X11KeyboardLayouts::VkToScanLocked(const Layout& layout, uint32_t vk,
                                            bool extended) {
  const uint32_t wanted = vk;
  // With `extended`, the 0xE0 position of a navigation key wins. Without it, the non-extended loop
  // below finds the keypad position first, for example 0x47 for VK_HOME.
  if (extended) {
    for (const auto& [s, v] : kExtendedVirtualKeys) {
      if (v == wanted) return kExtended | s;
    }
  }
  // Tries non-extended positions in scan order. The first position whose virtual key, or its
  // GenericVk, matches is returned.
  for (uint32_t scan = 1; scan < kUsVirtualKeys.size(); ++scan) {
    const uint32_t candidate = ScanToVkLocked(layout, scan);
    if (candidate == wanted || GenericVk(candidate) == wanted) return scan;
  }
  // Falls back to extended positions, for example VK_RCONTROL when `extended` was false.
  for (const auto& [s, v] : kExtendedVirtualKeys) {
    if (v == wanted || GenericVk(v) == wanted) return kExtended | s;
  }
  return 0;
}

uint32_t X11KeyboardLayouts::MapVirtualKey(uint32_t code, MapType type,
                                           LayoutHandle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) return 0;
  switch (type) {
    case MapType::kVkToVsc:
      // Masks off the 0xE0 prefix, so callers receive only the low byte.
      return VkToScanLocked(*layout, code, false) & 0xFF;
    case MapType::kVkToVscEx:
      return VkToScanLocked(*layout, code, IsExtendedVirtualKey(code));
    case MapType::kVscToVk:
      // kVscToVk reports GenericVk of the key's virtual key, while kVscToVkEx reports the virtual
      // key as it is.
      return GenericVk(ScanToVkLocked(*layout, code));
    case MapType::kVscToVkEx:
      return ScanToVkLocked(*layout, code);
    case MapType::kVkToChar: {
      const uint32_t keycode =
          ScanToKeycode(VkToScanLocked(*layout, code, false));
      if (keycode == 0) return 0;
      // Reads the unshifted keysym. A dead key returns its spacing accent with the high bit set,
      // and lowercase ASCII is uppercased, so 'q' returns 'Q'.
      const xkb_keysym_t sym = KeysymLocked(*layout, keycode, 0);
      if (IsDead(sym)) return 0x80000000u | SpacingAccent(sym);
      uint32_t c = xkb_keysym_to_utf32(sym);
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      return c;
    }
  }
  return 0;
}

int X11KeyboardLayouts::ToUnicode(uint32_t vk, uint32_t scan,
                                  const KeyState& key_state,
                                  std::u16string* out, LayoutHandle handle) {
  out->clear();
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) return 0;
  // The scan code takes precedence. The virtual key is used only when the scan names no key.
  uint32_t keycode = ScanToKeycode(scan);
  if (keycode == 0) {
    keycode =
        ScanToKeycode(VkToScanLocked(*layout, vk, IsExtendedVirtualKey(vk)));
  }
  if (keycode == 0) return 0;
  const Mods mods = ModsOf(key_state);
  xkb_state* state = xkb_state_new(layout->keymap.get());
  if (state == nullptr) return 0;
  // Builds the modifier state from the caller's KeyState, not from the server's live state.
  xkb_state_update_mask(state, MaskOf(layout->keymap.get(), mods), 0, 0, 0, 0,
                        layout->group);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
  const char32_t produced = xkb_state_key_get_utf32(state, keycode);
  xkb_state_unref(state);
  if (sym == XKB_KEY_NoSymbol || IsModifierKeysym(sym)) return 0;

  // Clears the pending accent up front. Each branch below that leaves it pending has to store it
  // again.
  const uint32_t pending = std::exchange(layout->pending_dead, 0);
  if (pending == 0) {
    if (IsDead(sym)) {
      layout->pending_dead = sym;
      AppendUtf16(SpacingAccent(sym), out);
      // A dead key with nothing pending outputs its spacing accent and returns -1. The keysym is
      // then kept for the next key on this layout.
      return -1;
    }
    if (produced == 0) return 0;
    AppendUtf16(produced, out);
    return static_cast<int>(out->size());
  }
  // Keys that type nothing, such as arrows, leave the accent pending and output nothing.
  if (!IsDead(sym) && produced == 0) {
    layout->pending_dead = pending;  // keys without a character leave it
    return 0;
  }
  if (compose_ != nullptr) {
    xkb_compose_state* compose =
        xkb_compose_state_new(compose_, XKB_COMPOSE_STATE_NO_FLAGS);
    if (compose != nullptr) {
      // Feeds the pending keysym and then the new one, for example dead_acute then e. With a table
      // that has this sequence, the result is eacute, which outputs é and returns 1.
      xkb_compose_state_feed(compose, pending);
      xkb_compose_state_feed(compose, sym);
      if (xkb_compose_state_get_status(compose) == XKB_COMPOSE_COMPOSED) {
        const xkb_keysym_t result = xkb_compose_state_get_one_sym(compose);
        char32_t c = xkb_keysym_to_utf32(result);
        // Some results have no keysym character. For those the UTF-8 text is used, but only when
        // its first byte is ASCII.
        if (c == 0) {
          char utf8[8] = {};
          xkb_compose_state_get_utf8(compose, utf8, sizeof(utf8));
          if (utf8[0] != 0 && static_cast<unsigned char>(utf8[0]) < 0x80) {
            c = static_cast<unsigned char>(utf8[0]);
          }
        }
        xkb_compose_state_unref(compose);
        if (c != 0) {
          AppendUtf16(c, out);
          return static_cast<int>(out->size());
        }
      } else {
        xkb_compose_state_unref(compose);
      }
    }
  }
  // No composition: the accent, then the key's own character.
  AppendUtf16(SpacingAccent(pending), out);
  AppendUtf16(IsDead(sym) ? SpacingAccent(sym) : produced, out);
  return static_cast<int>(out->size());
}

uint32_t X11KeyboardLayouts::KeycodeTypingLocked(const Layout& layout,
                                                 uint32_t keysym,
                                                 uint32_t locked,
                                                 uint32_t preferred) {
  xkb_keymap* keymap = layout.keymap.get();
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) return 0;
  // Only the locks are applied, with nothing depressed, so the keysym found is what each key types
  // unmodified under the keyboard's current locks, for example Num Lock for keypad keys.
  xkb_state_update_mask(state, 0, 0, locked, 0, 0, layout.group);
  uint32_t found = 0;
  // The preferred keycode is checked first, so a keysym typed by several keys picks the virtual
  // key's own position. Otherwise the lowest matching keycode wins.
  if (preferred != 0 && xkb_state_key_get_one_sym(state, preferred) == keysym) {
    found = preferred;
  }
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap);
       found == 0 && keycode <= xkb_keymap_max_keycode(keymap); ++keycode) {
    if (xkb_state_key_get_one_sym(state, keycode) == keysym) found = keycode;
  }
  xkb_state_unref(state);
  return found;
}

X11KeyboardLayouts::KeyTarget X11KeyboardLayouts::KeyOf(
    const InputRecord& record, LayoutHandle handle, uint32_t locked_mods,
    bool shift_held) {
  const uint32_t vk = record.vk;
  const bool extended = (record.flags & kKeyEventExtendedKey) != 0;
  // The record's position: the low byte of its scan code, plus the 0xE0 prefix when the extended
  // flag is set.
  const uint32_t position = (record.scan & 0xFF) | (extended ? kExtended : 0);
  // A record without a virtual key is taken purely by its position.
  if (vk == 0) return KeyTarget{ScanToKeycode(position), 0};
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) {
    // No keymap to read: positions only.
    uint32_t keycode = ScanToKeycode(position);
    // Pause has no extended position, so when the scan gives nothing, its keycode is supplied
    // directly.
    if (keycode == 0 && vk == kVkPause) keycode = kEvdevPause + kEvdevOffset;
    return KeyTarget{keycode, 0};
  }
  // Accepts a position only when the layout gives it the record's virtual key, or a virtual key
  // whose GenericVk matches.
  const auto is_position_of_vk = [&](uint32_t scan) {
    if ((scan & 0xFF) == 0) return false;
    const uint32_t found = ScanToVkLocked(*layout, scan);
    return found != 0 && (found == vk || GenericVk(found) == vk);
  };
  const auto own_position = [&] {
    return ScanToKeycode(VkToScanLocked(*layout, vk, IsExtendedVirtualKey(vk)));
  };
  // A record that gives a position means that key, where it is one of the
  // virtual key's (the keypad's Enter, the right-hand Ctrl).
  if ((record.flags & (kKeyEventScanCode | kKeyEventExtendedKey)) != 0 &&
      is_position_of_vk(position)) {
    return KeyTarget{ScanToKeycode(position), 0};
  }
  // A virtual key with a keysym name is pressed by keysym. If no key of the keymap types that
  // keysym under the current locks, the keysym itself is returned so the caller can bind it to a
  // spare keycode.
  if (const uint32_t wanted = NamedKeysym(vk)) {
    // Shift turns a keypad key to its other level: with Shift held, only a
    // key that types the keysym at both levels (a spare one) is that key.
    if (shift_held && IsKeypadKeysym(wanted)) return KeyTarget{0, wanted};
    const uint32_t keycode =
        KeycodeTypingLocked(*layout, wanted, locked_mods, own_position());
    return keycode != 0 ? KeyTarget{keycode, 0} : KeyTarget{0, wanted};
  }
  // Keys that share a virtual key (positions without a letter of their own in
  // a layout): the record's scan code chooses among them.
  if (!extended && is_position_of_vk(position)) {
    return KeyTarget{ScanToKeycode(position), 0};
  }
  // Otherwise the first position that VkToScanLocked finds for the virtual key is used.
  return KeyTarget{own_position(), 0};
}

uint32_t X11KeyboardLayouts::HotKeyKeycode(uint32_t vk) {
  // The current layout is read before mu_ is taken, because CurrentLayout locks mu_ itself.
  const LayoutHandle handle = CurrentLayout();
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) return 0;
  const uint32_t own_position =
      ScanToKeycode(VkToScanLocked(*layout, vk, IsExtendedVirtualKey(vk)));
  const uint32_t wanted = NamedKeysym(vk);
  // Keys without a keysym name, meaning characters and modifiers, wait on their position.
  if (wanted == 0) return own_position;
  xkb_keymap* keymap = layout->keymap.get();
  // Checks every level and every keysym of the key in this group, so a keysym typed only with
  // Shift or AltGr still counts.
  const auto types = [&](xkb_keycode_t keycode) {
    const xkb_level_index_t levels =
        xkb_keymap_num_levels_for_key(keymap, keycode, layout->group);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(
          keymap, keycode, layout->group, level, &syms);
      for (int i = 0; i < count; ++i) {
        if (syms[i] == wanted) return true;
      }
    }
    return false;
  };
  // The virtual key's own position wins when it types the keysym. Otherwise the lowest keycode
  // that does is used.
  if (own_position != 0 && types(own_position)) return own_position;
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap);
       keycode <= xkb_keymap_max_keycode(keymap); ++keycode) {
    if (types(keycode)) return keycode;
  }
  return 0;
}

uint32_t X11KeyboardLayouts::VirtualKeyToKeycode(uint32_t vk) {
  // Answered before any layout lookup, so Pause maps to keycode 127 even when no keymap could be
  // read.
  if (vk == kVkPause) return kEvdevPause + kEvdevOffset;
  const LayoutHandle handle = CurrentLayout();
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) return 0;
  return ScanToKeycode(VkToScanLocked(*layout, vk, IsExtendedVirtualKey(vk)));
}

bool X11KeyboardLayouts::HasThirdLevel(uint32_t keycode) {
  const LayoutHandle handle = CurrentLayout();
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) return false;
  Mods altgr;
  altgr.altgr = true;
  // A key counts as having a third level only when its AltGr keysym exists and differs from its
  // unmodified one.
  const uint32_t third =
      KeysymLocked(*layout, keycode, MaskOf(layout->keymap.get(), altgr));
  return third != XKB_KEY_NoSymbol &&
         third != KeysymLocked(*layout, keycode, 0);
}

uint32_t X11KeyboardLayouts::KeycodeToVirtualKey(uint32_t keycode) {
  const uint32_t scan = KeycodeToScan(keycode);
  if (scan == 0) return 0;
  const LayoutHandle handle = CurrentLayout();
  std::lock_guard<std::mutex> lock(mu_);
  Layout* layout = FindLocked(handle);
  if (layout == nullptr) {
    // With no keymap, only the US table by non-extended scan is available. Extended scans are
    // beyond the table and give 0.
    return scan < kUsVirtualKeys.size() ? kUsVirtualKeys[scan] : 0;
  }
  return ScanToVkLocked(*layout, scan);
}

}  // namespace velmo::platform::x11
