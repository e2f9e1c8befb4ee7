/*
 * Forwards each Java bridge query to a FakeJavaBridge built from the current scene's windows. Each
 * query takes mu_ and calls FakeLocked, which replaces the fake whenever the desktop's scene
 * object changes, so the first query after a change already answers from the new scene.
 * IsJavaWindow alone skips both the fake and the mutex and reads the window's entry in the desktop
 * frame.
 */
#include "platform/sim/java_bridge.h"

#include <vector>

#include "platform/fakes/fake_java_bridge.h"
#include "platform/sim/fake_descriptions.h"

namespace velmo::platform::sim {

SimJavaBridge::SimJavaBridge(Desktop& desktop) : desktop_(desktop) {}

SimJavaBridge::~SimJavaBridge() = default;

bool SimJavaBridge::IsJavaWindow(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  // A handle that is not in the current frame is not a Java window.
  return entry && entry->content->java;
}

FakeJavaBridge& SimJavaBridge::FakeLocked() {
  const auto frame = desktop_.frame();
  // Reassigning fake_ destroys the previous scene's fake.
  if (!fake_ || scene_ != frame->scene) {
    SceneWindows windows;
    // All windows go in; JavaBridgeDescription keeps only those with `java`.
    for (const WindowEntry& entry : frame->windows) {
      windows.push_back(entry.content.get());
    }
    // The scene's descriptions were checked on load, so this cannot throw.
    fake_ = std::make_unique<FakeJavaBridge>(JavaBridgeDescription(windows));
    scene_ = frame->scene;
  }
  return *fake_;
}

bool SimJavaBridge::GetAccessibleContextFromHwnd(WindowHandle window,
                                                 JavaVmId* vm,
                                                 JavaObject* context) {
  std::lock_guard<std::mutex> lock(mu_);
  // vm and context are filled by the fake of this scene and mean something only to it.
  return FakeLocked().GetAccessibleContextFromHwnd(window, vm, context);
}

void SimJavaBridge::ReleaseJavaObject(JavaVmId vm, JavaObject object) {
  std::lock_guard<std::mutex> lock(mu_);
  // Goes to the current scene's fake, even when the object came from an earlier one.
  FakeLocked().ReleaseJavaObject(vm, object);
}

bool SimJavaBridge::GetAccessibleContextInfo(JavaVmId vm, JavaObject context,
                                             JavaContextInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  return FakeLocked().GetAccessibleContextInfo(vm, context, info);
}

JavaObject SimJavaBridge::GetAccessibleChildFromContext(JavaVmId vm,
                                                        JavaObject context,
                                                        int32_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  // index is passed on unchecked; any range handling is the fake's.
  return FakeLocked().GetAccessibleChildFromContext(vm, context, index);
}

bool SimJavaBridge::GetAccessibleTableInfo(JavaVmId vm, JavaObject context,
                                           JavaTableInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  // Table, header and cell queries take the same mutex, so no single call can span a rebuild of
  // the fake.
  return FakeLocked().GetAccessibleTableInfo(vm, context, info);
}

bool SimJavaBridge::GetAccessibleTableColumnHeader(JavaVmId vm,
                                                   JavaObject context,
                                                   JavaTableInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  return FakeLocked().GetAccessibleTableColumnHeader(vm, context, info);
}

bool SimJavaBridge::GetAccessibleTableRowHeader(JavaVmId vm, JavaObject context,
                                                JavaTableInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  return FakeLocked().GetAccessibleTableRowHeader(vm, context, info);
}

bool SimJavaBridge::GetAccessibleTableCellInfo(JavaVmId vm, JavaObject table,
                                               int32_t row, int32_t column,
                                               JavaTableCellInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  // row and column are passed on as given.
  return FakeLocked().GetAccessibleTableCellInfo(vm, table, row, column, info);
}

bool SimJavaBridge::GetAccessibleTextInfo(JavaVmId vm, JavaObject context,
                                          int32_t x, int32_t y,
                                          JavaTextInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  // x and y go to the fake unchanged.
  return FakeLocked().GetAccessibleTextInfo(vm, context, x, y, info);
}

bool SimJavaBridge::GetAccessibleTextRange(JavaVmId vm, JavaObject context,
                                           int32_t start, int32_t end,
                                           std::u16string* text) {
  std::lock_guard<std::mutex> lock(mu_);
  // start and end are passed on without ordering or range checks.
  return FakeLocked().GetAccessibleTextRange(vm, context, start, end, text);
}

bool SimJavaBridge::GetAccessibleTextItems(JavaVmId vm, JavaObject context,
                                           int32_t index,
                                           JavaTextItems* items) {
  std::lock_guard<std::mutex> lock(mu_);
  return FakeLocked().GetAccessibleTextItems(vm, context, index, items);
}

bool SimJavaBridge::GetAccessibleTextSelectionInfo(JavaVmId vm,
                                                   JavaObject context,
                                                   JavaTextSelection* info) {
  std::lock_guard<std::mutex> lock(mu_);
  return FakeLocked().GetAccessibleTextSelectionInfo(vm, context, info);
}

bool SimJavaBridge::GetCurrentAccessibleValue(JavaVmId vm, JavaObject context,
                                              std::u16string* value) {
  std::lock_guard<std::mutex> lock(mu_);
  // Current, maximum and minimum values all come back as UTF-16 text.
  return FakeLocked().GetCurrentAccessibleValue(vm, context, value);
}

bool SimJavaBridge::GetMaximumAccessibleValue(JavaVmId vm, JavaObject context,
                                              std::u16string* value) {
  std::lock_guard<std::mutex> lock(mu_);
  return FakeLocked().GetMaximumAccessibleValue(vm, context, value);
}

bool SimJavaBridge::GetMinimumAccessibleValue(JavaVmId vm, JavaObject context,
                                              std::u16string* value) {
  std::lock_guard<std::mutex> lock(mu_);
  // As with the two before, the returned bool and the filled value are the fake's.
  return FakeLocked().GetMinimumAccessibleValue(vm, context, value);
}

}  // namespace velmo::platform::sim
