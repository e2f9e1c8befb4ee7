// Pixel-art magnification (the hqx family: hq2x, hq3x, hq4x) for regions of
// at most two colours, where smooth interpolation would blur the edges that
// the character shapes consist of.
//
// Every source pixel becomes an n x n block whose cells mix the pixel with
// its eight neighbours according to which neighbours differ from it. Two
// pixels differ when their YUV values (Leptonica's convertRGBToYUV of the
// red, green and blue bytes) differ by more than 48 in Y, 7 in U or 6 in V.
// All four channels are mixed alike; edge pixels repeat at the image border.
//
// Stateless functions; safe to call from any thread.
#ifndef BOX_CORE_OCR_HQX_H_
#define BOX_CORE_OCR_HQX_H_

#include "core/image/image.h"

namespace velmo::hqx {

// The image magnified n times by hqNx. An empty image stays empty.
// REQUIRES: 2 <= n <= 4.
Image Scale(const Image& image, int n);

// The integer magnification applied for a requested `factor`: 1 (unchanged)
// below 1.5, then 2, 3, 4, 6 (hq3x then hq2x), 8 (hq4x then hq2x) and 9
// (hq3x twice) for the ranges [1.5, 2.5), [2.5, 3.5), [3.5, 5), [5, 6.5),
// [6.5, 8.5) and from 8.5 on.
int AppliedFactor(double factor);

// `image` magnified by AppliedFactor(factor).
Image ScaleByFactor(const Image& image, double factor);

}  // namespace velmo::hqx

#endif  // BOX_CORE_OCR_HQX_H_
