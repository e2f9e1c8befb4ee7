#include "core/image/image.h"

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

std::vector<Hls> Image::ToHls() const {
  // Filled in with the colour tests of the recognizer.
  return std::vector<Hls>(static_cast<size_t>(width_) * height_);
}

}  // namespace velmo
