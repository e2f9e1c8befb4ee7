// What roles and states mean, without a bus.
#include "platform/x11/atspi/roles.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/accessibility.h"

namespace velmo::platform::x11::atspi {
namespace {

// Builds a state set the way States::Has reads it: each listed state sets bit n of the 64-bit
// word, so With({ATSPI_STATE_EDITABLE}) has that one bit alone.
States With(std::initializer_list<AtspiStateType> states) {
  States s;
  for (AtspiStateType state : states) s.bits |= uint64_t{1} << state;
  return s;
}

// The widgets the tests and the simulated desktop's scenes use, named as
// UI Automation names them.
TEST(AtspiRolesTest, ControlTypesSpeakUiAutomationsWords) {
  // One row per widget: the AT-SPI role and states, then the role name, control type and control
  // type id the table must derive from them.
  struct Case {
    AtspiRole role;
    States states;
    const char* role_name;
    const char* control_type;
    int32_t id;
  };
  // Editable alone makes a text role read as "edit"; the focusable row below shows the other state
  // that does it.
  const States kEditable = With({ATSPI_STATE_EDITABLE});
  // Menus and tabs take the UI Automation word for the part they play: a menu (a submenu's opener)
  // is a "menu item", a popup menu is the "menu", a page tab list is the "tab". Only window-like
  // and pane names get an id other than custom, so a dialog or alert also gets kWindowControlType.
  const Case cases[] = {
      {ATSPI_ROLE_FRAME, {}, "frame", "window", kWindowControlType},
      {ATSPI_ROLE_WINDOW, {}, "window", "window", kWindowControlType},
      {ATSPI_ROLE_DIALOG, {}, "dialog", "dialog", kWindowControlType},
      {ATSPI_ROLE_ALERT, {}, "alert", "dialog", kWindowControlType},
      {ATSPI_ROLE_FILE_CHOOSER,
       {},
       "file chooser",
       "dialog",
       kWindowControlType},
      {ATSPI_ROLE_PANEL, {}, "panel", "pane", kPaneControlType},
      {ATSPI_ROLE_FILLER, {}, "filler", "pane", kPaneControlType},
      {ATSPI_ROLE_SCROLL_PANE, {}, "scroll pane", "pane", kPaneControlType},
      {ATSPI_ROLE_PUSH_BUTTON, {}, "push button", "button", kCustomControlType},
      {ATSPI_ROLE_TOGGLE_BUTTON,
       {},
       "toggle button",
       "button",
       kCustomControlType},
      {ATSPI_ROLE_CHECK_BOX, {}, "check box", "check box", kCustomControlType},
      {ATSPI_ROLE_RADIO_BUTTON,
       {},
       "radio button",
       "radio button",
       kCustomControlType},
      {ATSPI_ROLE_LABEL, {}, "label", "text", kCustomControlType},
      {ATSPI_ROLE_TEXT, kEditable, "text", "edit", kCustomControlType},
      {ATSPI_ROLE_TEXT, With({ATSPI_STATE_FOCUSABLE}), "text", "edit",
       kCustomControlType},
      {ATSPI_ROLE_TEXT, {}, "text", "text", kCustomControlType},
      {ATSPI_ROLE_ENTRY, kEditable, "entry", "edit", kCustomControlType},
      {ATSPI_ROLE_PASSWORD_TEXT, kEditable, "password text", "edit",
       kCustomControlType},
      {ATSPI_ROLE_SPIN_BUTTON, kEditable, "spin button", "spinner",
       kCustomControlType},
      {ATSPI_ROLE_COMBO_BOX, {}, "combo box", "combo box", kCustomControlType},
      {ATSPI_ROLE_LIST, {}, "list", "list", kCustomControlType},
      {ATSPI_ROLE_LIST_ITEM, {}, "list item", "list item", kCustomControlType},
      {ATSPI_ROLE_MENU_BAR, {}, "menu bar", "menu bar", kCustomControlType},
      {ATSPI_ROLE_MENU, {}, "menu", "menu item", kCustomControlType},
      {ATSPI_ROLE_POPUP_MENU, {}, "popup menu", "menu", kCustomControlType},
      {ATSPI_ROLE_CHECK_MENU_ITEM,
       {},
       "check menu item",
       "menu item",
       kCustomControlType},
      {ATSPI_ROLE_PAGE_TAB_LIST,
       {},
       "page tab list",
       "tab",
       kCustomControlType},
      {ATSPI_ROLE_PAGE_TAB, {}, "page tab", "tab item", kCustomControlType},
      {ATSPI_ROLE_TABLE, {}, "table", "table", kCustomControlType},
      {ATSPI_ROLE_TABLE_CELL, {}, "table cell", "item", kCustomControlType},
      {ATSPI_ROLE_TREE_TABLE, {}, "tree table", "tree", kCustomControlType},
      {ATSPI_ROLE_LINK, {}, "link", "link", kCustomControlType},
      {ATSPI_ROLE_DOCUMENT_WEB,
       {},
       "document web",
       "document",
       kCustomControlType},
      {ATSPI_ROLE_UNKNOWN, {}, "unknown", "custom", kCustomControlType},
  };
  // SCOPED_TRACE names the row's role in any failure, since every row runs through this one loop;
  // the id is checked on the derived name, not on the row's expected one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role_name);
    EXPECT_EQ(RoleName(c.role), c.role_name);
    const std::string name = ControlTypeName(c.role, c.states);
    EXPECT_EQ(name, c.control_type);
    EXPECT_EQ(ControlTypeId(name), c.id);
  }
}

TEST(AtspiRolesTest, EveryRoleHasAControlType) {
  // Walks every role below ATSPI_ROLE_LAST_DEFINED with no states set; none may map to an empty
  // name, and the role name is streamed so a failure says which role.
  for (uint32_t role = 0; role < ATSPI_ROLE_LAST_DEFINED; ++role) {
    EXPECT_FALSE(ControlTypeName(role, {}).empty()) << RoleName(role);
  }
  // ATSPI_ROLE_LAST_DEFINED itself and the largest uint32 lie outside libatspi's table: the name
  // falls back to "unknown" and the control type to "custom".
  EXPECT_EQ(RoleName(ATSPI_ROLE_LAST_DEFINED), "unknown");
  EXPECT_EQ(RoleName(0xffffffffu), "unknown");
  EXPECT_EQ(ControlTypeName(0xffffffffu, {}), "custom");
}

TEST(AtspiRolesTest, TogglingRolesAndToggleStates) {
  // The five roles whose elements always carry a toggle state; push buttons and plain menu items
  // are checked to be outside the set.
  const AtspiRole toggling[] = {
      ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON,
      ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_RADIO_MENU_ITEM};
  for (AtspiRole role : toggling) EXPECT_TRUE(IsToggleRole(role)) << role;
  EXPECT_FALSE(IsToggleRole(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_FALSE(IsToggleRole(ATSPI_ROLE_MENU_ITEM));

  EXPECT_EQ(ToggleStateOf(With({})), 0);
  EXPECT_EQ(ToggleStateOf(With({ATSPI_STATE_CHECKED})), 1);
  EXPECT_EQ(ToggleStateOf(With({ATSPI_STATE_INDETERMINATE})), 2);
  // Checked together with indeterminate reads 2: indeterminate wins over checked.
  EXPECT_EQ(
      ToggleStateOf(With({ATSPI_STATE_CHECKED, ATSPI_STATE_INDETERMINATE})), 2);
  // States of the second word (32 and up) are read too.
  EXPECT_TRUE(With({ATSPI_STATE_READ_ONLY}).Has(ATSPI_STATE_READ_ONLY));
  // Has tests state < 64 before shifting, so the shift never passes the 64-bit word; on an empty
  // set any state reads false.
  EXPECT_FALSE(States{}.Has(ATSPI_STATE_LAST_DEFINED));
}

}  // namespace
}  // namespace velmo::platform::x11::atspi
