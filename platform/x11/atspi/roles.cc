#include "platform/x11/atspi/roles.h"

#include <atspi/atspi.h>

#include "platform/accessibility.h"

namespace velmo::platform::x11::atspi {

std::string RoleName(uint32_t role) {
  if (role >= ATSPI_ROLE_LAST_DEFINED) return "unknown";
  gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
  std::string out = name ? name : "unknown";
  g_free(name);
  return out;
}

int32_t ControlTypeOf(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return kWindowControlType;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
      return kPaneControlType;
    default:
      return kCustomControlType;
  }
}

bool IsToggleRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
      return true;
    default:
      return false;
  }
}

int32_t ToggleStateOf(const States& states) {
  if (states.Has(ATSPI_STATE_INDETERMINATE)) return 2;
  return states.Has(ATSPI_STATE_CHECKED) ? 1 : 0;
}

}  // namespace velmo::platform::x11::atspi
