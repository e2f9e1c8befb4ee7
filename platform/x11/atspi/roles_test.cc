// What roles and states mean, without a bus.
#include "platform/x11/atspi/roles.h"

#include <gtest/gtest.h>

#include "platform/accessibility.h"

namespace velmo::platform::x11::atspi {
namespace {

TEST(AtspiRolesTest, ControlTypeAndToggleByRole) {
  struct Case {
    AtspiRole role;
    const char* name;
    int32_t control_type;
    bool toggles;
  };
  const Case cases[] = {
      {ATSPI_ROLE_FRAME, "frame", kWindowControlType, false},
      {ATSPI_ROLE_DIALOG, "dialog", kWindowControlType, false},
      {ATSPI_ROLE_FILE_CHOOSER, "file chooser", kWindowControlType, false},
      {ATSPI_ROLE_PANEL, "panel", kPaneControlType, false},
      {ATSPI_ROLE_FILLER, "filler", kPaneControlType, false},
      {ATSPI_ROLE_SCROLL_PANE, "scroll pane", kPaneControlType, false},
      {ATSPI_ROLE_PUSH_BUTTON, "push button", kCustomControlType, false},
      {ATSPI_ROLE_CHECK_BOX, "check box", kCustomControlType, true},
      {ATSPI_ROLE_RADIO_MENU_ITEM, "radio menu item", kCustomControlType, true},
      {ATSPI_ROLE_TOGGLE_BUTTON, "toggle button", kCustomControlType, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoleName(c.role), c.name);
    EXPECT_EQ(ControlTypeOf(c.role), c.control_type);
    EXPECT_EQ(IsToggleRole(c.role), c.toggles);
  }
}

TEST(AtspiRolesTest, RoleBeyondTheTableIsUnknown) {
  EXPECT_EQ(RoleName(ATSPI_ROLE_LAST_DEFINED), "unknown");
  EXPECT_EQ(RoleName(0xffffffffu), "unknown");
  EXPECT_EQ(ControlTypeOf(0xffffffffu), kCustomControlType);
}

TEST(AtspiRolesTest, ToggleStateFromStates) {
  auto with = [](std::initializer_list<AtspiStateType> states) {
    States s;
    for (AtspiStateType state : states) s.bits |= uint64_t{1} << state;
    return s;
  };
  EXPECT_EQ(ToggleStateOf(with({})), 0);
  EXPECT_EQ(ToggleStateOf(with({ATSPI_STATE_CHECKED})), 1);
  EXPECT_EQ(ToggleStateOf(with({ATSPI_STATE_INDETERMINATE})), 2);
  EXPECT_EQ(
      ToggleStateOf(with({ATSPI_STATE_CHECKED, ATSPI_STATE_INDETERMINATE})), 2);
  // States of the second word (32 and up) are read too.
  EXPECT_TRUE(with({ATSPI_STATE_READ_ONLY}).Has(ATSPI_STATE_READ_ONLY));
  EXPECT_FALSE(States{}.Has(ATSPI_STATE_LAST_DEFINED));
}

}  // namespace
}  // namespace velmo::platform::x11::atspi
