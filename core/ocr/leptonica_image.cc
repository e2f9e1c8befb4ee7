/*
 * Converts between velmo::Image words (0xAARRGGBB) and 32-bit Leptonica words (0xRRGGBBAA) by
 * rotating each word one byte. It also wraps Leptonica's gray conversion and histogram, which the
 * thresholding in ocr.cc uses.
 */
#include "core/ocr/leptonica_image.h"

#include <leptonica/allheaders.h>

#include <vector>

namespace velmo {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

PixPtr PixFromImage(const Image& image) {
  if (image.IsEmpty()) return nullptr;
  PixPtr pix(pixCreate(image.width(), image.height(), 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < image.height(); ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < image.width(); ++x) {
      uint32_t p = image.Pixel(x, y);  // 0xAARRGGBB
      // Moves alpha to the low byte: 0x80102030 becomes 0x10203080.
      line[x] = (p << 8) | (p >> 24);
    }
  }
  return pix;
}

PixPtr GrayFromPix(Pix* pix, float red, float green, float blue) {
  if (pix == nullptr) return nullptr;
  return PixPtr(pixConvertRGBToGray(pix, red, green, blue));
}

std::array<double, 256> GrayHistogram(Pix* gray) {
  std::array<double, 256> histogram{};
  if (gray == nullptr) return histogram;
  // A factor of 1 samples every pixel. A histogram that cannot be made leaves all 256 bins zero.
  NUMA* na = pixGetGrayHistogram(gray, 1);
  if (na == nullptr) return histogram;
  int n = std::min(numaGetCount(na), 256);
  for (int i = 0; i < n; ++i) {
    l_float32 v = 0;
    numaGetFValue(na, i, &v);
    histogram[i] = v;
  }
  numaDestroy(&na);
  return histogram;
}

Image ReadImageFile(const std::string& path) {
  PixPtr pix(pixRead(path.c_str()));
  if (!pix) return Image();
  // Converting to 32 bits first lets the loop below read 32-bit words whatever depth the file had.
  PixPtr rgb(pixConvertTo32(pix.get()));
  if (!rgb) return Image();
  const int w = pixGetWidth(rgb.get());
  const int h = pixGetHeight(rgb.get());
  const int wpl = pixGetWpl(rgb.get());
  const l_uint32* data = pixGetData(rgb.get());
  const bool has_alpha = pixGetSpp(rgb.get()) == 4;
  std::vector<uint32_t> words(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      l_uint32 v = data[static_cast<size_t>(y) * wpl + x];
      // Without an alpha channel the low byte is not read, and every pixel becomes opaque.
      uint32_t alpha = has_alpha ? (v & 0xff) : 0xff;
      // The inverse of PixFromImage: 0x102030FF becomes 0xFF102030.
      words[static_cast<size_t>(y) * w + x] = alpha << 24 | v >> 8;
    }
  }
  return Image(w, h, words.data());
}

}  // namespace velmo
