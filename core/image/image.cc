/*
 * Implements the pixel buffer. Constructors check the sizes, then allocate, copy, or adopt the
 * caller's memory; bad input gives the 0 x 0 image with no data. WithUnsetPixels is the shared
 * allocation step behind the colour-fill, raw-copy and sub-image paths, which then write every
 * byte themselves. Pixel access moves a whole 32-bit word with memcpy at byte offset (y * width +
 * x) * 4.
 */
#include "core/image/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo {

namespace {

bool ValidSize(int width, int height) { return width > 0 && height > 0; }

size_t ByteSize(int width, int height) {
  // Only width is cast, but height is then promoted to size_t, so 50000 x 50000 gives 10^10 bytes
  // instead of overflowing int.
  return static_cast<size_t>(width) * height * 4;
}

}  // namespace

Image::Image(int width, int height) {
  if (!ValidSize(width, height)) return;
  width_ = width;
  height_ = height;
  // The trailing () value-initialises the array, which is what makes every byte zero;
  // WithUnsetPixels leaves it out.
  data_.reset(new uint8_t[ByteSize(width, height)]());
}

Image::Image(int width, int height, const Color& color)
    : Image(WithUnsetPixels(width, height)) {
  const uint32_t word = color.Value();
  for (size_t i = 0; i < size_bytes(); i += 4) {
    // memcpy stores the word in host byte order; on a little-endian host 0xAARRGGBB lands as B, G,
    // R, A.
    std::memcpy(&data_[i], &word, 4);
  }
}

Image::Image(int width, int height, const void* pixels)
    : Image(WithUnsetPixels(width, height)) {
  // An invalid size leaves data_ null and size_bytes() 0, so nothing is copied.
  if (data_ != nullptr) std::memcpy(data_.get(), pixels, size_bytes());
}

Image::Image(int width, int height, std::vector<uint8_t> data) {
  if (!ValidSize(width, height) || data.size() != ByteSize(width, height)) {
    return;
  }
  width_ = width;
  height_ = height;
  auto holder = std::make_shared<std::vector<uint8_t>>(std::move(data));
  // Aliasing constructor: data_ points into the vector's buffer while sharing ownership of the
  // vector, so the bytes are not copied and live until the last holder lets go.
  data_ = std::shared_ptr<uint8_t[]>(holder, holder->data());
}

Image::Image(int width, int height, std::shared_ptr<uint8_t[]> pixels) {
  if (!ValidSize(width, height) || pixels == nullptr) return;
  width_ = width;
  height_ = height;
  data_ = std::move(pixels);
}

Image Image::WithUnsetPixels(int width, int height) {
  Image image;
  if (!ValidSize(width, height)) return image;
  image.width_ = width;
  image.height_ = height;
  image.data_.reset(new uint8_t[ByteSize(width, height)]);
  return image;
}

Image::Image(const Image& other)
    : Image(other.width_, other.height_, other.data()) {}

Image& Image::operator=(const Image& other) {
  // The copy is built before anything is assigned, so *this is untouched if allocating it throws.
  if (this != &other) *this = Image(other);
  return *this;
}

Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      data_(std::move(other.data_)) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    data_ = std::move(other.data_);
  }
  return *this;
}

bool operator==(const Image& a, const Image& b) {
  return a.width_ == b.width_ && a.height_ == b.height_ &&
         (a.data_ == b.data_ ||
          std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

uint32_t Image::Pixel(int x, int y) const {
  uint32_t word;
  std::memcpy(&word, &data_[(static_cast<size_t>(y) * width_ + x) * 4], 4);
  return word;
}

void Image::SetPixel(int x, int y, const Color& color) {
  const uint32_t word = color.Value();
  std::memcpy(&data_[(static_cast<size_t>(y) * width_ + x) * 4], &word, 4);
}

Image Image::GetSubImage(const Rectangle& rect) const {
  if (!Rectangle{0, 0, width_, height_}.Includes(rect)) return Image();
  Image out = WithUnsetPixels(rect.width, rect.height);
  if (out.IsEmpty()) return out;
  const size_t row_bytes = static_cast<size_t>(rect.width) * 4;
  for (int row = 0; row < rect.height; ++row) {
    std::memcpy(out.data_.get() + row * row_bytes,
                data_.get() +
                    ((static_cast<size_t>(rect.y) + row) * width_ + rect.x) * 4,
                row_bytes);
  }
  return out;
}

Hls ToHls(uint8_t red, uint8_t green, uint8_t blue) {
  const int r = red;
  const int g = green;
  const int b = blue;
  const int max = std::max({r, g, b});
  const int min = std::min({r, g, b});
  const int l = (max + min) / 2;
  int s = 0;
  // Lightness 0 or 255 would make the divisor l or 255 - l zero; such pixels keep saturation 0.
  if (l != 0 && l != 255) {
    // For (200, 100, 50): l = 125 and s = 150 * 127 / 125 = 152.
    s = l <= 128 ? (max - min) * 127 / l : (max - min) * 127 / (255 - l);
    // Dark pixels with an odd channel sum overshoot the scale (3, 0, 0 gives
    // 381); a byte would wrap them around to pale values.
    s = std::min(s, 255);
  }
  int h = 0;
  if (max != min) {
    const double d = max - min;
    double e;
    if (r == max) {
      e = (g - b) / d;
    } else if (g == max) {
      e = (b - r) / d + 2;
    } else {
      e = (r - g) / d + 4;
    }
    // e lies in [-1, 5), so hue starts in [-40, 200); it is negative when red leads and blue
    // exceeds green, and then wraps by 240.
    double hue = e * 40;
    if (hue < 0) hue += 240;
    // Rounds half up; (255, 0, 1) gives 239.84, which becomes 240, the top of the scale.
    h = static_cast<int>(hue + 0.5);
  }
  return Hls{static_cast<uint8_t>(h), static_cast<uint8_t>(s),
             static_cast<uint8_t>(l)};
}

std::vector<Hls> Image::ToHls() const {
  std::vector<Hls> out;
  out.reserve(size_bytes() / 4);
  for (size_t i = 0; i < size_bytes(); i += 4) {
    // Bytes run blue, green, red, alpha, so red sits at i + 2 and alpha is ignored.
    out.push_back(velmo::ToHls(data_[i + 2], data_[i + 1], data_[i]));
  }
  return out;
}

}  // namespace velmo
