// The simulated desktop: a Windows-like desktop held in memory, behind every
// concern of the platform seam (the adapters in this folder), and observable
// from tests through box.sim.
//
// What it holds:
//  1. The scene (platform/sim/scene.h), immutable, plus the little that the
//     desktop itself changes about windows (z-order, minimized): together a
//     Frame. A Frame is never modified; a change makes a new one, swapped in
//     under the mutex. Readers take the current Frame and read it without a
//     lock, so worker threads, the update loop and a JavaScript reload never
//     block each other for longer than a pointer copy.
//  2. The session: what survives a load (registered hot keys, the input log,
//     the opened list, installed hooks, queued messages) and what a scene may
//     set (foreground, cursor, clipboard). Guarded by the mutex.
//
// Input: every event — physical (UserInput) or injected (SendInput) — passes
// the low-level hooks, most recently installed first, before it takes effect.
// A hook runs on the thread that installed it: an event raised on that thread
// is shown to the hook at once (and may be swallowed); one raised on another
// thread takes effect at once and is shown to the hook, flagged injected, at
// that thread's next Pump. Hooks are called without the mutex held, so they
// may query the desktop.
//
// Thread safety: every method may be called from any thread.
#ifndef BOX_PLATFORM_SIM_DESKTOP_H_
#define BOX_PLATFORM_SIM_DESKTOP_H_

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/keyboard_layouts.h"
#include "platform/message_pump.h"
#include "platform/sim/scene.h"

namespace velmo::platform::sim {

struct WindowEntry {
  std::shared_ptr<const WindowContent> content;
  bool minimized = false;
};

struct Frame {
  std::shared_ptr<const Scene> scene;  // settings; its windows are not used
  std::vector<WindowEntry> windows;    // top-most first

  // The entry of `handle`, or null.
  const WindowEntry* Find(WindowHandle handle) const;
};

// One entry of the input log, as state().input shows it.
struct InputLogEntry {
  enum class Type { kKey, kMouse, kCursor };
  Type type = Type::kKey;
  uint32_t vk = 0;
  uint32_t scan = 0;
  uint32_t flags = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t data = 0;
  int32_t x = 0;
  int32_t y = 0;
  int64_t call = 0;
};

struct OpenRequest {
  std::string target;
  std::optional<std::string> parameters;
};

struct HotKeyRegistration {
  int32_t id = 0;
  uint32_t modifiers = 0;
  uint32_t vk = 0;
};

struct ClipboardState {
  std::optional<std::u16string> text;
  bool image = false;
};

// The input log and the opened list keep their latest entries only: a test
// facility that runs for hours (a soak) must not grow without bound. Call
// numbers keep counting past dropped entries.
inline constexpr size_t kMaxInputLog = 65536;
inline constexpr size_t kMaxOpenedLog = 4096;

// What box.sim.state() reports.
struct DesktopState {
  std::optional<ClipboardState> clipboard;  // no value: empty
  WindowHandle foreground = kNoWindow;
  Point cursor;
  std::vector<InputLogEntry> input;
  std::vector<OpenRequest> opened;
  std::vector<HotKeyRegistration> hot_keys;
};

struct DesktopStats {
  std::map<WindowHandle, int64_t> captures;
  std::map<WindowHandle, int64_t> walks;
};

// A physical event from the user (box.sim.userInput).
struct UserEvent {
  enum class Type { kKey, kMouse };
  Type type = Type::kKey;
  uint32_t vk = 0;
  bool up = false;
  int32_t button = -1;  // 0 left, 1 right, 2 middle; -1 a plain move
  int32_t x = 0;
  int32_t y = 0;
};

class Desktop {
 public:
  // An empty desktop with the scene defaults.
  Desktop();

  // Replaces the scene. On a parse failure the desktop is unchanged and
  // `error` says why.
  bool Load(const nlohmann::json& scene, std::string* error);
  void Load(Scene scene);

  std::shared_ptr<const Frame> frame() const;

  DesktopState State() const;
  DesktopStats Stats() const;
  // Empties the input log and the opened list; call numbers restart at 1.
  void ClearInput();
  // Returns true when a hook swallowed the event.
  bool UserInput(const UserEvent& event);

  // Windows.
  WindowHandle foreground() const;
  void Restore(WindowHandle window);
  bool SetForeground(WindowHandle window);

  // Input.
  uint32_t SendInput(std::span<const InputRecord> records);
  bool SetCursorPos(int32_t x, int32_t y);
  Point GetCursorPos() const;
  // Turned on and off by each press of VK_CAPITAL, the user's or injected.
  bool IsCapsLockOn() const;

  // Hooks and the message queue.
  HookId InstallKeyboardHook(KeyboardHook hook);
  HookId InstallMouseHook(MouseHook hook);
  bool RemoveHook(HookId id);
  bool RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                      ErrorCode* error);
  bool UnregisterHotKey(int32_t id, ErrorCode* error);
  void Pump(const std::function<void(const Message&)>& on_message);

  // Clipboard.
  bool OpenClipboard(ErrorCode* error);
  void CloseClipboard();
  ClipboardText GetClipboardText();
  ClipboardSetStatus SetClipboardText(std::u16string_view text);

  // Shell.
  int64_t ShellOpen(std::string_view target,
                    std::optional<std::string_view> parameters);

  // Keyboard layouts: the dead key pending in each layout.
  int ToUnicode(uint32_t vk, const KeyState& state, std::u16string* out,
                LayoutHandle layout);

  // Diagnostics counted since the last load.
  void CountCapture(WindowHandle window);
  void CountWalk(WindowHandle window);

  // The window's element changes: its stamp grows with each load that
  // changes its elements (or brings the window), and survives loads; all
  // changes are told unless the scene says "elementEvents": false (then
  // the stamp stays, as a backend without events).
  ElementChanges ElementChangesOf(WindowHandle window) const;

 private:
  struct Hook {
    HookId id;
    std::thread::id thread;
    KeyboardHook keyboard;
    MouseHook mouse;
  };
  struct DeferredEvent {
    std::thread::id thread;
    std::optional<KeyboardHookEvent> keyboard;
    std::optional<MouseHookEvent> mouse;
  };

  // Shows an event to the hooks. Returns true when one swallowed it.
  // REQUIRES: mu_ not held.
  bool RunKeyboardHooks(const KeyboardHookEvent& event);
  bool RunMouseHooks(const MouseHookEvent& event);

  KeyboardHookEvent MakeKeyEvent(uint32_t vk, uint32_t scan, bool up,
                                 bool extended, bool injected);
  // Applies a key that passed the hooks: key state and hot keys.
  void LogInputLocked(const InputLogEntry& entry);
  void ApplyKeyLocked(uint32_t vk, uint32_t scan, bool up, bool extended);
  Point ClampLocked(int64_t x, int64_t y) const;
  LayoutHandle ForegroundLayoutLocked() const;

  mutable std::mutex mu_;
  std::shared_ptr<const Frame> frame_;
  std::map<WindowHandle, uint64_t> element_stamps_;
  WindowHandle foreground_ = kNoWindow;
  Point cursor_;
  std::optional<ClipboardState> clipboard_;
  int64_t clipboard_busy_ = 0;
  bool clipboard_open_ = false;
  std::deque<InputLogEntry> input_;  // at most kMaxInputLog, oldest first
  int64_t calls_ = 0;
  std::deque<OpenRequest> opened_;  // at most kMaxOpenedLog, oldest first
  std::vector<HotKeyRegistration> hot_keys_;
  std::vector<Hook> hooks_;
  HookId next_hook_id_ = 1;
  std::deque<DeferredEvent> deferred_;
  std::deque<Message> messages_;
  std::bitset<256> keys_down_;
  bool caps_lock_ = false;
  std::map<LayoutHandle, char16_t> pending_dead_;
  DesktopStats stats_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_DESKTOP_H_
