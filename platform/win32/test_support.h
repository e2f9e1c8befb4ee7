// Test support: top-level windows the tests create, with a known class,
// title, rectangle and a background of one colour, plus bounded waits on
// the thread's message queue. Header-only so the backend library stays free
// of it.
#ifndef BOX_PLATFORM_WIN32_TEST_SUPPORT_H_
#define BOX_PLATFORM_WIN32_TEST_SUPPORT_H_

#include <chrono>
#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/win32/convert.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32::testing {

inline HWND ToHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(ToNativeHandle(window));
}
inline WindowHandle FromHwnd(HWND window) {
  return FromNativeHandle(reinterpret_cast<intptr_t>(window));
}

// Calls `step` (which retrieves what it needs from the queue and says
// whether the awaited event came) until it answers true or `timeout`
// passes, waking only when a message arrives. Returns the last answer.
inline bool WaitFor(
    const std::function<bool()>& step,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (step()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return step();
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              static_cast<DWORD>(left.count()), QS_ALLINPUT);
  }
}

// Every message already waiting, dispatched.
inline void DrainMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Dispatches messages until `done` holds or `timeout` passes.
inline bool PumpUntil(
    const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  return WaitFor(
      [&] {
        DrainMessages();
        return done();
      },
      timeout);
}

class TestWindow {
 public:
  struct Options {
    std::wstring class_name = L"BoxTestWindow";
    std::wstring title = L"Box test window";
    RECT rect{100, 100, 300, 250};
    COLORREF background = RGB(200, 30, 40);
    HICON small_icon = nullptr;
    HWND parent = nullptr;  // a child window when set
    bool show = true;
  };

  explicit TestWindow(const Options& options) : options_(options) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(options.background);
    wc.hIconSm = options.small_icon;
    wc.lpszClassName = options.class_name.c_str();
    brush_ = wc.hbrBackground;
    RegisterClassExW(&wc);
    const DWORD style = options.parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
    hwnd_ =
        CreateWindowExW(0, options.class_name.c_str(), options.title.c_str(),
                        style, options.rect.left, options.rect.top,
                        options.rect.right - options.rect.left,
                        options.rect.bottom - options.rect.top, options.parent,
                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (options.show && !options.parent) {
      ShowWindow(hwnd_, SW_SHOWNORMAL);
      SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      UpdateWindow(hwnd_);
      WaitUntilOnScreen();
    }
    DrainMessages();
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
    DrainMessages();
    UnregisterClassW(options_.class_name.c_str(), GetModuleHandleW(nullptr));
    if (brush_) DeleteObject(brush_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Painted windows reach the screen a little later (Wine flushes window
  // surfaces while the thread pumps): waits until the screen shows the
  // background at the window's centre, woken by a timer's messages.
  void WaitUntilOnScreen() {
    const RECT& r = options_.rect;
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    WaitFor([&] {
      DrainMessages();
      HDC screen = GetDC(nullptr);
      const COLORREF shown = ::GetPixel(screen, centre.x, centre.y);
      ReleaseDC(nullptr, screen);
      return shown == options_.background;
    });
    KillTimer(nullptr, timer);
  }
  WindowHandle handle() const { return FromHwnd(hwnd_); }

 private:
  Options options_;
  HBRUSH brush_ = nullptr;
  HWND hwnd_ = nullptr;
};

}  // namespace velmo::platform::win32::testing

#endif  // BOX_PLATFORM_WIN32_TEST_SUPPORT_H_
