// The Java Access Bridge loaded at run time: the bridge DLL of this
// process's width ("WindowsAccessBridge-64" for the 64-bit build), every
// export of the published interface resolved, then Windows_run called once.
// Until all of that succeeded the bridge is not loaded and every query
// fails. The module is never unloaded (its threads outlive any caller).
//
// Texts are copied out of the bridge's fixed-size buffers up to their first
// NUL and never past the buffer, so a bridge that fills a buffer without a
// terminator cannot make us read beyond it.
//
// Thread safety: Initialize on the main thread; afterwards the function
// pointers never change, and queries may come from any thread.
#ifndef BOX_PLATFORM_WIN32_JAVA_BRIDGE_H_
#define BOX_PLATFORM_WIN32_JAVA_BRIDGE_H_

#include <atomic>
#include <memory>
#include <string>

#include "platform/java_bridge.h"

namespace velmo::platform::win32 {

class Win32JavaBridge : public JavaBridge {
 public:
  // `module` is the DLL's name as LoadLibrary takes it.
  explicit Win32JavaBridge(std::wstring module = L"WindowsAccessBridge-64");
  ~Win32JavaBridge() override;

  bool Initialize() override;
  bool IsLoaded() override { return loaded_.load(); }
  bool IsJavaWindow(WindowHandle window) override;

  bool GetAccessibleContextFromHwnd(WindowHandle window, JavaVmId* vm,
                                    JavaObject* context) override;
  void ReleaseJavaObject(JavaVmId vm, JavaObject object) override;
  bool GetAccessibleContextInfo(JavaVmId vm, JavaObject context,
                                JavaContextInfo* info) override;
  JavaObject GetAccessibleChildFromContext(JavaVmId vm, JavaObject context,
                                           int32_t index) override;
  bool GetAccessibleTableInfo(JavaVmId vm, JavaObject context,
                              JavaTableInfo* info) override;
  bool GetAccessibleTableColumnHeader(JavaVmId vm, JavaObject context,
                                      JavaTableInfo* info) override;
  bool GetAccessibleTableRowHeader(JavaVmId vm, JavaObject context,
                                   JavaTableInfo* info) override;
  bool GetAccessibleTableCellInfo(JavaVmId vm, JavaObject table, int32_t row,
                                  int32_t column,
                                  JavaTableCellInfo* info) override;
  bool GetAccessibleTextInfo(JavaVmId vm, JavaObject context, int32_t x,
                             int32_t y, JavaTextInfo* info) override;
  bool GetAccessibleTextRange(JavaVmId vm, JavaObject context, int32_t start,
                              int32_t end, std::u16string* text) override;
  bool GetAccessibleTextItems(JavaVmId vm, JavaObject context, int32_t index,
                              JavaTextItems* items) override;
  bool GetAccessibleTextSelectionInfo(JavaVmId vm, JavaObject context,
                                      JavaTextSelection* info) override;
  bool GetCurrentAccessibleValue(JavaVmId vm, JavaObject context,
                                 std::u16string* value) override;
  bool GetMaximumAccessibleValue(JavaVmId vm, JavaObject context,
                                 std::u16string* value) override;
  bool GetMinimumAccessibleValue(JavaVmId vm, JavaObject context,
                                 std::u16string* value) override;

 private:
  struct Exports;

  std::wstring module_name_;
  std::atomic<bool> loaded_{false};
  std::unique_ptr<Exports> exports_;  // filled once by Initialize
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_JAVA_BRIDGE_H_
