// The sim's MessagePump: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_MESSAGE_PUMP_H_
#define BOX_PLATFORM_SIM_MESSAGE_PUMP_H_

#include "platform/message_pump.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimMessagePump : public MessagePump {
 public:
  explicit SimMessagePump(Desktop& desktop) : desktop_(desktop) {}

  bool RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                      ErrorCode* error) override {
    return desktop_.RegisterHotKey(id, modifiers, vk, error);
  }
  bool UnregisterHotKey(int32_t id, ErrorCode* error) override {
    return desktop_.UnregisterHotKey(id, error);
  }
  void Pump(const std::function<void(const Message&)>& on_message) override {
    desktop_.Pump(on_message);
  }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_MESSAGE_PUMP_H_
