// The conformance suite's test application on Windows: the widgets of
// test/x11/app.py as Win32 controls, laid out as the sim's model lays them
// out. A window titled as asked holds a label "Not pressed yet", a button
// "Press me" that counts its presses in the label ("Pressed n times"), an
// edit box named "Message" (Ctrl+A selects its text) and a check box
// "Remember me".
//
// It reports what it saw on its standard output, one JSON object a line:
//   {"event": "ready", "pid": n, "window": [x, y, w, h],
//    "widgets": {"label": [x, y, w, h], "button": ..., "entry": ...,
//                "check": ...}}
//                          once its window is shown and painted; rectangles
//                          on the screen
//   {"event": "clicked", "count": n, "label": [x, y, w, h]}
//                          after each press of the button, with where the
//                          label is on the screen
//   {"event": "entry", "text": "..."}   after each change of the edit box
//   {"event": "toggled", "active": b}   after each change of the check box
//
//   conformance_app.exe [title]
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "test/win32/programs/json_text.h"

namespace {

constexpr int kLabel = 101;
constexpr int kButton = 102;
constexpr int kEntry = 103;
constexpr int kCheck = 104;
constexpr UINT kReady = WM_APP + 1;

struct Widget {
  const char* name;
  int id;
  const wchar_t* window_class;
  const wchar_t* text;
  DWORD style;
  RECT rect;  // left, top, width, height in the client area
};

// The same places as the sim's model of this application.
const Widget kWidgets[] = {
    {"label", kLabel, L"STATIC", L"Not pressed yet", SS_LEFT, {16, 16, 388, 24}},
    {"button", kButton, L"BUTTON", L"Press me", BS_PUSHBUTTON | WS_TABSTOP,
     {16, 52, 388, 34}},
    {"entry", kEntry, L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
     {16, 98, 388, 34}},
    {"check", kCheck, L"BUTTON", L"Remember me", BS_AUTOCHECKBOX | WS_TABSTOP,
     {16, 144, 388, 24}},
};

int g_count = 0;
WNDPROC g_edit_proc = nullptr;

std::string JsonRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  char text[96];
  std::snprintf(text, sizeof(text), "[%ld, %ld, %ld, %ld]", r.left, r.top,
                r.right - r.left, r.bottom - r.top);
  return text;
}

// One line to the standard output the parent reads (a pipe): written whole,
// unbuffered.
void Report(const std::string& line) {
  const std::string out = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(),
            static_cast<DWORD>(out.size()), &written, nullptr);
}

std::wstring TextOf(HWND window) {
  std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
  text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
  return text;
}

// The edit box selects all its text on Ctrl+A, as the other backends'
// entries do.
LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wparam,
                          LPARAM lparam) {
  if (message == WM_KEYDOWN && wparam == 'A' && GetKeyState(VK_CONTROL) < 0) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return 0;
  }
  if (message == WM_CHAR && wparam == 0x01) return 0;  // Ctrl+A's character
  return CallWindowProcW(g_edit_proc, edit, message, wparam, lparam);
}

void Create(HWND window) {
  const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (const Widget& w : kWidgets) {
    HWND control = CreateWindowExW(
        0, w.window_class, w.text, WS_CHILD | WS_VISIBLE | w.style,
        w.rect.left, w.rect.top, w.rect.right, w.rect.bottom, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(w.id)),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  HWND edit = GetDlgItem(window, kEntry);
  g_edit_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
}

void ReportReady(HWND window) {
  std::string line = "{\"event\": \"ready\", \"pid\": " +
                     std::to_string(GetCurrentProcessId()) +
                     ", \"window\": " + JsonRect(window) + ", \"widgets\": {";
  const char* separator = "";
  for (const Widget& w : kWidgets) {
    line += separator + std::string("\"") + w.name +
            "\": " + JsonRect(GetDlgItem(window, w.id));
    separator = ", ";
  }
  Report(line + "}}");
}

void OnCommand(HWND window, int id, int code) {
  if (id == kButton && code == BN_CLICKED) {
    g_count += 1;
    HWND label = GetDlgItem(window, kLabel);
    SetWindowTextW(label,
                   (L"Pressed " + std::to_wstring(g_count) + L" times").c_str());
    Report("{\"event\": \"clicked\", \"count\": " + std::to_string(g_count) +
           ", \"label\": " + JsonRect(label) + "}");
  } else if (id == kCheck && code == BN_CLICKED) {
    const bool active = IsDlgButtonChecked(window, kCheck) == BST_CHECKED;
    Report(std::string("{\"event\": \"toggled\", \"active\": ") +
           (active ? "true" : "false") + "}");
  } else if (id == kEntry && code == EN_CHANGE) {
    const std::wstring entry = TextOf(GetDlgItem(window, kEntry));
    Report("{\"event\": \"entry\", \"text\": " +
           JsonString(Utf8(entry.data(), entry.size())) + "}");
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      Create(window);
      return 0;
    case WM_COMMAND:
      OnCommand(window, LOWORD(wparam), HIWORD(wparam));
      return 0;
    case kReady:
      ReportReady(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring title = argc > 1 ? argv[1] : L"Box Test App";
  LocalFree(argv);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"ConformanceApp";
  RegisterClassExW(&wc);

  // A client area of 420 x 220 at (200, 150), as the other backends' window.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{200, 150, 620, 370};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  HWND window = CreateWindowExW(
      0, wc.lpszClassName, title.c_str(), style, frame.left, frame.top,
      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
      instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  UpdateWindow(window);
  // Ready once the messages of showing and painting are handled.
  PostMessageW(window, kReady, 0, 0);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
