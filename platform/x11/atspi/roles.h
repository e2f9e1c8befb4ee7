// What AT-SPI roles and states mean for an element: the control type it is
// written as, its role's own name, whether it toggles and how. A pure table:
// no bus, no application.
//
// One vocabulary for every backend: an element is named by the control type
// that UI Automation gives the same widget in English ("button", "check
// box", "edit", "list item"), as the Windows walk and the simulated desktop
// name theirs, so that a selector written against one backend finds the
// same widget on another. The AT-SPI role stays readable as the element's
// role ("push button"). Most roles map alone; a text role depends on its
// states (an editable or focusable text is an "edit", any other a "text").
// platform/README.md shows the table.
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

// The control type an element of `role` in `states` is written as, in UI
// Automation's English words ("button"); "custom" for roles the table does
// not name.
std::string ControlTypeName(uint32_t role, const States& states);

// The seam's control type id of a control type name: window for "window"
// and "dialog", pane for "pane", custom otherwise (as on the simulated
// desktop).
int32_t ControlTypeId(const std::string& control_type_name);

// Whether the role always carries a toggle state (check boxes, radio
// buttons, toggle buttons, check and radio menu items).
bool IsToggleRole(uint32_t role);

// 0 off, 1 on (checked), 2 indeterminate.
int32_t ToggleStateOf(const States& states);

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_ROLES_H_
