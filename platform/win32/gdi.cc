#include "platform/win32/gdi.h"

#include <cstring>

#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

BITMAPINFO TopDown32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top to bottom, as Image's
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The bitmap's pixels as 32-bit BGRA rows, or an empty image.
Image ReadBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
  Image image(width, height);
  BITMAPINFO info = TopDown32(width, height);
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), image.data(), &info,
                DIB_RGB_COLORS) != height) {
    return Image();
  }
  return image;
}

}  // namespace

std::optional<Image> IconToImage(intptr_t icon) {
  ICONINFO info{};
  if (!GetIconInfo(reinterpret_cast<HICON>(icon), &info)) return std::nullopt;
  BITMAP mask_bitmap{};
  GetObjectW(info.hbmMask, sizeof(mask_bitmap), &mask_bitmap);
  const int width = mask_bitmap.bmWidth;
  // A monochrome icon's mask holds the AND and the XOR halves stacked.
  const int height =
      info.hbmColor ? mask_bitmap.bmHeight : mask_bitmap.bmHeight / 2;
  HDC dc = GetDC(nullptr);
  Image result;
  if (width > 0 && height > 0) {
    Image mask = ReadBitmap(dc, info.hbmMask, width, mask_bitmap.bmHeight);
    Image color =
        info.hbmColor ? ReadBitmap(dc, info.hbmColor, width, height) : Image();
    if (!mask.IsEmpty() && (!info.hbmColor || !color.IsEmpty())) {
      bool has_alpha = false;
      if (info.hbmColor) {
        for (size_t i = 3; i < color.size_bytes(); i += 4) {
          if (color.data()[i] != 0) has_alpha = true;
        }
      } else {
        // Colour from the XOR half: white where set, black elsewhere.
        color = Image(width, height);
        std::memcpy(color.data(), mask.data() + color.size_bytes(),
                    color.size_bytes());
      }
      if (!has_alpha) {
        // Opaque where the AND mask is clear (black in the mask's rows).
        for (size_t i = 0; i < color.size_bytes(); i += 4) {
          color.data()[i + 3] = mask.data()[i] == 0 ? 255 : 0;
        }
      }
      result = std::move(color);
    }
  }
  ReleaseDC(nullptr, dc);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (result.IsEmpty()) return std::nullopt;
  return result;
}

}  // namespace velmo::platform::win32
