// PNG encoding and decoding of velmo::Image, in memory, on libpng.
//
// Only 8-bit RGBA (colour type 6) is read: the images the system exchanges
// are screenshots, icons and request features, all written that way. 16-bit
// RGBA is narrowed to 8 bits. Everything else, interlaced files included, is
// refused.
//
// Failures never end the process and never throw: every function logs an
// error (category log::kUnknown) and returns the empty result.
//
// Thread safety: every function may run on several threads at once.
#ifndef BOX_CORE_IMAGE_PNG_H_
#define BOX_CORE_IMAGE_PNG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/image.h"

namespace velmo {

// The largest picture ReadPng() accepts, in pixels (a 16384 x 8192 desktop).
// A few bytes of header can claim any size; this bounds what they can make
// us allocate.
inline constexpr int64_t kMaxPngPixels = int64_t{1} << 27;

// Decodes a PNG held in `bytes`. Returns the empty image when the bytes are
// not a complete, undamaged 8- or 16-bit RGBA PNG of at most kMaxPngPixels.
Image ReadPng(const std::string& bytes);

// Encodes the whole image as an 8-bit RGBA PNG at compression level 1 (fast:
// screenshots are encoded on every change). Returns no bytes when libpng
// refuses the image, for example the empty image.
std::vector<uint8_t> WritePng(const Image& image);

// Writes WritePng(image) to `path`, replacing the file. Returns false, and
// leaves any existing file alone, when encoding fails; returns false when the
// file cannot be opened or written.
bool SavePng(const Image& image, const std::string& path);

}  // namespace velmo

#endif  // BOX_CORE_IMAGE_PNG_H_
