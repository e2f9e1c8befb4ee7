#include "platform/win32/keyboard_layouts.h"

#include <algorithm>

#include "platform/win32/convert.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

// HKLs are sign-extended 32-bit values (0xF0020407 as 0xFFFFFFFFF0020407).
HKL ToHkl(LayoutHandle layout) {
  return reinterpret_cast<HKL>(
      static_cast<intptr_t>(static_cast<int32_t>(layout)));
}
LayoutHandle FromHkl(HKL layout) {
  return static_cast<LayoutHandle>(reinterpret_cast<uintptr_t>(layout));
}

}  // namespace

std::vector<LayoutHandle> Win32KeyboardLayouts::GetLayoutList() {
  const int count = GetKeyboardLayoutList(0, nullptr);
  if (count <= 0) return {};
  std::vector<HKL> layouts(static_cast<size_t>(count));
  const int filled = GetKeyboardLayoutList(count, layouts.data());
  std::vector<LayoutHandle> result;
  for (int i = 0; i < filled; ++i) result.push_back(FromHkl(layouts[i]));
  return result;
}

LayoutHandle Win32KeyboardLayouts::GetWindowLayout(WindowHandle window) {
  DWORD thread = 0;
  if (window != kNoWindow) {
    thread = GetWindowThreadProcessId(
        reinterpret_cast<HWND>(ToNativeHandle(window)), nullptr);
  }
  if (thread == 0) {
    const std::vector<LayoutHandle> layouts = GetLayoutList();
    return layouts.empty() ? FromHkl(GetKeyboardLayout(0)) : layouts.front();
  }
  return FromHkl(GetKeyboardLayout(thread));
}

uint32_t Win32KeyboardLayouts::MapVirtualKey(uint32_t code, MapType type,
                                             LayoutHandle layout) {
  return MapVirtualKeyExW(code, static_cast<UINT>(type), ToHkl(layout));
}

int Win32KeyboardLayouts::ToUnicode(uint32_t vk, uint32_t scan,
                                    const KeyState& state, std::u16string* out,
                                    LayoutHandle layout) {
  // Ten units, as the layout tables have always asked for.
  constexpr int kUnits = 10;
  wchar_t buffer[kUnits] = {};
  const int result =
      ToUnicodeEx(vk, scan, state.data(), buffer, kUnits, 0, ToHkl(layout));
  out->clear();
  if (result < 0) {
    out->push_back(static_cast<char16_t>(buffer[0]));
  } else if (result > 0) {
    out->assign(buffer, buffer + std::min(result, kUnits));
  }
  return result;
}

}  // namespace velmo::platform::win32
