/*
 * Implements Input's mouse and window methods by forwarding each to the free function of the same
 * name over the platform's input or window system.
 */
#include "driver/input/input.h"

#include <cassert>

#include "driver/input/bring_to_front.h"
#include "driver/input/mouse.h"

namespace velmo {

// The first call's platform is kept for good; later calls only assert that they pass the same one,
// and builds with NDEBUG skip that check.
Input& Input::ForProcess(platform::Platform& platform) {
  // Never destroyed: hooks and pool threads may still type during exit.
  static Input* const instance = new Input(platform);
  assert(&instance->platform_ == &platform &&
         "Input::ForProcess called with a second platform");
  return *instance;
}

void Input::ToggleButton(int32_t button, bool down) {
  velmo::ToggleButton(platform_.input(), button, down);
}

void Input::ClickButton(int32_t button, int32_t count) {
  velmo::ClickButton(platform_.input(), button, count);
}

void Input::Scroll(int32_t amount, bool horizontal) {
  velmo::Scroll(platform_.input(), amount, horizontal);
}

void Input::MoveCursorTo(int32_t x, int32_t y) {
  velmo::MoveCursorTo(platform_.input(), x, y);
}

void Input::BringToFront(platform::WindowHandle window) {
  velmo::BringToFront(platform_.windows(), window);
}

}  // namespace velmo
