// The pure steps of the OCR's preparation, apart so that they can be tested
// without an engine. Used by ocr.cc; not meant for other callers.
//
// Stateless functions; safe to call from any thread.
#ifndef BOX_CORE_OCR_OCR_STEPS_H_
#define BOX_CORE_OCR_OCR_STEPS_H_

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/common/geometry.h"
#include "core/ocr/ocr_config.h"

namespace velmo::ocr_steps {

// The 94 printable ASCII characters from '!' to '~': every printable
// character but the space.
std::string AsciiWhitelist();

// The Tesseract variables Init() sets after the page segmentation mode, in
// the order it sets them.
std::vector<std::pair<std::string, std::string>> EngineVariables(
    const std::string& language, bool disable_learning,
    const OcrConfig& config);

// The reading rectangle: `rect` shrunk by `border` on every side, then cut at
// the right and bottom edges of an image of `width` x `height`. Returns false
// when it starts left of or above the image or has no pixel left; `clipped`
// is set either way (for the message).
bool ClipReadingRectangle(const Rectangle& rect, int border, int width,
                          int height, Rectangle* clipped);

// min(max(best_font_height / font_height, min_scale_factor),
//     sqrt(max_screen_size / area) * max_scale_factor_relative_to_screen_size)
double ScaleFactor(const OcrConfig& config, int font_height, int width,
                   int height);

// The inversion test on a 256-bin gray histogram.
bool IsMostlyDarkHistogram(const std::array<double, 256>& histogram);

// Candidate thresholds of a two-colour region from its gray histogram,
// `steps` histogram steps apart, in increasing order. When the histogram has
// no level between its darkest and lightest occupied ones (an unscaled
// two-colour region), the one candidate is the level halfway between them.
std::vector<int> CandidateThresholds(const std::array<double, 256>& histogram,
                                     int steps);

// One reading of the candidate search.
struct CandidateReading {
  std::string text;  // trimmed
  int confidence = 0;
};

// The index of the reading with the strictly highest score (confidence, less
// `multiline_penalty` when the text has a line break), the earliest on ties;
// -1 when there is none.
int PickCandidate(const std::vector<CandidateReading>& readings,
                  int multiline_penalty);

// Removes the spaces the engine's line reader puts where screen text has
// none; it reads the gap beside a narrow mark ('.', '-', '@', ':') as a word
// gap, above all in monospaced fonts, where such marks sit in a wide cell:
//  1. inside an e-mail address: a space next to '.', '@', '_' or '-' (and
//     not before a capital) within a run that, without those spaces, is
//     local@domain.tld;
//  2. after a hyphen that follows a letter or digit and comes before one
//     ("INV- 2023" -> "INV-2023"; a spaced dash "Jan - Feb" stays);
//  3. when `english` is set: before ':', ';', ',', ')', '?' or '!', which
//     English never spaces from the word before.
// Bytes other than ASCII letters, digits and these marks are left alone.
std::string RemoveFalseSpaces(const std::string& text, bool english);

// Mode 2's post-processing: for a language containing "jpn", a space right
// after a CJK ideograph (U+4E00-U+9FBF) or a kana (U+3040-U+30FF) is removed;
// then every line break becomes a space. Invalid UTF-8 is kept as it is.
std::string PostProcess(const std::string& text, const std::string& language);

}  // namespace velmo::ocr_steps

#endif  // BOX_CORE_OCR_OCR_STEPS_H_
