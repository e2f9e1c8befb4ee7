// Conversions between velmo::Image and Leptonica images, owned through
// PixPtr.
//
// Stateless functions; safe to call from any thread.
#ifndef BOX_CORE_OCR_LEPTONICA_IMAGE_H_
#define BOX_CORE_OCR_LEPTONICA_IMAGE_H_

#include <array>
#include <memory>
#include <string>

#include "core/image/image.h"

struct Pix;

namespace velmo {

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// A 32-bit Leptonica image whose words hold red, green and blue in their
// three high bytes and alpha in the low byte; null for an empty image.
PixPtr PixFromImage(const Image& image);

// The 8-bit gray image of a 32-bit one with the given channel weights; null
// when Leptonica refuses.
PixPtr GrayFromPix(Pix* pix, float red, float green, float blue);

// The 256-bin histogram of an 8-bit image (all zero when it cannot be made).
std::array<double, 256> GrayHistogram(Pix* gray);

// Any image Leptonica reads (PNG among others) as a velmo::Image; the empty
// image when the file cannot be read.
Image ReadImageFile(const std::string& path);

}  // namespace velmo

#endif  // BOX_CORE_OCR_LEPTONICA_IMAGE_H_
