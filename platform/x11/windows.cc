/*
 * Answers window queries for an X desktop by reading EWMH and ICCCM properties and the window
 * tree, and asks the window manager for activation when one announces itself. Each public method
 * takes the connection's lock and then calls *Locked helpers, which assume the lock is held; the
 * helpers share no state beyond the connection. Enumeration walks the root's children top-most
 * first, maps each frame to its client through ClientOfLocked, and reorders managed clients into
 * the manager's stacking list. Requests that may hit a vanished window run under an ErrorTrap, and
 * a failure reported there becomes an empty, zero or absent answer.
 */
#include "platform/x11/windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>

#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {
namespace {

// How deep below a frame the client window is looked for (window managers
// nest it one or two levels down).
constexpr int kClientSearchDepth = 4;
// The icon size a small class icon stands for.
constexpr unsigned long kSmallIconSize = 16;

// One level of the window tree from XQueryTree, copied into a vector so the Xlib-owned list can be
// freed at once.
struct Children {
  Window parent = None;
  std::vector<Window> windows;  // bottom-most first
};

// Returns nullopt when the request fails or the trap reports an error, as for a window destroyed
// meanwhile; otherwise the parent and the children, bottom-most first as XQueryTree gives them.
std::optional<Children> QueryTree(Display* display, Window window) {
  ErrorTrap trap;
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  const Status ok =
      XQueryTree(display, window, &root, &parent, &children, &count);
  if (!ok || trap.failed()) return std::nullopt;
  Children result;
  result.parent = parent;
  result.windows.assign(children, children + count);
  // XQueryTree hands back an Xlib allocation that is null when there are no children, so only a
  // non-null list is freed.
  if (children != nullptr) XFree(children);
  return result;
}

// Attributes of a window, or nullopt when the request fails; several callers use it only as an
// existence check.
std::optional<XWindowAttributes> GetAttributes(Display* display,
                                               Window window) {
  ErrorTrap trap;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || trap.failed()) {
    return std::nullopt;
  }
  return attributes;
}

// A non-negative result from Xutf8TextPropertyToTextList (Success, or a count of unconvertible
// characters) keeps the first string of the list. A failed conversion falls back to the property's
// raw bytes, nitems of them, unconverted. Empty when neither yields text.
std::string TextPropertyToUtf8(Display* display, XTextProperty* property) {
  std::string text;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(display, property, &list, &count) >=
          Success &&
      list != nullptr) {
    if (count > 0 && list[0] != nullptr) text = list[0];
    XFreeStringList(list);
  } else if (property->value != nullptr) {
    text.assign(reinterpret_cast<const char*>(property->value),
                property->nitems);
  }
  return text;
}

}  // namespace

// True when the window's _NET_WM_STATE atom list holds the named state atom; a missing property
// gives false.
bool X11WindowSystem::HasStateLocked(Window window, const char* state) {
  const std::optional<Property> states = GetProperty(
      connection_, window, connection_.GetAtom("_NET_WM_STATE"), XA_ATOM);
  if (!states) return false;
  const Atom wanted = connection_.GetAtom(state);
  return std::find(states->items.begin(), states->items.end(), wanted) !=
         states->items.end();
}

// A window with no _NET_WM_DESKTOP, or with the all-desktops value, is never on another desktop;
// otherwise its desktop is compared with the root's _NET_CURRENT_DESKTOP. Example: desktop 1 while
// desktop 0 is shown gives true; a missing current-desktop property gives false.
bool X11WindowSystem::OnOtherDesktopLocked(Window window) {
  constexpr unsigned long kAllDesktops = 0xFFFFFFFFul;
  const std::optional<Property> desktop = GetProperty(
      connection_, window, connection_.GetAtom("_NET_WM_DESKTOP"), XA_CARDINAL);
  if (!desktop || desktop->items.empty() ||
      (desktop->items[0] & kAllDesktops) == kAllDesktops) {
    return false;
  }
  const std::optional<Property> current =
      GetProperty(connection_, connection_.root(),
                  connection_.GetAtom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
  return current && !current->items.empty() &&
         current->items[0] != desktop->items[0];
}

// _NET_WM_STATE_HIDDEN decides first; a window on another desktop is ruled out before the WM_STATE
// iconic value is read, since that value alone would also mark windows hidden by a desktop switch.
bool X11WindowSystem::IsIconicLocked(Window window) {
  if (HasStateLocked(window, "_NET_WM_STATE_HIDDEN")) return true;
  // A window manager also gives the windows of the desktops not shown the
  // iconic state: they are not minimized.
  if (OnOtherDesktopLocked(window)) return false;
  const Atom wm_state = connection_.GetAtom("WM_STATE");
  const std::optional<Property> state =
      GetProperty(connection_, window, wm_state, wm_state);
  return state && !state->items.empty() && state->items[0] == IconicState;
}

std::optional<std::vector<Window>> X11WindowSystem::ManagerStackingLocked() {
  // Only a running window manager's list: one that went leaves its
  // properties behind.
  const std::optional<Property> check =
      GetProperty(connection_, connection_.root(),
                  connection_.GetAtom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
  // The check window must still exist: if its attributes cannot be read, the manager that set the
  // property is gone and its stale lists are ignored.
  if (!check || check->items.empty() ||
      !GetAttributes(connection_.display(), check->items[0])) {
    return std::nullopt;
  }
  const std::optional<Property> stacking =
      GetProperty(connection_, connection_.root(),
                  connection_.GetAtom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  if (!stacking) return std::nullopt;
  // Bottom-most first there; top-most first here.
  return std::vector<Window>(stacking->items.rbegin(), stacking->items.rend());
}

// Breadth-first search below `top` for the first window carrying WM_STATE, which marks a managed
// client. `top` is depth 0; windows at kClientSearchDepth are tested but not expanded. The
// shallowest client wins, and None comes back when none is found or the windows vanish.
Window X11WindowSystem::ClientOfLocked(Window top) {
  const Atom wm_state = connection_.GetAtom("WM_STATE");
  std::deque<std::pair<Window, int>> queue{{top, 0}};
  while (!queue.empty()) {
    const auto [window, depth] = queue.front();
    queue.pop_front();
    if (GetProperty(connection_, window, wm_state, wm_state)) return window;
    if (depth >= kClientSearchDepth) continue;
    if (const std::optional<Children> children =
            QueryTree(connection_.display(), window)) {
      for (Window child : children->windows)
        queue.push_back({child, depth + 1});
    }
  }
  return None;
}

// Lists client windows top-most first, each once. Root children that are InputOnly are skipped;
// managed clients are kept mapped or not, unmanaged clients only when viewable or iconic, and
// client-less windows only as viewable override-redirect windows wider and taller than one pixel.
// Empty when the root cannot be queried.
std::vector<Window> X11WindowSystem::EnumerateLocked() {
  Display* display = connection_.display();
  std::vector<Window> result;
  const std::optional<Children> top = QueryTree(display, connection_.root());
  if (!top) return result;
  const std::optional<std::vector<Window>> managed = ManagerStackingLocked();
  // False for every client when there is no running manager's list.
  const auto is_managed = [&](Window client) {
    return managed && std::find(managed->begin(), managed->end(), client) !=
                          managed->end();
  };
  // Top-most first. With the window manager's list, its windows take their
  // places among the unmanaged ones in its order, whether shown or not (a
  // window of another desktop is listed, as Windows lists the windows of
  // every virtual desktop).
  std::vector<bool> slot_is_managed;
  // XQueryTree lists children bottom-most first, so the reverse walk yields top-most first.
  for (auto it = top->windows.rbegin(); it != top->windows.rend(); ++it) {
    const std::optional<XWindowAttributes> attributes =
        GetAttributes(display, *it);
    if (!attributes || attributes->c_class == InputOnly) continue;
    const bool viewable = attributes->map_state == IsViewable;
    const Window client = ClientOfLocked(*it);
    if (client == None) {
      // Menus and tooltips: unmanaged, shown above their application.
      if (attributes->override_redirect && viewable && attributes->width > 1 &&
          attributes->height > 1) {
        result.push_back(*it);
        slot_is_managed.push_back(false);
      }
      continue;
    }
    // Managed clients are listed even when unmapped, as for one on another desktop whose frame the
    // manager unmapped.
    if (is_managed(client)) {
      result.push_back(client);
      slot_is_managed.push_back(true);
    } else if (viewable || IsIconicLocked(client)) {
      result.push_back(client);
      slot_is_managed.push_back(false);
    }
  }
  // Managed clients keep the positions the tree walk gave them but are refilled in stacking order.
  // Example: result [A, menu M, B] with A and B managed and stacking list [B, A] gives order [B,
  // A] and result [B, M, A].
  if (managed) {
    std::vector<Window> order;
    for (Window client : *managed) {
      if (std::find(result.begin(), result.end(), client) != result.end()) {
        order.push_back(client);
      }
    }
    size_t next = 0;
    for (size_t i = 0; i < result.size(); ++i) {
      // When one client fills two slots, order holds it once, so the bound leaves the extra slots
      // as they were; the pass below drops the repeat.
      if (slot_is_managed[i] && next < order.size()) result[i] = order[next++];
    }
  }
  // Keeps the first, top-most occurrence of each window.
  std::vector<Window> unique;
  for (Window w : result) {
    if (std::find(unique.begin(), unique.end(), w) == unique.end()) {
      unique.push_back(w);
    }
  }
  return unique;
}

// One lock covers the whole walk rather than each request.
std::vector<WindowHandle> X11WindowSystem::EnumerateWindows() {
  auto lock = connection_.Lock();
  std::vector<WindowHandle> handles;
  for (Window w : EnumerateLocked()) handles.push_back(ToHandle(w));
  return handles;
}

// Existence is judged by whether the attributes request succeeds.
bool X11WindowSystem::IsWindow(WindowHandle window) {
  if (window == kNoWindow) return false;
  auto lock = connection_.Lock();
  return GetAttributes(connection_.display(), ToXWindow(window)).has_value();
}

// Visible when viewable, when minimized, or when on another desktop; only a non-viewable window on
// the shown desktop that is not iconic counts as invisible.
bool X11WindowSystem::IsVisible(WindowHandle window) {
  if (window == kNoWindow) return false;
  auto lock = connection_.Lock();
  const std::optional<XWindowAttributes> attributes =
      GetAttributes(connection_.display(), ToXWindow(window));
  if (!attributes) return false;
  // A minimized window, and one on another virtual desktop, keep their
  // visible style on Windows; here the window manager unmaps them.
  return attributes->map_state == IsViewable ||
         IsIconicLocked(ToXWindow(window)) ||
         OnOtherDesktopLocked(ToXWindow(window));
}

bool X11WindowSystem::IsIconic(WindowHandle window) {
  if (window == kNoWindow) return false;
  auto lock = connection_.Lock();
  return IsIconicLocked(ToXWindow(window));
}

// Maximized only when both the vertical and the horizontal maximized states are set; either alone
// gives false.
bool X11WindowSystem::IsZoomed(WindowHandle window) {
  if (window == kNoWindow) return false;
  auto lock = connection_.Lock();
  return HasStateLocked(ToXWindow(window), "_NET_WM_STATE_MAXIMIZED_VERT") &&
         HasStateLocked(ToXWindow(window), "_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Prefers _NET_WM_NAME when it arrives as 8-bit UTF8_STRING data, then falls back to WM_NAME
// converted by TextPropertyToUtf8; empty when neither can be read.
std::string X11WindowSystem::GetTitle(WindowHandle window) {
  if (window == kNoWindow) return {};
  auto lock = connection_.Lock();
  const std::optional<Property> name = GetProperty(
      connection_, ToXWindow(window), connection_.GetAtom("_NET_WM_NAME"),
      connection_.GetAtom("UTF8_STRING"));
  if (name && name->format == 8) return name->bytes;
  ErrorTrap trap;
  XTextProperty property{};
  if (!XGetWMName(connection_.display(), ToXWindow(window), &property) ||
      trap.failed()) {
    return {};
  }
  std::string text = TextPropertyToUtf8(connection_.display(), &property);
  // XGetWMName allocated the value; it is freed once the text was copied out.
  if (property.value != nullptr) XFree(property.value);
  return text;
}

// Returns the class part of WM_CLASS (res_class), not the instance name; both Xlib strings are
// freed, and a missing hint or vanished window gives an empty string.
std::string X11WindowSystem::GetClassName(WindowHandle window) {
  if (window == kNoWindow) return {};
  auto lock = connection_.Lock();
  ErrorTrap trap;
  XClassHint hint{};
  if (!XGetClassHint(connection_.display(), ToXWindow(window), &hint) ||
      trap.failed()) {
    return {};
  }
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

// The _NET_WM_PID the client set on its window, 0 when it set none or the window is gone.
ProcessId X11WindowSystem::GetWindowProcessId(WindowHandle window) {
  if (window == kNoWindow) return 0;
  auto lock = connection_.Lock();
  const std::optional<Property> pid =
      GetProperty(connection_, ToXWindow(window),
                  connection_.GetAtom("_NET_WM_PID"), XA_CARDINAL);
  if (!pid || pid->items.empty()) return 0;
  return static_cast<ProcessId>(pid->items[0]);
}

ProcessId X11WindowSystem::GetCurrentProcessId() {
  return static_cast<ProcessId>(getpid());
}

// Reads the /proc/<pid>/exe link; nullopt for process 0 and whenever the link cannot be read, as
// for a process that exited.
std::optional<std::string> X11WindowSystem::GetProcessImagePath(
    ProcessId process) {
  if (process == 0) return std::nullopt;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink(
      "/proc/" + std::to_string(process) + "/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

// Frame rectangle in root coordinates: the client origin translated to the root, its size from the
// attributes, then widened by _NET_FRAME_EXTENTS. Example: a 320x200 client at (100, 50) with
// extents 2, 2, 24, 2 gives {98, 26, 422, 252}.
std::optional<Rect> X11WindowSystem::GetRectLocked(Window window) {
  Display* display = connection_.display();
  const std::optional<XWindowAttributes> attributes =
      GetAttributes(display, window);
  if (!attributes) return std::nullopt;
  ErrorTrap trap;
  int x = 0;
  int y = 0;
  Window child = None;
  XTranslateCoordinates(display, window, connection_.root(), 0, 0, &x, &y,
                        &child);
  // A failed translation, as for a window destroyed after its attributes were read, gives nullopt
  // instead of a rectangle at the origin.
  if (trap.failed()) return std::nullopt;
  Rect rect{x, y, x + attributes->width, y + attributes->height};
  // The decoration the window manager draws around the client: left, right,
  // top and bottom widths.
  const std::optional<Property> frame =
      GetProperty(connection_, window,
                  connection_.GetAtom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  // Only a complete four-value property is applied; otherwise the client area stands alone.
  if (frame && frame->items.size() == 4) {
    const auto width = [&](size_t i) {
      // Each extent is capped at 4096 before the cast, keeping the int arithmetic in range.
      return static_cast<int>(std::min<unsigned long>(frame->items[i], 4096));
    };
    rect = Rect{rect.left - width(0), rect.top - width(2),
                rect.right + width(1), rect.bottom + width(3)};
  }
  return rect;
}

std::optional<Rect> X11WindowSystem::GetWindowRect(WindowHandle window) {
  if (window == kNoWindow) return std::nullopt;
  auto lock = connection_.Lock();
  return GetRectLocked(ToXWindow(window));
}

// The manager's _NET_ACTIVE_WINDOW wins when set and not None. Otherwise the input focus, which
// may be a child window, is walked up to its top-level client; no focus, PointerRoot or the root
// give kNoWindow.
WindowHandle X11WindowSystem::GetForegroundWindow() {
  auto lock = connection_.Lock();
  const std::optional<Property> active =
      GetProperty(connection_, connection_.root(),
                  connection_.GetAtom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  if (active && !active->items.empty() && active->items[0] != None) {
    return ToHandle(active->items[0]);
  }
  ErrorTrap trap;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection_.display(), &focus, &revert);
  if (trap.failed() || focus == None || focus == PointerRoot ||
      focus == connection_.root()) {
    return kNoWindow;
  }
  return ToHandle(RootAncestorLocked(focus));
}

// Walks up the parents until a window carries WM_STATE and returns it at once. On reaching a child
// of the root it searches down from there for a client, returning that top-level window itself
// when none is found. None when a tree query fails on the way.
Window X11WindowSystem::RootAncestorLocked(Window window) {
  const Atom wm_state = connection_.GetAtom("WM_STATE");
  Window current = window;
  for (;;) {
    if (GetProperty(connection_, current, wm_state, wm_state)) return current;
    const std::optional<Children> tree =
        QueryTree(connection_.display(), current);
    if (!tree) return None;
    if (tree->parent == connection_.root() || tree->parent == None) break;
    current = tree->parent;
  }
  const Window client = ClientOfLocked(current);
  return client != None ? client : current;
}

WindowHandle X11WindowSystem::GetRootAncestor(WindowHandle window) {
  if (window == kNoWindow) return kNoWindow;
  auto lock = connection_.Lock();
  // The root has no top-level ancestor and answers as itself.
  if (ToXWindow(window) == connection_.root()) return window;
  return ToHandle(RootAncestorLocked(ToXWindow(window)));
}

// Tests in enumeration order, top-most first, so the first hit is the window on top. Non-viewable
// windows such as minimized ones are skipped, and the frame rectangle is tested, so a point on a
// title bar finds the client.
WindowHandle X11WindowSystem::WindowFromPoint(Point point) {
  auto lock = connection_.Lock();
  for (Window window : EnumerateLocked()) {
    const std::optional<XWindowAttributes> attributes =
        GetAttributes(connection_.display(), window);
    if (!attributes || attributes->map_state != IsViewable) continue;
    const std::optional<Rect> rect = GetRectLocked(window);
    if (rect && rect->Contains(point.x, point.y)) return ToHandle(window);
  }
  return kNoWindow;
}

std::optional<Image> X11WindowSystem::GetSmallClassIcon(WindowHandle window) {
  if (window == kNoWindow) return std::nullopt;
  auto lock = connection_.Lock();
  const std::optional<Property> icons =
      GetProperty(connection_, ToXWindow(window),
                  connection_.GetAtom("_NET_WM_ICON"), XA_CARDINAL);
  if (!icons) return std::nullopt;
  // Several sizes follow each other as width, height, ARGB pixels; the
  // smallest one at least 16 wide serves, else the largest.
  const std::vector<unsigned long>& items = icons->items;
  size_t best = items.size();
  unsigned long best_width = 0;
  // Scanning stops at the first entry with a zero or over-4096 side, or with fewer pixels left
  // than width times height; icons before it still count. The 4096 limit keeps width * height from
  // overflowing.
  for (size_t at = 0; at + 2 <= items.size();) {
    const unsigned long width = items[at];
    const unsigned long height = items[at + 1];
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        items.size() - at - 2 < width * height) {
      break;
    }
    // The first icon is taken; one at least kSmallIconSize wide beats a narrower best or a wider
    // one of at least that size; below that size, wider beats narrower. Example: widths 32, 16, 48
    // pick 16; widths 8 and 12 alone pick 12.
    const bool better = best == items.size() ||
                        (width >= kSmallIconSize &&
                         (best_width < kSmallIconSize || width < best_width)) ||
                        (width < kSmallIconSize &&
                         best_width < kSmallIconSize && width > best_width);
    if (better) {
      best = at;
      best_width = width;
    }
    at += 2 + width * height;
  }
  if (best == items.size()) return std::nullopt;
  const int width = static_cast<int>(items[best]);
  const int height = static_cast<int>(items[best + 1]);
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    // The cast keeps the 32-bit ARGB word, stored as bytes B, G, R, A: 0xFFFF0000 becomes 00 00 FF
    // FF.
    const uint32_t argb = static_cast<uint32_t>(items[best + 2 + i]);
    bgra[i * 4 + 0] = argb & 0xFF;
    bgra[i * 4 + 1] = (argb >> 8) & 0xFF;
    bgra[i * 4 + 2] = (argb >> 16) & 0xFF;
    bgra[i * 4 + 3] = (argb >> 24) & 0xFF;
  }
  return Image(width, height, std::move(bgra));
}

// Maps the window whatever the command; restoring a minimized window first goes through
// SetForegroundWindow. IsIconic and SetForegroundWindow take the lock themselves, so they run
// before this method takes it.
void X11WindowSystem::ShowWindow(WindowHandle window, ShowCommand command) {
  if (window == kNoWindow) return;
  if (command == ShowCommand::kRestore && IsIconic(window)) {
    // The window manager restores what it minimized when asked to activate.
    SetForegroundWindow(window);
  }
  auto lock = connection_.Lock();
  ErrorTrap trap;
  XMapWindow(connection_.display(), ToXWindow(window));
  trap.Sync(connection_.display());
}

void X11WindowSystem::SwitchToThisWindow(WindowHandle window) {
  SetForegroundWindow(window);
}

// False when the window is gone. With a manager's check property on the root, activation is
// requested by a _NET_ACTIVE_WINDOW client message; without one, the window is raised and focused
// directly. Returns what the trap's Sync reports.
bool X11WindowSystem::SetForegroundWindow(WindowHandle window) {
  if (window == kNoWindow) return false;
  auto lock = connection_.Lock();
  Display* display = connection_.display();
  const Window target = ToXWindow(window);
  if (!GetAttributes(display, target)) return false;
  ErrorTrap trap;
  const bool managed =
      GetProperty(connection_, connection_.root(),
                  connection_.GetAtom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW)
          .has_value();
  if (managed) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = connection_.GetAtom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: not subject to stealing rules
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, as EWMH requires for requests the manager
    // handles.
    XSendEvent(display, connection_.root(), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(display, target);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
  }
  return trap.Sync(display);
}

// Sets the input focus directly, without asking the window manager; RevertToParent hands focus to
// the parent if the window becomes unviewable.
void X11WindowSystem::SetFocus(WindowHandle window) {
  if (window == kNoWindow) return;
  auto lock = connection_.Lock();
  ErrorTrap trap;
  XSetInputFocus(connection_.display(), ToXWindow(window), RevertToParent,
                 CurrentTime);
  trap.Sync(connection_.display());
}

}  // namespace velmo::platform::x11
