#include "platform/win32/input.h"

#include <vector>

#include "platform/win32/os.h"

namespace velmo::platform::win32 {

uint32_t Win32InputSink::SendInput(std::span<const InputRecord> records) {
  if (records.empty()) return 0;
  std::vector<INPUT> inputs(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const InputRecord& r = records[i];
    INPUT& in = inputs[i];
    if (r.type == InputRecord::Type::kKeyboard) {
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = r.vk;
      in.ki.wScan = r.scan;
      in.ki.dwFlags = r.flags;
    } else {
      in.type = INPUT_MOUSE;
      in.mi.dx = r.dx;
      in.mi.dy = r.dy;
      in.mi.mouseData = static_cast<DWORD>(r.mouse_data);
      in.mi.dwFlags = r.flags;
    }
  }
  return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(),
                     sizeof(INPUT));
}

bool Win32InputSink::SetCursorPos(int32_t x, int32_t y) {
  return ::SetCursorPos(x, y);
}

Point Win32InputSink::GetCursorPos() {
  POINT point{};
  if (!::GetCursorPos(&point)) return {};
  return {point.x, point.y};
}

bool Win32InputSink::IsCapsLockOn() {
  return (::GetKeyState(VK_CAPITAL) & 1) != 0;
}

}  // namespace velmo::platform::win32
