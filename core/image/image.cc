#include "core/image/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo {

Image::Image(int width, int height) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  data_.assign(static_cast<size_t>(width) * height * 4, 0);
}

Image::Image(int width, int height, const Color& color) : Image(width, height) {
  const uint32_t word = color.Value();
  for (size_t i = 0; i < data_.size(); i += 4) {
    std::memcpy(&data_[i], &word, 4);
  }
}

Image::Image(int width, int height, const void* pixels) : Image(width, height) {
  if (!data_.empty()) std::memcpy(data_.data(), pixels, data_.size());
}

Image::Image(int width, int height, std::vector<uint8_t> data) {
  if (width <= 0 || height <= 0 ||
      data.size() != static_cast<size_t>(width) * height * 4) {
    return;
  }
  width_ = width;
  height_ = height;
  data_ = std::move(data);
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
  Image out(rect.width, rect.height);
  const size_t row_bytes = static_cast<size_t>(rect.width) * 4;
  for (int row = 0; row < rect.height; ++row) {
    std::memcpy(out.data_.data() + row * row_bytes,
                data_.data() +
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
  if (l != 0 && l != 255) {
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
    double hue = e * 40;
    if (hue < 0) hue += 240;
    h = static_cast<int>(hue + 0.5);
  }
  return Hls{static_cast<uint8_t>(h), static_cast<uint8_t>(s),
             static_cast<uint8_t>(l)};
}

std::vector<Hls> Image::ToHls() const {
  std::vector<Hls> out;
  out.reserve(data_.size() / 4);
  for (size_t i = 0; i < data_.size(); i += 4) {
    out.push_back(velmo::ToHls(data_[i + 2], data_[i + 1], data_[i]));
  }
  return out;
}

}  // namespace velmo
