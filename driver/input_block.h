// Blocking the user's own keyboard and mouse while automation runs.
//
// While blocked, every physical key and mouse event is swallowed by the
// low-level hooks; injected events (the driver's own input) pass. The user
// can always take control back: releasing the Pause key ends the block, and
// that release itself passes.
//
// Thread safety: Block/Unblock from the main thread; the hooks run on the
// thread that installed them (platform/hooks.h). The flag is atomic, so a
// backend that calls a hook from elsewhere is still safe.
#ifndef BOX_DRIVER_INPUT_BLOCK_H_
#define BOX_DRIVER_INPUT_BLOCK_H_

#include <atomic>

#include "platform/hooks.h"

namespace velmo {

class InputBlocker {
 public:
  InputBlocker() = default;
  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

  void Block() { blocked_.store(true); }
  void Unblock() { blocked_.store(false); }
  bool blocked() const { return blocked_.load(); }

  platform::HookResult OnKeyboard(const platform::KeyboardHookEvent& event);
  platform::HookResult OnMouse(const platform::MouseHookEvent& event);

  // Installs both hooks for the life of the process.
  // REQUIRES: this blocker outlives the hooks.
  void Install(platform::InputHooks& hooks);

 private:
  std::atomic<bool> blocked_{false};
};

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_BLOCK_H_
