// The Win32 InputSink: SendInput and the cursor position.
//
// Thread safety: as the interface; SendInput keeps one call's records
// together.
#ifndef BOX_PLATFORM_WIN32_INPUT_H_
#define BOX_PLATFORM_WIN32_INPUT_H_

#include "platform/input.h"

namespace velmo::platform::win32 {

class Win32InputSink : public InputSink {
 public:
  uint32_t SendInput(std::span<const InputRecord> records) override;
  bool SetCursorPos(int32_t x, int32_t y) override;
  Point GetCursorPos() override;
  bool IsCapsLockOn() override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_INPUT_H_
