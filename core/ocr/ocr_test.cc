// Recognitions with the real engine and Debian's English data. Tesseract
// starts slowly, so the tests share one engine where the configuration allows.
#include "core/ocr/ocr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/common/config_file.h"
#include "core/common/log_capture.h"
#include "core/common/test_support.h"
#include "core/ocr/leptonica_image.h"
#include "core/ocr/shared_ocr.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Every crop, configuration and data path below is built from this source-root macro.
const std::string kRoot = BOX_OCR_SOURCE_DIR;

// Reads lib/ocr.cfg under the source root. Tests that need other settings take this result and
// change single fields, as the HQ2x and dump tests do.
OcrConfig ShippedConfig() {
  return OcrConfig::FromConfigFile(ConfigFile(kRoot + "/lib/ocr.cfg"));
}

std::string Tessdata() { return TessdataFolder(kRoot + "/lib"); }

// The engine shared by the tests that use the shipped configuration.
Ocr& Engine() {
  // The engine is created on the first call and never deleted, so later tests reuse it and it is
  // not destroyed during static destruction. The first argument false matches the disable_learning
  // value that SharedOcr::Get passes.
  static Ocr* ocr = new Ocr(false, ShippedConfig(), Tessdata());
  return *ocr;
}

// A crop names a file under eval/ocr/crops, the font height handed to Extract, and the exact text
// that must come back.
struct Crop {
  const char* file;
  int font_height;  // what extractOcr passes for the crop's font size class
  const char* text;
};

// Committed crops of the evaluation set (eval/ocr/truth.tsv).
const Crop kDarkOnLight = {"0001.png", 10, "Archive optional printer date..."};
const Crop kLightOnDark = {"0024.png", 10,
                           "Pending logout preferences options"};

// Callers check IsEmpty() on the result before they recognize it.
Image Load(const Crop& crop) {
  return ReadImageFile(kRoot + "/eval/ocr/crops/" + crop.file);
}

// Covers the full image from the origin: a 100x20 image gives {0, 0, 100, 20}.
Rectangle Whole(const Image& image) {
  return {0, 0, image.width(), image.height()};
}

// Builds a same-sized image from f applied to each 32-bit pixel, stored row-major at y * width +
// x. The size_t casts keep that product out of int arithmetic for large images.
Image Map(const Image& image, uint32_t (*f)(uint32_t)) {
  std::vector<uint32_t> words(static_cast<size_t>(image.width()) *
                              image.height());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      words[static_cast<size_t>(y) * image.width() + x] = f(image.Pixel(x, y));
    }
  }
  return Image(image.width(), image.height(), words.data());
}

// Flips the three low bytes and keeps the top byte, so 0xff202020 becomes 0xffdfdfdf.
uint32_t InvertColour(uint32_t p) { return p ^ 0x00ffffff; }
uint32_t TwoColours(uint32_t p) {
  // Averages the three low bytes and thresholds at 128: bytes 100, 120 and 140 average 120, which
  // gives opaque black 0xff000000.
  int gray = ((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / 3;
  return gray < 128 ? 0xff000000 : 0xffffffff;
}

TEST(OcrTest, ReadsScreenText) {
  const Crop crops[] = {
      kDarkOnLight,
      kLightOnDark,
      {"0036.png", 20, "Approved welcome address"},  // white on blue
      {"0042.png", 10, "Middle delivery welcome"},   // black on yellow
      {"0004.png", 20, "2027-02-02"},
      {"0005.png", 10, "john@mail.example.org"},
      // The engine reads the gap beside the monospaced '.' as a word gap.
      {"0317.png", 20, "anna.fischer92@company.net"},
  };
  // Each crop is read with mode 1 and must give its text exactly.
  for (const Crop& crop : crops) {
    Image image = Load(crop);
    ASSERT_FALSE(image.IsEmpty()) << crop.file;
    EXPECT_EQ(Engine().Extract(image, Whole(image), crop.font_height, 1, 0),
              crop.text)
        << crop.file;
  }
  // The reference crop read with mode 0 must give the same text as with mode 1.
  Image image = Load(kDarkOnLight);
  EXPECT_EQ(Engine().Extract(image, Whole(image), 10, 0, 0), kDarkOnLight.text);
}

TEST(OcrTest, LightTextOnDarkIsInvertedAndReadLikeDarkText) {
  Image dark_on_light = Load(kDarkOnLight);
  {
    ScopedLogCapture log;
    EXPECT_EQ(Engine().Extract(dark_on_light, Whole(dark_on_light), 10, 1, 0),
              kDarkOnLight.text);
    // The trace line "Colors are inverted" shows which path Extract took. The reference crop must
    // not take the inverting path.
    EXPECT_FALSE(log.Contains(LoggerLevel::kTrace, "Colors are inverted"));
  }
  // Inverting every pixel gives light text on a dark ground. The same string must still come back,
  // and this time the inversion trace must appear.
  Image light_on_dark = Map(dark_on_light, InvertColour);
  ScopedLogCapture log;
  EXPECT_EQ(Engine().Extract(light_on_dark, Whole(light_on_dark), 10, 1, 0),
            kDarkOnLight.text);
  EXPECT_TRUE(log.Contains(LoggerLevel::kTrace, "Colors are inverted"));
}

TEST(OcrTest, RectangleIsClippedAtRightAndBottomButNotLeftOrTop) {
  Image image = Load(kDarkOnLight);
  const int w = image.width();
  const int h = image.height();
  {
    ScopedLogCapture log;
    // The rectangle is 50 px wider and 20 px taller than the image, and it is accepted. Shrinking
    // it by one pixel per side gives {1, 1, w+48, h+18}. Cutting that at the image edges gives {1,
    // 1, w-1, h-1}.
    EXPECT_EQ(Engine().Extract(image, {0, 0, w + 50, h + 20}, 10, 1, 0),
              kDarkOnLight.text);
    // Shrunk by border_width 1, then cut at the image edges.
    EXPECT_TRUE(log.Contains(
        LoggerLevel::kTrace,
        "Visible rect: " + Rectangle{1, 1, w - 1, h - 1}.ToString()));
  }
  // A rectangle that starts left of or above the image, or lies wholly to its right, is rejected
  // instead of clipped: the result is empty text plus an error.
  for (Rectangle outside : {Rectangle{-5, 0, w, h}, Rectangle{0, -5, w, h},
                            Rectangle{w + 10, 0, 20, h}}) {
    ScopedLogCapture log;
    EXPECT_EQ(Engine().Extract(image, outside, 10, 1, 0), "");
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, "is not visible"))
        << outside.ToString();
  }
  ScopedLogCapture log;
  Engine().Extract(image, {-5, 0, w, h}, 10, 1, 0);
  // The error names the shrunk rectangle: {-5, 0, w, h} less one pixel per side is {-4, 1, w-2,
  // h-2}. This shows the border shrink happens before the visibility check.
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Error: location " +
                               Rectangle{-4, 1, w - 2, h - 2}.ToString() +
                               " is not visible"));
}

TEST(OcrTest, BadInputGivesEmptyTextAndItsLogLine) {
  Image image = Load(kDarkOnLight);
  const struct {
    Image image;
    Rectangle rect;
    int font_height;
    const char* message;
  } cases[] = {
      {Image(), {0, 0, 10, 10}, 10, "Unable to get image data"},
      {image, Whole(image), 0, "Invalid font height: 0"},
      {image, Whole(image), -3, "Invalid font height: -3"},
      {image, {0, 0, 0, 0}, 10, "is not visible"},
  };
  // Each bad input must yield empty text and its own error line in all three modes.
  for (const auto& c : cases) {
    for (int mode : {0, 1, 2}) {
      ScopedLogCapture log;
      EXPECT_EQ(Engine().Extract(c.image, c.rect, c.font_height, mode, 0), "");
      EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.message)) << c.message;
    }
  }
  // Tiny, one-colour and huge regions are read without a crash.
  for (int mode : {0, 1, 2}) {
    // These calls check no text; they only have to return. The inputs are a 1x1 region, a solid
    // red 40x20 image at font height 7, and a 1x3000 black column at font height 1.
    Engine().Extract(image, {5, 5, 1, 1}, 10, mode, 0);
    Engine().Extract(Image(40, 20, Color(200, 0, 0)), {0, 0, 40, 20}, 7, mode,
                     0);
    Engine().Extract(Image(1, 3000, Color(0, 0, 0)), {0, 0, 1, 3000}, 1, mode,
                     0);
  }
}

TEST(OcrTest, FontSizeClasses) {
  // Classes 0, 1 and 2 map to heights 7, 10 and 20. Any other class gives 0, which Extract then
  // rejects as "Invalid font height: 0".
  EXPECT_EQ(Ocr::FontSizeToHeight(0), 7);
  EXPECT_EQ(Ocr::FontSizeToHeight(1), 10);
  EXPECT_EQ(Ocr::FontSizeToHeight(2), 20);
  for (int size : {-1, 3}) {
    ScopedLogCapture log;
    EXPECT_EQ(Ocr::FontSizeToHeight(size), 0);
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, "Unexpected font size"));
  }
}

TEST(OcrTest, IsMostlyDarkOnGrayBuffers) {
  // In this 10x10 buffer, 90 bytes are 20 and 10 bytes are 240, so it is mostly dark. Flipping
  // each value gives 90 bytes of 235, so the flipped buffer is not mostly dark. A null buffer of
  // size 0 gives false.
  std::vector<uint8_t> gray(100, 20);
  for (int i = 0; i < 10; ++i) gray[i] = 240;
  EXPECT_TRUE(Ocr::IsMostlyDark(gray.data(), 10, 10));
  for (uint8_t& v : gray) v = 255 - v;
  EXPECT_FALSE(Ocr::IsMostlyDark(gray.data(), 10, 10));
  EXPECT_FALSE(Ocr::IsMostlyDark(nullptr, 0, 0));
}

TEST(OcrTest, TwoColourRegionIsScaledByHq2xAtFactorTwoAndNotAtOnePointFour) {
  OcrConfig config = ShippedConfig();
  // With best_font_height 20, font height 10 gives a factor of 20 / 10 = 2, and font height 14
  // gives about 1.43. min_scale_factor 1 leaves both factors usable.
  config.best_font_height = 20;
  config.min_scale_factor = 1;
  Ocr ocr(true, config, Tessdata());
  // TwoColours turns the crop into strict black and white before recognition.
  Image image = Map(Load(kDarkOnLight), TwoColours);
  const int w = image.width();
  const int h = image.height();
  {
    ScopedLogCapture log;
    // Mode 2: the candidate-threshold search reads the two-colour text.
    EXPECT_EQ(ocr.Extract(image, Whole(image), 10, 2, 0), kDarkOnLight.text);
    EXPECT_TRUE(log.Contains(LoggerLevel::kTrace, "Upscaled by 2 using HDX"));
    EXPECT_TRUE(log.Contains(LoggerLevel::kTrace,
                             "Size of upscaled img: " + std::to_string(2 * w) +
                                 "x" + std::to_string(2 * h)));
  }
  ScopedLogCapture log;
  // The HDX trace still appears at factor 1.43, but the reported size equals the input size, so
  // the image was not enlarged.
  ocr.Extract(image, Whole(image), 14, 2, 0);  // 20 / 14 = 1.43
  EXPECT_TRUE(log.Contains(LoggerLevel::kTrace, "using HDX"));
  EXPECT_TRUE(log.Contains(
      LoggerLevel::kTrace,
      "Size of upscaled img: " + std::to_string(w) + "x" + std::to_string(h)));
}

TEST(OcrTest, AnyMissingKeyDisablesOcr) {
  std::string text = "min_threshold = 60\nmax_threshold = 220\n";
  // The configuration sets only the two thresholds. Init fails, every mode returns empty text, and
  // no engine is created.
  Ocr ocr(false, OcrConfig::FromConfigFile(ConfigFile::FromString(text)),
          Tessdata());
  Image image = Load(kDarkOnLight);
  EXPECT_FALSE(ocr.Init());
  for (int mode : {0, 1, 2}) {
    EXPECT_EQ(ocr.Extract(image, Whole(image), 10, mode, 0), "");
  }
  EXPECT_FALSE(ocr.HasEngine());
}

TEST(OcrTest, DamagedTesseractDataGivesNoEngineAndEmptyText) {
  // A random suffix keeps concurrent runs from sharing the folder. The folder holds an
  // eng.traineddata with garbage content.
  fs::path folder = fs::temp_directory_path() /
                    ("ocr_test_data_" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  std::ofstream(folder / "eng.traineddata") << "not a traineddata file";
  for (const std::string& path :
       {std::string("/nonexistent/tessdata/"), folder.string() + "/"}) {
    Ocr ocr(false, ShippedConfig(), path);
    Image image = Load(kDarkOnLight);
    // The error appears on both attempts and no engine is kept, so each Extract tries to start the
    // engine again and fails again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ScopedLogCapture log;
      EXPECT_EQ(ocr.Extract(image, Whole(image), 10, 1, 0), "") << path;
      EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                               "Failed to init Tesseract instance"))
          << path;
      EXPECT_FALSE(ocr.HasEngine());
    }
  }
  fs::remove_all(folder);
}

TEST(OcrTest, LanguageChangeAfterStartRestartsTheEngine) {
  // A language change after the engine started asserted, ending the process.
  Ocr ocr(false, ShippedConfig(), Tessdata());
  Image image = Load(kDarkOnLight);
  ASSERT_EQ(ocr.Extract(image, Whole(image), 10, 1, 0), kDarkOnLight.text);
  // The unknown language drops the running engine at once, and the next Extract fails to start a
  // new one.
  ocr.SetLanguage("xyz");
  EXPECT_FALSE(ocr.HasEngine());
  {
    ScopedLogCapture log;
    EXPECT_EQ(ocr.Extract(image, Whole(image), 10, 1, 0), "");
    EXPECT_TRUE(
        log.Contains(LoggerLevel::kError, "Failed to init Tesseract instance"));
  }
  // Switching back restores recognition, and language() reports the value that was set.
  ocr.SetLanguage("eng");
  EXPECT_EQ(ocr.Extract(image, Whole(image), 10, 1, 0), kDarkOnLight.text);
  EXPECT_EQ(ocr.language(), "eng");
}

TEST(SharedOcrTest, ConcurrentCallersAreServedOneAtATime) {
  // Six threads share one SharedOcr, and thread 3 also sets the language. Every result must equal
  // the reference text, which relies on SharedOcr taking one mutex for each call.
  SharedOcr shared(std::make_unique<Ocr>(false, ShippedConfig(), Tessdata()));
  Image image = Load(kDarkOnLight);
  std::vector<std::string> texts(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < texts.size(); ++i) {
    // i is captured by value so each thread writes only its own slot. texts is sized before any
    // thread starts, so the slots never move.
    threads.emplace_back([&, i] {
      if (i == 3) shared.SetLanguage("eng");
      texts[i] = shared.Extract(image, Whole(image), 10, 1, 0);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& text : texts) EXPECT_EQ(text, kDarkOnLight.text);
}

TEST(OcrTest, DumpWritesTheThresholdedImageUnderTheTemporaryFolder) {
  fs::path tmp = fs::temp_directory_path() /
                 ("ocr_test_dump_" + std::to_string(std::random_device{}()));
  fs::create_directories(tmp);
  // The old value is saved so it can be restored. A variable that was unset is unset again rather
  // than set to an empty string.
  const char* saved = std::getenv("TMPDIR");
  std::string saved_value = saved ? saved : "";
  velmo::testing::SetEnv("TMPDIR", tmp.c_str());
  OcrConfig config = ShippedConfig();
  config.dump_thresholded_image = true;
  Ocr ocr(false, config, Tessdata());
  Image image = Load(kDarkOnLight);
  // Two calls must leave two dump files, so each Extract writes a file under its own name.
  ocr.Extract(image, Whole(image), 10, 1, 0);
  ocr.Extract(image, Whole(image), 10, 1, 0);
  // TMPDIR is restored before the ASSERT below, so a failed assertion does not leave it pointing
  // at the test folder.
  if (saved) {
    velmo::testing::SetEnv("TMPDIR", saved_value.c_str());
  } else {
    velmo::testing::UnsetEnv("TMPDIR");
  }
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(tmp / "velmo" / "ocr")) {
    dumps.push_back(entry.path());
  }
  ASSERT_EQ(dumps.size(), 2u);
  for (const fs::path& dump : dumps) {
    EXPECT_EQ(dump.extension(), ".png");
    EXPECT_FALSE(ReadImageFile(dump.string()).IsEmpty());
  }
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace velmo
