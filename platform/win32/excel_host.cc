/*
 * Implements ExcelHost on Win32: each method wraps one or a few Win32, GDI or OLEACC calls, turns
 * the seam's 32-bit WindowHandle into an HWND through ToNativeHandle, and reports failures as
 * CallStatus values from errors.h. GetClipboardBitmap reads the clipboard only between
 * OpenClipboard and CloseClipboard, which the caller pairs around it.
 */
#include "platform/win32/excel_host.h"

#include "platform/win32/automation_object.h"
#include "platform/win32/convert.h"
#include "platform/win32/errors.h"
#include "platform/win32/os.h"
// clang-format off
#include <oleacc.h>
// clang-format on

namespace velmo::platform::win32 {
namespace {

HWND ToHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(ToNativeHandle(window));
}

int32_t LogPixels(int index) {
  HDC screen = GetDC(nullptr);
  // Without a screen DC the call answers 96 instead of failing.
  if (screen == nullptr) return 96;
  const int value = GetDeviceCaps(screen, index);
  ReleaseDC(nullptr, screen);
  return value;
}

}  // namespace

std::string Win32ExcelHost::GetClassName(WindowHandle window) {
  if (window == kNoWindow) return {};
  char name[256];
  const int length = GetClassNameA(ToHwnd(window), name, sizeof(name));
  return length > 0 ? std::string(name, static_cast<size_t>(length)) : "";
}

CallStatus Win32ExcelHost::GetNativeObjectModel(WindowHandle window,
                                                AutomationObjectPtr* out) {
  // Cleared first, so *out is null on every failure path.
  out->reset();
  IDispatch* dispatch = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(
      ToHwnd(window), static_cast<DWORD>(OBJID_NATIVEOM), IID_IDispatch,
      reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return StatusFromHResult(hr);
  if (dispatch == nullptr) return StatusFromHResult(kENoInterface);
  *out = WrapDispatch(dispatch);
  // Drops the reference AccessibleObjectFromWindow handed out, so this function keeps none after
  // returning.
  dispatch->Release();
  return CallStatus::Ok();
}

CallStatus Win32ExcelHost::GetParent(WindowHandle window,
                                     WindowHandle* parent) {
  // Cleared so that a window without a parent, for which GetParent returns null without setting an
  // error, ends in LastErrorStatus's E_FAIL rather than a stale earlier code; either way the
  // result is a failure.
  SetLastError(ERROR_SUCCESS);
  HWND found = ::GetParent(ToHwnd(window));
  if (found == nullptr) {
    *parent = kNoWindow;
    return LastErrorStatus();
  }
  *parent = FromNativeHandle(reinterpret_cast<intptr_t>(found));
  return CallStatus::Ok();
}

std::optional<Rect> Win32ExcelHost::GetWindowRect(WindowHandle window) {
  RECT rect;
  if (window == kNoWindow || !::GetWindowRect(ToHwnd(window), &rect)) {
    return std::nullopt;
  }
  return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

int32_t Win32ExcelHost::GetLogPixelsX() { return LogPixels(LOGPIXELSX); }
int32_t Win32ExcelHost::GetLogPixelsY() { return LogPixels(LOGPIXELSY); }

CallStatus Win32ExcelHost::OpenClipboard(WindowHandle owner) {
  if (!::OpenClipboard(ToHwnd(owner))) return LastErrorStatus();
  return CallStatus::Ok();
}

void Win32ExcelHost::CloseClipboard() { ::CloseClipboard(); }

CallStatus Win32ExcelHost::GetClipboardBitmap(Image* image) {
  SetLastError(ERROR_SUCCESS);
  // Needs the clipboard to be open; when no bitmap is on it, the handle is null and the call
  // fails.
  auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  if (bitmap == nullptr) return LastErrorStatus();
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 ||
      info.bmHeight <= 0) {
    return LastErrorStatus();
  }
  Image pixels(info.bmWidth, info.bmHeight);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks GetDIBits for top-down rows, so row 0 of the image is the bitmap's top
  // row.
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  // 32 bits per pixel with BI_RGB gives 4 bytes per pixel, so the rows need no padding.
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight),
                pixels.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Fewer rows than the height is a partial copy; that counts as a failure, and *image is left
  // untouched.
  if (rows != info.bmHeight) return LastErrorStatus();
  // A bitmap has no alpha of its own: the picture is opaque.
  for (size_t i = 3; i < pixels.size_bytes(); i += 4) pixels.data()[i] = 255;
  *image = std::move(pixels);
  return CallStatus::Ok();
}

bool Win32ExcelHost::FolderExists(std::string_view path) {
  // GetFileAttributesW gives INVALID_FILE_ATTRIBUTES for a missing path, and a file has no
  // directory bit, so both cases answer false.
  const DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Win32ExcelHost::Sleep(std::chrono::milliseconds duration) {
  ::Sleep(static_cast<DWORD>(duration.count()));
}

}  // namespace velmo::platform::win32
