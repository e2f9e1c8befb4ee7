// The Win32 KeyboardLayouts: GetKeyboardLayoutList, the layout of a
// window's thread, MapVirtualKeyExW and ToUnicodeEx. A pending dead key
// stays inside the system's layout, as the interface describes.
//
// Thread safety: as the interface.
#ifndef BOX_PLATFORM_WIN32_KEYBOARD_LAYOUTS_H_
#define BOX_PLATFORM_WIN32_KEYBOARD_LAYOUTS_H_

#include "platform/keyboard_layouts.h"

namespace velmo::platform::win32 {

class Win32KeyboardLayouts : public KeyboardLayouts {
 public:
  std::vector<LayoutHandle> GetLayoutList() override;
  LayoutHandle GetWindowLayout(WindowHandle window) override;
  uint32_t MapVirtualKey(uint32_t code, MapType type,
                         LayoutHandle layout) override;
  int ToUnicode(uint32_t vk, uint32_t scan, const KeyState& state,
                std::u16string* out, LayoutHandle layout) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_KEYBOARD_LAYOUTS_H_
