#include "core/ocr/ocr_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/common/string_util.h"

namespace velmo::ocr_steps {
namespace {

bool IsIdeographOrKana(uint32_t c) {
  return (c >= 0x4E00 && c <= 0x9FBF) || (c >= 0x3040 && c <= 0x30FF);
}

// Decodes the UTF-8 sequence at text[i]; returns its length (1 for a byte
// that starts no valid sequence, decoded as U+FFFD).
size_t DecodeAt(const std::string& text, size_t i, uint32_t* code) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || i + length > text.size()) {
    *code = 0xFFFD;
    return 1;
  }
  uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      *code = 0xFFFD;
      return 1;
    }
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  *code = c;
  return length;
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// Characters of an e-mail address, and the marks inside one that the line
// reader sets apart with a space.
bool IsAddressChar(char c) {
  return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-' || c == '+' ||
         c == '%' || c == '@';
}
bool IsAddressMark(char c) {
  return c == '.' || c == '_' || c == '-' || c == '@';
}

// Whether the space at text[i] may lie inside an address: between address
// characters, one of which is a mark, and not before a capital, which starts
// a sentence ("Sent. Anna@...") rather than continuing an address.
bool IsSpaceInAddress(const std::string& text, size_t i) {
  if (i == 0 || i + 1 >= text.size() || text[i] != ' ') return false;
  const char before = text[i - 1];
  const char after = text[i + 1];
  return IsAddressChar(before) && IsAddressChar(after) &&
         (IsAddressMark(before) || IsAddressMark(after)) &&
         !(after >= 'A' && after <= 'Z');
}

// local@domain.tld: one '@', something before it, and after it labels of
// letters, digits and hyphens joined by single dots, at least two of them.
bool IsEmailAddress(const std::string& s) {
  const size_t at = s.find('@');
  if (at == 0 || at == std::string::npos || s.find('@', at + 1) != s.npos) {
    return false;
  }
  const std::string domain = s.substr(at + 1);
  if (domain.empty() || domain.find('.') == std::string::npos) return false;
  char previous = '.';
  for (char c : domain) {
    if (c == '.' ? previous == '.' : !(IsAsciiAlnum(c) || c == '-')) {
      return false;
    }
    previous = c;
  }
  return previous != '.' && IsAsciiAlnum(s.front());
}

}  // namespace

std::string AsciiWhitelist() {
  std::string chars;
  for (char c = '!'; c <= '~'; ++c) chars += c;
  return chars;
}

std::vector<std::pair<std::string, std::string>> EngineVariables(
    const std::string& language, bool disable_learning,
    const OcrConfig& config) {
  std::vector<std::pair<std::string, std::string>> vars = {
      {"language_model_penalty_non_dict_word", config.non_dict_word_penalty},
      {"tessedit_parallelize", "1"},
      {"tessedit_debug_fonts", config.tessedit_debug_fonts},
  };
  if (language == "eng") {
    // Tesseract 5's LSTM recognizer treats the word gap as a character, so a
    // whitelist without the space ran every word of a line together.
    vars.emplace_back("tessedit_char_whitelist", AsciiWhitelist() + " ");
  }
  if (disable_learning) {
    vars.emplace_back("classify_enable_learning", "0");
    vars.emplace_back("classify_enable_adaptive_matcher", "0");
  }
  vars.emplace_back("textord_tabfind_vertical_text", "F");
  if (language.find("jpn") != std::string::npos) {
    vars.insert(vars.end(), {{"chop_enable", "T"},
                             {"use_new_state_cost", "F"},
                             {"segment_segcost_rating", "F"},
                             {"enable_new_segsearch", "F"},
                             {"language_model_ngram_on", "F"},
                             {"textord_force_make_prop_words", "F"},
                             {"edges_max_children_per_outline", "40"}});
  }
  return vars;
}

bool ClipReadingRectangle(const Rectangle& rect, int border, int width,
                          int height, Rectangle* clipped) {
  Rectangle r = rect.Squeeze(border);
  // 64-bit, so that rectangles near the int range cannot overflow.
  int64_t right = std::min<int64_t>(int64_t{r.x} + r.width - 1, width - 1);
  int64_t bottom = std::min<int64_t>(int64_t{r.y} + r.height - 1, height - 1);
  int64_t w = right - r.x + 1;
  int64_t h = bottom - r.y + 1;
  *clipped = {r.x, r.y,
              static_cast<int>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)),
              static_cast<int>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX))};
  return r.x >= 0 && r.y >= 0 && right >= r.x && bottom >= r.y;
}

double ScaleFactor(const OcrConfig& config, int font_height, int width,
                   int height) {
  double wanted =
      std::max(config.best_font_height / font_height, config.min_scale_factor);
  double area = static_cast<double>(width) * height;
  double limit = std::sqrt(config.max_screen_size / area) *
                 config.max_scale_factor_relative_to_screen_size;
  return std::min(wanted, limit);
}

bool IsMostlyDarkHistogram(const std::array<double, 256>& histogram) {
  double total = 0;
  double total_sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += histogram[i];
    total_sum += i * histogram[i];
  }
  double below = 0;
  double below_sum = 0;
  double best = -1;
  double best_below = 0;
  for (int t = 0; t < 255; ++t) {
    below += histogram[t];
    below_sum += t * histogram[t];
    if (below == 0) continue;
    if (below >= total) break;
    double mean_below = below_sum / below;
    double mean_above = (total_sum - below_sum) / (total - below);
    double between = (mean_above - mean_below) * (mean_above - mean_below) *
                     below * (total - below);
    if (between > best) {
      best = between;
      best_below = below;
    }
  }
  return best_below > 0.5 * total;
}

std::vector<int> CandidateThresholds(const std::array<double, 256>& histogram,
                                     int steps) {
  std::vector<int> candidates;
  int lo = -1;
  int hi = -1;
  double total = 0;
  for (int b = 0; b < 256; ++b) {
    total += histogram[b];
    if (histogram[b] > 0.5) {
      if (lo < 0) lo = b;
      hi = b;
    }
  }
  if (lo < 0 || steps <= 0) return candidates;
  std::array<double, 256> cumulative;
  double running = 0;
  for (int b = 0; b < 256; ++b) {
    running += histogram[b];
    cumulative[b] = running;
  }
  float step = static_cast<float>(total - histogram[lo] - histogram[hi]) /
               static_cast<float>(steps);
  double next = cumulative[lo] + step / 2;
  for (int b = lo + 1; b < hi; ++b) {
    if (cumulative[b] > next) {
      candidates.push_back(b + 1);
      next = cumulative[b] + step;
    }
  }
  // Two levels and nothing between them (a region left unscaled): without
  // this the search had nothing to try and returned no text at all.
  if (candidates.empty() && hi > lo) candidates.push_back((lo + hi + 1) / 2);
  return candidates;
}

int PickCandidate(const std::vector<CandidateReading>& readings,
                  int multiline_penalty) {
  int best = -1;
  int best_score = -1;
  for (size_t i = 0; i < readings.size(); ++i) {
    int score = readings[i].confidence;
    if (readings[i].text.find('\n') != std::string::npos) {
      score -= multiline_penalty;
    }
    if (score > best_score) {
      best_score = score;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::string RemoveFalseSpaces(const std::string& text, bool english) {
  std::vector<bool> drop(text.size(), false);
  // 1. Around each '@', the address run: address characters and the spaces
  // that may lie inside an address.
  for (size_t at = text.find('@'); at != std::string::npos;
       at = text.find('@', at + 1)) {
    size_t first = at;
    while (first > 0 && (IsAddressChar(text[first - 1]) ||
                         IsSpaceInAddress(text, first - 1))) {
      --first;
    }
    size_t last = at;
    while (last + 1 < text.size() && (IsAddressChar(text[last + 1]) ||
                                      IsSpaceInAddress(text, last + 1))) {
      ++last;
    }
    std::string joined;
    for (size_t k = first; k <= last; ++k) {
      if (text[k] != ' ') joined += text[k];
    }
    if (!IsEmailAddress(joined)) continue;
    for (size_t k = first; k <= last; ++k) drop[k] = drop[k] || text[k] == ' ';
  }
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != ' ' || text[i - 1] == ' ' || text[i + 1] == ' ') continue;
    // 2. A hyphen joined to the word before it and spaced from the one after.
    if (text[i - 1] == '-' && i >= 2 && IsAsciiAlnum(text[i - 2]) &&
        IsAsciiAlnum(text[i + 1])) {
      drop[i] = true;
    }
    // 3. Closing punctuation.
    if (english && std::string_view(":;,)?!").find(text[i + 1]) !=
                       std::string_view::npos) {
      drop[i] = true;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!drop[i]) out += text[i];
  }
  return out;
}

std::string PostProcess(const std::string& text, const std::string& language) {
  std::string out;
  if (language.find("jpn") != std::string::npos) {
    out.reserve(text.size());
    uint32_t previous = 0;
    for (size_t i = 0; i < text.size();) {
      uint32_t code = 0;
      size_t length = DecodeAt(text, i, &code);
      if (!(code == ' ' && IsIdeographOrKana(previous))) {
        out.append(text, i, length);
      }
      previous = code;
      i += length;
    }
  } else {
    out = text;
  }
  string_util::ReplaceAll(out, "\n", " ");
  return out;
}

}  // namespace velmo::ocr_steps
