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

}  // namespace

X11MessagePump::X11MessagePump(X11Connection& connection,
                               X11KeyboardLayouts& layouts,
                               X11Clipboard& clipboard)
    : connection_(connection), layouts_(layouts), clipboard_(clipboard) {}

X11MessagePump::~X11MessagePump() {
  auto lock = connection_.Lock();
  if (connection_.lost()) return;
  for (const auto& [id, hot_key] : hot_keys_) UngrabLocked(hot_key);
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
  if (connection_.lost()) {
    // No server to hold the key: refused as Windows refuses a hot key it
    // cannot register for this process.
    *error = kErrorAccessDenied;
    return false;
  }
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
  std::vector<XKeyEvent> keys;
  {
    auto lock = connection_.Lock();
    if (connection_.lost()) return;
    Display* display = connection_.display();
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (clipboard_.HandleEvent(event)) continue;
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
      } else if (event.type == KeyPress) {
        keys.push_back(event.xkey);
      }
    }
  }
  for (const XKeyEvent& key : keys) {
    if (const auto* hot_key = MatchHotKey(key.keycode, key.state)) {
      const Message message{kWmHotKey, static_cast<uint64_t>(hot_key->first),
                            static_cast<int64_t>(hot_key->second.modifiers |
                                                 (hot_key->second.vk << 16))};
      on_message(message);
    }
  }
}

}  // namespace velmo::platform::x11
