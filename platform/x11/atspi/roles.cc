/*
 * Turns AT-SPI role numbers into names. RoleName gives libatspi's own name for a role.
 * ControlTypeName gives a control type name from a table that is built at compile time into an
 * array indexed by role, and decides the two text roles by their states instead. ControlTypeId
 * folds a control type name into one of three ids, while IsToggleRole and ToggleStateOf say
 * whether a role is checkable and how its states read as a toggle value.
 */
#include "platform/x11/atspi/roles.h"

#include <atspi/atspi.h>

#include <array>
#include <utility>

#include "platform/accessibility.h"

namespace velmo::platform::x11::atspi {
namespace {

// Roles that map alone. A role missing here is "custom"; the text roles are
// decided by their states (ControlTypeName).
constexpr std::pair<AtspiRole, const char*> kControlTypes[] = {
    {ATSPI_ROLE_ACCELERATOR_LABEL, "text"},
    {ATSPI_ROLE_ALERT, "dialog"},
    {ATSPI_ROLE_ANIMATION, "image"},
    {ATSPI_ROLE_ARROW, "image"},
    {ATSPI_ROLE_ARTICLE, "group"},
    {ATSPI_ROLE_AUDIO, "pane"},
    {ATSPI_ROLE_AUTOCOMPLETE, "combo box"},
    {ATSPI_ROLE_BLOCK_QUOTE, "group"},
    {ATSPI_ROLE_CALENDAR, "calendar"},
    {ATSPI_ROLE_CANVAS, "pane"},
    {ATSPI_ROLE_CAPTION, "text"},
    {ATSPI_ROLE_CHART, "image"},
    {ATSPI_ROLE_CHECK_BOX, "check box"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "menu item"},
    {ATSPI_ROLE_COLOR_CHOOSER, "pane"},
    {ATSPI_ROLE_COLUMN_HEADER, "header item"},
    {ATSPI_ROLE_COMBO_BOX, "combo box"},
    {ATSPI_ROLE_COMMENT, "group"},
    {ATSPI_ROLE_CONTENT_DELETION, "text"},
    {ATSPI_ROLE_CONTENT_INSERTION, "text"},
    {ATSPI_ROLE_DATE_EDITOR, "edit"},
    {ATSPI_ROLE_DEFINITION, "text"},
    {ATSPI_ROLE_DESCRIPTION_LIST, "list"},
    {ATSPI_ROLE_DESCRIPTION_TERM, "list item"},
    {ATSPI_ROLE_DESCRIPTION_VALUE, "text"},
    {ATSPI_ROLE_DESKTOP_FRAME, "pane"},
    {ATSPI_ROLE_DESKTOP_ICON, "list item"},
    {ATSPI_ROLE_DIAL, "slider"},
    {ATSPI_ROLE_DIALOG, "dialog"},
    {ATSPI_ROLE_DIRECTORY_PANE, "pane"},
    {ATSPI_ROLE_DOCUMENT_EMAIL, "document"},
    {ATSPI_ROLE_DOCUMENT_FRAME, "document"},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, "document"},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, "document"},
    {ATSPI_ROLE_DOCUMENT_TEXT, "document"},
    {ATSPI_ROLE_DOCUMENT_WEB, "document"},
    {ATSPI_ROLE_DRAWING_AREA, "pane"},
    {ATSPI_ROLE_EDITBAR, "edit"},
    {ATSPI_ROLE_EMBEDDED, "pane"},
    {ATSPI_ROLE_FILE_CHOOSER, "dialog"},
    {ATSPI_ROLE_FILLER, "pane"},
    {ATSPI_ROLE_FONT_CHOOSER, "pane"},
    {ATSPI_ROLE_FOOTER, "group"},
    {ATSPI_ROLE_FOOTNOTE, "text"},
    {ATSPI_ROLE_FORM, "group"},
    {ATSPI_ROLE_FRAME, "window"},
    {ATSPI_ROLE_GLASS_PANE, "pane"},
    {ATSPI_ROLE_GROUPING, "group"},
    {ATSPI_ROLE_HEADER, "header"},
    {ATSPI_ROLE_HEADING, "text"},
    {ATSPI_ROLE_HTML_CONTAINER, "document"},
    {ATSPI_ROLE_ICON, "image"},
    {ATSPI_ROLE_IMAGE, "image"},
    {ATSPI_ROLE_IMAGE_MAP, "image"},
    {ATSPI_ROLE_INFO_BAR, "group"},
    {ATSPI_ROLE_INPUT_METHOD_WINDOW, "window"},
    {ATSPI_ROLE_INTERNAL_FRAME, "window"},
    {ATSPI_ROLE_LABEL, "text"},
    {ATSPI_ROLE_LANDMARK, "group"},
    {ATSPI_ROLE_LAYERED_PANE, "pane"},
    {ATSPI_ROLE_LEVEL_BAR, "progress bar"},
    {ATSPI_ROLE_LINK, "link"},
    {ATSPI_ROLE_LIST, "list"},
    {ATSPI_ROLE_LIST_BOX, "list"},
    {ATSPI_ROLE_LIST_ITEM, "list item"},
    {ATSPI_ROLE_LOG, "group"},
    {ATSPI_ROLE_MARK, "text"},
    {ATSPI_ROLE_MARQUEE, "text"},
    {ATSPI_ROLE_MATH, "text"},
    {ATSPI_ROLE_MATH_FRACTION, "text"},
    {ATSPI_ROLE_MATH_ROOT, "text"},
    // An AT-SPI menu is the entry that opens one (a menu bar's "File"),
    // which UI Automation calls a menu item; the open menu is a popup menu.
    {ATSPI_ROLE_MENU, "menu item"},
    {ATSPI_ROLE_MENU_BAR, "menu bar"},
    {ATSPI_ROLE_MENU_ITEM, "menu item"},
    {ATSPI_ROLE_NOTIFICATION, "pane"},
    {ATSPI_ROLE_OPTION_PANE, "pane"},
    {ATSPI_ROLE_PAGE, "pane"},
    {ATSPI_ROLE_PAGE_TAB, "tab item"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "tab"},
    {ATSPI_ROLE_PANEL, "pane"},
    {ATSPI_ROLE_PARAGRAPH, "text"},
    {ATSPI_ROLE_PASSWORD_TEXT, "edit"},
    {ATSPI_ROLE_POPUP_MENU, "menu"},
    {ATSPI_ROLE_PROGRESS_BAR, "progress bar"},
    {ATSPI_ROLE_PUSH_BUTTON, "button"},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "button"},
    {ATSPI_ROLE_RADIO_BUTTON, "radio button"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "menu item"},
    {ATSPI_ROLE_RATING, "slider"},
    {ATSPI_ROLE_ROOT_PANE, "pane"},
    {ATSPI_ROLE_ROW_HEADER, "header item"},
    {ATSPI_ROLE_RULER, "pane"},
    {ATSPI_ROLE_SCROLL_BAR, "scroll bar"},
    {ATSPI_ROLE_SCROLL_PANE, "pane"},
    {ATSPI_ROLE_SECTION, "group"},
    {ATSPI_ROLE_SEPARATOR, "separator"},
    {ATSPI_ROLE_SLIDER, "slider"},
    {ATSPI_ROLE_SPIN_BUTTON, "spinner"},
    {ATSPI_ROLE_SPLIT_PANE, "pane"},
    {ATSPI_ROLE_STATIC, "text"},
    {ATSPI_ROLE_STATUS_BAR, "status bar"},
    {ATSPI_ROLE_SUBSCRIPT, "text"},
    {ATSPI_ROLE_SUGGESTION, "text"},
    {ATSPI_ROLE_SUPERSCRIPT, "text"},
    {ATSPI_ROLE_TABLE, "table"},
    {ATSPI_ROLE_TABLE_CELL, "item"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "header item"},
    {ATSPI_ROLE_TABLE_ROW, "item"},
    {ATSPI_ROLE_TABLE_ROW_HEADER, "header item"},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, "menu item"},
    {ATSPI_ROLE_TERMINAL, "document"},
    {ATSPI_ROLE_TIMER, "text"},
    {ATSPI_ROLE_TITLE_BAR, "title bar"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "button"},
    {ATSPI_ROLE_TOOL_BAR, "tool bar"},
    {ATSPI_ROLE_TOOL_TIP, "tool tip"},
    {ATSPI_ROLE_TREE, "tree"},
    {ATSPI_ROLE_TREE_ITEM, "tree item"},
    {ATSPI_ROLE_TREE_TABLE, "tree"},
    {ATSPI_ROLE_VIDEO, "pane"},
    {ATSPI_ROLE_VIEWPORT, "pane"},
    {ATSPI_ROLE_WINDOW, "window"},
};

// Indexed by role; null where the table names none.
constexpr std::array<const char*, ATSPI_ROLE_LAST_DEFINED> MakeIndex() {
  // Entries default to null, so a role absent from kControlTypes reads as none. This runs at
  // compile time, so a table role at or past ATSPI_ROLE_LAST_DEFINED would fail the build instead
  // of writing out of bounds.
  std::array<const char*, ATSPI_ROLE_LAST_DEFINED> index{};
  for (const auto& [role, name] : kControlTypes) index[role] = name;
  return index;
}
constexpr std::array<const char*, ATSPI_ROLE_LAST_DEFINED> kByRole =
    MakeIndex();

}  // namespace

std::string RoleName(uint32_t role) {
  // Roles past the last one libatspi defines are answered without calling it.
  if (role >= ATSPI_ROLE_LAST_DEFINED) return "unknown";
  // atspi_role_get_name returns a newly allocated string that the caller frees with g_free; a null
  // result reads as "unknown".
  gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
  std::string out = name ? name : "unknown";
  g_free(name);
  return out;
}

std::string ControlTypeName(uint32_t role, const States& states) {
  // Text and entry roles are absent from the table, so they are decided here before the lookup.
  // For example, an entry that is focusable but not editable still gives "edit", and a text role
  // with neither state gives "text".
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
      // A text the user can type into or reach is an edit, as a read-only
      // edit field is on Windows; any other text is static.
      return states.Has(ATSPI_STATE_EDITABLE) ||
                     states.Has(ATSPI_STATE_FOCUSABLE)
                 ? "edit"
                 : "text";
    default:
      break;
  }
  // The bound check covers roles beyond the array; these, like the roles the table leaves null,
  // read as "custom".
  if (role < kByRole.size() && kByRole[role]) return kByRole[role];
  return "custom";
}

int32_t ControlTypeId(const std::string& control_type_name) {
  // Only three ids come out: "window" and "dialog" share the window id, "pane" has its own, and
  // every other name, "button" included, gets the custom id.
  if (control_type_name == "window" || control_type_name == "dialog") {
    return kWindowControlType;
  }
  if (control_type_name == "pane") return kPaneControlType;
  return kCustomControlType;
}

bool IsToggleRole(uint32_t role) {
  // Five roles count as toggles: check box, radio button, toggle button, and the check and radio
  // menu items. A plain menu item is not one.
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
  // Indeterminate wins over checked: a set with both gives 2, checked alone gives 1, and neither
  // gives 0.
  if (states.Has(ATSPI_STATE_INDETERMINATE)) return 2;
  return states.Has(ATSPI_STATE_CHECKED) ? 1 : 0;
}

}  // namespace velmo::platform::x11::atspi
