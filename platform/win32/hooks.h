// The Win32 InputHooks: one WH_KEYBOARD_LL and one WH_MOUSE_LL hook of the
// system, carrying the seam's hook chains.
//
// Windows calls a low-level hook on the thread that set it, while that
// thread retrieves messages; the system hook is therefore set by the first
// Install of its kind, on the calling thread (the addon's main thread), and
// taken down when the last hook of that kind is removed. The system hook
// asks the seam's hooks newest first; the first to swallow ends the walk and
// the event is dropped, otherwise it goes on to the next hook of the system.
//
// Only one Win32InputHooks may exist per process (the system calls a plain
// function); a second one installs nothing.
//
// Thread safety: Install/Remove from any thread; hooks run on the thread
// that set the system hook.
#ifndef BOX_PLATFORM_WIN32_HOOKS_H_
#define BOX_PLATFORM_WIN32_HOOKS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/hooks.h"

namespace velmo::platform::win32 {

class Win32InputHooks : public InputHooks {
 public:
  Win32InputHooks();
  ~Win32InputHooks() override;
  Win32InputHooks(const Win32InputHooks&) = delete;
  Win32InputHooks& operator=(const Win32InputHooks&) = delete;

  HookId InstallKeyboardHook(KeyboardHook hook) override;
  HookId InstallMouseHook(MouseHook hook) override;
  bool RemoveHook(HookId id) override;

  // Called by the system hooks.
  HookResult OnKeyboard(const KeyboardHookEvent& event);
  HookResult OnMouse(const MouseHookEvent& event);

 private:
  bool EnsureSystemHook(bool keyboard);

  std::mutex mu_;
  HookId next_id_ = 1;  // guarded by mu_
  // Shared so a walk runs over a snapshot without the lock.
  std::vector<std::pair<HookId, std::shared_ptr<KeyboardHook>>> keyboard_;
  std::vector<std::pair<HookId, std::shared_ptr<MouseHook>>> mouse_;
  intptr_t keyboard_hook_ = 0;  // HHOOK, guarded by mu_
  intptr_t mouse_hook_ = 0;     // HHOOK, guarded by mu_
  bool active_ = false;         // this instance receives the system's calls
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_HOOKS_H_
