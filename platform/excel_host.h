// What the Excel library needs from the desktop besides Excel's object model:
// window facts of the worksheet window, its native object model, the screen's
// logical resolution, the clipboard's bitmap, the file system and sleeping.
//
// Win32 failures come back as a CallStatus whose `hr` is the HRESULT form of
// the thread's last error (HRESULT_FROM_WIN32) and whose message is the
// system's text for it.
//
// Thread safety: called on the extracting thread only (the objects it hands
// out belong to that thread's apartment).
#ifndef BOX_PLATFORM_EXCEL_HOST_H_
#define BOX_PLATFORM_EXCEL_HOST_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/image/image.h"
#include "platform/automation_object.h"
#include "platform/types.h"

namespace velmo::platform {

class ExcelHost {
 public:
  virtual ~ExcelHost() = default;

  // The window's class name (GetClassNameA into 256 bytes); empty for no
  // window.
  virtual std::string GetClassName(WindowHandle window) = 0;
  // Excel's Window object behind a worksheet window
  // (AccessibleObjectFromWindow with OBJID_NATIVEOM and IID_IDispatch).
  virtual CallStatus GetNativeObjectModel(WindowHandle window,
                                          AutomationObjectPtr* out) = 0;
  // The parent window; kNoWindow with a failed status when there is none.
  virtual CallStatus GetParent(WindowHandle window, WindowHandle* parent) = 0;
  // The window rectangle in screen pixels; no value for no window.
  virtual std::optional<Rect> GetWindowRect(WindowHandle window) = 0;
  // Logical pixels per inch of the screen (LOGPIXELSX, LOGPIXELSY).
  virtual int32_t GetLogPixelsX() = 0;
  virtual int32_t GetLogPixelsY() = 0;

  // The clipboard, opened for `owner`: CF_BITMAP as pixels. Every successful
  // OpenClipboard is followed by one CloseClipboard.
  virtual CallStatus OpenClipboard(WindowHandle owner) = 0;
  virtual void CloseClipboard() = 0;
  virtual CallStatus GetClipboardBitmap(Image* image) = 0;

  // True when `path` names an existing folder.
  virtual bool FolderExists(std::string_view path) = 0;
  // Blocks the calling thread (between retries).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_EXCEL_HOST_H_
