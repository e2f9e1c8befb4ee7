// The main thread's message queue: hot keys and everything else the desktop
// delivers to the driver's thread.
//
// Pump() is the one place where that thread retrieves messages, so it is also
// what lets low-level hooks run and hot keys arrive on Windows, what drains
// the X connection on Linux, and where the sim delivers what is due. Hot keys
// are registered for the pumping thread, as RegisterHotKey with no window.
//
// Thread safety: Pump, RegisterHotKey and UnregisterHotKey belong to the one
// thread that pumps (the Node main thread).
#ifndef BOX_PLATFORM_MESSAGE_PUMP_H_
#define BOX_PLATFORM_MESSAGE_PUMP_H_

#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace velmo::platform {

struct Message {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

class MessagePump {
 public:
  virtual ~MessagePump() = default;

  // Registers hot key `id` for the combination (MOD_* modifiers, virtual
  // key). Fails with an error code: kErrorHotKeyAlreadyRegistered when the
  // combination is taken, kErrorNoKeyForVirtualKey when no key of the
  // keyboard is that virtual key.
  virtual bool RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                              ErrorCode* error) = 0;
  virtual bool UnregisterHotKey(int32_t id, ErrorCode* error) = 0;

  // Retrieves and dispatches every waiting message, calling `on_message`
  // after each dispatch. A hot key arrives as kWmHotKey with wparam = its id
  // and lparam = modifiers | vk << 16. Returns when the queue is empty.
  virtual void Pump(const std::function<void(const Message&)>& on_message) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_MESSAGE_PUMP_H_
