// Windows constants the seam speaks in: virtual-key codes, input-record
// flags, hook messages and flags, hot-key modifiers and the window messages
// the pump hands on. Every backend uses these values; one for another desktop
// translates its own codes into them.
#ifndef BOX_PLATFORM_VIRTUAL_KEYS_H_
#define BOX_PLATFORM_VIRTUAL_KEYS_H_

#include <cstdint>

namespace velmo::platform {

// Virtual-key codes. Letters and digits are their ASCII upper-case codes.
inline constexpr uint16_t kVkLButton = 0x01;
// The mouse buttons share the virtual-key space with keys. 0x03, which sits between the left/right
// pair and the middle button, is Cancel (Ctrl+Break).
inline constexpr uint16_t kVkRButton = 0x02;
inline constexpr uint16_t kVkCancel = 0x03;
inline constexpr uint16_t kVkMButton = 0x04;
inline constexpr uint16_t kVkBack = 0x08;
inline constexpr uint16_t kVkTab = 0x09;
inline constexpr uint16_t kVkClear = 0x0C;
inline constexpr uint16_t kVkReturn = 0x0D;
inline constexpr uint16_t kVkShift = 0x10;
inline constexpr uint16_t kVkControl = 0x11;
// Menu is Windows' name for the Alt key, whose sided forms are kVkLMenu and kVkRMenu.
inline constexpr uint16_t kVkMenu = 0x12;
inline constexpr uint16_t kVkPause = 0x13;
// Capital is the Caps Lock key.
inline constexpr uint16_t kVkCapital = 0x14;
inline constexpr uint16_t kVkEscape = 0x1B;
inline constexpr uint16_t kVkSpace = 0x20;
// Prior and Next are Page Up and Page Down.
inline constexpr uint16_t kVkPrior = 0x21;
inline constexpr uint16_t kVkNext = 0x22;
inline constexpr uint16_t kVkEnd = 0x23;
inline constexpr uint16_t kVkHome = 0x24;
inline constexpr uint16_t kVkLeft = 0x25;
inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkRight = 0x27;
inline constexpr uint16_t kVkDown = 0x28;
inline constexpr uint16_t kVkSelect = 0x29;
inline constexpr uint16_t kVkPrint = 0x2A;
inline constexpr uint16_t kVkExecute = 0x2B;
inline constexpr uint16_t kVkSnapshot = 0x2C;
inline constexpr uint16_t kVkInsert = 0x2D;
inline constexpr uint16_t kVkDelete = 0x2E;
inline constexpr uint16_t kVkHelp = 0x2F;
inline constexpr uint16_t kVkLWin = 0x5B;
inline constexpr uint16_t kVkRWin = 0x5C;
inline constexpr uint16_t kVkApps = 0x5D;
inline constexpr uint16_t kVkSleep = 0x5F;
// The numpad digits are consecutive, so numpad n is kVkNumpad0 + n and numpad 7 is 0x67.
inline constexpr uint16_t kVkNumpad0 = 0x60;
inline constexpr uint16_t kVkMultiply = 0x6A;
inline constexpr uint16_t kVkAdd = 0x6B;
inline constexpr uint16_t kVkSeparator = 0x6C;
inline constexpr uint16_t kVkSubtract = 0x6D;
inline constexpr uint16_t kVkDecimal = 0x6E;
inline constexpr uint16_t kVkDivide = 0x6F;
// The function keys are consecutive, so Fn is kVkF1 + n - 1. F12 is then 0x7B, and F24 at 0x87 is
// the 24th.
inline constexpr uint16_t kVkF1 = 0x70;
inline constexpr uint16_t kVkF24 = 0x87;
inline constexpr uint16_t kVkNumLock = 0x90;
inline constexpr uint16_t kVkScroll = 0x91;
// The low-level hooks report these sided modifier codes. GenericVk folds each pair into kVkShift,
// kVkControl or kVkMenu.
inline constexpr uint16_t kVkLShift = 0xA0;
inline constexpr uint16_t kVkRShift = 0xA1;
inline constexpr uint16_t kVkLControl = 0xA2;
inline constexpr uint16_t kVkRControl = 0xA3;
inline constexpr uint16_t kVkLMenu = 0xA4;
inline constexpr uint16_t kVkRMenu = 0xA5;
inline constexpr uint16_t kVkBrowserBack = 0xA6;
inline constexpr uint16_t kVkBrowserForward = 0xA7;
inline constexpr uint16_t kVkBrowserRefresh = 0xA8;
inline constexpr uint16_t kVkBrowserStop = 0xA9;
inline constexpr uint16_t kVkBrowserSearch = 0xAA;
inline constexpr uint16_t kVkBrowserFavorites = 0xAB;
inline constexpr uint16_t kVkBrowserHome = 0xAC;
inline constexpr uint16_t kVkVolumeMute = 0xAD;
inline constexpr uint16_t kVkVolumeDown = 0xAE;
inline constexpr uint16_t kVkVolumeUp = 0xAF;
inline constexpr uint16_t kVkMediaNextTrack = 0xB0;
inline constexpr uint16_t kVkMediaPrevTrack = 0xB1;
inline constexpr uint16_t kVkMediaStop = 0xB2;
inline constexpr uint16_t kVkMediaPlayPause = 0xB3;
inline constexpr uint16_t kVkLaunchMail = 0xB4;
inline constexpr uint16_t kVkLaunchMediaSelect = 0xB5;
inline constexpr uint16_t kVkLaunchApp1 = 0xB6;
inline constexpr uint16_t kVkLaunchApp2 = 0xB7;
// Which characters the OEM keys type depends on the keyboard layout. Plus, comma, minus and period
// keep their meaning across layouts, while the numbered ones vary.
inline constexpr uint16_t kVkOem1 = 0xBA;
inline constexpr uint16_t kVkOemPlus = 0xBB;
inline constexpr uint16_t kVkOemComma = 0xBC;
inline constexpr uint16_t kVkOemMinus = 0xBD;
inline constexpr uint16_t kVkOemPeriod = 0xBE;
inline constexpr uint16_t kVkOem2 = 0xBF;
inline constexpr uint16_t kVkOem3 = 0xC0;
inline constexpr uint16_t kVkOem4 = 0xDB;
inline constexpr uint16_t kVkOem5 = 0xDC;
inline constexpr uint16_t kVkOem6 = 0xDD;
inline constexpr uint16_t kVkOem7 = 0xDE;
inline constexpr uint16_t kVkOem102 = 0xE2;
// Packet sends a Unicode character instead of a real key, together with kKeyEventUnicode in an
// input record.
inline constexpr uint16_t kVkPacket = 0xE7;

// Keyboard input-record flags (KEYEVENTF_*).
inline constexpr uint32_t kKeyEventExtendedKey = 0x0001;
// These flags combine bitwise, so a Unicode key release is kKeyEventUnicode | kKeyEventKeyUp,
// which is 0x0006.
inline constexpr uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr uint32_t kKeyEventUnicode = 0x0004;
// With ScanCode set, the input record's scan code identifies the key and its virtual-key field is
// ignored.
inline constexpr uint32_t kKeyEventScanCode = 0x0008;

// Mouse input-record flags (MOUSEEVENTF_*).
inline constexpr uint32_t kMouseEventMove = 0x0001;
inline constexpr uint32_t kMouseEventLeftDown = 0x0002;
inline constexpr uint32_t kMouseEventLeftUp = 0x0004;
inline constexpr uint32_t kMouseEventRightDown = 0x0008;
inline constexpr uint32_t kMouseEventRightUp = 0x0010;
inline constexpr uint32_t kMouseEventMiddleDown = 0x0020;
inline constexpr uint32_t kMouseEventMiddleUp = 0x0040;
// A wheel record carries its distance in the record's data field, as multiples of kWheelDelta per
// notch.
inline constexpr uint32_t kMouseEventWheel = 0x0800;
inline constexpr uint32_t kMouseEventHWheel = 0x1000;
inline constexpr uint32_t kMouseEventMoveNoCoalesce = 0x2000;
// With Absolute set, coordinates are normalized to 0 through 65535 across the screen instead of
// being pixel moves from the last position.
inline constexpr uint32_t kMouseEventAbsolute = 0x8000;
// This is one wheel notch: a delta of 240 is two notches away from the user, and -120 is one notch
// toward the user.
inline constexpr int32_t kWheelDelta = 120;

// Messages of the low-level hooks and of the message queue.
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
// The Sys variants arrive while Alt is held, or for F10.
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
// Reports the press of a registered hot key.
inline constexpr uint32_t kWmHotKey = 0x0312;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint32_t kWmMouseHWheel = 0x020E;

// Flags of low-level keyboard (LLKHF_*) and mouse (LLMHF_*) hook events.
inline constexpr uint32_t kLlkhfExtended = 0x01;
// Injected marks a keyboard event that came from SendInput rather than from a device. The mouse
// hook's counterpart, kLlmhfInjected, sits at a different bit.
inline constexpr uint32_t kLlkhfInjected = 0x10;
inline constexpr uint32_t kLlkhfAltDown = 0x20;
// Up is set on a release, so a hook can tell a press from a release by the flags alone.
inline constexpr uint32_t kLlkhfUp = 0x80;
inline constexpr uint32_t kLlmhfInjected = 0x01;

// Hot-key modifiers (MOD_*).
inline constexpr uint32_t kModAlt = 0x0001;
// The modifiers combine bitwise, so Ctrl+Shift is 0x0006.
inline constexpr uint32_t kModControl = 0x0002;
inline constexpr uint32_t kModShift = 0x0004;
inline constexpr uint32_t kModWin = 0x0008;

// The side-neutral key of a sided modifier (VK_LSHIFT -> VK_SHIFT, ...), as
// MapVirtualKeyEx answers a scan code; any other key unchanged.
constexpr uint32_t GenericVk(uint32_t vk) {
  // Only the six sided modifier codes change. For example, 0xA1 (right Shift) gives 0x10, while
  // 0x10 itself or a letter such as 0x41 comes back unchanged.
  switch (vk) {
    case kVkLShift:
    case kVkRShift:
      return kVkShift;
    case kVkLControl:
    case kVkRControl:
      return kVkControl;
    case kVkLMenu:
    case kVkRMenu:
      return kVkMenu;
    default:
      return vk;
  }
}

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_VIRTUAL_KEYS_H_
