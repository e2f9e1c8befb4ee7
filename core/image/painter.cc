/*
 * Implements the painter's drawing calls on top of Image::SetPixel. Every bound is checked through
 * Require, which logs the failed condition's text and passes the result on. DrawRectangle checks
 * the whole rectangle against the image once, then draws its four edges through DrawLine, which
 * sends each edge to the vertical or horizontal routine.
 */
#include "core/image/painter.h"

#include <cstdio>

#include "core/common/logging.h"

namespace velmo {
namespace {

// Logs a broken precondition under its own text. Returns `holds`.
bool Require(bool holds, const char* condition) {
  if (!holds) {
    BOX_LOG_ERROR(log::kUnknown) << "Assertion failed: " << condition;
  }
  return holds;
}

}  // namespace

void Painter::DrawPixel(int x, int y, const Color& color) {
  // The || chain stops at the first broken condition, so one bad call logs one line.
  if (!Require(0 <= x, "0 <= x") || !Require(0 <= y, "0 <= y") ||
      !Require(x < image_.width(), "x < image_.width_") ||
      !Require(y < image_.height(), "y < image_.height_")) {
    return;
  }
  image_.SetPixel(x, y, color);
}

void Painter::DrawHorizontalLine(const Line& line, const Color& color) {
  if (!Require(line.IsHorizontal(), "line.IsHorizontal()") ||
      !Require(0 <= line.start.x, "0 <= line.start.x") ||
      !Require(0 <= line.start.y, "0 <= line.start.y") ||
      !Require(line.end.x < image_.width(), "line.end.x < image_.width_") ||
      !Require(line.end.y < image_.height(), "line.end.y < image_.height_")) {
    return;
  }
  for (int x = line.start.x; x <= line.end.x; ++x) {
    image_.SetPixel(x, line.start.y, color);
  }
}

void Painter::DrawVerticalLine(const Line& line, const Color& color) {
  if (!Require(line.IsVertical(), "line.IsVertical()")) return;
  // Each pixel is checked on its own, so rows inside the image are drawn and each row outside logs
  // separately.
  for (int y = line.start.y; y <= line.end.y; ++y) {
    DrawPixel(line.start.x, y, color);
  }
}

void Painter::DrawLine(const Line& line, const Color& color) {
  // Checked first, so a line of a single point goes to the vertical routine.
  if (line.start.x == line.end.x) {
    DrawVerticalLine(line, color);
  } else if (line.start.y == line.end.y) {
    DrawHorizontalLine(line, color);
  } else {
    BOX_LOG_ERROR(log::kUnknown)
        << "Line (" << line.start.x << "," << line.start.y << ")->("
        << line.end.x << "," << line.end.y
        << ") must be vertical or horizontal";
  }
}

void Painter::DrawRectangle(const Rectangle& rect, const Color& color) {
  if (!Rectangle{0, 0, image_.width(), image_.height()}.Includes(rect)) {
    // snprintf truncates at 200 bytes rather than overrunning the buffer.
    char text[200];
    std::snprintf(text, sizeof(text),
                  "Image %dx%d, cannot be drawn correctly at point: [%d %d] "
                  "on buffer: %dx%d",
                  rect.width, rect.height, rect.x, rect.y, image_.width(),
                  image_.height());
    BOX_LOG_ERROR(log::kUnknown) << text;
    return;
  }
  // The test's 4 x 3 rectangle at (1, 1) fills columns 1 to 4 and rows 1 to 3, so these edges are
  // inclusive; a one-pixel-wide rectangle draws the same column twice.
  const int right = rect.Right();
  const int bottom = rect.Bottom();
  DrawLine({{rect.x, rect.y}, {right, rect.y}}, color);
  DrawLine({{rect.x, bottom}, {right, bottom}}, color);
  DrawLine({{rect.x, rect.y}, {rect.x, bottom}}, color);
  DrawLine({{right, rect.y}, {right, bottom}}, color);
}

}  // namespace velmo
