// Blocking the user's own keyboard and mouse while automation runs.
//
// While blocked, every physical key and mouse event is swallowed by the
// low-level hooks; injected events (the driver's own input) pass. The user
// can always take control back: releasing the Pause key ends the block, and
// that release itself passes.
//
// A backend that grabs to hold input back (platform/hooks.h) is told that
// both hooks hold everything while blocked and nothing otherwise, so on x11
// the keyboard and pointer are grabbed only while blocked, and the Pause
// release ends the block on the hooks' thread whatever the main thread does.
//
// Thread safety: Block/Unblock from any thread (the main thread, or the
// hooks' own); the hooks run where the backend calls them. The flag is
// atomic.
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

  void Block();
  void Unblock();
  bool blocked() const { return blocked_.load(); }

  platform::HookResult OnKeyboard(const platform::KeyboardHookEvent& event);
  platform::HookResult OnMouse(const platform::MouseHookEvent& event);

  // Installs both hooks for the life of the process.
  // REQUIRES: this blocker and `hooks` outlive the hooks; called once.
  void Install(platform::InputHooks& hooks);

 private:
  platform::HookHold Hold() const;

  std::atomic<bool> blocked_{false};
  std::atomic<platform::InputHooks*> hooks_{nullptr};
};

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_BLOCK_H_
