#include "platform/x11/message_pump.h"

#include <vector>

#include "core/common/logging.h"
#include "platform/virtual_keys.h"

namespace velmo::platform::x11 {
namespace {

// Modifier states a hot key must fire in besides its own: Caps Lock and Num
// Lock (Mod2 on every common keymap), alone and together.
constexpr unsigned kIgnoredMasks[] = {0, LockMask, Mod2Mask,
                                      LockMask | Mod2Mask};
constexpr unsigned kHotKeyMasks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned MaskOf(uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  if (modifiers & kModWin) mask |= Mod4Mask;
  return mask;
}

uint32_t ButtonMessage(unsigned button, bool down) {
  switch (button) {
    case 1:
      return down ? kWmLButtonDown : kWmLButtonUp;
    case 2:
      return down ? kWmMButtonDown : kWmMButtonUp;
    case 3:
      return down ? kWmRButtonDown : kWmRButtonUp;
    case 4:
    case 5:
      return kWmMouseWheel;
    case 6:
    case 7:
      return kWmMouseHWheel;
    default:
      return 0;
  }
}

}  // namespace

X11MessagePump::X11MessagePump(X11Connection& connection,
                               X11KeyboardLayouts& layouts,
                               X11InputHooks& hooks, X11InputSink& input,
                               X11Clipboard& clipboard)
    : connection_(connection),
      layouts_(layouts),
      hooks_(hooks),
      input_(input),
      clipboard_(clipboard) {}

X11MessagePump::~X11MessagePump() {
  auto lock = connection_.Lock();
  for (const auto& [id, hot_key] : hot_keys_) UngrabLocked(hot_key);
  SetGrabs(connection_, GrabState{}, &hooks_.grabs());
  XSync(connection_.display(), False);
}

void X11MessagePump::UngrabLocked(const HotKey& hot_key) {
  for (unsigned ignored : kIgnoredMasks) {
    XUngrabKey(connection_.display(), static_cast<int>(hot_key.keycode),
               hot_key.mask | ignored, connection_.root());
  }
}

bool X11MessagePump::RegisterHotKey(int32_t id, uint32_t modifiers, uint32_t vk,
                                    ErrorCode* error) {
  const unsigned keycode = layouts_.HotKeyKeycode(vk);
  if (keycode == 0) {
    // The user cannot press it: no key of the keyboard is this key.
    *error = kErrorNoKeyForVirtualKey;
    return false;
  }
  const HotKey hot_key{modifiers, vk, keycode, MaskOf(modifiers)};
  for (const auto& [other_id, other] : hot_keys_) {
    if (other_id == id ||
        (other.keycode == keycode && other.mask == hot_key.mask)) {
      *error = kErrorHotKeyAlreadyRegistered;
      return false;
    }
  }
  auto lock = connection_.Lock();
  ErrorTrap trap;
  for (unsigned ignored : kIgnoredMasks) {
    XGrabKey(connection_.display(), static_cast<int>(keycode),
             hot_key.mask | ignored, connection_.root(), False, GrabModeAsync,
             GrabModeAsync);
  }
  if (!trap.Sync(connection_.display())) {
    // Another program holds the combination.
    UngrabLocked(hot_key);
    XSync(connection_.display(), False);
    *error = kErrorHotKeyAlreadyRegistered;
    return false;
  }
  hot_keys_.emplace(id, hot_key);
  return true;
}

bool X11MessagePump::UnregisterHotKey(int32_t id, ErrorCode* error) {
  const auto it = hot_keys_.find(id);
  if (it == hot_keys_.end()) {
    *error = kErrorHotKeyNotRegistered;
    return false;
  }
  auto lock = connection_.Lock();
  ErrorTrap trap;
  UngrabLocked(it->second);
  trap.Sync(connection_.display());
  hot_keys_.erase(it);
  return true;
}

const std::pair<const int32_t, X11MessagePump::HotKey>*
X11MessagePump::MatchHotKey(unsigned keycode, unsigned state) const {
  for (const auto& entry : hot_keys_) {
    if (entry.second.keycode == keycode &&
        entry.second.mask == (state & kHotKeyMasks)) {
      return &entry;
    }
  }
  return nullptr;
}

void X11MessagePump::Pump(
    const std::function<void(const Message&)>& on_message) {
  const Point cursor = input_.GetCursorPos();
  const bool blocked =
      hooks_.RunMouse(MouseHookEvent{kWmMouseMove, cursor, 0, 0});
  const bool buttons = hooks_.has_mouse_hooks();

  std::vector<XEvent> events;
  bool blocking = false;
  X11InputHooks::Clock::time_point read_at;
  {
    auto lock = connection_.Lock();
    read_at = X11InputHooks::Clock::now();
    Display* display = connection_.display();
    const GrabState before = hooks_.grabs();
    SetGrabs(connection_, GrabState{blocked, buttons}, &hooks_.grabs());
    blocking = hooks_.grabs().blocking;
    if (hooks_.grabs().buttons != before.buttons ||
        hooks_.grabs().buttons != buttons) {
      BOX_LOG_TRACE(log::kDriver)
          << "Button grab " << (hooks_.grabs().buttons ? "held" : "not held");
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (clipboard_.HandleEvent(event)) continue;
      switch (event.type) {
        case MappingNotify:
          XRefreshKeyboardMapping(&event.xmapping);
          break;
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
          events.push_back(event);
          break;
        default:
          break;
      }
    }
  }

  const auto now = X11InputHooks::Clock::now();
  for (const XEvent& event : events) {
    if (event.type == KeyPress || event.type == KeyRelease) {
      const XKeyEvent& key = event.xkey;
      const bool down = event.type == KeyPress;
      const bool injected = hooks_.TakeInjected(event.type, key.keycode, now);
      if (blocking) {
        const uint32_t scan = KeycodeToScan(key.keycode);
        KeyboardHookEvent hook_event;
        const bool alt = (key.state & Mod1Mask) != 0;
        hook_event.message = down ? (alt ? kWmSysKeyDown : kWmKeyDown)
                                  : (alt ? kWmSysKeyUp : kWmKeyUp);
        hook_event.vk = layouts_.KeycodeToVirtualKey(key.keycode);
        hook_event.scan = scan & 0xFF;
        hook_event.flags = ((scan & 0xFF00) ? kLlkhfExtended : 0) |
                           (injected ? kLlkhfInjected : 0) |
                           (alt ? kLlkhfAltDown : 0) | (down ? 0 : kLlkhfUp);
        // Under the blocking grab no window gets the key either way.
        hooks_.RunKeyboard(hook_event);
        continue;
      }
      if (!down) continue;
      if (const auto* hot_key = MatchHotKey(key.keycode, key.state)) {
        const Message message{kWmHotKey, static_cast<uint64_t>(hot_key->first),
                              static_cast<int64_t>(hot_key->second.modifiers |
                                                   (hot_key->second.vk << 16))};
        on_message(message);
      }
      continue;
    }
    const XButtonEvent& button = event.xbutton;
    const bool down = event.type == ButtonPress;
    BOX_LOG_TRACE(log::kDriver)
        << "Button " << button.button << (down ? " down" : " up") << " at "
        << button.x_root << "," << button.y_root
        << (blocking ? " (blocking)" : "");
    const uint32_t message = ButtonMessage(button.button, down);
    const bool wheel = button.button >= 4 && button.button <= 7;
    const bool injected = hooks_.TakeInjected(event.type, button.button, now);
    bool swallow = false;
    if (message != 0 && !(wheel && !down)) {
      MouseHookEvent hook_event;
      hook_event.message = message;
      hook_event.point = Point{button.x_root, button.y_root};
      if (wheel) {
        const int32_t delta = (button.button == 4 || button.button == 7)
                                  ? kWheelDelta
                                  : -kWheelDelta;
        hook_event.mouse_data = static_cast<uint32_t>(delta) << 16;
      }
      hook_event.flags = injected ? kLlmhfInjected : 0;
      swallow = hooks_.RunMouse(hook_event);
    }
    if (down && !blocking) {
      // The press froze the pointer under the synchronous grab: hand it on
      // to its window, or drop it (its release then comes here too).
      auto lock = connection_.Lock();
      XAllowEvents(connection_.display(),
                   swallow ? AsyncPointer : ReplayPointer, button.time);
      XFlush(connection_.display());
    }
  }
  hooks_.ForgetInjectedBefore(read_at);
}

}  // namespace velmo::platform::x11
