/*
 * Simulates the desktop state behind the sim platform: a snapshot Frame of windows in z-order
 * (front first), foreground, cursor, key state, clipboard, hot keys, low-level hooks and logs, all
 * guarded by one mutex. Load replaces the frame from a scene and bumps a per-window element stamp
 * whenever a window's tree changes; Restore and SetForeground publish copies, so earlier holders
 * keep their snapshot. Input from UserInput or SendInput becomes a hook event, goes at once to the
 * calling thread's hooks and is queued for other threads' hooks until they Pump. Only if no hook
 * swallows it is the input logged and applied to key and cursor state. Hook callbacks run with the
 * mutex released, and Pump also delivers hot key messages raised by applied keys.
 */
#include "platform/sim/desktop.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sim/layouts.h"
#include "platform/virtual_keys.h"

namespace velmo::platform::sim {
namespace {

// Left-hand and right-hand forms of a generic modifier, by what Windows
// reports for the key that was sent.
uint32_t SidedVk(uint32_t vk, uint32_t scan, bool extended) {
  // Only scan code 0x36 gives the right Shift, any other the left; Control and Alt take their side
  // from the extended flag.
  switch (vk) {
    case kVkShift:
      return (scan & 0xFF) == 0x36 ? kVkRShift : kVkLShift;
    case kVkControl:
      return extended ? kVkRControl : kVkLControl;
    case kVkMenu:
      return extended ? kVkRMenu : kVkLMenu;
    default:
      return vk;
  }
}

// Keys that UserInput flags as extended before building their event.
bool IsExtendedVk(uint32_t vk) {
  switch (vk) {
    case kVkPrior:
    case kVkNext:
    case kVkEnd:
    case kVkHome:
    case kVkLeft:
    case kVkUp:
    case kVkRight:
    case kVkDown:
    case kVkInsert:
    case kVkDelete:
    case kVkDivide:
    case kVkRControl:
    case kVkRMenu:
    case kVkLWin:
    case kVkRWin:
    case kVkApps:
    case kVkNumLock:
      return true;
    default:
      return false;
  }
}

// The hook messages of one mouse record, in the order Windows raises them.
std::vector<uint32_t> MouseMessages(uint32_t flags) {
  std::vector<uint32_t> messages;
  // Move comes first, then buttons in table order: move plus left down gives a mouse move, then a
  // left button down.
  if (flags & kMouseEventMove) messages.push_back(kWmMouseMove);
  const std::pair<uint32_t, uint32_t> buttons[] = {
      {kMouseEventLeftDown, kWmLButtonDown},
      {kMouseEventLeftUp, kWmLButtonUp},
      {kMouseEventRightDown, kWmRButtonDown},
      {kMouseEventRightUp, kWmRButtonUp},
      {kMouseEventMiddleDown, kWmMButtonDown},
      {kMouseEventMiddleUp, kWmMButtonUp},
      {kMouseEventWheel, kWmMouseWheel},
      {kMouseEventHWheel, kWmMouseHWheel},
  };
  for (const auto& [flag, message] : buttons) {
    if (flags & flag) messages.push_back(message);
  }
  return messages;
}

// Whether two element trees read alike through the seam (where they sit in
// memory aside). Iterative: trees may be 1000 levels deep.
bool SameElements(const SceneElement* a, const SceneElement* b) {
  // An explicit stack of pairs, so tree depth uses heap memory instead of call stack.
  std::vector<std::pair<const SceneElement*, const SceneElement*>> todo{{a, b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    // Two null trees count as equal; one null and one not differ.
    if (!x || !y) {
      if (x != y) return false;
      continue;
    }
    const auto fields = [](const SceneElement& e) {
      // Only these fields are compared; parent links, index and window are not, so copies at other
      // addresses still match.
      return std::tie(e.control_type, e.name, e.value, e.class_name,
                      e.automation_id, e.help_text, e.item_status,
                      e.legacy_value, e.role, e.is_password, e.rect_state,
                      e.rect, e.handle, e.offscreen, e.enabled, e.focusable,
                      e.focused, e.selected, e.text, e.toggle);
    };
    if (fields(*x) != fields(*y) || x->children.size() != y->children.size()) {
      return false;
    }
    for (size_t i = 0; i < x->children.size(); ++i) {
      todo.emplace_back(&x->children[i], &y->children[i]);
    }
  }
  return true;
}

// Windows move into entries with their minimized flag, then scene.windows is cleared: window data
// lives only in the entries, not in the stored scene.
std::shared_ptr<const Frame> MakeFrame(Scene scene) {
  auto frame = std::make_shared<Frame>();
  for (const auto& window : scene.windows) {
    frame->windows.push_back({window, window->minimized});
  }
  scene.windows.clear();
  frame->scene = std::make_shared<const Scene>(std::move(scene));
  return frame;
}

}  // namespace

const WindowEntry* Frame::Find(WindowHandle handle) const {
  // kNoWindow never matches; the search is linear in z-order.
  if (handle == kNoWindow) return nullptr;
  for (const WindowEntry& entry : windows) {
    if (entry.content->handle == handle) return &entry;
  }
  return nullptr;
}

Desktop::Desktop() {
  Scene scene;
  // The default desktop has two layouts and otherwise scene defaults.
  scene.layouts = {kLayoutEnUs, kLayoutDeDe};
  Load(std::move(scene));
}

bool Desktop::Load(const nlohmann::json& json, std::string* error) {
  Scene scene;
  // On a parse failure the desktop stays as it was.
  if (!ParseScene(json, &scene, error)) return false;
  Load(std::move(scene));
  return true;
}

void Desktop::Load(Scene scene) {
  // Read before the scene is moved into the frame.
  const WindowHandle foreground = scene.foreground;
  const std::optional<Point> cursor = scene.cursor;
  auto clipboard = scene.clipboard;
  const int64_t busy = scene.clipboard_busy;
  // Built before taking the lock.
  std::shared_ptr<const Frame> frame = MakeFrame(std::move(scene));
  std::lock_guard<std::mutex> lock(mu_);
  // A window that is new or whose tree reads differently gets its stamp bumped; vanished windows
  // keep theirs, and reloading an identical scene bumps nothing.
  for (const WindowEntry& entry : frame->windows) {
    const WindowHandle handle = entry.content->handle;
    const WindowEntry* before = frame_->Find(handle);
    if (!before || !SameElements(before->content->element.get(),
                                 entry.content->element.get())) {
      ++element_stamps_[handle];
    }
  }
  frame_ = std::move(frame);
  foreground_ = foreground;
  // Runs after frame_ is replaced, so clamping uses the new screen size; a scene without a cursor
  // keeps the old position.
  if (cursor) cursor_ = ClampLocked(cursor->x, cursor->y);
  // Nested optional: absent keeps the clipboard, present but empty clears it, otherwise text and
  // image are replaced.
  if (clipboard) {
    clipboard_.reset();
    if (*clipboard)
      clipboard_ = ClipboardState{(*clipboard)->text, (*clipboard)->image};
  }
  clipboard_busy_ = busy;
  // Only stats reset; the input log, hot keys, hooks and key state carry over.
  stats_ = DesktopStats();
}

ElementChanges Desktop::ElementChangesOf(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(mu_);
  // With element events off in the scene, default changes are reported.
  if (frame_->scene && !frame_->scene->element_events) return {};
  auto it = element_stamps_.find(window);
  // A window never bumped reports stamp 0.
  return ElementChanges{it == element_stamps_.end() ? 0 : it->second, true};
}

std::shared_ptr<const Frame> Desktop::frame() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Callers read the snapshot without the lock; methods here that change the frame publish a copy.
  return frame_;
}

DesktopState Desktop::State() const {
  std::lock_guard<std::mutex> lock(mu_);
  DesktopState state;
  state.clipboard = clipboard_;
  // The foreground is reported only while its window is still in the frame.
  state.foreground = frame_->Find(foreground_) ? foreground_ : kNoWindow;
  state.cursor = cursor_;
  state.input.assign(input_.begin(), input_.end());
  state.opened.assign(opened_.begin(), opened_.end());
  state.hot_keys = hot_keys_;
  return state;
}

DesktopStats Desktop::Stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stats_;
}

void Desktop::ClearInput() {
  std::lock_guard<std::mutex> lock(mu_);
  input_.clear();
  opened_.clear();
  // Call numbering in the input log restarts too.
  calls_ = 0;
}

WindowHandle Desktop::foreground() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frame_->Find(foreground_) ? foreground_ : kNoWindow;
}

void Desktop::Restore(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mu_);
  const WindowEntry* entry = frame_->Find(window);
  // Unknown or non-minimized windows are left alone and no copy is made.
  if (!entry || !entry->minimized) return;
  // Copy-on-write: entries are copied while window content stays shared.
  auto frame = std::make_shared<Frame>(*frame_);
  for (WindowEntry& e : frame->windows) {
    if (e.content->handle == window) e.minimized = false;
  }
  frame_ = std::move(frame);
}

bool Desktop::SetForeground(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!frame_->Find(window)) return false;
  foreground_ = window;
  auto frame = std::make_shared<Frame>(*frame_);
  auto it = std::find_if(
      frame->windows.begin(), frame->windows.end(),
      [&](const WindowEntry& e) { return e.content->handle == window; });
  // rotate moves the window to the front and keeps the rest in order: [A, B, C] with C gives [C,
  // A, B]; the front is painted last by capture.
  std::rotate(frame->windows.begin(), it, it + 1);
  frame_ = std::move(frame);
  return true;
}

// Keeps the point in [0, width - 1] and [0, height - 1].
Point Desktop::ClampLocked(int64_t x, int64_t y) const {
  const Scene& scene = *frame_->scene;
  return {
      static_cast<int32_t>(std::clamp<int64_t>(x, 0, scene.screen_width - 1)),
      static_cast<int32_t>(std::clamp<int64_t>(y, 0, scene.screen_height - 1))};
}

// The foreground window's layout, else the scene's first layout, else en-US.
LayoutHandle Desktop::ForegroundLayoutLocked() const {
  if (const WindowEntry* entry = frame_->Find(foreground_)) {
    return entry->content->layout;
  }
  return frame_->scene->layouts.empty() ? kLayoutEnUs
                                        : frame_->scene->layouts.front();
}

KeyboardHookEvent Desktop::MakeKeyEvent(uint32_t vk, uint32_t scan, bool up,
                                        bool extended, bool injected) {
  std::lock_guard<std::mutex> lock(mu_);
  // Reads modifier state before this key is applied, so a key's own press is not yet reflected
  // here.
  const bool alt = keys_down_[kVkLMenu] || keys_down_[kVkRMenu];
  const bool ctrl = keys_down_[kVkLControl] || keys_down_[kVkRControl];
  const bool is_alt = vk == kVkMenu || vk == kVkLMenu || vk == kVkRMenu;
  KeyboardHookEvent event;
  // Alt without Ctrl makes a "system" key, as Windows reports it.
  const bool system = (alt || (is_alt && !up)) && !ctrl;
  // Alt pressed alone is a system key down; a letter with Alt held is a system key; Alt released
  // while still recorded down is a system key up; anything with Ctrl held is a plain key.
  event.message = up ? (system ? kWmSysKeyUp : kWmKeyUp)
                     : (system ? kWmSysKeyDown : kWmKeyDown);
  event.vk = vk;
  // Only the low byte of the scan code reaches the event.
  event.scan = scan & 0xFF;
  event.flags = (up ? kLlkhfUp : 0) | (extended ? kLlkhfExtended : 0) |
                (injected ? kLlkhfInjected : 0) |
                (alt || (is_alt && !up) ? kLlkhfAltDown : 0);
  return event;
}

void Desktop::ApplyKeyLocked(uint32_t vk, uint32_t scan, bool up,
                             bool extended) {
  // vk 0, values above a byte and packets carry no key state.
  if (vk == 0 || vk > 0xFF || vk == kVkPacket) return;
  const uint32_t sided = SidedVk(vk, scan, extended);
  // Only the press edge toggles Caps Lock; repeated downs while it is held do not.
  if (!up && sided == kVkCapital && !keys_down_[kVkCapital]) {
    caps_lock_ = !caps_lock_;
  }
  keys_down_[sided] = !up;
  // Generic modifiers follow the sided ones, so releasing one Shift keeps Shift down while the
  // other is held.
  keys_down_[kVkShift] = keys_down_[kVkLShift] || keys_down_[kVkRShift];
  keys_down_[kVkControl] = keys_down_[kVkLControl] || keys_down_[kVkRControl];
  keys_down_[kVkMenu] = keys_down_[kVkLMenu] || keys_down_[kVkRMenu];
  // Releases only update state; hot keys fire on presses.
  if (up) return;

  uint32_t modifiers = 0;
  if (keys_down_[kVkMenu]) modifiers |= kModAlt;
  if (keys_down_[kVkControl]) modifiers |= kModControl;
  if (keys_down_[kVkShift]) modifiers |= kModShift;
  if (keys_down_[kVkLWin] || keys_down_[kVkRWin]) modifiers |= kModWin;
  for (const HotKeyRegistration& hot_key : hot_keys_) {
    // Requires an exact match on the low four modifier bits; repeated presses while held fire
    // again.
    if (hot_key.vk == vk && (hot_key.modifiers & 0xF) == modifiers) {
      // The message carries the hot key's id and an lParam of (vk << 16) | modifiers.
      messages_.push_back(
          {kWmHotKey, static_cast<uint64_t>(static_cast<uint32_t>(hot_key.id)),
           static_cast<int64_t>(modifiers | (vk << 16))});
    }
  }
}

bool Desktop::RunKeyboardHooks(const KeyboardHookEvent& event) {
  std::vector<Hook> hooks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread::id> others;
    // Newest hook first. This thread's hooks are copied to run now; each other thread gets one
    // deferred copy of the event, however many hooks it has.
    for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it) {
      if (!it->keyboard) continue;
      if (it->thread == self) {
        hooks.push_back(*it);
      } else if (std::find(others.begin(), others.end(), it->thread) ==
                 others.end()) {
        others.push_back(it->thread);
        deferred_.push_back({it->thread, event, std::nullopt});
      }
    }
  }
  // Runs without the lock, so a hook may call back into the desktop; the first swallow stops the
  // rest and swallows the input.
  for (const Hook& hook : hooks) {
    if (hook.keyboard(event) == HookResult::kSwallow) return true;
  }
  return false;
}

bool Desktop::RunMouseHooks(const MouseHookEvent& event) {
  std::vector<Hook> hooks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread::id> others;
    for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it) {
      if (!it->mouse) continue;
      if (it->thread == self) {
        hooks.push_back(*it);
      } else if (std::find(others.begin(), others.end(), it->thread) ==
                 others.end()) {
        others.push_back(it->thread);
        deferred_.push_back({it->thread, std::nullopt, event});
      }
    }
  }
  for (const Hook& hook : hooks) {
    if (hook.mouse(event) == HookResult::kSwallow) return true;
  }
  return false;
}

// Input from the simulated user: not flagged injected and not written to the input log.
bool Desktop::UserInput(const UserEvent& event) {
  if (event.type == UserEvent::Type::kKey) {
    uint32_t scan;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const LayoutTable* table = LayoutTable::Find(ForegroundLayoutLocked());
      // The scan code is 0 when the layout is unknown.
      scan = table ? table->MapVirtualKey(event.vk, MapType::kVkToVsc) : 0;
    }
    const bool extended = IsExtendedVk(event.vk);
    const KeyboardHookEvent hook_event =
        MakeKeyEvent(event.vk, scan, event.up, extended, false);
    // A swallowed key leaves key state unchanged.
    if (RunKeyboardHooks(hook_event)) return true;
    std::lock_guard<std::mutex> lock(mu_);
    ApplyKeyLocked(event.vk, scan, event.up, extended);
    return false;
  }
  MouseHookEvent hook_event;
  static constexpr uint32_t kDown[] = {kWmLButtonDown, kWmRButtonDown,
                                       kWmMButtonDown};
  static constexpr uint32_t kUp[] = {kWmLButtonUp, kWmRButtonUp, kWmMButtonUp};
  // Buttons 0, 1 and 2 are left, right and middle; any other value is a move.
  hook_event.message = event.button >= 0 && event.button <= 2
                           ? (event.up ? kUp : kDown)[event.button]
                           : kWmMouseMove;
  hook_event.point = {event.x, event.y};
  if (RunMouseHooks(hook_event)) return true;
  std::lock_guard<std::mutex> lock(mu_);
  // The cursor moves on button events too, to the event's clamped position.
  cursor_ = ClampLocked(event.x, event.y);
  return false;
}

uint32_t Desktop::SendInput(std::span<const InputRecord> records) {
  int64_t call;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // One call number is shared by every record of this call.
    call = ++calls_;
  }
  uint32_t inserted = 0;
  for (const InputRecord& record : records) {
    if (record.type == InputRecord::Type::kKeyboard) {
      const bool up = record.flags & kKeyEventKeyUp;
      const bool extended = record.flags & kKeyEventExtendedKey;
      uint32_t vk = record.vk;
      if (record.flags & kKeyEventUnicode) {
        // Unicode records become packets, which ApplyKeyLocked ignores.
        vk = kVkPacket;
      } else if (record.flags & kKeyEventScanCode) {
        std::lock_guard<std::mutex> lock(mu_);
        const LayoutTable* table = LayoutTable::Find(ForegroundLayoutLocked());
        // Extended scan codes get the 0xE0 prefix for the lookup; vk is 0 when the layout is
        // unknown.
        const uint32_t scan = (extended ? 0xE000u : 0u) | record.scan;
        vk = table ? table->MapVirtualKey(scan, MapType::kVscToVkEx) : 0;
      }
      const KeyboardHookEvent event =
          MakeKeyEvent(vk, record.scan, up, extended, true);
      // A swallowed record is not logged, applied or counted.
      if (RunKeyboardHooks(event)) continue;
      std::lock_guard<std::mutex> lock(mu_);
      InputLogEntry entry;
      entry.type = InputLogEntry::Type::kKey;
      // The log keeps the record as sent, not the derived vk.
      entry.vk = record.vk;
      entry.scan = record.scan;
      entry.flags = record.flags;
      entry.call = call;
      LogInputLocked(entry);
      ApplyKeyLocked(vk, record.scan, up, extended);
      ++inserted;
      continue;
    }

    Point target;
    {
      std::lock_guard<std::mutex> lock(mu_);
      target = cursor_;
      if (record.flags & kMouseEventMove) {
        const Scene& scene = *frame_->scene;
        // Absolute moves scale 0..65535 to the screen: dx 32768 on a width of 1920 gives 960.
        // Relative moves add to the cursor before clamping; without the move flag the target stays
        // at the cursor.
        target = record.flags & kMouseEventAbsolute
                     ? ClampLocked(static_cast<int64_t>(record.dx) *
                                       scene.screen_width / 65536,
                                   static_cast<int64_t>(record.dy) *
                                       scene.screen_height / 65536)
                     : ClampLocked(static_cast<int64_t>(cursor_.x) + record.dx,
                                   static_cast<int64_t>(cursor_.y) + record.dy);
      }
    }
    const std::vector<uint32_t> messages = MouseMessages(record.flags);
    // A record passes if any of its messages gets through, or if it has none.
    bool passed = messages.empty();
    for (uint32_t message : messages) {
      MouseHookEvent event;
      event.message = message;
      event.point = target;
      event.mouse_data = static_cast<uint32_t>(record.mouse_data);
      event.flags = kLlmhfInjected;
      if (!RunMouseHooks(event)) passed = true;
    }
    if (!passed) continue;
    std::lock_guard<std::mutex> lock(mu_);
    InputLogEntry entry;
    entry.type = InputLogEntry::Type::kMouse;
    entry.flags = record.flags;
    entry.dx = record.dx;
    entry.dy = record.dy;
    entry.data = record.mouse_data;
    entry.call = call;
    LogInputLocked(entry);
    cursor_ = target;
    ++inserted;
  }
  // The number of records no hook swallowed.
  return inserted;
}

void Desktop::LogInputLocked(const InputLogEntry& entry) {
  // A bounded log that drops the oldest entry.
  if (input_.size() == kMaxInputLog) input_.pop_front();
  input_.push_back(entry);
}

bool Desktop::SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(mu_);
  InputLogEntry entry;
  entry.type = InputLogEntry::Type::kCursor;
  // Logs the requested position before clamping.
  entry.x = x;
  entry.y = y;
  entry.call = ++calls_;
  LogInputLocked(entry);
  cursor_ = ClampLocked(x, y);
  return true;
}

Point Desktop::GetCursorPos() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cursor_;
}

bool Desktop::IsCapsLockOn() const {
  std::lock_guard<std::mutex> lock(mu_);
  return caps_lock_;
}

HookId Desktop::InstallKeyboardHook(KeyboardHook hook) {
  // An empty function is refused with kNoHook.
  if (!hook) return kNoHook;
  std::lock_guard<std::mutex> lock(mu_);
  const HookId id = next_hook_id_++;
  // The installing thread decides whether the hook runs at once or at that thread's Pump.
  hooks_.push_back({id, std::this_thread::get_id(), std::move(hook), nullptr});
  return id;
}

HookId Desktop::InstallMouseHook(MouseHook hook) {
  if (!hook) return kNoHook;
  std::lock_guard<std::mutex> lock(mu_);
  const HookId id = next_hook_id_++;
  hooks_.push_back({id, std::this_thread::get_id(), nullptr, std::move(hook)});
  return id;
}

bool Desktop::RemoveHook(HookId id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(hooks_.begin(), hooks_.end(),
                         [&](const Hook& h) { return h.id == id; });
  if (it == hooks_.end()) return false;
  // Events already queued are still shown to that thread's remaining hooks.
  hooks_.erase(it);
  return true;
}

bool Desktop::RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                             ErrorCode* error) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto same = [&](uint32_t m, uint32_t v) {
    return (m & 0xF) == (modifiers & 0xF) && v == vk;
  };
  // vk 0 or above a byte always counts as taken.
  bool taken = vk == 0 || vk > 0xFF;
  for (const auto& reserved : frame_->scene->reserved_hot_keys) {
    // Only the low four modifier bits and the vk are compared; the id is not, so two registrations
    // may share an id and UnregisterHotKey removes the first.
    taken = taken || same(reserved.modifiers, reserved.vk);
  }
  for (const auto& registered : hot_keys_) {
    taken = taken || same(registered.modifiers, registered.vk);
  }
  if (taken) {
    if (error) *error = kErrorHotKeyAlreadyRegistered;
    return false;
  }
  hot_keys_.push_back({id, modifiers, vk});
  return true;
}

bool Desktop::UnregisterHotKey(int32_t id, ErrorCode* error) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(hot_keys_.begin(), hot_keys_.end(),
                         [&](const auto& h) { return h.id == id; });
  if (it == hot_keys_.end()) {
    if (error) *error = kErrorHotKeyNotRegistered;
    return false;
  }
  hot_keys_.erase(it);
  return true;
}

// Must run on the thread whose hooks should see its deferred events.
void Desktop::Pump(const std::function<void(const Message&)>& on_message) {
  const std::thread::id self = std::this_thread::get_id();
  // Events raised on other threads: shown to this thread's hooks now. They
  // already took effect, so they can no longer be swallowed.
  for (;;) {
    std::optional<DeferredEvent> event;
    std::vector<Hook> hooks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = std::find_if(deferred_.begin(), deferred_.end(),
                             [&](const auto& e) { return e.thread == self; });
      // Deferred events go out in queue order, one per lock.
      if (it == deferred_.end()) break;
      event = std::move(*it);
      deferred_.erase(it);
      // Hooks are copied again for each event, newest first.
      for (auto h = hooks_.rbegin(); h != hooks_.rend(); ++h) {
        if (h->thread == self) hooks.push_back(*h);
      }
    }
    for (const Hook& hook : hooks) {
      if (event->keyboard && hook.keyboard &&
          hook.keyboard(*event->keyboard) == HookResult::kSwallow) {
        // A swallow only stops later hooks, since the input already took effect.
        break;
      }
      if (event->mouse && hook.mouse &&
          hook.mouse(*event->mouse) == HookResult::kSwallow) {
        break;
      }
    }
  }
  // Hot key messages are not tied to a thread: whichever thread pumps first gets them.
  for (;;) {
    Message message;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (messages_.empty()) break;
      message = messages_.front();
      messages_.pop_front();
    }
    // With no callback the messages are simply discarded.
    if (on_message) on_message(message);
  }
}

bool Desktop::OpenClipboard(ErrorCode* error) {
  std::lock_guard<std::mutex> lock(mu_);
  // Each open while busy fails and uses up one count: with busy 2, two opens fail and the third
  // succeeds.
  if (clipboard_busy_ > 0) {
    --clipboard_busy_;
    if (error) *error = kErrorAccessDenied;
    return false;
  }
  // No nesting count: one Close closes it.
  clipboard_open_ = true;
  return true;
}

void Desktop::CloseClipboard() {
  std::lock_guard<std::mutex> lock(mu_);
  clipboard_open_ = false;
}

ClipboardText Desktop::GetClipboardText() {
  std::lock_guard<std::mutex> lock(mu_);
  ClipboardText result;
  // Closed or without text, the result keeps its default status.
  if (!clipboard_open_ || !clipboard_ || !clipboard_->text) return result;
  result.status = ClipboardText::Status::kOk;
  result.text = *clipboard_->text;
  return result;
}

ClipboardSetStatus Desktop::SetClipboardText(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!clipboard_open_) return ClipboardSetStatus::kLockFailed;
  // Readers of CF_UNICODETEXT stop at the first NUL.
  text = text.substr(0, text.find(u'\0'));
  // Creates an empty state if needed; an existing image is kept.
  if (!clipboard_) clipboard_.emplace();
  clipboard_->text = std::u16string(text);
  return ClipboardSetStatus::kOk;
}

int64_t Desktop::ShellOpen(std::string_view target,
                           std::optional<std::string_view> parameters) {
  std::lock_guard<std::mutex> lock(mu_);
  // A bounded log that drops the oldest entry.
  if (opened_.size() == kMaxOpenedLog) opened_.pop_front();
  opened_.push_back(
      {std::string(target),
       parameters ? std::optional<std::string>(*parameters) : std::nullopt});
  const auto& results = frame_->scene->open_results;
  auto it = results.find(std::string(target));
  // The scene's result for this target, or 42, a success code above 32; parameters never affect
  // the result.
  return it == results.end() ? 42 : it->second;
}

int Desktop::ToUnicode(uint32_t vk, const KeyState& state, std::u16string* out,
                       LayoutHandle layout) {
  const LayoutTable* table = LayoutTable::Find(layout);
  out->clear();
  if (!table) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  // Dead-key state is kept per layout between calls, and read and updated under the lock.
  return table->ToUnicode(vk, state, &pending_dead_[layout], out);
}

void Desktop::CountCapture(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mu_);
  // Per-window counters that Load resets.
  ++stats_.captures[window];
}

void Desktop::CountWalk(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mu_);
  ++stats_.walks[window];
}

}  // namespace velmo::platform::sim
