// Text recognition of one rectangle of a velmo::Image with Tesseract.
//
// Tesseract reads small anti-aliased screen fonts poorly, so most of the work
// is preparing the image: the rectangle is cut out, scaled until characters
// reach the configured height (hqx for two-colour regions, cubic otherwise),
// turned gray, inverted when the background is dark, and binarized at a
// threshold found by one of two searches. The engine's text loses the spaces
// that screen text does not have (ocr_steps::RemoveFalseSpaces): its line
// reader takes the gap beside a narrow mark for a word gap, as in
// "anna. fischer@example.com". Modes of Extract():
//   0  extractOcr without thresholding: the colour region goes to Tesseract.
//   1  extractOcr with thresholding: component-size threshold search.
//   2  widget recognizer: no border removal; two-colour regions use the
//      candidate-threshold search; line breaks become spaces.
//
// Tesseract 5 reads lines with an LSTM network, which changes three things
// that older engines did not care about:
//  1. The whitelist for "eng" (printable ASCII) also holds the space: the
//     network emits the word gap as a character, and without it every word
//     of a line ran together.
//  2. The engine gets the gray image clipped to a ramp around the threshold
//     found (black below, white above, linear within +-50 levels) rather than
//     a 1-bit image: the network reads the gray edges it was trained on.
//  3. Variables it no longer knows are logged (info) and skipped.
//
// Engine life: an Ocr starts without an engine. Init(), or the first
// Extract(), starts one when the configuration is valid; a failed start
// leaves none and the next Extract() tries again. SetLanguage() after the
// start drops the engine, so the next Extract() restarts it in the new
// language (a late language change from JavaScript must never end the
// process).
//
// Threading: an Ocr and its engine serve one thread at a time; Extract() takes
// no lock. Callers that share one object serialize Init/Extract/SetLanguage
// themselves (see shared_ocr.h). Dump file names are counted process-wide.
//
// Failures are logged (category zur.ezovived.ezu) and give the empty string;
// exceptions from Tesseract, Leptonica and OpenCV do not escape.
#ifndef BOX_CORE_OCR_OCR_H_
#define BOX_CORE_OCR_OCR_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/common/geometry.h"
#include "core/image/image.h"
#include "core/ocr/ocr_config.h"

struct Pix;
namespace tesseract {
class TessBaseAPI;
}

namespace velmo {

class Ocr {
 public:
  // Uses OcrConfig::Get() and Tesseract data found from LibraryFolder().
  // `disable_learning`: adaptive learning off and the adaptive classifier
  // cleared after each recognition (the widget recognizer's OCR threads).
  explicit Ocr(bool disable_learning);
  // Uses `config` and the Tesseract data folder `data_path`.
  Ocr(bool disable_learning, OcrConfig config, std::string data_path);
  ~Ocr();

  Ocr(const Ocr&) = delete;
  Ocr& operator=(const Ocr&) = delete;

  // Tesseract language code ("eng", "jpn", "eng+deu"). Takes effect at the
  // next engine start; drops a running engine.
  void SetLanguage(const std::string& language);
  const std::string& language() const { return language_; }

  // Starts the engine. False, and no engine, when the configuration is not
  // valid or Tesseract cannot start with the data path and language.
  // REQUIRES: !HasEngine().
  bool Init();
  bool HasEngine() const { return tess_ != nullptr; }
  // Ends a running engine; the next Extract() starts it again.
  void Stop() { tess_.reset(); }

  // The trimmed text inside `rect` of `image`, or "" on failure.
  // `threshold_delta` is added to the threshold found (modes 1 and 2).
  std::string Extract(const Image& image, const Rectangle& rect,
                      int font_height, int mode, int threshold_delta);

  // Font size classes of extractOcr: 0 -> 7, 1 -> 10, 2 -> 20 pixels; any
  // other class logs "Unexpected font size" and gives 0.
  static int FontSizeToHeight(int font_size);

  // True when the background of the 8-bit gray buffer (width * height bytes)
  // is taken to be dark: the darker class of the histogram's best two-class
  // split holds more than half of the pixels.
  static bool IsMostlyDark(const uint8_t* gray, int width, int height);

 private:
  std::string Recognize(Pix* pix);
  std::string ExtractThresholded(const Image& region, const Image& scaled,
                                 bool two_colours, int mode,
                                 int threshold_delta, int* threshold);
  void DumpThresholdedImage();

  const OcrConfig config_;
  const bool disable_learning_;
  const std::string data_path_;
  std::string language_;
  std::shared_ptr<tesseract::TessBaseAPI> tess_;
  std::string dump_folder_;
  std::mutex dump_mutex_;
};

}  // namespace velmo

#endif  // BOX_CORE_OCR_OCR_H_
