/*
 * Answers layout queries from the desktop's current scene and the built-in LayoutTable data.
 */
#include "platform/sim/keyboard_layouts.h"

#include "platform/sim/layouts.h"

namespace velmo::platform::sim {

std::vector<LayoutHandle> SimKeyboardLayouts::GetLayoutList() {
  return desktop_.frame()->scene->layouts;
}

LayoutHandle SimKeyboardLayouts::GetWindowLayout(WindowHandle window) {
  const auto frame = desktop_.frame();
  if (const WindowEntry* entry = frame->Find(window)) {
    return entry->content->layout;
  }
  const auto& layouts = frame->scene->layouts;
  // A window not in the frame gets the scene's first layout, or en-US when the scene lists none.
  return layouts.empty() ? kLayoutEnUs : layouts.front();
}

uint32_t SimKeyboardLayouts::MapVirtualKey(uint32_t code, MapType type,
                                           LayoutHandle layout) {
  const LayoutTable* table = LayoutTable::Find(layout);
  // A layout without a built-in table maps every code to 0.
  return table ? table->MapVirtualKey(code, type) : 0;
}

int SimKeyboardLayouts::ToUnicode(uint32_t vk, uint32_t /*scan*/,
                                  const KeyState& state, std::u16string* out,
                                  LayoutHandle layout) {
  // The scan code is not used; the desktop converts from the virtual key and the state.
  return desktop_.ToUnicode(vk, state, out, layout);
}

}  // namespace velmo::platform::sim
