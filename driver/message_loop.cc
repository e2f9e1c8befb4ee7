/*
 * Pump empties the platform queue and passes hot-key messages to the handler, but only once one is
 * set.
 */
#include "driver/message_loop.h"

#include "platform/virtual_keys.h"

namespace velmo {

void MessageLoop::Pump(platform::MessagePump& pump) {
  pump.Pump([this](const platform::Message& message) {
    if (message.message == platform::kWmHotKey && hot_key_handler_) {
      hot_key_handler_(message);
    }
  });
}

}  // namespace velmo
