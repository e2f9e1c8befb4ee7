// A Java Access Bridge of the tests, built as a DLL with the bridge's export
// names, so the loader is tested as it loads the real one. Its Java world:
//
//   window 0x4242 -> vm 7, context 100 "Frame" (3 children)
//     101 text "hello world" (name fills its whole buffer, no NUL)
//     102 table 2 x 3 (table object 500, cell (r, c) context 600 + 10r + c)
//     103 value 5 in [0, 10]
//
// Contexts handed out count as live until released; fakeBridgeLiveObjects()
// tells the tests how many are. Built a second time without
// getEventsWaiting (BOX_FAKE_BRIDGE_INCOMPLETE) as a bridge of another
// version. Every other export is a stub answering 0.
#include <cstdint>
#include <cwchar>

#include "platform/win32/access_bridge_api.h"

namespace jab = velmo::platform::win32::jab;

// Exports each function unmangled under its own name, which is the name the loader asks the DLL
// for.
#define BOX_EXPORT extern "C" __declspec(dllexport)

namespace {

// Contexts handed out and not yet released. The HWND lookup, the child lookup and the cell lookup
// each add one, and a release in vm 7 of any nonzero object takes one off.
int g_live = 0;
// Number of calls to Windows_run, read back through fakeBridgeRunCount.
int g_runs = 0;
// The only Java VM id in this world; every call naming another vm fails with 0.
constexpr long kVm = 7;
// Text of context 101: 11 characters at indices 0 to 10, which charCount and the range checks
// below agree with.
const wchar_t kText[] = L"hello world";

// Copies at most size - 1 units and always writes a terminator at out[size - 1], so longer text is
// cut. For example, size 4 with "Frame" gives "Fra". Expects size of at least 1.
void Copy(wchar_t* out, int size, const wchar_t* text) {
  std::wcsncpy(out, text, static_cast<size_t>(size) - 1);
  out[size - 1] = L'\0';
}

}  // namespace

// Lets a test check that every context handed out was released again.
BOX_EXPORT int fakeBridgeLiveObjects() { return g_live; }
BOX_EXPORT int fakeBridgeRunCount() { return g_runs; }

// Only counts calls, so a test can see how often the loader called this export.
BOX_EXPORT void Windows_run() { ++g_runs; }

// Only the handle 0x4242 counts as a Java window; every other handle answers false.
BOX_EXPORT jab::Bool isJavaWindow(void* window) {
  return reinterpret_cast<intptr_t>(window) == 0x4242;
}

// For window 0x4242, hands out root context 100 in vm 7 and counts it live. Any other window
// returns 0 and leaves vm and context untouched.
BOX_EXPORT jab::Bool getAccessibleContextFromHWND(void* window, long* vm,
                                                  jab::JObject64* context) {
  if (reinterpret_cast<intptr_t>(window) != 0x4242) return 0;
  *vm = kVm;
  *context = 100;
  ++g_live;
  return 1;
}

BOX_EXPORT void releaseJavaObject(long vm, jab::JObject64 object) {
  // Any nonzero object in vm 7 counts, whether or not this bridge handed it out; other vms and
  // null are ignored.
  if (vm == kVm && object != 0) --g_live;
}

// Describes contexts 100 to 103 only. Each gets the same role strings, states and a 30 x 40 box at
// (1, 2), while name, index, children and flags differ by context.
BOX_EXPORT jab::Bool getAccessibleContextInfo(
    long vm, jab::JObject64 context, jab::AccessibleContextInfo* info) {
  if (vm != kVm || context < 100 || context > 103) return 0;
  *info = {};
  if (context == 101) {
    // A name that fills the buffer to its last unit.
    for (wchar_t& c : info->name) c = L'n';
  } else {
    // These names go through Copy and so end in a terminator: 100 is "Frame", while 102 and 103
    // are "part".
    Copy(info->name, jab::kMaxStringSize, context == 100 ? L"Frame" : L"part");
  }
  // role and role_en_US hold different strings, so a test can tell which field a reader took.
  Copy(info->role, jab::kShortStringSize, L"Rahmen");
  Copy(info->role_en_US, jab::kShortStringSize, L"frame");
  Copy(info->states_en_US, jab::kShortStringSize, L"enabled,visible");
  // Children sit at indices 0 to 2 in id order, so 101 is 0 and 103 is 2; the root reports -1.
  info->indexInParent =
      context == 100 ? -1 : static_cast<jab::JInt>(context - 101);
  // Agrees with getAccessibleChildFromContext, which hands out exactly three children, and only of
  // 100.
  info->childrenCount = context == 100 ? 3 : 0;
  info->x = 1;
  info->y = 2;
  info->width = 30;
  info->height = 40;
  // Only 101 claims text, as the text calls below accept only context 101.
  info->accessibleText = context == 101;
  // Only 102, the table, reports any interface flags.
  info->accessibleInterfaces = context == 102 ? 0x10 : 0;
  return 1;
}

BOX_EXPORT jab::JObject64 getAccessibleChildFromContext(long vm,
                                                        jab::JObject64 context,
                                                        jab::JInt index) {
  // Only the root has children. Indices 0 to 2 give contexts 101 to 103, so index 1 gives 102, and
  // each one handed out counts as live.
  if (vm != kVm || context != 100 || index < 0 || index > 2) return 0;
  ++g_live;
  return 101 + index;
}

namespace {
// Shared body of the table info calls: context 102 only, 3 columns and table object 500, with the
// row count chosen by the caller.
jab::Bool Table(long vm, jab::JObject64 context, jab::AccessibleTableInfo* info,
                int rows) {
  if (vm != kVm || context != 102) return 0;
  *info = {};
  info->rowCount = rows;
  info->columnCount = 3;
  info->accessibleContext = 102;
  info->accessibleTable = 500;
  return 1;
}
}  // namespace

BOX_EXPORT jab::Bool getAccessibleTableInfo(long vm, jab::JObject64 context,
                                            jab::AccessibleTableInfo* info) {
  // The table itself has 2 rows.
  return Table(vm, context, info, 2);
}
BOX_EXPORT jab::Bool getAccessibleTableColumnHeader(
    long vm, jab::JObject64 context, jab::AccessibleTableInfo* info) {
  // The column header is a one-row table with the same 3 columns and the same table object 500; it
  // is not counted as live.
  return Table(vm, context, info, 1);
}
BOX_EXPORT jab::Bool getAccessibleTableRowHeader(long, jab::JObject64,
                                                 jab::AccessibleTableInfo*) {
  // There is no row header, so this always fails.
  return 0;
}

BOX_EXPORT jab::Bool getAccessibleTableCellInfo(
    long vm, jab::JObject64 table, jab::JInt row, jab::JInt column,
    jab::AccessibleTableCellInfo* info) {
  // Accepts only rows 0 to 1 and columns 0 to 2 of table 500, matching the 2 x 3 table info.
  if (vm != kVm || table != 500 || row < 0 || row > 1 || column < 0 ||
      column > 2) {
    return 0;
  }
  *info = {};
  // For row 1, column 2: context 600 + 10 + 2 = 612, and index 1 * 3 + 2 = 5.
  info->accessibleContext = 600 + 10 * row + column;
  info->index = row * 3 + column;
  info->row = row;
  info->column = column;
  info->rowExtent = 1;
  info->columnExtent = 1;
  // Only the diagonal cells (0, 0) and (1, 1) are selected.
  info->isSelected = row == column;
  // Each cell context handed out counts as live until released.
  ++g_live;
  return 1;
}

BOX_EXPORT jab::Bool getAccessibleTextInfo(long vm, jab::JObject64 text,
                                           jab::AccessibleTextInfo* info,
                                           jab::JInt x, jab::JInt y) {
  if (vm != kVm || text != 101) return 0;
  // 11 is kText's length; the caret is fixed at index 3.
  info->charCount = 11;
  info->caretIndex = 3;
  // Answers x + y so a test can see which point reached the bridge; (4, 5) gives 9.
  info->indexAtPoint = x + y;
  return 1;
}

BOX_EXPORT jab::Bool getAccessibleTextRange(long vm, jab::JObject64 text,
                                            jab::JInt start, jab::JInt end,
                                            wchar_t* out, short length) {
  // end is inclusive and at most 10, the last index of kText; a start beyond end fails.
  if (vm != kVm || text != 101 || start < 0 || end > 10 || end < start) {
    return 0;
  }
  // Because the range is inclusive, start 0 and end 4 copy 5 units, "hello".
  const int count = end - start + 1;
  // The buffer must also hold the terminator, so that range needs a length of at least 6, or the
  // call fails with nothing written.
  if (count + 1 > length) return 0;
  std::wmemcpy(out, kText + start, static_cast<size_t>(count));
  out[count] = L'\0';
  return 1;
}

BOX_EXPORT jab::Bool getAccessibleTextItems(long vm, jab::JObject64 text,
                                            jab::AccessibleTextItemsInfo* items,
                                            jab::JInt index) {
  // Accepts indices 0 to 10 only. Index 5 is the space, which already reports the word "world".
  if (vm != kVm || text != 101 || index < 0 || index > 10) return 0;
  *items = {};
  items->letter = kText[index];
  Copy(items->word, jab::kShortStringSize, index < 5 ? L"hello" : L"world");
  // The sentence is the whole text, whatever the index.
  Copy(items->sentence, jab::kMaxStringSize, kText);
  return 1;
}

BOX_EXPORT jab::Bool getAccessibleTextSelectionInfo(
    long vm, jab::JObject64 text, jab::AccessibleTextSelectionInfo* info) {
  // The selection is the same for every call: indices 0 to 5 with the text "hello".
  if (vm != kVm || text != 101) return 0;
  *info = {};
  info->selectionStartIndex = 0;
  info->selectionEndIndex = 5;
  Copy(info->selectedText, jab::kMaxStringSize, L"hello");
  return 1;
}

namespace {
// Shared body of the value calls: context 103 only, with the value written as text through Copy,
// so length bounds it and cuts longer values.
jab::Bool Value(long vm, jab::JObject64 context, wchar_t* out, short length,
                const wchar_t* value) {
  if (vm != kVm || context != 103) return 0;
  Copy(out, length, value);
  return 1;
}
}  // namespace

BOX_EXPORT jab::Bool getCurrentAccessibleValueFromContext(
    long vm, jab::JObject64 context, wchar_t* out, short length) {
  return Value(vm, context, out, length, L"5");
}
BOX_EXPORT jab::Bool getMaximumAccessibleValueFromContext(
    long vm, jab::JObject64 context, wchar_t* out, short length) {
  return Value(vm, context, out, length, L"10");
}
BOX_EXPORT jab::Bool getMinimumAccessibleValueFromContext(
    long vm, jab::JObject64 context, wchar_t* out, short length) {
  return Value(vm, context, out, length, L"0");
}

// Each stub takes no parameters and returns 0, so the export only has to exist under its name.
// getEventsWaiting is left out when BOX_FAKE_BRIDGE_INCOMPLETE is defined, to build the incomplete
// bridge.
#define BOX_STUB(name) \
  BOX_EXPORT int name() { return 0; }
// The callback setters register nothing, so this bridge never raises events.
BOX_STUB(setJavaShutdownFP)
BOX_STUB(setFocusGainedFP)
BOX_STUB(setFocusLostFP)
BOX_STUB(setCaretUpdateFP)
BOX_STUB(setMouseClickedFP)
BOX_STUB(setMouseEnteredFP)
BOX_STUB(setMouseExitedFP)
BOX_STUB(setMousePressedFP)
BOX_STUB(setMouseReleasedFP)
BOX_STUB(setMenuCanceledFP)
BOX_STUB(setMenuDeselectedFP)
BOX_STUB(setMenuSelectedFP)
BOX_STUB(setPopupMenuCanceledFP)
BOX_STUB(setPopupMenuWillBecomeInvisibleFP)
BOX_STUB(setPopupMenuWillBecomeVisibleFP)
BOX_STUB(setPropertyNameChangeFP)
BOX_STUB(setPropertyDescriptionChangeFP)
BOX_STUB(setPropertyStateChangeFP)
BOX_STUB(setPropertyValueChangeFP)
BOX_STUB(setPropertySelectionChangeFP)
BOX_STUB(setPropertyTextChangeFP)
BOX_STUB(setPropertyCaretChangeFP)
BOX_STUB(setPropertyVisibleDataChangeFP)
BOX_STUB(setPropertyChildChangeFP)
BOX_STUB(setPropertyActiveDescendentChangeFP)
BOX_STUB(setPropertyTableModelChangeFP)
BOX_STUB(getVersionInfo)
BOX_STUB(isSameObject)
BOX_STUB(getHWNDFromAccessibleContext)
BOX_STUB(getAccessibleContextAt)
BOX_STUB(getAccessibleContextWithFocus)
BOX_STUB(getAccessibleParentFromContext)
BOX_STUB(getAccessibleTableRowDescription)
BOX_STUB(getAccessibleTableColumnDescription)
BOX_STUB(getAccessibleTableRowSelectionCount)
BOX_STUB(isAccessibleTableRowSelected)
BOX_STUB(getAccessibleTableRowSelections)
BOX_STUB(getAccessibleTableColumnSelectionCount)
BOX_STUB(isAccessibleTableColumnSelected)
BOX_STUB(getAccessibleTableColumnSelections)
BOX_STUB(getAccessibleTableRow)
BOX_STUB(getAccessibleTableColumn)
BOX_STUB(getAccessibleTableIndex)
BOX_STUB(getAccessibleRelationSet)
BOX_STUB(getAccessibleHypertext)
BOX_STUB(activateAccessibleHyperlink)
BOX_STUB(getAccessibleHyperlinkCount)
BOX_STUB(getAccessibleHypertextExt)
BOX_STUB(getAccessibleHypertextLinkIndex)
BOX_STUB(getAccessibleHyperlink)
BOX_STUB(getAccessibleKeyBindings)
BOX_STUB(getAccessibleIcons)
BOX_STUB(getAccessibleActions)
BOX_STUB(doAccessibleActions)
BOX_STUB(getAccessibleTextAttributes)
BOX_STUB(getAccessibleTextRect)
BOX_STUB(getAccessibleTextLineBounds)
BOX_STUB(addAccessibleSelectionFromContext)
BOX_STUB(clearAccessibleSelectionFromContext)
BOX_STUB(getAccessibleSelectionFromContext)
BOX_STUB(getAccessibleSelectionCountFromContext)
BOX_STUB(isAccessibleChildSelectedFromContext)
BOX_STUB(removeAccessibleSelectionFromContext)
BOX_STUB(selectAllAccessibleSelectionFromContext)
BOX_STUB(setTextContents)
BOX_STUB(getParentWithRole)
BOX_STUB(getTopLevelObject)
BOX_STUB(getParentWithRoleElseRoot)
BOX_STUB(getObjectDepth)
BOX_STUB(getActiveDescendent)
BOX_STUB(getVirtualAccessibleName)
BOX_STUB(requestFocus)
BOX_STUB(selectTextRange)
BOX_STUB(getTextAttributesInRange)
BOX_STUB(getVisibleChildrenCount)
BOX_STUB(getVisibleChildren)
BOX_STUB(setCaretPosition)
BOX_STUB(getCaretLocation)
#ifndef BOX_FAKE_BRIDGE_INCOMPLETE
BOX_STUB(getEventsWaiting)
#endif
