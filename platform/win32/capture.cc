/*
 * Copies a screen rectangle into an Image through GDI. A 32-bit top-down DIB section is selected
 * into a memory DC, the part of the rectangle on the virtual screen is blitted in, and the bits
 * are copied out with alpha forced opaque. The Image starts black at the rectangle's size and is
 * returned even when a GDI step fails, which is logged. Each handle obtained is released before
 * returning.
 */
#include "platform/win32/capture.h"

#include <algorithm>
#include <cstring>

#include "core/common/logging.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {

Image Win32ScreenCapture::CaptureScreen(const Rect& rect,
                                        WindowHandle /*for_window*/) {
  const int width = static_cast<int>(rect.Width());
  const int height = static_cast<int>(rect.Height());
  Image image(width, height, Color(0, 0, 0));
  // A rectangle with no area returns at once, before any GDI handle is taken.
  if (image.IsEmpty()) return image;

  HDC screen = GetDC(nullptr);
  HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so its first row is the rectangle's top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS,
                                             &bits, nullptr, 0)
                          : nullptr;
  if (bitmap == nullptr || bits == nullptr) {
    BOX_LOG_ERROR(log::kDriver)
        << "win32 Unable to create a bitmap for the screen capture, Error : "
        << GetLastError();
  } else {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // Only the part on the virtual screen is copied: a source partly off the
    // screen may fail the whole blit, and what lies outside stays black.
    const int screen_left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int screen_top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // Clipped to the virtual screen, whose origin can be negative. With the screen at 0,0, the
    // rectangle {-10, -10, 10, 10} clips to {0, 0, 10, 10} and is drawn at offset 10,10, which
    // leaves the first ten rows and columns black.
    const RECT on_screen{
        std::max<LONG>(rect.left, screen_left),
        std::max<LONG>(rect.top, screen_top),
        std::min<LONG>(rect.right,
                       screen_left + GetSystemMetrics(SM_CXVIRTUALSCREEN)),
        std::min<LONG>(rect.bottom,
                       screen_top + GetSystemMetrics(SM_CYVIRTUALSCREEN))};
    const bool visible =
        on_screen.right > on_screen.left && on_screen.bottom > on_screen.top;
    // A rectangle wholly off the screen skips the blit but still copies the bitmap out, so it is
    // not reported as a failure.
    if (!visible ||
        BitBlt(memory, on_screen.left - rect.left, on_screen.top - rect.top,
               on_screen.right - on_screen.left,
               on_screen.bottom - on_screen.top, screen, on_screen.left,
               on_screen.top, SRCCOPY | CAPTUREBLT)) {
      // GdiFlush makes sure the blit has finished writing the bits before they are read.
      GdiFlush();
      std::memcpy(image.data(), bits, image.size_bytes());
      // GDI leaves the fourth byte undefined; the screen is opaque.
      for (size_t i = 3; i < image.size_bytes(); i += 4) image.data()[i] = 255;
    } else {
      BOX_LOG_ERROR(log::kDriver)
          << "win32 BitBlt failed, Error : " << GetLastError();
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  if (screen) ReleaseDC(nullptr, screen);
  return image;
}

}  // namespace velmo::platform::win32
