// The Java Access Bridge's C interface as the bridge DLL exports it,
// declared from the published Access Bridge API (64-bit objects): the
// structures the queries fill and the names of the exports.
//
// BOX_ACCESS_BRIDGE_EXPORTS lists every export the loader requires, in the
// order it resolves them; a bridge that lacks any one is not used.
#ifndef BOX_PLATFORM_WIN32_ACCESS_BRIDGE_API_H_
#define BOX_PLATFORM_WIN32_ACCESS_BRIDGE_API_H_

#include <cstdint>

namespace velmo::platform::win32::jab {

using JObject64 = int64_t;
using JInt = int32_t;  // a Java int (a C long on Windows)
using JBoolean = unsigned char;
using Bool = int;  // the Win32 BOOL

// These are the sizes of the fixed wide-character buffers the bridge writes into. They are part of
// the binary layout, so changing one makes every structure that uses it stop matching what the
// bridge fills.
inline constexpr int kMaxStringSize = 1024;
// A short buffer holds 256 wchar_t values, which include any terminator, so the text it carries is
// at most 255 characters.
inline constexpr int kShortStringSize = 256;

// getAccessibleContextInfo fills this for one context, and the caller owns the storage. With
// wchar_t at 2 bytes on Windows, the strings take 2*1024*2 + 4*256*2 = 6144 bytes and the ints and
// Bools 44 more, so a recursive walk that keeps one per level on the stack costs about 6 KB per
// level.
struct AccessibleContextInfo {
  wchar_t name[kMaxStringSize];
  wchar_t description[kMaxStringSize];
  // role and states are in the user's language. The _en_US twins hold the English forms, which
  // stay the same across locales and so suit comparisons in code.
  wchar_t role[kShortStringSize];
  wchar_t role_en_US[kShortStringSize];
  // states is a single string listing the context's states, separated by commas.
  wchar_t states[kShortStringSize];
  wchar_t states_en_US[kShortStringSize];
  // indexInParent is this context's position among its parent's children. childrenCount bounds the
  // index that GetChildFn takes, which runs from 0 to childrenCount - 1.
  JInt indexInParent;
  JInt childrenCount;
  // The bounds are given as origin and size, unlike Rect's right and bottom edges, so converting
  // gives right = x + width and bottom = y + height.
  JInt x;
  JInt y;
  JInt width;
  JInt height;
  // These flags say which further interfaces the context supports. For example, accessibleText
  // says whether the text queries below apply to it.
  Bool accessibleComponent;
  Bool accessibleAction;
  Bool accessibleSelection;
  Bool accessibleText;
  Bool accessibleInterfaces;
};

// GetTableInfoFn fills this for a context. accessibleTable is the handle that GetTableCellFn takes
// as its table argument.
struct AccessibleTableInfo {
  JObject64 caption;
  JObject64 summary;
  // The row and column counts bound GetTableCellFn's row and column, which run from 0 to rowCount
  // - 1 and from 0 to columnCount - 1.
  JInt rowCount;
  JInt columnCount;
  JObject64 accessibleContext;
  JObject64 accessibleTable;
};

// GetTableCellFn fills this for one row and column. accessibleContext is the cell's own Java
// object, which is a reference like others the bridge returns and is handed back through
// ReleaseJavaObjectFn.
struct AccessibleTableCellInfo {
  JObject64 accessibleContext;
  JInt index;
  JInt row;
  // row and column locate the cell, and rowExtent and columnExtent give how many rows and columns
  // it spans.
  JInt column;
  JInt rowExtent;
  JInt columnExtent;
  // isSelected is a one-byte Java boolean, not a four-byte Bool, which sets this struct's layout
  // and padding.
  JBoolean isSelected;
};

// GetTextInfoFn fills this. indexAtPoint is the character at the x and y that the call takes, and
// caretIndex is where the caret is.
struct AccessibleTextInfo {
  JInt charCount;
  JInt caretIndex;
  JInt indexAtPoint;
};

// GetTextItemsFn fills this for one character index: the letter there, and the word and sentence
// containing it, each capped at its buffer's size.
struct AccessibleTextItemsInfo {
  wchar_t letter;
  wchar_t word[kShortStringSize];
  wchar_t sentence[kMaxStringSize];
};

// GetTextSelectionFn fills this. selectedText is capped at kMaxStringSize wide characters, while
// the start and end indices let GetTextRangeFn read the selected span directly.
struct AccessibleTextSelectionInfo {
  JInt selectionStartIndex;
  JInt selectionEndIndex;
  wchar_t selectedText[kMaxStringSize];
};

// The exports this backend calls, with their types. `long` is 32-bit on
// Windows, as the bridge's vm ids are.
using WindowsRunFn = void (*)();
using IsJavaWindowFn = Bool (*)(void* window);
using GetContextFromHwndFn = Bool (*)(void* window, long* vm,
                                      JObject64* context);
using ReleaseJavaObjectFn = void (*)(long vm, JObject64 object);
using GetContextInfoFn = Bool (*)(long vm, JObject64 context,
                                  AccessibleContextInfo* info);
using GetChildFn = JObject64 (*)(long vm, JObject64 context, JInt index);
using GetTableInfoFn = Bool (*)(long vm, JObject64 context,
                                AccessibleTableInfo* info);
using GetTableCellFn = Bool (*)(long vm, JObject64 table, JInt row, JInt column,
                                AccessibleTableCellInfo* info);
using GetTextInfoFn = Bool (*)(long vm, JObject64 text,
                               AccessibleTextInfo* info, JInt x, JInt y);
using GetTextItemsFn = Bool (*)(long vm, JObject64 text,
                                AccessibleTextItemsInfo* items, JInt index);
using GetTextSelectionFn = Bool (*)(long vm, JObject64 text,
                                    AccessibleTextSelectionInfo* info);
using GetTextRangeFn = Bool (*)(long vm, JObject64 text, JInt start, JInt end,
                                wchar_t* out, short length);
using GetValueFn = Bool (*)(long vm, JObject64 value, wchar_t* out,
                            short length);

}  // namespace velmo::platform::win32::jab

// X(name) for every required export, in resolution order.
#define BOX_ACCESS_BRIDGE_EXPORTS(X)                                                                                                            \
  X(Windows_run)                                                                                                                                \
  X(setJavaShutdownFP)                                                                                                                          \
  X(setFocusGainedFP)                                                                                                                           \
  X(setFocusLostFP)                                                                                                                             \
  X(setCaretUpdateFP) X(setMouseClickedFP) X(setMouseEnteredFP) X(setMouseExitedFP) X(                                                          \
      setMousePressedFP) X(setMouseReleasedFP) X(setMenuCanceledFP) X(setMenuDeselectedFP)                                                      \
      X(setMenuSelectedFP) X(setPopupMenuCanceledFP) X(setPopupMenuWillBecomeInvisibleFP) X(                                                    \
          setPopupMenuWillBecomeVisibleFP) X(setPropertyNameChangeFP) X(setPropertyDescriptionChangeFP)                                         \
          X(setPropertyStateChangeFP) X(setPropertyValueChangeFP) X(setPropertySelectionChangeFP) X(                                            \
              setPropertyTextChangeFP) X(setPropertyCaretChangeFP) X(setPropertyVisibleDataChangeFP)                                            \
              X(setPropertyChildChangeFP) X(setPropertyActiveDescendentChangeFP) X(setPropertyTableModelChangeFP) X(                            \
                  releaseJavaObject) X(getVersionInfo) X(isJavaWindow) X(isSameObject) X(getAccessibleContextFromHWND)                          \
                  X(getHWNDFromAccessibleContext) X(getAccessibleContextAt) X(                                                                  \
                      getAccessibleContextWithFocus) X(getAccessibleContextInfo) X(getAccessibleChildFromContext)                               \
                      X(getAccessibleParentFromContext) X(getAccessibleTableInfo) X(                                                            \
                          getAccessibleTableCellInfo) X(getAccessibleTableRowHeader) X(getAccessibleTableColumnHeader)                          \
                          X(getAccessibleTableRowDescription) X(getAccessibleTableColumnDescription) X(                                         \
                              getAccessibleTableRowSelectionCount) X(isAccessibleTableRowSelected)                                              \
                              X(getAccessibleTableRowSelections) X(getAccessibleTableColumnSelectionCount) X(                                   \
                                  isAccessibleTableColumnSelected) X(getAccessibleTableColumnSelections)                                        \
                                  X(getAccessibleTableRow) X(getAccessibleTableColumn) X(                                                       \
                                      getAccessibleTableIndex) X(getAccessibleRelationSet) X(getAccessibleHypertext)                            \
                                      X(activateAccessibleHyperlink) X(getAccessibleHyperlinkCount) X(                                          \
                                          getAccessibleHypertextExt) X(getAccessibleHypertextLinkIndex)                                         \
                                          X(getAccessibleHyperlink) X(getAccessibleKeyBindings) X(                                              \
                                              getAccessibleIcons) X(getAccessibleActions) X(doAccessibleActions)                                \
                                              X(getAccessibleTextInfo) X(                                                                       \
                                                  getAccessibleTextItems) X(getAccessibleTextSelectionInfo)                                     \
                                                  X(getAccessibleTextAttributes) X(                                                             \
                                                      getAccessibleTextRect) X(getAccessibleTextLineBounds)                                     \
                                                      X(getAccessibleTextRange) X(getCurrentAccessibleValueFromContext) X(                      \
                                                          getMaximumAccessibleValueFromContext) X(getMinimumAccessibleValueFromContext)         \
                                                          X(addAccessibleSelectionFromContext) X(                                               \
                                                              clearAccessibleSelectionFromContext) X(getAccessibleSelectionFromContext)         \
                                                              X(getAccessibleSelectionCountFromContext) X(                                      \
                                                                  isAccessibleChildSelectedFromContext) X(removeAccessibleSelectionFromContext) \
                                                                  X(selectAllAccessibleSelectionFromContext) X(                                 \
                                                                      setTextContents) X(getParentWithRole)                                     \
                                                                      X(getTopLevelObject) X(                                                   \
                                                                          getParentWithRoleElseRoot)                                            \
                                                                          X(getObjectDepth) X(                                                  \
                                                                              getActiveDescendent) X(getVirtualAccessibleName)                  \
                                                                              X(requestFocus)                                                   \
                                                                                  X(selectTextRange) X(                                         \
                                                                                      getTextAttributesInRange)                                 \
                                                                                      X(getVisibleChildrenCount) X(                             \
                                                                                          getVisibleChildren)                                   \
                                                                                          X(setCaretPosition)                                   \
                                                                                              X(getCaretLocation)                               \
                                                                                                  X(getEventsWaiting)

#endif  // BOX_PLATFORM_WIN32_ACCESS_BRIDGE_API_H_
