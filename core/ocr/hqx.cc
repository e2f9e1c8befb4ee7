/*
 * Scales an image by 2, 3 or 4 with table-driven hqNx rules, and by 6, 8 or 9 by chaining two
 * passes. Each source pixel's 3x3 neighbourhood is converted to YUV once. For each of the scaler's
 * four turns, the neighbourhood is turned, and every neighbour that Differ finds unlike the middle
 * sets one bit of a pattern. Decide then picks, from the rules written for the top-left output
 * cells, the first rule that matches. Blend mixes the chosen cells into the output cell, which the
 * same turn places within the n x n block.
 */
#include "core/ocr/hqx.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace velmo::hqx {
namespace {

// A 3x3 neighbourhood is numbered row by row, the pixel being scaled in the
// middle:
//   0 1 2
//   3 4 5
//   6 7 8
// The difference pattern has one bit per neighbour, in that order without
// the middle (bit 0 for cell 0 ... bit 3 for cell 3, bit 4 for cell 5 ...).
// The rules are written for the top-left part of the output block; the other
// parts use the same rules on a turned or mirrored neighbourhood.

// Matches when (pattern & mask) == bits.
struct Match {
  // `mask` picks the neighbours that matter and `bits` says which of them must differ from the
  // middle. For example, {0x0a, 0x00} matches when cells 1 and 3 (bits 1 and 3) are both like the
  // middle.
  uint8_t mask;
  uint8_t bits;
};
using Matches = std::vector<Match>;

// A weighted mean of up to three neighbourhood cells; weight 0 is unused.
struct Mix {
  // `cell` holds indices into the 9-cell window, where 4 is the pixel being scaled. The mean
  // divides by the sum of the weights.
  std::array<uint8_t, 3> cell;
  std::array<uint8_t, 3> weight;
};

constexpr Mix Keep() { return {{4, 4, 4}, {1, 0, 0}}; }
// The unused third slot points at the middle cell with weight 0, so it adds nothing to the mean.
constexpr Mix Two(uint8_t a, uint8_t wa, uint8_t b, uint8_t wb) {
  return {{a, b, 4}, {wa, wb, 0}};
}
constexpr Mix Three(uint8_t a, uint8_t wa, uint8_t b, uint8_t wb, uint8_t c,
                    uint8_t wc) {
  return {{a, b, c}, {wa, wb, wc}};
}

// The first rule whose pattern matches (and, when `differ_a` >= 0, whose two
// named cells differ) decides the output; a rule without patterns always
// matches.
struct Rule {
  // Points to a shared pattern set, so that set must outlive the tables. Every set here is a
  // namespace-scope constant.
  const Matches* when;
  int differ_a;
  int differ_b;
  Mix mix;
};
using Rules = std::vector<Rule>;

Rule If(const Matches& m, Mix mix) { return {&m, -1, -1, mix}; }
Rule IfDiffer(const Matches& m, int a, int b, Mix mix) {
  return {&m, a, b, mix};
}
Rule Otherwise(Mix mix) { return {nullptr, -1, -1, mix}; }

// Pattern sets shared by the three scalers.
const Matches kCornerAcross = {{0xbf, 0x37}, {0xdb, 0x13}};
const Matches kCornerDown = {{0xdb, 0x49}, {0xef, 0x6d}};
const Matches kSharpCorner = {{0x0b, 0x0b}, {0xfe, 0x4a}, {0xfe, 0x1a}};
const Matches kDiagonalEdge = {
    {0x6f, 0x2a}, {0x5b, 0x0a}, {0xbf, 0x3a}, {0xdf, 0x5a}, {0x9f, 0x8a},
    {0xcf, 0x8a}, {0xef, 0x4e}, {0x3f, 0x0e}, {0xfb, 0x5a}, {0xbb, 0x8a},
    {0x7f, 0x5a}, {0xaf, 0x8a}, {0xeb, 0x8a}};
const Matches kLeftStep = {
    {0x1b, 0x03}, {0x4f, 0x43}, {0x8b, 0x83}, {0x6b, 0x43}};
const Matches kTopStep = {
    {0x4b, 0x09}, {0x8b, 0x89}, {0x1f, 0x19}, {0x3b, 0x19}};
const Matches kOpenCorner = {
    {0x7e, 0x2a}, {0xef, 0xab}, {0xbf, 0x8f}, {0x7e, 0x0e}};
const Matches kBlendCorner = {{0x4f, 0x4b}, {0x9f, 0x1b}, {0x2f, 0x0b},
                              {0xbe, 0x0a}, {0xee, 0x0a}, {0x7e, 0x0a},
                              {0xeb, 0x4b}, {0x3b, 0x1b}};
const Matches kDiagonalTouch = {
    {0x0b, 0x08}, {0xf9, 0x68}, {0xf3, 0x62}, {0x6d, 0x6c}, {0x67, 0x66},
    {0x3d, 0x3c}, {0x37, 0x36}, {0xf9, 0xf8}, {0xdd, 0xdc}, {0xf3, 0xf2},
    {0xd7, 0xd6}, {0xdd, 0x1c}, {0xd7, 0x16}, {0x0b, 0x02}};
const Matches kOnlyTopLeftSame = {{0x0b, 0x08}};
const Matches kOnlyLeftTopSame = {{0x0b, 0x02}};
const Matches kBothOpen = {{0x2f, 0x2f}};
const Matches kNoneOfTopLeft = {{0x0a, 0x00}};
const Matches kTopRow = {{0x0b, 0x09}};
const Matches kLeftColumn = {{0x0b, 0x03}};

// hq2x: one cell per quarter.
const Matches k2xTouch = {{0xfb, 0x6a}, {0x6f, 0x6e}, {0x3f, 0x3e},
                          {0xfb, 0xfa}, {0xdf, 0xde}, {0xdf, 0x1e}};
const Matches k2xBlend = {{0x0a, 0x00}, {0x4f, 0x4b}, {0x9f, 0x1b},
                          {0x2f, 0x0b}, {0xbe, 0x0a}, {0xee, 0x0a},
                          {0x7e, 0x0a}, {0xeb, 0x4b}, {0x3b, 0x1b}};
// Order decides the result. A set can appear twice, first with IfDiffer and later with plain If,
// so one pattern gives different mixes depending on whether the two named cells differ. In the
// final mix, 6:1:1 over a total of 8, middle 200 with neighbours 40 and 40 gives (1200 + 80) / 8 =
// 160.
const Rules k2xCorner = {
    IfDiffer(kCornerAcross, 1, 5, Two(4, 3, 3, 1)),
    IfDiffer(kCornerDown, 7, 3, Two(4, 3, 1, 1)),
    IfDiffer(kSharpCorner, 3, 1, Keep()),
    IfDiffer(kDiagonalEdge, 3, 1, Two(4, 3, 0, 1)),
    If(kOnlyTopLeftSame, Three(4, 2, 0, 1, 1, 1)),
    If(kOnlyLeftTopSame, Three(4, 2, 0, 1, 3, 1)),
    If(kBothOpen, Three(4, 14, 3, 1, 1, 1)),
    If(kCornerAcross, Three(4, 5, 1, 2, 3, 1)),
    If(kCornerDown, Three(4, 5, 3, 2, 1, 1)),
    If(kLeftStep, Two(4, 3, 3, 1)),
    If(kTopStep, Two(4, 3, 1, 1)),
    If(kOpenCorner, Three(4, 2, 3, 3, 1, 3)),
    If(k2xTouch, Two(4, 3, 0, 1)),
    If(k2xBlend, Three(4, 2, 3, 1, 1, 1)),
    Otherwise(Three(4, 6, 3, 1, 1, 1)),
};

// hq3x: a corner cell and the edge cell beside it per quarter turn; the
// middle cell is the pixel itself.
const Rules k3xCorner = {
    IfDiffer(kCornerDown, 7, 3, Two(4, 3, 1, 1)),
    IfDiffer(kCornerAcross, 1, 5, Two(4, 3, 3, 1)),
    IfDiffer(kSharpCorner, 3, 1, Keep()),
    IfDiffer(kDiagonalEdge, 3, 1, Two(4, 3, 0, 1)),
    If(kTopStep, Two(4, 3, 1, 1)),
    If(kLeftStep, Two(4, 3, 3, 1)),
    If(kOpenCorner, Two(3, 1, 1, 1)),
    If(kBlendCorner, Three(4, 2, 3, 7, 1, 7)),
    If(kDiagonalTouch, Two(4, 3, 0, 1)),
    Otherwise(Three(4, 2, 3, 1, 1, 1)),
};
const Matches k3xEdgeKeepRight = {{0xfe, 0xde}, {0x9e, 0x16}, {0xda, 0x12},
                                  {0x17, 0x16}, {0x5b, 0x12}, {0xbb, 0x12}};
const Matches k3xEdgeKeepLeft = {{0x0f, 0x0b}, {0x5e, 0x0a}, {0xfb, 0x7b},
                                 {0x3b, 0x0b}, {0xbe, 0x0a}, {0x7a, 0x0a}};
const Matches k3xEdgeTowardTop = {
    {0xbf, 0x8f}, {0x7e, 0x0e}, {0xbf, 0x37}, {0xdb, 0x13}};
const Matches k3xEdgeQuarter = {
    {0x02, 0x00}, {0x7c, 0x28}, {0xed, 0xa9}, {0xf5, 0xb4}, {0xd9, 0x90}};
const Matches k3xEdgeEighth = {
    {0x4f, 0x4b}, {0xfb, 0x7b}, {0xfe, 0x7e}, {0x9f, 0x1b},
    {0x2f, 0x0b}, {0xbe, 0x0a}, {0x7e, 0x0a}, {0xfb, 0x4b},
    {0xfb, 0xdb}, {0xfe, 0xde}, {0xfe, 0x56}, {0x57, 0x56},
    {0x97, 0x16}, {0x3f, 0x1e}, {0xdb, 0x12}, {0xbb, 0x12}};
// This rule table fills the cell at (0, 1), between two corners. Two(1, 3, 4, 1) leans toward the
// top neighbour rather than the middle pixel.
const Rules k3xEdge = {
    IfDiffer(k3xEdgeKeepRight, 1, 5, Keep()),
    IfDiffer(k3xEdgeKeepLeft, 3, 1, Keep()),
    If(k3xEdgeTowardTop, Two(1, 3, 4, 1)),
    If(k3xEdgeQuarter, Two(4, 3, 1, 1)),
    If(k3xEdgeEighth, Two(4, 7, 1, 1)),
    Otherwise(Keep()),
};

// hq4x: a 2x2 group of cells per quarter.
const Matches k4xKeepAfterTurn = {
    {0x0f, 0x0b}, {0x2b, 0x0b}, {0xfe, 0x4a}, {0xfe, 0x1a}};
const Matches k4xHalfway = {{0x0f, 0x0b}, {0x5e, 0x0a}, {0x2b, 0x0b},
                            {0xbe, 0x0a}, {0x7a, 0x0a}, {0xee, 0x0a}};
const Matches k4xOpenAcross = {{0x7e, 0x2a}, {0xef, 0xab}};
const Matches k4xOpenDown = {{0xbf, 0x8f}, {0x7e, 0x0e}};
const Matches k4xTouchRight = {{0xf3, 0x62}, {0x67, 0x66}, {0x37, 0x36},
                               {0xf3, 0xf2}, {0xd7, 0xd6}, {0xd7, 0x16},
                               {0x0b, 0x02}};
const Matches k4xTouchBelow = {{0x0b, 0x08}, {0xf9, 0x68}, {0x6d, 0x6c},
                               {0x3d, 0x3c}, {0xf9, 0xf8}, {0xdd, 0xdc},
                               {0xdd, 0x1c}};
const Matches k4xInnerKeep = {
    {0x7f, 0x2b}, {0xef, 0xab}, {0xbf, 0x8f}, {0x7f, 0x0f}};
const Matches k4xInnerSoft = {
    {0x0a, 0x00}, {0x7e, 0x2a}, {0xef, 0xab}, {0xbf, 0x8f}, {0x7e, 0x0e}};

// Among these four tables, each fills one cell of the top-left 2x2 group: k4xOuter the corner,
// k4xTop (0, 1), k4xLeft (1, 0) and k4xInner (1, 1). The mirrors in ScalerFor carry them to the
// other three quarters.
const Rules k4xOuter = {
    IfDiffer(kCornerAcross, 1, 5, Two(4, 5, 3, 3)),
    IfDiffer(kCornerDown, 7, 3, Two(4, 5, 1, 3)),
    IfDiffer(kSharpCorner, 3, 1, Keep()),
    IfDiffer(kDiagonalEdge, 3, 1, Two(4, 5, 0, 3)),
    If(kCornerDown, Two(4, 3, 3, 1)),
    If(kCornerAcross, Two(4, 3, 1, 1)),
    If(kLeftStep, Two(4, 5, 3, 3)),
    If(kTopStep, Two(4, 5, 1, 3)),
    If(k4xHalfway, Two(1, 1, 3, 1)),
    If(kDiagonalTouch, Two(4, 5, 0, 3)),
    Otherwise(Three(4, 2, 1, 1, 3, 1)),
};
const Rules k4xTop = {
    IfDiffer(kCornerAcross, 1, 5, Two(4, 7, 3, 1)),
    IfDiffer(k4xKeepAfterTurn, 3, 1, Keep()),
    IfDiffer(kDiagonalEdge, 3, 1, Two(4, 3, 0, 1)),
    If(kBothOpen, Keep()),
    If(kNoneOfTopLeft, Three(4, 5, 1, 2, 3, 1)),
    If(kOnlyTopLeftSame, Three(4, 5, 1, 2, 0, 1)),
    If(kTopRow, Two(4, 5, 1, 3)),
    If(kCornerAcross, Two(1, 3, 4, 1)),
    If(k4xOpenAcross, Three(1, 2, 4, 1, 3, 1)),
    If(k4xOpenDown, Two(1, 5, 3, 3)),
    If(kLeftStep, Two(4, 7, 3, 1)),
    If(k4xTouchRight, Two(4, 3, 0, 1)),
    If(kBlendCorner, Two(1, 1, 4, 1)),
    Otherwise(Two(4, 3, 1, 1)),
};
const Rules k4xLeft = {
    IfDiffer(kCornerDown, 7, 3, Two(4, 7, 1, 1)),
    IfDiffer(k4xKeepAfterTurn, 3, 1, Keep()),
    IfDiffer(kDiagonalEdge, 3, 1, Two(4, 3, 0, 1)),
    If(kBothOpen, Keep()),
    If(kNoneOfTopLeft, Three(4, 5, 3, 2, 1, 1)),
    If(kOnlyLeftTopSame, Three(4, 5, 3, 2, 0, 1)),
    If(kLeftColumn, Two(4, 5, 3, 3)),
    If(kCornerDown, Two(3, 3, 4, 1)),
    If(k4xOpenDown, Three(3, 2, 4, 1, 1, 1)),
    If(k4xOpenAcross, Two(3, 5, 1, 3)),
    If(kTopStep, Two(4, 7, 1, 1)),
    If(k4xTouchBelow, Two(4, 3, 0, 1)),
    If(kBlendCorner, Two(3, 1, 4, 1)),
    Otherwise(Two(4, 3, 3, 1)),
};
const Rules k4xInner = {
    IfDiffer(k4xInnerKeep, 3, 1, Keep()),
    IfDiffer(kDiagonalEdge, 3, 1, Two(4, 7, 0, 1)),
    If(kLeftColumn, Two(4, 7, 3, 1)),
    If(kTopRow, Two(4, 7, 1, 1)),
    If(k4xInnerSoft, Three(4, 6, 3, 1, 1, 1)),
    If(kDiagonalTouch, Two(4, 7, 0, 1)),
    Otherwise(Keep()),
};

// How the top-left rules are carried to the other parts of a block: each
// transform maps a (row, column) of an n x n grid, used both for the 3x3
// neighbourhood and for the output block.
enum class Turn { kNone, kMirrorX, kMirrorY, kHalf, kRight, kLeft };

// For example, kRight on a 3 x 3 grid sends (0, 0) to (0, 2) and (0, 1) to (1, 2). kLeft sends (0,
// 0) to (2, 0). The final return only covers values outside the listed turns.
std::array<int, 2> Apply(Turn turn, int r, int c, int n) {
  switch (turn) {
    case Turn::kNone:
      return {r, c};
    case Turn::kMirrorX:
      return {r, n - 1 - c};
    case Turn::kMirrorY:
      return {n - 1 - r, c};
    case Turn::kHalf:
      return {n - 1 - r, n - 1 - c};
    case Turn::kRight:
      return {c, n - 1 - r};
    case Turn::kLeft:
      return {n - 1 - c, r};
  }
  return {r, c};
}

struct CellRules {
  // Row and column are positions inside the top-left part of the n x n block, before any turn.
  int row;
  int column;
  const Rules* rules;
};

struct Scaler {
  // For n = 3 the turns must be rotations. Mirroring across x maps (0, 1) to itself, so mirrors
  // would never reach the side edge cells (1, 0) and (1, 2).
  std::vector<Turn> turns;
  std::vector<CellRules> cells;
  bool keep_middle;
};

// Any n other than 2 or 3 gives the 4x scaler. Scale passes only 2, 3 or 4.
const Scaler& ScalerFor(int n) {
  static const Scaler k2 = {
      {Turn::kNone, Turn::kMirrorX, Turn::kMirrorY, Turn::kHalf},
      {{0, 0, &k2xCorner}},
      false};
  static const Scaler k3 = {
      {Turn::kNone, Turn::kRight, Turn::kLeft, Turn::kHalf},
      {{0, 0, &k3xCorner}, {0, 1, &k3xEdge}},
      true};
  static const Scaler k4 = {
      {Turn::kNone, Turn::kMirrorX, Turn::kMirrorY, Turn::kHalf},
      {{0, 0, &k4xOuter}, {0, 1, &k4xTop}, {1, 0, &k4xLeft}, {1, 1, &k4xInner}},
      false};
  return n == 2 ? k2 : n == 3 ? k3 : k4;
}

struct Yuv {
  int y = 0;
  int u = 0;
  int v = 0;
};

// A pair differs only when some channel gap is strictly over its limit. For example, luma 100
// against 148 (gap 48) does not differ; against 149 it does.
bool Differ(const Yuv& a, const Yuv& b) {
  return std::abs(a.y - b.y) > 48 || std::abs(a.u - b.u) > 7 ||
         std::abs(a.v - b.v) > 6;
}

// Each of the four bytes of the pixel word, alpha included, is mixed separately. Integer division
// rounds down: with Two(4, 3, 3, 1), bytes 200 and 41 give (600 + 41) / 4 = 160.
uint32_t Blend(const Mix& mix, const std::array<uint32_t, 9>& window) {
  unsigned total = mix.weight[0] + mix.weight[1] + mix.weight[2];
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    unsigned sum = 0;
    for (int i = 0; i < 3; ++i) {
      sum += mix.weight[i] * ((window[mix.cell[i]] >> shift) & 0xff);
    }
    out |= (sum / total) << shift;
  }
  return out;
}

// Within a set the first matching pattern is enough. A rule whose set matches but whose named
// cells are alike is skipped, and the search goes on. Every table ends with Otherwise, so the
// return after the loop is only a fallback.
const Mix& Decide(const Rules& rules, int pattern,
                  const std::array<Yuv, 9>& yuv) {
  for (const Rule& rule : rules) {
    bool matches = rule.when == nullptr;
    if (!matches) {
      for (const Match& m : *rule.when) {
        if ((pattern & m.mask) == m.bits) {
          matches = true;
          break;
        }
      }
    }
    if (matches &&
        (rule.differ_a < 0 || Differ(yuv[rule.differ_a], yuv[rule.differ_b]))) {
      return rule.mix;
    }
  }
  return rules.back().mix;
}

Image ScaleOnce(const Image& image, int n) {
  const int width = image.width();
  const int height = image.height();
  const Scaler& scaler = ScalerFor(n);
  // Converting each source pixel once lets the nine lookups per output block reuse the values.
  std::vector<Yuv> yuv(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = image.Pixel(x, y);
      Yuv& t = yuv[static_cast<size_t>(y) * width + x];
      convertRGBToYUV((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, &t.y, &t.u,
                      &t.v);
    }
  }

  std::vector<uint32_t> out(static_cast<size_t>(width) * n * height * n);
  const size_t out_stride = static_cast<size_t>(width) * n;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::array<uint32_t, 9> pixels;
      std::array<Yuv, 9> colours;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          // Clamping repeats the border. For a pixel at x = 0, the left column of its
          // neighbourhood is its own column.
          int sx = std::clamp(x + c - 1, 0, width - 1);
          int sy = std::clamp(y + r - 1, 0, height - 1);
          pixels[r * 3 + c] = image.Pixel(sx, sy);
          colours[r * 3 + c] = yuv[static_cast<size_t>(sy) * width + sx];
        }
      }
      for (Turn turn : scaler.turns) {
        std::array<uint32_t, 9> window;
        std::array<Yuv, 9> window_yuv;
        int pattern = 0;
        int bit = 0;
        // The window is the neighbourhood as the turn sees it, so rules written for the top-left
        // cell read the turned neighbours. The middle stays at index 4 under every turn.
        for (int j = 0; j < 9; ++j) {
          auto [r, c] = Apply(turn, j / 3, j % 3, 3);
          window[j] = pixels[r * 3 + c];
          window_yuv[j] = colours[r * 3 + c];
          // Skipping the middle keeps the pattern at 8 bits, numbered 0 to 7.
          if (j == 4) continue;
          if (Differ(colours[4], window_yuv[j])) pattern |= 1 << bit;
          ++bit;
        }
        for (const CellRules& cell : scaler.cells) {
          // The output cell is turned on the n x n block with the same turn that turned the
          // neighbourhood.
          auto [r, c] = Apply(turn, cell.row, cell.column, n);
          out[(static_cast<size_t>(y) * n + r) * out_stride +
              static_cast<size_t>(x) * n + c] =
              Blend(Decide(*cell.rules, pattern, window_yuv), window);
        }
      }
      // For n = 3 no rule writes the block's middle, so it is set to the source pixel.
      if (scaler.keep_middle) {
        out[(static_cast<size_t>(y) * n + n / 2) * out_stride +
            static_cast<size_t>(x) * n + n / 2] = pixels[4];
      }
    }
  }

  // Pixel words are little-endian 0xAARRGGBB, the image's byte order.
  return Image(width * n, height * n, out.data());
}

}  // namespace

Image Scale(const Image& image, int n) {
  // Empty images and factors outside 2 to 4 are returned unchanged.
  if (image.IsEmpty() || n < 2 || n > 4) return image;
  return ScaleOnce(image, n);
}

int AppliedFactor(double factor) {
  // Picks the nearest factor the scaler supports, with a jump from 4 to 6. For example, 1.4 gives
  // 1, 4.9 gives 4, 5.0 gives 6, 7 gives 8 and anything from 8.5 up gives 9.
  if (factor < 1.5) return 1;
  if (factor < 2.5) return 2;
  if (factor < 3.5) return 3;
  if (factor < 5) return 4;
  if (factor < 6.5) return 6;
  if (factor < 8.5) return 8;
  return 9;
}

Image ScaleByFactor(const Image& image, double factor) {
  switch (AppliedFactor(factor)) {
    case 2:
      return Scale(image, 2);
    case 3:
      return Scale(image, 3);
    case 4:
      return Scale(image, 4);
    case 6:
      // Two passes multiply, so a 10-pixel-wide image becomes 30 and then 60 pixels wide.
      return Scale(Scale(image, 3), 2);
    case 8:
      return Scale(Scale(image, 4), 2);
    case 9:
      return Scale(Scale(image, 3), 3);
    default:
      return image;
  }
}

}  // namespace velmo::hqx
