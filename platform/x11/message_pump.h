// The x11 MessagePump: drains the backend's X connection on the pumping
// thread.
//
// Each Pump reads every waiting event: clipboard requests are answered at
// once; hot keys are collected and, without any lock held, handed to
// `on_message`. The user's input never waits for it: the hooks have a
// connection and a thread of their own (platform/x11/hooks.h). Once the
// server is lost, Pump does nothing.
//
// Hot keys are XGrabKey grabs on the root window, one for each combination
// of the Num Lock and Caps Lock states, so they fire whatever those are; a
// hot key's grab holds nothing back (asynchronous).
//
// Thread safety: as the interface: one pumping thread.
#ifndef BOX_PLATFORM_X11_MESSAGE_PUMP_H_
#define BOX_PLATFORM_X11_MESSAGE_PUMP_H_

#include <map>

#include "platform/message_pump.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/keyboard_layouts.h"

namespace velmo::platform::x11 {

class X11MessagePump : public MessagePump {
 public:
  // REQUIRES: the arguments outlive this object.
  X11MessagePump(X11Connection& connection, X11KeyboardLayouts& layouts,
                 X11Clipboard& clipboard);
  ~X11MessagePump() override;

  bool RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                      ErrorCode* error) override;
  bool UnregisterHotKey(int32_t id, ErrorCode* error) override;
  void Pump(const std::function<void(const Message&)>& on_message) override;

 private:
  struct HotKey {
    uint32_t modifiers;  // MOD_*
    uint32_t vk;
    unsigned keycode;
    unsigned mask;  // X modifier mask
  };

  // REQUIRES: the connection's lock held.
  void UngrabLocked(const HotKey& hot_key);
  const std::pair<const int32_t, HotKey>* MatchHotKey(unsigned keycode,
                                                      unsigned state) const;

  X11Connection& connection_;
  X11KeyboardLayouts& layouts_;
  X11Clipboard& clipboard_;
  std::map<int32_t, HotKey> hot_keys_;
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_MESSAGE_PUMP_H_
