// What AT-SPI roles and states mean for an element: its control type, its
// role's name, whether it toggles and how. A pure table: no bus, no
// application.
//
// Threading: every function may be called from any thread.
#ifndef BOX_PLATFORM_X11_ATSPI_ROLES_H_
#define BOX_PLATFORM_X11_ATSPI_ROLES_H_

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <string>

namespace velmo::platform::x11::atspi {

// An AT-SPI state set: bit n is state n (the two 32-bit words of the
// reply, low word first).
struct States {
  uint64_t bits = 0;
  bool Has(AtspiStateType state) const {
    return state < 64 && (bits >> state) & 1u;
  }
};

// The role's English name from libatspi's own table ("push button");
// "unknown" for a role it does not know.
std::string RoleName(uint32_t role);

// The seam's control type id: window for frames, windows, dialogs, alerts
// and file choosers; pane for panels, fillers and panes; custom otherwise.
int32_t ControlTypeOf(uint32_t role);

// Whether the role always carries a toggle state (check boxes, radio
// buttons, toggle buttons, check and radio menu items).
bool IsToggleRole(uint32_t role);

// 0 off, 1 on (checked), 2 indeterminate.
int32_t ToggleStateOf(const States& states);

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_ROLES_H_
