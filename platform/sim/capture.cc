/*
 * Renders a region of the simulated screen from the desktop's current frame. The image starts
 * opaque black, then each visible, non-minimized window is painted from the bottom of the z-order
 * up, clipped to the window, the screen and the requested rectangle. A window paints its image if
 * it has one, otherwise its fill color, and either way fully opaque.
 */
#include "platform/sim/capture.h"

#include <algorithm>
#include <cstring>

namespace velmo::platform::sim {

Image SimScreenCapture::CaptureScreen(const Rect& rect,
                                      WindowHandle for_window) {
  // Counted even when the rectangle is empty; Load resets the counts.
  if (for_window != kNoWindow) desktop_.CountCapture(for_window);
  // An empty rectangle returns a default image without reading the frame.
  if (rect.IsEmpty()) return Image();
  const auto frame = desktop_.frame();
  Image out(static_cast<int>(rect.Width()), static_cast<int>(rect.Height()),
            Color(0, 0, 0, 255));
  const Rect screen{0, 0, frame->scene->screen_width,
                    frame->scene->screen_height};
  // Bottom-most first, so windows higher in the z-order paint over.
  for (auto it = frame->windows.rbegin(); it != frame->windows.rend(); ++it) {
    const WindowContent& w = *it->content;
    if (!w.visible || it->minimized) continue;
    // With rect (10,10)-(50,50) and window (0,0)-(30,30) on a larger screen, x and y both span 10
    // to 30, written at output offset (0,0) and read from image offset (10,10).
    const int32_t left = std::max({w.rect.left, screen.left, rect.left});
    const int32_t top = std::max({w.rect.top, screen.top, rect.top});
    const int32_t right = std::min({w.rect.right, screen.right, rect.right});
    const int32_t bottom =
        std::min({w.rect.bottom, screen.bottom, rect.bottom});
    if (left >= right || top >= bottom) continue;
    for (int32_t y = top; y < bottom; ++y) {
      // Offsets are relative to the requested rectangle, at 4 bytes per pixel.
      uint8_t* row = out.data() +
                     static_cast<size_t>(y - rect.top) * out.stride() +
                     static_cast<size_t>(left - rect.left) * 4;
      const size_t count = static_cast<size_t>(right - left);
      if (w.image) {
        // Source offsets are relative to the window's top-left, so image rows are indexed in
        // window coordinates.
        const uint8_t* source =
            w.image->data() +
            static_cast<size_t>(y - w.rect.top) * w.image->stride() +
            static_cast<size_t>(left - w.rect.left) * 4;
        std::memcpy(row, source, count * 4);
        // A window is opaque on the screen whatever alpha its picture has.
        for (size_t i = 0; i < count; ++i) row[i * 4 + 3] = 0xFF;
      } else {
        // The fill color's alpha byte is forced opaque too.
        const uint32_t pixel = w.fill | 0xFF000000u;
        for (size_t i = 0; i < count; ++i) {
          std::memcpy(row + i * 4, &pixel, 4);
        }
      }
    }
  }
  return out;
}

}  // namespace velmo::platform::sim
