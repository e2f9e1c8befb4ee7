// The OCR evaluation set of eval/ocr: crops and their exact texts.
#ifndef BOX_BENCH_OCR_EVAL_SET_H_
#define BOX_BENCH_OCR_EVAL_SET_H_

#include <fstream>
#include <string>
#include <vector>

#include "core/common/string_util.h"

namespace velmo::eval {

struct Sample {
  std::string file;  // below <data>/crops/
  int font_px = 0;
  std::string family;
  std::string scheme;
  std::string text;
};

// Reads <data>/truth.tsv; lines starting with '#' are comments.
inline std::vector<Sample> ReadEvalSet(const std::string& data) {
  std::vector<Sample> samples;
  std::ifstream in(data + "/truth.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = string_util::Split(line, "\t");
    if (f.size() != 5) continue;
    samples.push_back({f[0], std::stoi(f[1]), f[2], f[3], f[4]});
  }
  return samples;
}

// The font size class a caller of extractOcr would pick for a font of
// `font_px` pixels: 0 (7 px characters) up to 11 px, 1 (10 px) up to 17 px,
// 2 (20 px) above.
inline int FontClass(int font_px) {
  return font_px <= 11 ? 0 : font_px <= 17 ? 1 : 2;
}

}  // namespace velmo::eval

#endif  // BOX_BENCH_OCR_EVAL_SET_H_
