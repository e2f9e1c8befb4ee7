// The sim's KeyboardLayouts: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_KEYBOARD_LAYOUTS_H_
#define BOX_PLATFORM_SIM_KEYBOARD_LAYOUTS_H_

#include "platform/keyboard_layouts.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimKeyboardLayouts : public KeyboardLayouts {
 public:
  explicit SimKeyboardLayouts(Desktop& desktop) : desktop_(desktop) {}

  std::vector<LayoutHandle> GetLayoutList() override;
  LayoutHandle GetWindowLayout(WindowHandle window) override;
  uint32_t MapVirtualKey(uint32_t code, MapType type,
                         LayoutHandle layout) override;
  int ToUnicode(uint32_t vk, uint32_t scan, const KeyState& state,
                std::u16string* out, LayoutHandle layout) override;

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_KEYBOARD_LAYOUTS_H_
