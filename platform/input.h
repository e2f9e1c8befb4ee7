// Synthetic input: SendInput-like records and the cursor position.
//
// A record is what Windows' INPUT structure holds; a backend for another
// desktop translates virtual keys and flags to its own events. Records sent
// here are injected: the low-level hooks (platform/hooks.h) see them with the
// injected flag, and input blocking lets them pass.
//
// Thread safety: may be called from any thread; one call's records reach the
// desktop in order and are not interleaved with another call's.
#ifndef BOX_PLATFORM_INPUT_H_
#define BOX_PLATFORM_INPUT_H_

#include <cstdint>
#include <span>

#include "core/common/geometry.h"

namespace velmo::platform {

struct InputRecord {
  enum class Type : uint32_t { kMouse = 0, kKeyboard = 1 };
  Type type = Type::kKeyboard;

  // Keyboard: virtual key, scan code (or a UTF-16 unit with
  // kKeyEventUnicode) and KEYEVENTF_* flags.
  uint16_t vk = 0;
  uint16_t scan = 0;

  // Mouse: movement, wheel amount and MOUSEEVENTF_* flags.
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t mouse_data = 0;

  uint32_t flags = 0;

  static InputRecord Key(uint16_t vk, uint16_t scan, uint32_t flags) {
    InputRecord r;
    r.type = Type::kKeyboard;
    r.vk = vk;
    r.scan = scan;
    r.flags = flags;
    return r;
  }
  static InputRecord Mouse(int32_t dx, int32_t dy, int32_t data,
                           uint32_t flags) {
    InputRecord r;
    r.type = Type::kMouse;
    r.dx = dx;
    r.dy = dy;
    r.mouse_data = data;
    r.flags = flags;
    return r;
  }

  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

class InputSink {
 public:
  virtual ~InputSink() = default;

  // Delivers the records as one call; returns how many were inserted.
  virtual uint32_t SendInput(std::span<const InputRecord> records) = 0;

  virtual bool SetCursorPos(int32_t x, int32_t y) = 0;
  virtual Point GetCursorPos() = 0;

  // Whether Caps Lock is on (GetKeyState(VK_CAPITAL)'s toggle bit).
  virtual bool IsCapsLockOn() = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_INPUT_H_
