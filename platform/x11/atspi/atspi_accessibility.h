// The x11 backend's Accessibility: the component trees that applications
// expose over AT-SPI2 (the accessibility D-Bus bus), as platform::Elements.
//
// How elements are read. Every AT-SPI property is one D-Bus method call, and
// libatspi makes them one blocking round trip at a time. This class talks to
// the bus through GDBus instead and pipelines: a fetch of an element or of a
// set of children sends every call for every element at once (properties,
// role, states, interfaces; then extents, value and editable text as soon as
// an element's interfaces are known) and waits for the replies together, so a
// set of siblings costs about three round trips whatever its size. Leaves
// (child count 0) cost no children call. Localized role names are asked once
// per application and role. libatspi serves only its role table, which needs
// no bus.
//
// What an element carries (ElementProperties):
//  - localized_control_type: the application's localized role name ("push
//    button"); control_type: window for frames, windows, dialogs and alerts,
//    pane for panels, fillers and scroll panes, custom otherwise.
//  - name; help_text = description; automation_id = accessible id.
//  - value: the Value interface's current value, else the whole text of an
//    editable text; is_password for the password-text role.
//  - bounding_rectangle: extents in screen coordinates (failure status where
//    the element has no Component interface).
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
// title first, then showing, then the nearest extents. That element reports
// the window as its native window handle; other elements report none, except
// the desktop's children when WindowSource::windows is given (matched back
// the same way). A window of a process without AT-SPI gets a stand-in element
// (role "window", the title and the window's rectangle, no children), so its
// tree is the root alone.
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
//       .windows = [this] { return windows_.EnumerateWindows(); }}};
//
// The bus. AtspiOptions::bus_address, else $AT_SPI_BUS_ADDRESS, else the
// address that the session bus's org.a11y.Bus hands out. Without a session
// bus address in the environment there is no bus (D-Bus autolaunch is never
// tried). CreateAutomation connects on first use and reconnects after the bus
// went away; when there is no bus it logs why and fails, never crashes.
//
// Threading. The GDBus connection is thread-safe and shared by every
// Automation of this object; each call waits on a main context private to
// that call and thread, so Automations on different threads never block one
// another and nothing needs a global lock (libatspi's bus state, which is not
// thread-safe, is never used). As the seam says, an Automation and its
// Elements belong to the thread that created them (they keep per-Automation
// caches without locks). InitializeThread/UninitializeThread only count.
//
// Ownership: Elements keep their data and a reference to the connection; they
// outlive their Automation and the application (live reads then fail with
// kUiaElementNotAvailable).
#ifndef BOX_PLATFORM_X11_ATSPI_ATSPI_ACCESSIBILITY_H_
#define BOX_PLATFORM_X11_ATSPI_ATSPI_ACCESSIBILITY_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
};

struct AtspiOptions {
  // Empty: $AT_SPI_BUS_ADDRESS, else the session bus's org.a11y.Bus.
  std::string bus_address;
  // Bound of one batch of calls to one application, so that a hung
  // application cannot hold a walk for long.
  int call_timeout_ms = 3000;
};

class AtspiBus;  // the shared connection (atspi_accessibility.cc)

class AtspiAccessibility : public Accessibility {
 public:
  explicit AtspiAccessibility(AtspiWindowSource source,
                              AtspiOptions options = {});
  ~AtspiAccessibility() override;

  HResult InitializeThread() override;
  void UninitializeThread() override;
  // Fails (kEFail, logged) when the AT-SPI bus cannot be reached.
  HResult CreateAutomation(std::unique_ptr<Automation>* out) override;

 private:
  // The connection, made or remade when absent or closed; null (and *error
  // set) when the bus cannot be reached.
  std::shared_ptr<AtspiBus> Connect(std::string* error);

  AtspiWindowSource source_;
  AtspiOptions options_;
  std::mutex mutex_;  // guards bus_
  std::shared_ptr<AtspiBus> bus_;
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_ATSPI_ATSPI_ACCESSIBILITY_H_
