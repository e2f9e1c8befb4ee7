// The one pixel-buffer type of the system, and its colour values.
//
// Invariants:
//  1. Pixels are 4 bytes in memory order blue, green, red, alpha; read as a
//     little-endian 32-bit word a pixel is 0xAARRGGBB (what OpenCV sees as
//     CV_8UC4 over the same bytes).
//  2. Rows run top to bottom, each width * 4 bytes, without padding.
//  3. data_ holds exactly width_ * height_ * 4 bytes, or is null with both
//     sizes 0; a failed operation returns the empty image (0 x 0, no data).
//  4. No two images share pixel memory: a copy copies the pixels.
//
// Image is a plain value: copyable, no virtual functions, usually shared as
// std::shared_ptr<const Image>. Not synchronized; share it read-only.
//
// Ownership: an image owns its pixels, usually on the heap; a producer that
// already has the pixels in memory of its own (a capture in shared memory)
// hands them over with a deleter, which runs when the image lets them go.
#ifndef BOX_CORE_IMAGE_IMAGE_H_
#define BOX_CORE_IMAGE_IMAGE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "core/common/geometry.h"

namespace velmo {

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;

  Color() = default;
  Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
      : r(red), g(green), b(blue), a(alpha) {}

  // The pixel word 0xAARRGGBB.
  uint32_t Value() const {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(g) << 8 | b;
  }

  friend bool operator==(const Color&, const Color&) = default;
};

// Hue 0-240, saturation 0-254, lightness 0-255 of one pixel.
struct Hls {
  uint8_t h = 0;
  uint8_t s = 0;
  uint8_t l = 0;

  friend bool operator==(const Hls&, const Hls&) = default;
};

// Hue, saturation and lightness of one colour, on the scales of Hls: integer
// lightness and saturation, hue rounded to the nearest step.
Hls ToHls(uint8_t red, uint8_t green, uint8_t blue);

class Image {
 public:
  Image() = default;
  // All bytes zero (transparent black). Non-positive sizes give the empty
  // image.
  Image(int width, int height);
  Image(int width, int height, const Color& color);
  // Copies width * height * 4 bytes in the image's pixel format.
  // REQUIRES: pixels != nullptr when width > 0 and height > 0.
  Image(int width, int height, const void* pixels);
  // Takes over `data`, which is in the image's pixel format. Gives the empty
  // image when its size is not width * height * 4 (or a size is not
  // positive).
  Image(int width, int height, std::vector<uint8_t> data);
  // Takes over `pixels`, width * height * 4 bytes in the image's pixel
  // format; their deleter runs when the image lets them go. Gives the empty
  // image (dropping `pixels`) when a size is not positive or `pixels` is
  // null.
  // REQUIRES: nothing else writes to the pixels while the image holds them.
  Image(int width, int height, std::shared_ptr<uint8_t[]> pixels);

  // An image whose pixels are left unset, for a producer that writes every
  // one of them (it saves a pass over the memory). Non-positive sizes give
  // the empty image.
  static Image WithUnsetPixels(int width, int height);

  Image(const Image& other);
  Image& operator=(const Image& other);
  // The moved-from image is empty.
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;

  int width() const { return width_; }
  int height() const { return height_; }
  bool IsEmpty() const { return data_ == nullptr; }

  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  size_t size_bytes() const {
    return static_cast<size_t>(width_) * height_ * 4;
  }
  size_t stride() const { return static_cast<size_t>(width_) * 4; }

  // The pixel word 0xAARRGGBB at (x, y).
  // REQUIRES: 0 <= x < width(), 0 <= y < height().
  uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, const Color& color);

  // The pixels of `rect`, or the empty image when the image's bounds do not
  // include `rect`.
  Image GetSubImage(const Rectangle& rect) const;

  // Hue, saturation and lightness of every pixel, in row order.
  std::vector<Hls> ToHls() const;

  // Same size and the same pixels.
  friend bool operator==(const Image& a, const Image& b);

 private:
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<uint8_t[]> data_;
};

}  // namespace velmo

#endif  // BOX_CORE_IMAGE_IMAGE_H_
