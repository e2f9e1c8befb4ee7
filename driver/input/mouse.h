// Mouse input: buttons, clicks, the wheel and cursor moves, as injected
// records.
//
// Buttons are numbered 0 left, 1 right, 2 middle; any other number sends
// nothing. Every function sends what it sends at once and returns; a click
// is one call for the press and one for the release, so a program sees them
// as separate events, as from a real mouse.
//
// Thread safety: every function may be called from any thread (the sink
// keeps each call's records together).
#ifndef BOX_DRIVER_INPUT_MOUSE_H_
#define BOX_DRIVER_INPUT_MOUSE_H_

#include <cstdint>
#include <optional>

#include "platform/input.h"

namespace velmo {

struct MouseButtonFlags {
  uint32_t down = 0;  // MOUSEEVENTF_*DOWN
  uint32_t up = 0;    // MOUSEEVENTF_*UP
};

// The record flags of `button`, or no value for a number outside 0 to 2.
std::optional<MouseButtonFlags> GetMouseButtonFlags(int32_t button);

// One press (`down`) or release of `button`.
void ToggleButton(platform::InputSink& sink, int32_t button, bool down);

// `count` clicks of `button`; a count of 0 or less sends nothing.
void ClickButton(platform::InputSink& sink, int32_t button, int32_t count);

// The largest wheel turn one call sends, in notches: amounts beyond it are
// cut to it. Where the desktop turns the wheel one notch at a time (X sends a
// button press and release per notch under the connection's lock, and waits
// for the server to take them), this bounds how long a call keeps the
// calling thread: 1,000 notches took 0.55 s on a loaded two-core machine,
// where 1e9 went on for minutes. A thousand notches (some 3,000 lines) are a
// long document's length; a caller wanting more turns again.
inline constexpr int32_t kMaxScrollNotches = 1000;

// Turns the wheel `amount` notches (positive away from the user, or right
// when `horizontal`).
void Scroll(platform::InputSink& sink, int32_t amount, bool horizontal);

// Puts the cursor at screen point (x, y), then sends a zero move so that the
// window under it sees the mouse arrive there.
void MoveCursorTo(platform::InputSink& sink, int32_t x, int32_t y);

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_MOUSE_H_
