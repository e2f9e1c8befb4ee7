// How large the user interface in a screenshot is drawn: screens at an
// integer scale factor of 2 draw every line of a widget's frame two pixels
// wide, where scale 1 (and the fractional scales, which enlarge text only)
// draw one. The recognizer's sizes are set for scale 1, so a picture at
// scale 2 is recognized at half its size.
//
// Thread safety: pure functions. Ownership: results are values.
#ifndef BOX_CORE_RECOGNIZER_UI_SCALE_H_
#define BOX_CORE_RECOGNIZER_UI_SCALE_H_

#include <cstdint>

#include "core/image/image.h"

namespace velmo::recognizer {

// Total length, in pixels, of the horizontal lines of each width found.
struct LineWidths {
  int64_t one = 0;
  int64_t two = 0;
};

// Horizontal lines at least `min_length` long on a plain background, by
// width (one or two pixels; wider ones are bars, not frame lines).
LineWidths MeasureLineWidths(const Image& image, int min_length = 24);

// 2 when lines two pixels wide make up most of the frame lines, else 1.
int EstimateUiScale(const Image& image);

// Every other pixel of every other row, each the mean of its 2x2 block.
// REQUIRES: width and height >= 2.
Image HalfSize(const Image& image);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_UI_SCALE_H_
