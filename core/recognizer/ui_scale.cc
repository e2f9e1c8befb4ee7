#include "core/recognizer/ui_scale.h"

#include <cstdlib>
#include <vector>

namespace velmo::recognizer {
namespace {

// Brightness steps smaller than this are shading, not a line's edge.
constexpr int kEdge = 16;

}  // namespace

LineWidths MeasureLineWidths(const Image& image, int min_length) {
  LineWidths widths;
  const int w = image.width();
  const int h = image.height();
  if (w < min_length || h < 4) return widths;
  const uint8_t* data = image.data();
  std::vector<int> gray(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < gray.size(); ++i) {
    const uint8_t* p = data + 4 * i;
    gray[i] = (p[0] + p[1] + p[2]) / 3;
  }
  auto at = [&](int x, int y) {
    return gray[static_cast<size_t>(y) * static_cast<size_t>(w) +
                static_cast<size_t>(x)];
  };
  // Width of a line starting at row y in column x: one or two rows that
  // agree with each other and stand out by an edge from the row above and
  // the row after them (the two sides may differ: a text box's inside is
  // often darker than the window). 0: no line.
  auto width_at = [&](int x, int y) {
    const int first = at(x, y);
    if (std::abs(first - at(x, y - 1)) < kEdge) return 0;
    for (int k = 1; k <= 2 && y + k < h; ++k) {
      const int v = at(x, y + k);
      if (std::abs(v - first) >= kEdge / 2) return k;
      if (std::abs(v - first) > kEdge / 4) return 0;
    }
    return 0;
  };
  for (int y = 1; y + 1 < h; ++y) {
    int run = 0;
    int run_width = 0;
    auto close = [&] {
      if (run >= min_length) {
        (run_width == 1 ? widths.one : widths.two) += run;
      }
    };
    for (int x = 0; x < w; ++x) {
      const int width = width_at(x, y);
      if (width != 0 && width == run_width) {
        ++run;
        continue;
      }
      close();
      run = width != 0 ? 1 : 0;
      run_width = width;
    }
    close();
  }
  return widths;
}

int EstimateUiScale(const Image& image) {
  const LineWidths widths = MeasureLineWidths(image);
  // Lines two pixels wide appear at scale 1 too (two neighbouring frames);
  // scale 2 has hardly any one pixel wide.
  return widths.two >= 100 && widths.two > 4 * widths.one ? 2 : 1;
}

Image HalfSize(const Image& image) {
  const int w = image.width() / 2;
  const int h = image.height() / 2;
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) *
                           4);
  const uint8_t* in = image.data();
  const size_t stride = static_cast<size_t>(image.width()) * 4;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = in + static_cast<size_t>(2 * y) * stride;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(2 * x) * 4;
      uint8_t* q =
          out.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) +
                        static_cast<size_t>(x)) *
                           4;
      for (int c = 0; c < 4; ++c) {
        q[c] = static_cast<uint8_t>(
            (p[c] + p[c + 4] + p[stride + c] + p[stride + c + 4] + 2) / 4);
      }
    }
  }
  return Image(w, h, std::move(out));
}

}  // namespace velmo::recognizer
