/*
 * Implements pixel geometry with inclusive ends: Right() and Bottom() lie inside a rectangle. Line
 * and rectangle tests first normalise lines with Ordered, so endpoints may come in either order. A
 * result with no overlap is the -1 point or line, or an empty rectangle. BinaryLocation keeps one
 * byte per pixel in row-major order, 0 for included and 1 for excluded.
 */
#include "core/common/geometry.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace velmo {
namespace {

constexpr Point kNoPoint{-1, -1};
constexpr Line kNoLine{{-1, -1}, {-1, -1}};

// Normalised copy: start before end along both axes.
Line Ordered(const Line& l) {
  // For a slanted line this gives the corners of its bounding box, so (5,2)-(1,7) becomes
  // (1,2)-(5,7).
  return {{std::min(l.start.x, l.end.x), std::min(l.start.y, l.end.y)},
          {std::max(l.start.x, l.end.x), std::max(l.start.y, l.end.y)}};
}

}  // namespace

// Example: (2,5)-(8,5) gives max(6, 0) + 1 = 7 pixels, with both ends counted.
int Line::GetLength() const {
  return std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) + 1;
}

// Compares the boxes spanned by the ordered lines; for horizontal and vertical lines this is the
// same as sharing a pixel.
bool Line::IntersectsWith(const Line& other) const {
  const Line a = Ordered(*this);
  const Line b = Ordered(other);
  return a.start.x <= b.end.x && b.start.x <= a.end.x &&
         a.start.y <= b.end.y && b.start.y <= a.end.y;
}

// A one-pixel line is both horizontal and vertical, so the row branch is tried first. Example: x
// 2..8 and x 7..12 on row 5 give from 7 and to 8.
Line Line::GetIntersectionWithParallelLine(const Line& other) const {
  const Line a = Ordered(*this);
  const Line b = Ordered(other);
  if (a.IsHorizontal() && b.IsHorizontal() && a.start.y == b.start.y) {
    int from = std::max(a.start.x, b.start.x);
    int to = std::min(a.end.x, b.end.x);
    if (from > to) return kNoLine;
    return {{from, a.start.y}, {to, a.start.y}};
  }
  if (a.IsVertical() && b.IsVertical() && a.start.x == b.start.x) {
    int from = std::max(a.start.y, b.start.y);
    int to = std::min(a.end.y, b.end.y);
    if (from > to) return kNoLine;
    return {{a.start.x, from}, {a.start.x, to}};
  }
  return kNoLine;
}

Point Line::GetIntersectionWithPerpendicularLine(const Line& other) const {
  const Line a = Ordered(*this);
  const Line b = Ordered(other);
  const Line* h = nullptr;
  const Line* v = nullptr;
  if (a.IsHorizontal() && b.IsVertical()) {
    h = &a;
    v = &b;
  } else if (a.IsVertical() && b.IsHorizontal()) {
    h = &b;
    v = &a;
  } else {
    return kNoPoint;
  }
  const int x = v->start.x;
  const int y = h->start.y;
  // The crossing (v's x, h's y) must lie within both spans: h on row 5 over x 2..8 and v on column
  // 9 fail, since 9 > 8.
  if (x < h->start.x || x > h->end.x || y < v->start.y || y > v->end.y) {
    return kNoPoint;
  }
  return {x, y};
}

bool Rectangle::Includes(const Point& p) const {
  return !IsEmpty() && p.x >= x && p.x <= Right() && p.y >= y &&
         p.y <= Bottom();
}

bool Rectangle::Includes(const Rectangle& o) const {
  return !IsEmpty() && !o.IsEmpty() && o.x >= x && o.y >= y &&
         o.Right() <= Right() && o.Bottom() <= Bottom();
}

// Edges are inclusive, so (0,0,10,10), whose Right() is 9, does not meet a rectangle starting at x
// 10.
bool Rectangle::IntersectsWith(const Rectangle& o) const {
  return !IsEmpty() && !o.IsEmpty() && o.x <= Right() && x <= o.Right() &&
         o.y <= Bottom() && y <= o.Bottom();
}

bool Rectangle::IntersectsWith(const Line& line) const {
  const Line l = Ordered(line);
  return !IsEmpty() && l.start.x <= Right() && x <= l.end.x &&
         l.start.y <= Bottom() && y <= l.end.y;
}

Rectangle Rectangle::Intersection(const Rectangle& o) const {
  if (!IntersectsWith(o)) return {};
  const int left = std::max(x, o.x);
  const int top = std::max(y, o.y);
  const int right = std::min(Right(), o.Right());
  const int bottom = std::min(Bottom(), o.Bottom());
  // The +1 is needed because right and bottom are inclusive: (0,0,10,10) and (9,9,5,5) give
  // (9,9,1,1).
  return {left, top, right - left + 1, bottom - top + 1};
}

Rectangle Rectangle::Stretch(int n) const { return Stretch(n, n); }

Rectangle Rectangle::Stretch(int n, const Rectangle& bounds) const {
  return Stretch(n).Intersection(bounds);
}

Rectangle Rectangle::Stretch(int dx, int dy) const {
  // Nothing is clamped: shrinking past the size gives a zero or negative width or height, which
  // then reads as empty.
  return {x - dx, y - dy, width + 2 * dx, height + 2 * dy};
}

Rectangle Rectangle::Combine(const Rectangle& o) const {
  if (o.IsEmpty()) return *this;
  if (IsEmpty()) return o;
  const int left = std::min(x, o.x);
  const int top = std::min(y, o.y);
  const int right = std::max(Right(), o.Right());
  const int bottom = std::max(Bottom(), o.Bottom());
  return {left, top, right - left + 1, bottom - top + 1};
}

Rectangle Rectangle::Combine(const std::vector<Rectangle>& rectangles) {
  Rectangle out;
  // Starts from the empty default, so an empty list yields (0,0,0,0) and empty entries are skipped
  // by Combine.
  for (const Rectangle& r : rectangles) out = out.Combine(r);
  return out;
}

std::pair<Line, Line> Rectangle::GetHorizontalSides() const {
  return {Line{{x, y}, {Right(), y}}, Line{{x, Bottom()}, {Right(), Bottom()}}};
}

std::pair<Line, Line> Rectangle::GetVerticalSides() const {
  return {Line{{x, y}, {x, Bottom()}}, Line{{Right(), y}, {Right(), Bottom()}}};
}

std::string Rectangle::ToString() const {
  std::ostringstream out;
  out << "(" << x << ", " << y << ", " << width << ", " << height << ")";
  return out.str();
}

// Negative sizes become 0, and the cell count is multiplied in size_t.
BinaryLocation::BinaryLocation(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      excluded_(static_cast<size_t>(width_) * height_, 0) {}

void BinaryLocation::ExcludeLocation(const Rectangle& r) {
  // An r wholly outside the area clips to (0,0,0,0), whose Bottom() is -1, so the loop below
  // writes nothing.
  const Rectangle clipped = r.Intersection({0, 0, width_, height_});
  for (int row = clipped.y; row <= clipped.Bottom(); ++row) {
    std::fill_n(excluded_.begin() + static_cast<size_t>(row) * width_ + clipped.x,
                clipped.width, 1);
  }
}

bool BinaryLocation::IsInLocation(int px, int py) const {
  // Checked first so that points outside the area never index the buffer.
  if (px < 0 || py < 0 || px >= width_ || py >= height_) return false;
  return excluded_[static_cast<size_t>(py) * width_ + px] == 0;
}

}  // namespace velmo
