/*
 * Cuts one rectangle out of an image and scales it until characters reach the configured height.
 * The colour result goes straight to Recognize(), or ExtractThresholded() makes it gray, inverts a
 * dark background, picks a threshold and ramps the gray levels with ThresholdForEngine(). The
 * Tesseract engine in tess_ is started lazily by Init() and dropped by SetLanguage(); Recognize
 * and the dump depend on it. The anonymous helpers wrap Leptonica and OpenCV so that their
 * failures become empty or zero results.
 */
#include "core/ocr/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/common/logging.h"
#include "core/common/string_util.h"
#include "core/common/time_helper.h"
#include "core/ocr/hqx.h"
#include "core/ocr/leptonica_image.h"
#include "core/ocr/ocr_steps.h"

namespace velmo {
namespace {

constexpr char kCategory[] = "zur.ezovived.ezu";
// Tesseract keeps coordinates in 16 bits; larger images cannot be read.
constexpr int kMaxEngineSide = 32767;
// Tesseract's own fallback when an image carries no resolution; set
// explicitly so that every recognition does not warn about it.
constexpr int kSourceResolution = 70;
// Half the width of the gray ramp around the threshold (ThresholdForEngine).
constexpr int kThresholdRamp = 50;

// The counter is shared by every Ocr object, so dumps from different objects written in the same
// second still get different names.
std::atomic<int> g_dump_counter{0};

struct NumaDeleter {
  void operator()(NUMA* na) const { numaDestroy(&na); }
};
using NumaPtr = std::unique_ptr<NUMA, NumaDeleter>;

NumaPtr ToNuma(const std::array<double, 256>& histogram) {
  NumaPtr na(numaCreate(256));
  if (!na) return nullptr;
  for (double v : histogram) numaAddNumber(na.get(), static_cast<float>(v));
  return na;
}

// The split level of the histogram's best two-class division, or -1.
int SplitLevel(NUMA* histogram) {
  // A null histogram and a nonzero Leptonica return both give -1. ExtractThresholded then falls
  // back to the scaled image's split, or to level 0.
  l_int32 split = -1;
  if (histogram == nullptr ||
      numaSplitDistribution(histogram, 0.0f, &split, nullptr, nullptr, nullptr,
                            nullptr, nullptr) != 0) {
    return -1;
  }
  return split;
}

// True when the share of the largest bin of [first, last] is below
// `homogeneity`, i.e. the levels of that half are spread out.
bool IsSpread(NUMA* histogram, int first, int last, float homogeneity) {
  // Both halves that ExtractThresholded passes include the split bin. An empty half (sum 0) counts
  // as not spread. Example: a largest bin of 30 out of a sum of 100 gives 0.3, which is spread
  // when homogeneity is 0.5.
  NumaPtr half(numaClipToInterval(histogram, first, last));
  if (!half) return false;
  l_float32 largest = 0;
  l_float32 sum = 0;
  numaGetMax(half.get(), &largest, nullptr);
  numaGetSum(half.get(), &sum);
  return sum > 0 && largest / sum < homogeneity;
}

bool HasAtMostTwoValues(const Image& image) {
  // Compares whole 32-bit pixels, alpha included, and returns false at the third distinct value.
  // An empty image counts as two-coloured.
  std::set<uint32_t> values;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      values.insert(image.Pixel(x, y));
      if (values.size() > 2) return false;
    }
  }
  return true;
}

Image ScaleCubic(const Image& image, double factor) {
  try {
    cv::Mat source(image.height(), image.width(), CV_8UC4,
                   const_cast<uint8_t*>(image.data()));
    cv::Mat scaled;
    cv::resize(source, scaled, cv::Size(), factor, factor, cv::INTER_CUBIC);
    if (scaled.empty() || !scaled.isContinuous()) return Image();
    return Image(scaled.cols, scaled.rows, scaled.data);
  } catch (const cv::Exception& e) {
    BOX_LOG_ERROR(kCategory) << "Cubic interpolation failed: " << e.what();
    return Image();
  }
}

// Builds the histogram for the candidate search from the scaled colour image, inverted in the same
// way as the Leptonica gray images. OpenCV reads the bytes in B, G, R, A order. An OpenCV
// exception leaves all bins zero.
std::array<double, 256> OpenCvGrayHistogram(const Image& image, bool invert) {
  std::array<double, 256> histogram{};
  try {
    cv::Mat source(image.height(), image.width(), CV_8UC4,
                   const_cast<uint8_t*>(image.data()));
    cv::Mat gray;
    cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
    if (invert) cv::bitwise_not(gray, gray);
    for (int y = 0; y < gray.rows; ++y) {
      const uint8_t* row = gray.ptr<uint8_t>(y);
      for (int x = 0; x < gray.cols; ++x) histogram[row[x]] += 1;
    }
  } catch (const cv::Exception& e) {
    BOX_LOG_ERROR(kCategory) << "Gray conversion failed: " << e.what();
  }
  return histogram;
}

// Whether some connected component is both wider and taller than a
// character can be: then the threshold let background in.
bool HasOversizedComponent(Pix* binary, const OcrConfig& config) {
  // Takes the bounding boxes of 8-connected components. When they cannot be found the answer is
  // false, which ends the threshold search at the current level.
  BOXA* boxes = pixConnCompBB(binary, 8);
  if (boxes == nullptr) return false;
  bool oversized = false;
  for (int i = 0; i < boxaGetCount(boxes) && !oversized; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    // A box counts only when it exceeds both limits. The loop stops at the first such box.
    oversized = w > config.max_char_width && h > config.min_char_height;
  }
  boxaDestroy(&boxes);
  return oversized;
}

// The gray image as the engine gets it for `threshold`: levels more than
// kThresholdRamp below the threshold become black, more than kThresholdRamp
// above it white, and those between a linear ramp. Tesseract 5 reads text
// with its LSTM network from the gray image it is given; a hard 1-bit image
// takes away the anti-aliased edges the network was trained on (on the
// evaluation set it read 2.5 % fewer lines, mostly by inventing spaces).
// Background and noise still vanish as with hard binarization.
PixPtr ThresholdForEngine(Pix* gray, int threshold) {
  PixPtr out(pixCopy(nullptr, gray));
  if (!out) return nullptr;
  std::array<l_uint32, 256> map;
  // Example with threshold 128: levels up to 78 map to 0, 128 maps to 127, and 178 and above map
  // to 255. Integer division truncates toward zero before the clamp.
  for (int v = 0; v < 256; ++v) {
    map[v] = std::clamp(
        (v - (threshold - kThresholdRamp)) * 255 / (2 * kThresholdRamp), 0,
        255);
  }
  const int width = pixGetWidth(out.get());
  const int height = pixGetHeight(out.get());
  const int wpl = pixGetWpl(out.get());
  l_uint32* data = pixGetData(out.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      SET_DATA_BYTE(line, x, map[GET_DATA_BYTE(line, x)]);
    }
  }
  return out;
}

}  // namespace

Ocr::Ocr(bool disable_learning)
    : Ocr(disable_learning, OcrConfig::Get(), TessdataFolder(LibraryFolder())) {
}

Ocr::Ocr(bool disable_learning, OcrConfig config, std::string data_path)
    : config_(std::move(config)),
      disable_learning_(disable_learning),
      data_path_(std::move(data_path)),
      language_(config_.default_language) {}

Ocr::~Ocr() = default;

void Ocr::SetLanguage(const std::string& language) {
  // With no engine, or with the same language, only the stored code changes. A running engine in
  // another language is dropped, so the next Extract() starts a new one through Init().
  if (tess_ && language != language_) {
    BOX_LOG_INFO(kCategory)
        << "OCR language changes from " << language_ << " to " << language
        << "; the engine restarts at the next recognition";
    tess_.reset();
  }
  language_ = language;
}

bool Ocr::Init() {
  if (tess_) {
    BOX_LOG_ERROR(kCategory) << "Init called with a running engine";
    // Leaves the running engine untouched and still reports success.
    return true;
  }
  if (!config_.valid) return false;
  try {
    // The engine is built in a local pointer and moved into tess_ only after it has started. A
    // failed start therefore leaves HasEngine() false, and the next Extract() tries again.
    auto tess = std::make_shared<tesseract::TessBaseAPI>();
    if (tess->Init(data_path_.c_str(), language_.c_str(),
                   tesseract::OEM_DEFAULT) != 0) {
      BOX_LOG_ERROR(kCategory) << "Failed to init Tesseract instance";
      return false;
    }
    tess->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    for (const auto& [name, value] :
         ocr_steps::EngineVariables(language_, disable_learning_, config_)) {
      if (!tess->SetVariable(name.c_str(), value.c_str())) {
        // Tesseract 5 dropped some of the old segmentation switches.
        BOX_LOG_INFO(kCategory) << "Tesseract does not know the variable "
                                << name << "; left unset";
      }
    }
    tess_ = std::move(tess);
    return true;
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(kCategory)
        << "Failed to init Tesseract instance: " << e.what();
  } catch (...) {
    BOX_LOG_ERROR(kCategory) << "Failed to init Tesseract instance";
  }
  return false;
}

std::string Ocr::Recognize(Pix* pix) {
  // Reached only with tess_ set. A null Pix from a failed conversion gives "" without touching the
  // engine.
  if (pix == nullptr) return {};
  try {
    tess_->SetImage(pix);
    tess_->SetSourceResolution(kSourceResolution);
    if (tess_->Recognize(nullptr) != 0) {
      BOX_LOG_ERROR(kCategory) << "Failed to recognize";
      return {};
    }
    std::unique_ptr<char[]> text(tess_->GetUTF8Text());
    // The classifier is cleared after the text is taken, so what this recognition adapted to does
    // not carry into the next one.
    if (disable_learning_) tess_->ClearAdaptiveClassifier();
    return text ? std::string(text.get()) : std::string();
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(kCategory) << "Failed to recognize: " << e.what();
  } catch (...) {
    BOX_LOG_ERROR(kCategory) << "Failed to recognize";
  }
  return {};
}

std::string Ocr::Extract(const Image& image, const Rectangle& rect,
                         int font_height, int mode, int threshold_delta) {
  BOX_LOG_TRACE(kCategory) << "Extract text: img " << image.width() << "x"
                           << image.height() << ", rect " << rect.ToString()
                           << ", mode " << mode << ", font height "
                           << font_height << ", th delta " << threshold_delta;
  if (!tess_ && !Init()) return {};
  if (image.IsEmpty()) {
    BOX_LOG_ERROR(kCategory) << "Unable to get image data";
    return {};
  }
  if (font_height <= 0) {
    BOX_LOG_ERROR(kCategory) << "Invalid font height: " << font_height;
    return {};
  }

  Rectangle visible;
  // Mode 2 passes a border width of 0; the other modes pass config_.border_width.
  if (!ocr_steps::ClipReadingRectangle(
          rect, mode == 2 ? 0 : config_.border_width, image.width(),
          image.height(), &visible)) {
    BOX_LOG_ERROR(kCategory)
        << "Error: location " << visible.ToString() << " is not visible";
    return {};
  }
  BOX_LOG_TRACE(kCategory) << "Visible rect: " << visible.ToString();
  const Image region = image.GetSubImage(visible);

  const double factor = ocr_steps::ScaleFactor(config_, font_height,
                                               region.width(), region.height());
  // Decided on the unscaled region: one or two distinct pixel words choose hqx, and more choose
  // cubic interpolation. ExtractThresholded also uses this flag to choose its search.
  const bool two_colours = HasAtMostTwoValues(region);
  Image scaled;
  // A non-finite or non-positive factor leaves scaled empty, and the size check below reports it.
  if (std::isfinite(factor) && factor > 0) {
    scaled = two_colours ? hqx::ScaleByFactor(region, factor)
                         : ScaleCubic(region, factor);
  }
  BOX_LOG_TRACE(kCategory) << "Upscaled by " << factor << " using "
                           << (two_colours ? "HDX " : "Cubic interpolation");
  BOX_LOG_TRACE(kCategory) << "Size of upscaled img: " << scaled.width() << "x"
                           << scaled.height();
  // Example: a region 500 pixels wide scaled by 70 becomes 35000 wide and is refused.
  if (scaled.IsEmpty() || scaled.width() > kMaxEngineSide ||
      scaled.height() > kMaxEngineSide) {
    BOX_LOG_ERROR(kCategory) << "Cannot read a region scaled to "
                             << scaled.width() << "x" << scaled.height();
    return {};
  }

  std::string text;
  // Mode 0 sends the colour pixels. Every other mode value, not only 1 and 2, takes the
  // thresholded path.
  if (mode == 0) {
    PixPtr pix = PixFromImage(scaled);
    text = Recognize(pix.get());
  } else {
    int threshold = 0;
    text = ExtractThresholded(region, scaled, two_colours, mode,
                              threshold_delta, &threshold);
    BOX_LOG_TRACE(kCategory) << "Threshold: " << threshold;
  }

  // Reports the engine's last recognition, which after the candidate search is the last candidate
  // tried.
  BOX_LOG_TRACE(kCategory) << "Confidence: " << tess_->MeanTextConf();
  if (config_.dump_thresholded_image) DumpThresholdedImage();

  string_util::Trim(text);
  text = ocr_steps::RemoveFalseSpaces(text, language_ == "eng");
  if (mode == 2) text = ocr_steps::PostProcess(text, language_);
  BOX_LOG_TRACE(kCategory) << "Text: \n" << text;
  return text;
}

std::string Ocr::ExtractThresholded(const Image& region, const Image& scaled,
                                    bool two_colours, int mode,
                                    int threshold_delta, int* threshold) {
  const float r = config_.red_to_gray_conversion_coef;
  const float g = config_.green_to_gray_conversion_coef;
  const float b = config_.blue_to_gray_conversion_coef;
  PixPtr region_rgb = PixFromImage(region);
  PixPtr scaled_rgb = PixFromImage(scaled);
  // The unscaled region's gray feeds the histogram and the split. The scaled gray is what gets
  // binarized and sent to the engine.
  PixPtr gray = GrayFromPix(region_rgb.get(), r, g, b);
  PixPtr scaled_gray = GrayFromPix(scaled_rgb.get(), r, g, b);
  if (!gray || !scaled_gray) {
    BOX_LOG_ERROR(kCategory) << "Cannot convert the region to gray";
    return {};
  }

  std::array<double, 256> histogram = GrayHistogram(gray.get());
  const bool inverted = ocr_steps::IsMostlyDarkHistogram(histogram);
  // Both gray images and the histogram are flipped together. Afterwards bin v counts the pixels
  // now at level v, and every later threshold applies to the inverted images.
  if (inverted) {
    BOX_LOG_TRACE(kCategory) << "Colors are inverted";
    pixInvert(gray.get(), gray.get());
    pixInvert(scaled_gray.get(), scaled_gray.get());
    std::reverse(histogram.begin(), histogram.end());
  }

  // Each candidate threshold is prepared and read, and PickCandidate chooses among the readings
  // using the multiline penalty. threshold_delta plays no part in this branch.
  if (mode == 2 && two_colours) {
    std::vector<int> candidates =
        ocr_steps::CandidateThresholds(OpenCvGrayHistogram(scaled, inverted),
                                       config_.threshold_change_retry_count);
    std::vector<ocr_steps::CandidateReading> readings;
    for (int candidate : candidates) {
      PixPtr prepared = ThresholdForEngine(scaled_gray.get(), candidate);
      ocr_steps::CandidateReading reading;
      reading.text = Recognize(prepared.get());
      string_util::Trim(reading.text);
      reading.confidence = tess_->MeanTextConf();
      readings.push_back(std::move(reading));
    }
    int best =
        ocr_steps::PickCandidate(readings, config_.multiline_text_penalty);
    if (best < 0) return {};
    *threshold = candidates[best];
    return readings[best].text;
  }

  NumaPtr region_histogram = ToNuma(histogram);
  int split = SplitLevel(region_histogram.get());
  const float homogeneity = config_.homogeneity_threshold;
  // The region's split is kept only when both sides of it are spread. Otherwise the split of the
  // scaled gray image is used, which can still be -1.
  if (split < 0 ||
      !(IsSpread(region_histogram.get(), 0, split, homogeneity) &&
        IsSpread(region_histogram.get(), split, 255, homogeneity))) {
    NumaPtr scaled_histogram = ToNuma(GrayHistogram(scaled_gray.get()));
    split = SplitLevel(scaled_histogram.get());
  }
  // A failed split becomes level 0. Each level, the first included, is raised to min_threshold.
  // Each later round scales the level by decrease_threshold_coef until no component is oversized.
  // Example: split 120, coefficient 0.9 and minimum 60 give 120, 108, 97. With a retry count of 0
  // the loop is skipped.
  int level = std::max(split, 0);
  for (int i = 0; i < config_.threshold_change_retry_count_smooth; ++i) {
    if (i > 0) {
      level = static_cast<int>(level * config_.decrease_threshold_coef);
    }
    level = std::max(level, config_.min_threshold);
    PixPtr binary(pixConvertTo1(scaled_gray.get(), level));
    if (!binary || !HasOversizedComponent(binary.get(), config_)) break;
  }
  // The inner max keeps the upper bound at least min_threshold, because std::clamp needs lo <= hi.
  // Example: level 100, delta 20 and bounds 60 and 110 give 110.
  level = std::clamp(level + threshold_delta, config_.min_threshold,
                     std::max(config_.min_threshold, config_.max_threshold));
  *threshold = level;
  PixPtr prepared = ThresholdForEngine(scaled_gray.get(), level);
  return Recognize(prepared.get());
}

void Ocr::DumpThresholdedImage() {
  std::string path;
  {
    // The lock covers the lazily built folder and the path; the write itself runs unlocked.
    std::lock_guard<std::mutex> lock(dump_mutex_);
    if (dump_folder_.empty()) {
      std::error_code ec;
      std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
      if (ec) folder.clear();
      folder = folder / "velmo" / "ocr";
      std::filesystem::create_directories(folder, ec);
      dump_folder_ = folder.string();
    }
    path = dump_folder_ + "/" +
           time_helper::GetTimeAsString("%y-%m-%d--%H-%M-%S--") +
           std::to_string(++g_dump_counter) + ".png";
  }
  try {
    // The returned Pix is owned here, so PixPtr destroys it. It shows the engine's last
    // recognition.
    PixPtr thresholded(tess_->GetThresholdedImage());
    if (!thresholded || pixWritePng(path.c_str(), thresholded.get(), 0) != 0) {
      BOX_LOG_ERROR(kCategory) << "Cannot write OCR dump " << path;
    }
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(kCategory)
        << "Cannot write OCR dump " << path << ": " << e.what();
  }
}

int Ocr::FontSizeToHeight(int font_size) {
  switch (font_size) {
    case 0:
      return 7;
    case 1:
      return 10;
    case 2:
      return 20;
    default:
      BOX_LOG_ERROR(kCategory) << "Unexpected font size";
      return 0;
  }
}

bool Ocr::IsMostlyDark(const uint8_t* gray, int width, int height) {
  if (gray == nullptr || width <= 0 || height <= 0) return false;
  std::array<double, 256> histogram{};
  // The product is taken in size_t so that it cannot overflow int. The buffer must hold that many
  // packed bytes.
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) histogram[gray[i]] += 1;
  return ocr_steps::IsMostlyDarkHistogram(histogram);
}

}  // namespace velmo
