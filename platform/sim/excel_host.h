// The sim's ExcelHost: window facts from the desktop (class names, parents
// and rectangles of its windows), and Excel's object model from the Excel
// fake (driver/excel) of each window that carries `excel`
// (platform/sim/fake_descriptions.h). A window of class "EXCEL7" without
// `excel` is a worksheet window whose object model cannot be reached.
//
// The fakes are made anew for each scene; objects handed out before keep
// their fake alive and keep answering from it. The desktop has no clipboard
// bitmap of its own: the clipboard calls go to the first Excel window's
// fake. Sleep returns at once (the fakes' retries cost no time).
//
// Thread safety: any thread; the fakes and every object they hand out are
// used under one mutex (platform/sim/locked_automation_object.h).
#ifndef BOX_PLATFORM_SIM_EXCEL_HOST_H_
#define BOX_PLATFORM_SIM_EXCEL_HOST_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/excel_host.h"
#include "platform/sim/desktop.h"
#include "platform/sim/locked_automation_object.h"

namespace velmo {
class FakeExcel;
}

namespace velmo::platform::sim {

class SimExcelHost : public ExcelHost {
 public:
  explicit SimExcelHost(Desktop& desktop);
  ~SimExcelHost() override;

  std::string GetClassName(WindowHandle window) override;
  CallStatus GetNativeObjectModel(WindowHandle window,
                                  AutomationObjectPtr* out) override;
  CallStatus GetParent(WindowHandle window, WindowHandle* parent) override;
  std::optional<Rect> GetWindowRect(WindowHandle window) override;
  int32_t GetLogPixelsX() override;
  int32_t GetLogPixelsY() override;
  CallStatus OpenClipboard(WindowHandle owner) override;
  void CloseClipboard() override;
  CallStatus GetClipboardBitmap(Image* image) override;
  bool FolderExists(std::string_view path) override;
  void Sleep(std::chrono::milliseconds) override {}

 private:
  // The fake of `window`, or null.
  // REQUIRES: lock_.mutex held.
  std::shared_ptr<FakeExcel> FakeLocked(WindowHandle window);
  // The first Excel window's fake, or null.
  // REQUIRES: lock_.mutex held.
  std::shared_ptr<FakeExcel> FirstLocked();
  void SyncLocked();

  Desktop& desktop_;
  AutomationLock lock_;
  std::shared_ptr<const Scene> scene_;
  std::map<WindowHandle, std::shared_ptr<FakeExcel>> fakes_;
  std::shared_ptr<FakeExcel> first_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_EXCEL_HOST_H_
