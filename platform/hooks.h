// Low-level input hooks: every keyboard and mouse event of the desktop,
// physical or injected, passes the installed hooks before it takes effect,
// and any hook may swallow it.
//
// Hooks are called on the thread that pumps messages (platform/message_pump.h)
// — on Windows while that thread retrieves messages, on other backends from
// the pump or from the call that delivered the event on that thread. The most
// recently installed hook is asked first; a hook that swallows an event ends
// the walk. A backend without an injected flag of its own must recognise its
// own synthetic events and set the flag.
//
// Thread safety: Install/Remove may be called from any thread; a hook must not
// install or remove hooks.
#ifndef BOX_PLATFORM_HOOKS_H_
#define BOX_PLATFORM_HOOKS_H_

#include <cstdint>
#include <functional>

#include "core/common/geometry.h"

namespace velmo::platform {

struct KeyboardHookEvent {
  uint32_t message = 0;  // kWmKeyDown, kWmKeyUp, kWmSysKeyDown, kWmSysKeyUp
  uint32_t vk = 0;
  uint32_t scan = 0;
  uint32_t flags = 0;  // kLlkhf*
};

struct MouseHookEvent {
  uint32_t message = 0;  // kWmMouseMove, kWmLButtonDown, ...
  Point point;           // screen coordinates
  uint32_t mouse_data = 0;
  uint32_t flags = 0;  // kLlmhfInjected
};

enum class HookResult { kPass, kSwallow };

using KeyboardHook = std::function<HookResult(const KeyboardHookEvent&)>;
using MouseHook = std::function<HookResult(const MouseHookEvent&)>;
using HookId = uint64_t;
inline constexpr HookId kNoHook = 0;

class InputHooks {
 public:
  virtual ~InputHooks() = default;

  // Returns kNoHook when the hook could not be installed.
  virtual HookId InstallKeyboardHook(KeyboardHook hook) = 0;
  virtual HookId InstallMouseHook(MouseHook hook) = 0;
  virtual bool RemoveHook(HookId id) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_HOOKS_H_
