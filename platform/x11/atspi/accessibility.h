// The x11 backend's Accessibility: the component trees that applications
// expose over AT-SPI2 (the accessibility D-Bus bus), as platform::Elements.
//
// How elements are read (the layers, each in its own file):
//  - bus.h: libdbus calls and the shared connection. Calls go over the
//    private connection an application offers (GetApplicationBusAddress),
//    skipping the bus daemon, else the bus. Only a local socket
//    ("unix:path=", "unix:abstract=") is opened: the address is the
//    application's to choose, and libdbus would also run a program
//    ("unixexec:") or reach another machine for it.
//  - batch.h: calls sent together and answered in order.
//  - replies.h: readers of replies of any shape.
//  - roles.h: what roles and states mean (a pure table).
//  - fetcher.h: elements in bulk. Asked for an element's children, this
//    fetches the element's whole subtree ahead (up to 20,000 elements) in
//    one batch; later asks for children inside that subtree are served from
//    it, each list once; asked again, a list is fetched afresh. What does
//    not change is asked once, for the life of this object: processes per
//    application, role and interfaces per element (an application never
//    reuses an object path).
//  - this file: the seam (Elements, the walker's view, windows).
// The text content and the toggle state are read live, one call each.
// libatspi serves only its role table, which needs no bus.
//
// What an element carries (ElementProperties):
//  - localized_control_type: the control type UI Automation gives the same
//    widget ("button" for a push button, "edit" for an editable text; the
//    table is roles.cc's); control_type: window for windows and dialogs,
//    pane for panes, custom otherwise; role: the AT-SPI role ("push
//    button").
//  - name; help_text = description; automation_id = accessible id.
//  - value: the Value interface's current value, else the whole text of an
//    editable text; is_password for the password-text role.
//  - bounding_rectangle: extents in screen coordinates; a failure status
//    where the element has no Component interface, no data where it was
//    never laid out (GTK reports it at the smallest int).
//  - states: focused, focusable, enabled, selected; offscreen = not both
//    showing and visible.
//  - has_text_pattern = Text interface; has_toggle_pattern = the checkable
//    state or a check box, radio button, toggle button or check/radio menu
//    item role. Text and toggle state (checked, indeterminate) are read live.
//
// Windows. AT-SPI knows no window handles. ElementFromHandle asks
// WindowSource::facts for the X window's process, title and rectangle, and
// picks among the top-level accessibles (children of application roots) of
// the applications whose D-Bus connection belongs to that process: a matching
// title first, then showing, then the nearest extents. A window that names
// no process (pid 0) is matched by its title alone, among all applications.
// That element reports the window as its native window handle; other elements
// report none, except the desktop's children when WindowSource::windows is
// given (matched back the same way). A window of a process without AT-SPI gets
// a stand-in element (role "window", the title and the window's rectangle, no
// children), so its tree is the root alone.
//
// Wiring (in the x11 Platform, next to its WindowSystem `windows_`):
//
//   AtspiAccessibility accessibility_{{
//       .facts = [this](WindowHandle w) -> std::optional<AtspiWindowFacts> {
//         if (!windows_.IsWindow(w)) return std::nullopt;
//         return AtspiWindowFacts{windows_.GetWindowProcessId(w),
//                                 windows_.GetTitle(w),
//                                 windows_.GetWindowRect(w).value_or(Rect{})};
//       },
//       .windows = [this] { return windows_.EnumerateWindows(); },
//       .pid = [this](WindowHandle w) {
//         return windows_.GetWindowProcessId(w);
//       }}};
//
// Changes. Once connected, a ChangeWatch (changes.h) counts the events
// applications send of changes to their elements. Changes(window) is the
// count of the window's process (of every application when the window names
// no process), settled first (what an application sent before the call is
// counted; at most kSettleBound waited), on top of a generation that grows
// when the bus is remade, so stamps never go back. Applications may leave
// changes untold, so the changes are never complete.
//
// The bus. AtspiOptions::bus_address, else $AT_SPI_BUS_ADDRESS, else the
// address that the session bus's org.a11y.Bus hands out. Without a session
// bus address in the environment there is no bus (D-Bus autolaunch is never
// tried). CreateAutomation connects on first use and reconnects after the bus
// went away; when there is no bus it logs why and fails, never crashes.
//
// Threading. libdbus connections are thread-safe and shared by every
// Automation of this object; a batch waits only on its own calls, so
// Automations on different threads do not block one another beyond the
// connection's own locks. The table of private connections and the tables
// of what is known of applications (processes, role names, roles and
// interfaces, silent applications) have a mutex each, held only to look up or
// store, never across a call. libatspi's bus state, which is not
// thread-safe, is never used. As the seam says, an Automation and its
// Elements belong to the thread that created them (the prefetched lists are
// kept without a lock). InitializeThread/UninitializeThread only count.
//
// Ownership: Elements keep their data and a reference to the connection; they
// outlive their Automation and the application (live reads then fail with
// kUiaElementNotAvailable).
#ifndef BOX_PLATFORM_X11_ATSPI_ACCESSIBILITY_H_
#define BOX_PLATFORM_X11_ATSPI_ACCESSIBILITY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace velmo::platform::x11 {

// What the window side knows of one top-level window.
struct AtspiWindowFacts {
  ProcessId pid = 0;
  std::string title;
  Rect rect;  // screen coordinates, frame included
};

struct AtspiWindowSource {
  // Facts of a window; nullopt when it is no (longer a) window.
  std::function<std::optional<AtspiWindowFacts>(WindowHandle)> facts;
  // Optional: the top-level windows, to give the desktop's children their
  // handles.
  std::function<std::vector<WindowHandle>()> windows;
  // Optional: a window's process (0 for none), cheaper than its facts.
  std::function<ProcessId(WindowHandle)> pid;
};

struct AtspiOptions {
  // Empty: $AT_SPI_BUS_ADDRESS, else the session bus's org.a11y.Bus.
  std::string bus_address;
  // Bound of each call. A batch's calls all go out at once, so a hung
  // application holds a fetch for about this long, not this long per call;
  // after a timeout, calls to that application fail at once for 5 s.
  int call_timeout_ms = 3000;
};

namespace atspi {
class Bus;          // the shared connection (bus.h)
class ChangeWatch;  // the events of changes (changes.h)
}  // namespace atspi

class AtspiAccessibility : public Accessibility {
 public:
  explicit AtspiAccessibility(AtspiWindowSource source,
                              AtspiOptions options = {});
  ~AtspiAccessibility() override;

  HResult InitializeThread() override;
  void UninitializeThread() override;
  // Fails (kEFail, logged) when the AT-SPI bus cannot be reached.
  HResult CreateAutomation(std::unique_ptr<Automation>* out) override;
  // See "Changes" above. Stamp 0 before the first connection.
  ElementChanges Changes(WindowHandle window) override;

  // Waits until Changes(window) differs from `stamp`, at most `bound`;
  // returns whether it did.
  bool AwaitChange(WindowHandle window, uint64_t stamp,
                   std::chrono::milliseconds bound);

  static constexpr std::chrono::milliseconds kSettleBound{250};

 private:
  // The connection, made or remade when absent or closed; null (and *error
  // set) when the bus cannot be reached.
  std::shared_ptr<atspi::Bus> Connect(std::string* error);

  AtspiWindowSource source_;
  AtspiOptions options_;
  // The stamp of `process` from what the watch counted.
  uint64_t Stamp(ProcessId process);

  std::mutex mutex_;  // guards the three below
  std::shared_ptr<atspi::Bus> bus_;
  std::shared_ptr<atspi::ChangeWatch> watch_;
  uint64_t generation_ = 0;  // grows with each watch
  std::mutex pids_mutex_;    // guards unresolved_
  // Senders whose process could not be had: asked no more.
  std::set<std::string> unresolved_;
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_ATSPI_ACCESSIBILITY_H_
