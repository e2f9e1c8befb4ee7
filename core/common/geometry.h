// Integer geometry on the pixel grid.
//
// Conventions, relied on by every caller:
//  1. A Rectangle (x, y, width, height) covers the pixels x .. x + width - 1
//     and y .. y + height - 1: Right() and Bottom() are inside it.
//  2. A rectangle with width <= 0 or height <= 0 is empty: it includes and
//     intersects nothing, and Combine() ignores it.
//  3. A Line runs from `start` to `end`, both ends inside. The line
//     operations are meant for horizontal and vertical lines (the ones the
//     recognizer finds); a line is horizontal when start.y == end.y.
//  4. "No point" and "no line" are written with coordinates -1, so a result
//     with any negative coordinate means none.
//
// All types are plain values; safe to copy and share between threads.
#ifndef BOX_CORE_COMMON_GEOMETRY_H_
#define BOX_CORE_COMMON_GEOMETRY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

struct Point {
  int x = 0;
  int y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct Line {
  Point start;
  Point end;

  friend bool operator==(const Line&, const Line&) = default;

  bool IsHorizontal() const { return start.y == end.y; }
  bool IsVertical() const { return start.x == end.x; }

  // Number of pixels along the line: |end - start| + 1 along its axis (for a
  // slanted line, along the longer axis).
  int GetLength() const;

  // True when the two lines share at least one pixel.
  bool IntersectsWith(const Line& other) const;

  // The common part of two parallel lines on the same row (or column), or
  // the line (-1,-1)-(-1,-1) when they share no pixel or are not parallel.
  Line GetIntersectionWithParallelLine(const Line& other) const;

  // The crossing pixel of a horizontal and a vertical line, or (-1, -1) when
  // they do not cross.
  Point GetIntersectionWithPerpendicularLine(const Line& other) const;
};

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const Rectangle&, const Rectangle&) = default;

  int Right() const { return x + width - 1; }
  int Bottom() const { return y + height - 1; }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  int64_t Area() const {
    return IsEmpty() ? 0 : static_cast<int64_t>(width) * height;
  }

  bool Includes(const Point& p) const;
  // True when `other` is non-empty and lies wholly inside this rectangle.
  bool Includes(const Rectangle& other) const;
  // True when the two share at least one pixel.
  bool IntersectsWith(const Rectangle& other) const;
  // True when the line has a pixel inside this rectangle.
  bool IntersectsWith(const Line& line) const;
  // The shared pixels, or an empty rectangle (0, 0, 0, 0).
  Rectangle Intersection(const Rectangle& other) const;

  // Grown by n on every side (n < 0 shrinks).
  Rectangle Stretch(int n) const;
  // Grown by n on every side, then cut to `bounds`.
  Rectangle Stretch(int n, const Rectangle& bounds) const;
  // Grown by dx on the left and right and by dy on the top and bottom.
  Rectangle Stretch(int dx, int dy) const;
  // Shrunk by n on every side.
  Rectangle Squeeze(int n) const { return Stretch(-n); }

  // The smallest rectangle enclosing both (an empty one is ignored).
  Rectangle Combine(const Rectangle& other) const;
  static Rectangle Combine(const std::vector<Rectangle>& rectangles);

  // x with y and width with height exchanged.
  Rectangle Transpose() const { return {y, x, height, width}; }

  // Moved by the offset's x and y.
  Rectangle AdjustOffset(const Point& offset) const {
    return {x + offset.x, y + offset.y, width, height};
  }

  // The top and bottom sides, and the left and right sides, as lines.
  std::pair<Line, Line> GetHorizontalSides() const;
  std::pair<Line, Line> GetVerticalSides() const;

  // "(x, y, width, height)".
  std::string ToString() const;
};

// A mask over an area of width x height pixels in which parts can be marked
// as excluded; everything is included at first.
//
// Thread safety: not synchronized; one writer at a time.
class BinaryLocation {
 public:
  BinaryLocation(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Marks the pixels of `r` that lie in the area as excluded.
  void ExcludeLocation(const Rectangle& r);
  // True when (x, y) lies in the area and is not excluded.
  bool IsInLocation(int x, int y) const;
  bool IsInLocation(const Point& p) const { return IsInLocation(p.x, p.y); }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> excluded_;
};

}  // namespace velmo

#endif  // BOX_CORE_COMMON_GEOMETRY_H_
