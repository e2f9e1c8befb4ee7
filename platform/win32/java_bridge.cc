#include "platform/win32/java_bridge.h"

#include <algorithm>

#include "platform/win32/access_bridge_api.h"
#include "platform/win32/convert.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

// The text of a fixed-size buffer: up to its first NUL, never past its end.
template <size_t N>
std::u16string Text(const wchar_t (&buffer)[N]) {
  const wchar_t* end = std::find(buffer, buffer + N, L'\0');
  return std::u16string(buffer, end);
}

// The bridge's text calls take the buffer length as a short.
constexpr int kMaxTextUnits = 32767;

}  // namespace

struct Win32JavaBridge::Exports {
  HMODULE module = nullptr;
  jab::WindowsRunFn windows_run = nullptr;
  jab::IsJavaWindowFn is_java_window = nullptr;
  jab::GetContextFromHwndFn context_from_hwnd = nullptr;
  jab::ReleaseJavaObjectFn release = nullptr;
  jab::GetContextInfoFn context_info = nullptr;
  jab::GetChildFn child = nullptr;
  jab::GetTableInfoFn table_info = nullptr;
  jab::GetTableInfoFn column_header = nullptr;
  jab::GetTableInfoFn row_header = nullptr;
  jab::GetTableCellFn table_cell = nullptr;
  jab::GetTextInfoFn text_info = nullptr;
  jab::GetTextItemsFn text_items = nullptr;
  jab::GetTextSelectionFn text_selection = nullptr;
  jab::GetTextRangeFn text_range = nullptr;
  jab::GetValueFn current_value = nullptr;
  jab::GetValueFn maximum_value = nullptr;
  jab::GetValueFn minimum_value = nullptr;
};

Win32JavaBridge::Win32JavaBridge(std::wstring module)
    : module_name_(std::move(module)), exports_(std::make_unique<Exports>()) {}

Win32JavaBridge::~Win32JavaBridge() = default;

bool Win32JavaBridge::Initialize() {
  if (loaded_.load()) return true;
  HMODULE module = LoadLibraryW(module_name_.c_str());
  if (module == nullptr) return false;
    // Every export of the interface must be there: a bridge of another
    // version is not used at all.
#define BOX_RESOLVE(name) \
  if (GetProcAddress(module, #name) == nullptr) return false;
  BOX_ACCESS_BRIDGE_EXPORTS(BOX_RESOLVE)
#undef BOX_RESOLVE
  Exports& e = *exports_;
  e.module = module;
  auto get = [module](const char* name, auto* target) {
    *target = reinterpret_cast<std::remove_pointer_t<decltype(target)>>(
        reinterpret_cast<void*>(GetProcAddress(module, name)));
  };
  get("Windows_run", &e.windows_run);
  get("isJavaWindow", &e.is_java_window);
  get("getAccessibleContextFromHWND", &e.context_from_hwnd);
  get("releaseJavaObject", &e.release);
  get("getAccessibleContextInfo", &e.context_info);
  get("getAccessibleChildFromContext", &e.child);
  get("getAccessibleTableInfo", &e.table_info);
  get("getAccessibleTableColumnHeader", &e.column_header);
  get("getAccessibleTableRowHeader", &e.row_header);
  get("getAccessibleTableCellInfo", &e.table_cell);
  get("getAccessibleTextInfo", &e.text_info);
  get("getAccessibleTextItems", &e.text_items);
  get("getAccessibleTextSelectionInfo", &e.text_selection);
  get("getAccessibleTextRange", &e.text_range);
  get("getCurrentAccessibleValueFromContext", &e.current_value);
  get("getMaximumAccessibleValueFromContext", &e.maximum_value);
  get("getMinimumAccessibleValueFromContext", &e.minimum_value);
  e.windows_run();
  loaded_.store(true);
  return true;
}

bool Win32JavaBridge::IsJavaWindow(WindowHandle window) {
  if (!loaded_.load()) return false;
  return exports_->is_java_window(
             reinterpret_cast<void*>(ToNativeHandle(window))) != 0;
}

bool Win32JavaBridge::GetAccessibleContextFromHwnd(WindowHandle window,
                                                   JavaVmId* vm,
                                                   JavaObject* context) {
  if (!loaded_.load()) return false;
  long vm_id = 0;
  jab::JObject64 object = 0;
  if (!exports_->context_from_hwnd(
          reinterpret_cast<void*>(ToNativeHandle(window)), &vm_id, &object)) {
    return false;
  }
  *vm = vm_id;
  *context = object;
  return true;
}

void Win32JavaBridge::ReleaseJavaObject(JavaVmId vm, JavaObject object) {
  if (loaded_.load()) exports_->release(vm, object);
}

bool Win32JavaBridge::GetAccessibleContextInfo(JavaVmId vm, JavaObject context,
                                               JavaContextInfo* info) {
  if (!loaded_.load()) return false;
  auto raw = std::make_unique<jab::AccessibleContextInfo>();
  if (!exports_->context_info(vm, context, raw.get())) return false;
  info->name = Text(raw->name);
  info->description = Text(raw->description);
  info->role = Text(raw->role);
  info->role_en_us = Text(raw->role_en_US);
  info->states = Text(raw->states);
  info->states_en_us = Text(raw->states_en_US);
  info->index_in_parent = raw->indexInParent;
  info->children_count = raw->childrenCount;
  info->x = raw->x;
  info->y = raw->y;
  info->width = raw->width;
  info->height = raw->height;
  info->accessible_component = raw->accessibleComponent != 0;
  info->accessible_action = raw->accessibleAction != 0;
  info->accessible_selection = raw->accessibleSelection != 0;
  info->accessible_text = raw->accessibleText != 0;
  info->accessible_interfaces = raw->accessibleInterfaces;
  return true;
}

JavaObject Win32JavaBridge::GetAccessibleChildFromContext(JavaVmId vm,
                                                          JavaObject context,
                                                          int32_t index) {
  if (!loaded_.load()) return 0;
  return exports_->child(vm, context, index);
}

namespace {

bool ReadTable(jab::GetTableInfoFn fn, JavaVmId vm, JavaObject context,
               JavaTableInfo* info) {
  jab::AccessibleTableInfo raw{};
  if (!fn(vm, context, &raw)) return false;
  info->caption = raw.caption;
  info->summary = raw.summary;
  info->row_count = raw.rowCount;
  info->column_count = raw.columnCount;
  info->context = raw.accessibleContext;
  info->table = raw.accessibleTable;
  return true;
}

bool ReadValue(jab::GetValueFn fn, JavaVmId vm, JavaObject context,
               std::u16string* value) {
  wchar_t buffer[jab::kShortStringSize] = {};
  if (!fn(vm, context, buffer, jab::kShortStringSize)) return false;
  *value = Text(buffer);
  return true;
}

}  // namespace

bool Win32JavaBridge::GetAccessibleTableInfo(JavaVmId vm, JavaObject context,
                                             JavaTableInfo* info) {
  return loaded_.load() && ReadTable(exports_->table_info, vm, context, info);
}

bool Win32JavaBridge::GetAccessibleTableColumnHeader(JavaVmId vm,
                                                     JavaObject context,
                                                     JavaTableInfo* info) {
  return loaded_.load() &&
         ReadTable(exports_->column_header, vm, context, info);
}

bool Win32JavaBridge::GetAccessibleTableRowHeader(JavaVmId vm,
                                                  JavaObject context,
                                                  JavaTableInfo* info) {
  return loaded_.load() && ReadTable(exports_->row_header, vm, context, info);
}

bool Win32JavaBridge::GetAccessibleTableCellInfo(JavaVmId vm, JavaObject table,
                                                 int32_t row, int32_t column,
                                                 JavaTableCellInfo* info) {
  if (!loaded_.load()) return false;
  jab::AccessibleTableCellInfo raw{};
  if (!exports_->table_cell(vm, table, row, column, &raw)) return false;
  info->context = raw.accessibleContext;
  info->index = raw.index;
  info->row = raw.row;
  info->column = raw.column;
  info->row_extent = raw.rowExtent;
  info->column_extent = raw.columnExtent;
  info->selected = raw.isSelected != 0;
  return true;
}

bool Win32JavaBridge::GetAccessibleTextInfo(JavaVmId vm, JavaObject context,
                                            int32_t x, int32_t y,
                                            JavaTextInfo* info) {
  if (!loaded_.load()) return false;
  jab::AccessibleTextInfo raw{};
  if (!exports_->text_info(vm, context, &raw, x, y)) return false;
  info->char_count = raw.charCount;
  info->caret_index = raw.caretIndex;
  info->index_at_point = raw.indexAtPoint;
  return true;
}

bool Win32JavaBridge::GetAccessibleTextRange(JavaVmId vm, JavaObject context,
                                             int32_t start, int32_t end,
                                             std::u16string* text) {
  if (!loaded_.load() || start < 0 || end < start) return false;
  // Both ends are included, and the bridge adds a NUL.
  const int64_t wanted = static_cast<int64_t>(end) - start + 2;
  const int units = static_cast<int>(std::min<int64_t>(wanted, kMaxTextUnits));
  std::wstring buffer(static_cast<size_t>(units), L'\0');
  if (!exports_->text_range(vm, context, start, end, buffer.data(),
                            static_cast<short>(units))) {
    return false;
  }
  buffer.resize(std::find(buffer.begin(), buffer.end(), L'\0') -
                buffer.begin());
  *text = ToU16(buffer);
  return true;
}

bool Win32JavaBridge::GetAccessibleTextItems(JavaVmId vm, JavaObject context,
                                             int32_t index,
                                             JavaTextItems* items) {
  if (!loaded_.load()) return false;
  auto raw = std::make_unique<jab::AccessibleTextItemsInfo>();
  if (!exports_->text_items(vm, context, raw.get(), index)) return false;
  items->letter = static_cast<char16_t>(raw->letter);
  items->word = Text(raw->word);
  items->sentence = Text(raw->sentence);
  return true;
}

bool Win32JavaBridge::GetAccessibleTextSelectionInfo(JavaVmId vm,
                                                     JavaObject context,
                                                     JavaTextSelection* info) {
  if (!loaded_.load()) return false;
  auto raw = std::make_unique<jab::AccessibleTextSelectionInfo>();
  if (!exports_->text_selection(vm, context, raw.get())) return false;
  info->start = raw->selectionStartIndex;
  info->end = raw->selectionEndIndex;
  info->selected_text = Text(raw->selectedText);
  return true;
}

bool Win32JavaBridge::GetCurrentAccessibleValue(JavaVmId vm, JavaObject context,
                                                std::u16string* value) {
  return loaded_.load() &&
         ReadValue(exports_->current_value, vm, context, value);
}

bool Win32JavaBridge::GetMaximumAccessibleValue(JavaVmId vm, JavaObject context,
                                                std::u16string* value) {
  return loaded_.load() &&
         ReadValue(exports_->maximum_value, vm, context, value);
}

bool Win32JavaBridge::GetMinimumAccessibleValue(JavaVmId vm, JavaObject context,
                                                std::u16string* value) {
  return loaded_.load() &&
         ReadValue(exports_->minimum_value, vm, context, value);
}

}  // namespace velmo::platform::win32
