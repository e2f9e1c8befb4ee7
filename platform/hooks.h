// Low-level input hooks: every keyboard and mouse event of the desktop,
// physical or injected, passes the installed hooks before it takes effect,
// and any hook may swallow it.
//
// Where hooks are called depends on the backend: on Windows on the thread
// that pumps messages (platform/message_pump.h) while it retrieves them; on
// the sim from the pump or from the call that delivered the event on that
// thread; on x11 on a thread of the backend's own, so that the user's input
// never waits for the pumping thread (hooks_on_own_thread()). The most
// recently installed hook is asked first; a hook that swallows an event ends
// the walk. A backend without an injected flag of its own must recognise its
// own synthetic events and set the flag.
//
// Holding input back. On Windows every event waits for the hooks, so any hook
// may swallow any event. A backend that must grab the devices to hold events
// back (x11) grabs only what some hook may swallow at the moment, which each
// hook tells through its hold query; other events take effect at once and
// are shown to the hooks afterwards, their answers then being ignored.
//
// Thread safety: Install/Remove/SetHoldQuery/HoldChanged may be called from
// any thread; a hook must not install or remove hooks, but may call
// HoldChanged. A hook must be thread-safe against the thread that installed
// it, and must never wait for the pumping thread.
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

// What a hook may swallow at the moment.
enum class HookHold {
  kNothing,     // it only watches
  kButtons,     // presses and releases of the left, right and middle buttons
  kEverything,  // every key and mouse event: the user's input is blocked
};

using KeyboardHook = std::function<HookResult(const KeyboardHookEvent&)>;
using MouseHook = std::function<HookResult(const MouseHookEvent&)>;
using HoldQuery = std::function<HookHold()>;
using HookId = uint64_t;
inline constexpr HookId kNoHook = 0;

class InputHooks {
 public:
  virtual ~InputHooks() = default;

  // Returns kNoHook when the hook could not be installed.
  virtual HookId InstallKeyboardHook(KeyboardHook hook) = 0;
  virtual HookId InstallMouseHook(MouseHook hook) = 0;
  virtual bool RemoveHook(HookId id) = 0;

  // What hook `id` may swallow, asked on the hooks' thread whenever a
  // backend that grabs sets its grabs. Without a query a hook holds nothing
  // there. Backends that hold every event for every hook ignore it.
  virtual void SetHoldQuery(HookId /*id*/, HoldQuery /*query*/) {}
  // Says that a hold query may answer otherwise now. Called on the hooks'
  // thread it returns at once (the backend asks again after every hook);
  // elsewhere it returns once the grabs follow the new answers, or after a
  // bound when the backend cannot take them.
  virtual void HoldChanged() {}
  // True when hooks run on a thread of the backend's own, never on the
  // thread that pumps. A hook there may wait for work on other threads (never
  // for the pumping thread), within a bound of its own, before it answers:
  // the event is held meanwhile.
  virtual bool hooks_on_own_thread() const { return false; }
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_HOOKS_H_
