/*
 * Implements WindowSystem on user32, kernel32 and psapi calls, turning each portable WindowHandle
 * into an HWND and back through an intptr_t. The read-only methods that take a handle test for
 * kNoWindow before calling Windows, and map a failed call to false, an empty string, 0 or no
 * value. Window texts are read as UTF-16 into sized buffers and converted by FromWide. The class
 * keeps no state, so its methods need no order of calls.
 */
#include "platform/win32/windows.h"

#include "platform/win32/convert.h"
#include "platform/win32/gdi.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

// Both conversions pass through the intptr_t native form given by ToNativeHandle and
// FromNativeHandle.
HWND ToHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(ToNativeHandle(window));
}
WindowHandle FromHwnd(HWND window) {
  return FromNativeHandle(reinterpret_cast<intptr_t>(window));
}

// EnumWindows callback: the LPARAM carries the caller's vector, and returning TRUE keeps the
// enumeration going to the last window.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<WindowHandle>*>(list)->push_back(
      FromHwnd(window));
  return TRUE;
}

// The size of the image-path buffer the driver has always used: longer
// paths are not reported rather than cut.
constexpr DWORD kImagePathUnits = 1039;

}  // namespace

std::vector<WindowHandle> Win32WindowSystem::EnumerateWindows() {
  std::vector<WindowHandle> windows;
  // EnumWindows runs the callback synchronously, so the pointer to the local vector stays valid
  // for every call it makes.
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool Win32WindowSystem::IsWindow(WindowHandle window) {
  return window != kNoWindow && ::IsWindow(ToHwnd(window));
}

bool Win32WindowSystem::IsVisible(WindowHandle window) {
  return window != kNoWindow && ::IsWindowVisible(ToHwnd(window));
}

bool Win32WindowSystem::IsIconic(WindowHandle window) {
  return window != kNoWindow && ::IsIconic(ToHwnd(window));
}

bool Win32WindowSystem::IsZoomed(WindowHandle window) {
  return window != kNoWindow && ::IsZoomed(ToHwnd(window));
}

std::string Win32WindowSystem::GetTitle(WindowHandle window) {
  if (window == kNoWindow) return {};
  const int length = GetWindowTextLengthW(ToHwnd(window));
  if (length <= 0) return {};
  // One extra unit holds the terminator GetWindowTextW writes: a title of 3 characters gets a
  // buffer of 4.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(ToHwnd(window), text.data(),
                                    static_cast<int>(text.size()));
  // The title can change between the two calls, so the text is cut to what was actually copied,
  // and a failed copy gives an empty string.
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return FromWide(text);
}

std::string Win32WindowSystem::GetClassName(WindowHandle window) {
  if (window == kNoWindow) return {};
  // Class names are at most 256 characters.
  wchar_t name[257];
  const int length = GetClassNameW(ToHwnd(window), name, 257);
  if (length <= 0) return {};
  return FromWide(std::wstring_view(name, static_cast<size_t>(length)));
}

ProcessId Win32WindowSystem::GetWindowProcessId(WindowHandle window) {
  if (window == kNoWindow) return 0;
  DWORD process = 0;
  if (GetWindowThreadProcessId(ToHwnd(window), &process) == 0) return 0;
  return process;
}

ProcessId Win32WindowSystem::GetCurrentProcessId() {
  return ::GetCurrentProcessId();
}

std::optional<std::string> Win32WindowSystem::GetProcessImagePath(
    ProcessId process) {
  if (process == 0) return std::nullopt;
  HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process);
  if (handle == nullptr) return std::nullopt;
  wchar_t path[kImagePathUnits];
  const DWORD length =
      K32GetProcessImageFileNameW(handle, path, kImagePathUnits);
  // The process handle is closed before the length is checked, so it is released on both the
  // failure and the success path.
  CloseHandle(handle);
  // Zero is the API's failure result; a non-zero length excludes the terminator, so the view ends
  // at the last character.
  if (length == 0) return std::nullopt;
  return FromWide(std::wstring_view(path, length));
}

std::optional<Rect> Win32WindowSystem::GetWindowRect(WindowHandle window) {
  RECT rect;
  if (window == kNoWindow || !::GetWindowRect(ToHwnd(window), &rect)) {
    return std::nullopt;
  }
  return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

WindowHandle Win32WindowSystem::GetForegroundWindow() {
  return FromHwnd(::GetForegroundWindow());
}

WindowHandle Win32WindowSystem::GetRootAncestor(WindowHandle window) {
  if (window == kNoWindow) return kNoWindow;
  return FromHwnd(GetAncestor(ToHwnd(window), GA_ROOT));
}

WindowHandle Win32WindowSystem::WindowFromPoint(Point point) {
  HWND found = ::WindowFromPoint(POINT{point.x, point.y});
  // The desktop window is what the point hits when no other window covers it, and is reported as
  // kNoWindow.
  if (found == nullptr || found == GetDesktopWindow()) return kNoWindow;
  return FromHwnd(found);
}

std::optional<Image> Win32WindowSystem::GetSmallClassIcon(WindowHandle window) {
  if (window == kNoWindow) return std::nullopt;
  // GCLP_HICONSM reads the small icon stored with the window's class, not one set on the window
  // itself; 0 means the class has none.
  const ULONG_PTR icon = GetClassLongPtrW(ToHwnd(window), GCLP_HICONSM);
  if (icon == 0) return std::nullopt;
  return IconToImage(static_cast<intptr_t>(icon));
}

void Win32WindowSystem::ShowWindow(WindowHandle window, ShowCommand command) {
  ::ShowWindow(ToHwnd(window), static_cast<int>(command));
}

void Win32WindowSystem::SwitchToThisWindow(WindowHandle window) {
  ::SwitchToThisWindow(ToHwnd(window), FALSE);
}

bool Win32WindowSystem::SetForegroundWindow(WindowHandle window) {
  return ::SetForegroundWindow(ToHwnd(window));
}

void Win32WindowSystem::SetFocus(WindowHandle window) {
  ::SetFocus(ToHwnd(window));
}

}  // namespace velmo::platform::win32
