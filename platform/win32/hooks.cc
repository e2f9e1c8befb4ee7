#include "platform/win32/hooks.h"

#include <atomic>

#include "core/common/logging.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

std::atomic<Win32InputHooks*> g_hooks{nullptr};

LRESULT CALLBACK KeyboardProc(int code, WPARAM wparam, LPARAM lparam) {
  Win32InputHooks* hooks = g_hooks.load();
  if (code == HC_ACTION && hooks != nullptr) {
    const auto* data = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    KeyboardHookEvent event;
    event.message = static_cast<uint32_t>(wparam);
    event.vk = data->vkCode;
    event.scan = data->scanCode;
    event.flags = data->flags;
    if (hooks->OnKeyboard(event) == HookResult::kSwallow) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK MouseProc(int code, WPARAM wparam, LPARAM lparam) {
  Win32InputHooks* hooks = g_hooks.load();
  if (code == HC_ACTION && hooks != nullptr) {
    const auto* data = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    MouseHookEvent event;
    event.message = static_cast<uint32_t>(wparam);
    event.point = {data->pt.x, data->pt.y};
    event.mouse_data = data->mouseData;
    event.flags = data->flags;
    if (hooks->OnMouse(event) == HookResult::kSwallow) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

template <typename Chain, typename Event>
HookResult Walk(std::mutex& mu, const Chain& chain, const Event& event) {
  Chain snapshot;
  {
    std::lock_guard<std::mutex> lock(mu);
    snapshot = chain;
  }
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    if ((*it->second)(event) == HookResult::kSwallow) {
      return HookResult::kSwallow;
    }
  }
  return HookResult::kPass;
}

}  // namespace

Win32InputHooks::Win32InputHooks() {
  Win32InputHooks* expected = nullptr;
  active_ = g_hooks.compare_exchange_strong(expected, this);
}

Win32InputHooks::~Win32InputHooks() {
  if (keyboard_hook_)
    UnhookWindowsHookEx(reinterpret_cast<HHOOK>(keyboard_hook_));
  if (mouse_hook_) UnhookWindowsHookEx(reinterpret_cast<HHOOK>(mouse_hook_));
  if (active_) g_hooks.store(nullptr);
}

// REQUIRES: mu_ held.
bool Win32InputHooks::EnsureSystemHook(bool keyboard) {
  if (!active_) return false;
  intptr_t& hook = keyboard ? keyboard_hook_ : mouse_hook_;
  if (hook != 0) return true;
  HHOOK set = SetWindowsHookExW(keyboard ? WH_KEYBOARD_LL : WH_MOUSE_LL,
                                keyboard ? KeyboardProc : MouseProc,
                                GetModuleHandleW(nullptr), 0);
  if (set == nullptr) {
    BOX_LOG_ERROR(log::kDriver) << "win32 Unable to set the low-level "
                                << (keyboard ? "keyboard" : "mouse")
                                << " hook, Error : " << GetLastError();
    return false;
  }
  hook = reinterpret_cast<intptr_t>(set);
  return true;
}

HookId Win32InputHooks::InstallKeyboardHook(KeyboardHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!hook || !EnsureSystemHook(true)) return kNoHook;
  const HookId id = next_id_++;
  keyboard_.emplace_back(id, std::make_shared<KeyboardHook>(std::move(hook)));
  return id;
}

HookId Win32InputHooks::InstallMouseHook(MouseHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!hook || !EnsureSystemHook(false)) return kNoHook;
  const HookId id = next_id_++;
  mouse_.emplace_back(id, std::make_shared<MouseHook>(std::move(hook)));
  return id;
}

bool Win32InputHooks::RemoveHook(HookId id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto drop = [id](auto& chain, intptr_t& system_hook) {
    for (auto it = chain.begin(); it != chain.end(); ++it) {
      if (it->first != id) continue;
      chain.erase(it);
      if (chain.empty() && system_hook != 0) {
        UnhookWindowsHookEx(reinterpret_cast<HHOOK>(system_hook));
        system_hook = 0;
      }
      return true;
    }
    return false;
  };
  return drop(keyboard_, keyboard_hook_) || drop(mouse_, mouse_hook_);
}

HookResult Win32InputHooks::OnKeyboard(const KeyboardHookEvent& event) {
  return Walk(mu_, keyboard_, event);
}

HookResult Win32InputHooks::OnMouse(const MouseHookEvent& event) {
  return Walk(mu_, mouse_, event);
}

}  // namespace velmo::platform::win32
