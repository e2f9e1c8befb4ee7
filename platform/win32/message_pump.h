// The Win32 MessagePump: the calling thread's queue through PeekMessage and
// DispatchMessage, and thread hot keys through RegisterHotKey with no
// window (WM_HOTKEY then arrives in that thread's queue).
//
// Thread safety: as the interface: the pumping thread only, since hot keys
// and low-level hooks belong to the thread that registered them.
#ifndef BOX_PLATFORM_WIN32_MESSAGE_PUMP_H_
#define BOX_PLATFORM_WIN32_MESSAGE_PUMP_H_

#include "platform/message_pump.h"

namespace velmo::platform::win32 {

class Win32MessagePump : public MessagePump {
 public:
  bool RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                      ErrorCode* error) override;
  bool UnregisterHotKey(int32_t id, ErrorCode* error) override;
  void Pump(const std::function<void(const Message&)>& on_message) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_MESSAGE_PUMP_H_
