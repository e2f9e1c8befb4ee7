// Draws horizontal and vertical lines and rectangle outlines into an image,
// for the recognizer's debug dumps.
//
// A Painter refers to an image it does not own; the image must outlive it.
// Not synchronized: one painter, one thread, one image.
//
// Broken preconditions of DrawPixel, DrawHorizontalLine and DrawVerticalLine
// are logged as errors naming the condition ("x < image_.width_") and nothing
// is drawn: a debug drawing must never write outside the image.
#ifndef BOX_CORE_IMAGE_PAINTER_H_
#define BOX_CORE_IMAGE_PAINTER_H_

#include "core/common/geometry.h"
#include "core/image/image.h"

namespace velmo {

class Painter {
 public:
  explicit Painter(Image& image) : image_(image) {}

  // REQUIRES: 0 <= x < image width, 0 <= y < image height.
  void DrawPixel(int x, int y, const Color& color);

  // Sets start.x .. end.x inclusive on row start.y.
  // REQUIRES: line.IsHorizontal(), 0 <= line.start.x, 0 <= line.start.y,
  // line.end.x < image width, line.end.y < image height.
  void DrawHorizontalLine(const Line& line, const Color& color);

  // Sets start.y .. end.y inclusive in column start.x, each pixel through
  // DrawPixel().
  // REQUIRES: line.IsVertical().
  void DrawVerticalLine(const Line& line, const Color& color);

  // A line with start.x == end.x is drawn as vertical, else one with
  // start.y == end.y as horizontal; any other line is logged and not drawn.
  void DrawLine(const Line& line, const Color& color);

  // The outline of `rect` when the image includes it; otherwise logs and
  // draws nothing.
  void DrawRectangle(const Rectangle& rect, const Color& color);

 private:
  Image& image_;
};

}  // namespace velmo

#endif  // BOX_CORE_IMAGE_PAINTER_H_
