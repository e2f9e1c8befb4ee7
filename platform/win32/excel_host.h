// The desktop facts the Excel library needs, from Win32: class names,
// parent windows and rectangles, Excel's native object model through
// OLEACC (OBJID_NATIVEOM), the screen's logical pixels per inch, the
// clipboard's bitmap, folders and sleeping.
//
// Thread safety: the extracting thread only (the objects it hands out
// belong to that thread's apartment).
#ifndef BOX_PLATFORM_WIN32_EXCEL_HOST_H_
#define BOX_PLATFORM_WIN32_EXCEL_HOST_H_

#include "platform/excel_host.h"

namespace velmo::platform::win32 {

class Win32ExcelHost : public ExcelHost {
 public:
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
  void Sleep(std::chrono::milliseconds duration) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_EXCEL_HOST_H_
