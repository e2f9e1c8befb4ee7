// The main thread's message pump: run every 40 ms from a timer on the Node
// event loop, it is what lets the low-level hooks run and hot keys arrive.
//
// Thread safety: the Node main thread only.
#ifndef BOX_DRIVER_MESSAGE_LOOP_H_
#define BOX_DRIVER_MESSAGE_LOOP_H_

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/message_pump.h"

namespace velmo {

inline constexpr uint64_t kPumpFirstDelayMs = 5;
inline constexpr uint64_t kPumpIntervalMs = 40;

class MessageLoop {
 public:
  using HotKeyHandler = std::function<void(const platform::Message&)>;

  // Called with every hot-key message the pump dispatches; none at first.
  void SetHotKeyHandler(HotKeyHandler handler) {
    hot_key_handler_ = std::move(handler);
  }

  // Empties the queue.
  void Pump(platform::MessagePump& pump);

 private:
  HotKeyHandler hot_key_handler_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_MESSAGE_LOOP_H_
