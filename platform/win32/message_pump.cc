/*
 * Hot keys are registered with no window, so WM_HOTKEY is posted to the calling thread's queue.
 * Pump drains that queue without blocking, dispatching each message and then passing its id and
 * parameters to the callback.
 */
#include "platform/win32/message_pump.h"

#include "platform/win32/os.h"

namespace velmo::platform::win32 {

bool Win32MessagePump::RegisterHotKey(int32_t id, uint32_t modifiers,
                                      uint32_t vk, ErrorCode* error) {
  if (::RegisterHotKey(nullptr, id, modifiers, vk)) {
    if (error) *error = 0;
    return true;
  }
  // On failure, error receives GetLastError's code; on success it is set to zero.
  if (error) *error = GetLastError();
  return false;
}

bool Win32MessagePump::UnregisterHotKey(int32_t id, ErrorCode* error) {
  if (::UnregisterHotKey(nullptr, id)) {
    if (error) *error = 0;
    return true;
  }
  if (error) *error = GetLastError();
  return false;
}

void Win32MessagePump::Pump(
    const std::function<void(const Message&)>& on_message) {
  MSG msg;
  // PeekMessageW returns at once when the queue is empty, so Pump returns instead of waiting for
  // the next message.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    if (on_message) {
      on_message(Message{msg.message, static_cast<uint64_t>(msg.wParam),
                         static_cast<int64_t>(msg.lParam)});
    }
  }
}

}  // namespace velmo::platform::win32
