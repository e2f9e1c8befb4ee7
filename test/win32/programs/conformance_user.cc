// The user's hands and another program, for the conformance suite on
// Windows: a process apart from the driver's that clicks, presses keys and
// uses the clipboard.
//
//   conformance_user.exe move X Y       puts the pointer at (X, Y) (as a
//                                       program does: SetCursorPos)
//   conformance_user.exe click          a left click where the pointer is
//   conformance_user.exe keys VK...     presses the virtual keys (numbers) in
//                                       order, releases them in reverse
//   conformance_user.exe read-clipboard prints {"text": "..."} (or null)
//   conformance_user.exe write-clipboard
//                                       puts its standard input (UTF-8) on
//                                       the clipboard as Unicode text
//
// The clicks and keys are physical input for the driver's low-level hooks:
// under Wine they go through Wine's own entry for its display drivers, which
// does not mark them injected. Elsewhere SendInput is used (the hooks then
// see them injected). Exits 0 on success, 2 with a message otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "test/win32/programs/json_text.h"

namespace {

using HardwareInputFn = BOOL(WINAPI*)(HWND, const INPUT*, const void*);

HardwareInputFn HardwareInput() {
  static const HardwareInputFn entry = [] {
    HMODULE win32u = LoadLibraryW(L"win32u.dll");
    return win32u == nullptr
               ? nullptr
               : reinterpret_cast<HardwareInputFn>(reinterpret_cast<void*>(
                     GetProcAddress(win32u, "__wine_send_input")));
  }();
  return entry;
}

int Fail(const char* what) {
  std::fprintf(stderr, "conformance_user: %s (error %lu)\n", what,
               GetLastError());
  return 2;
}

bool Send(const INPUT& input) {
  const HardwareInputFn hardware = HardwareInput();
  if (hardware != nullptr) return hardware(nullptr, &input, nullptr) != FALSE;
  INPUT copy = input;
  return SendInput(1, &copy, sizeof(copy)) == 1;
}

// A mouse event at (x, y) on the primary screen: absolute, so that the
// system takes it where it is asked whatever it made of earlier moves.
bool Mouse(int x, int y, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  if (HardwareInput() != nullptr) {
    // Wine's display drivers give the hardware entry pixels.
    input.mi.dx = x;
    input.mi.dy = y;
  } else {
    // SendInput takes 0-65535 over the screen; the system rounds down.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = static_cast<LONG>((x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((y * 65536LL + height - 1) / height);
  }
  return Send(input);
}

bool Click() {
  POINT at{};
  if (!GetCursorPos(&at)) return false;
  return Mouse(at.x, at.y, MOUSEEVENTF_LEFTDOWN) &&
         Mouse(at.x, at.y, MOUSEEVENTF_LEFTUP);
}

bool Key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return Send(input);
}

// The clipboard is one program's at a time: tries for a bounded while.
bool OpenClipboardSoon() {
  for (int i = 0; i < 200; ++i) {
    if (OpenClipboard(nullptr)) return true;
    // Another program holds it; nothing to wait on but time.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return false;
}

void Print(const std::string& line) {
  const std::string out = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(),
            static_cast<DWORD>(out.size()), &written, nullptr);
}

int ReadClipboard() {
  if (!OpenClipboardSoon()) return Fail("cannot open the clipboard");
  std::string json = "null";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      json = JsonString(Utf8(text, wcslen(text)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  Print("{\"text\": " + json + "}");
  return 0;
}

std::string ReadStandardInput() {
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

int WriteClipboard() {
  const std::string bytes = ReadStandardInput();
  const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                                         static_cast<int>(bytes.size()),
                                         nullptr, 0);
  HGLOBAL memory =
      GlobalAlloc(GMEM_MOVEABLE, (static_cast<size_t>(length) + 1) * 2);
  if (memory == nullptr) return Fail("out of memory");
  auto* text = static_cast<wchar_t*>(GlobalLock(memory));
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                      text, length);
  text[length] = L'\0';
  GlobalUnlock(memory);
  if (!OpenClipboardSoon()) {
    GlobalFree(memory);
    return Fail("cannot open the clipboard");
  }
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!set) {
    GlobalFree(memory);
    return Fail("cannot set the clipboard's text");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"move" && argc == 4) {
    // Moved as a program moves it: Wine's hardware entry would move only
    // Wine's idea of the pointer, not the display's, which later programs
    // read.
    return SetCursorPos(_wtoi(argv[2]), _wtoi(argv[3]))
               ? 0
               : Fail("cannot move the pointer");
  }
  if (verb == L"click") return Click() ? 0 : Fail("cannot send the click");
  if (verb == L"keys" && argc > 2) {
    std::vector<WORD> keys;
    for (int i = 2; i < argc; ++i) {
      keys.push_back(static_cast<WORD>(std::wcstoul(argv[i], nullptr, 0)));
    }
    for (const WORD vk : keys) {
      if (!Key(vk, false)) return Fail("cannot send a key");
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      if (!Key(*it, true)) return Fail("cannot send a key");
    }
    return 0;
  }
  if (verb == L"read-clipboard") return ReadClipboard();
  if (verb == L"write-clipboard") return WriteClipboard();
  std::fprintf(stderr,
               "usage: conformance_user.exe move X Y | click | keys VK... | "
               "read-clipboard | write-clipboard\n");
  return 2;
}
