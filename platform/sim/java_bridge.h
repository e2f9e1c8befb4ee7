// The sim's JavaBridge: a window is a Java window when its scene entry sets
// `java`, and its accessible contexts are those the entry describes (the
// Java bridge fake of driver/java, built from every Java window of the
// scene; platform/sim/fake_descriptions.h).
//
// The fake is made anew for each scene: Java objects handed out under the
// previous scene then fail every query, as those of a closed Java window do.
//
// Thread safety: any thread; the fake is used under the bridge's mutex.
#ifndef BOX_PLATFORM_SIM_JAVA_BRIDGE_H_
#define BOX_PLATFORM_SIM_JAVA_BRIDGE_H_

#include <memory>
#include <mutex>
#include <string>

#include "platform/java_bridge.h"
#include "platform/sim/desktop.h"

namespace velmo {
class FakeJavaBridge;
}

namespace velmo::platform::sim {

class SimJavaBridge : public JavaBridge {
 public:
  explicit SimJavaBridge(Desktop& desktop);
  ~SimJavaBridge() override;

  // The sim's bridge is always available.
  bool Initialize() override { return true; }
  bool IsLoaded() override { return true; }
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
  // The fake of the current scene.
  // REQUIRES: mu_ held.
  FakeJavaBridge& FakeLocked();

  Desktop& desktop_;
  std::mutex mu_;
  std::shared_ptr<const Scene> scene_;  // the scene fake_ was made for
  std::unique_ptr<FakeJavaBridge> fake_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_JAVA_BRIDGE_H_
