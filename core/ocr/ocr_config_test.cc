/*
 * Tests that OcrConfig::FromConfigFile reads every setting and is left invalid, with the key
 * logged as an error, when a key is missing or malformed or the file is absent, and that the
 * shipped ocr.cfg is complete. The LibraryFolderTest fixture works in a fresh temporary folder to
 * check both lookup orders: for the library folder, the working directory before the folder given
 * to SetLibraryFolder(); for Tesseract's data, its own tessdata, then TESSDATA_PREFIX, then the
 * Debian path. The working directory, the library folder and the environment variable are all
 * process-wide, so the fixture restores each of them after every test.
 */
#include "core/ocr/ocr_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/common/config_file.h"
#include "core/common/log_capture.h"
#include "core/common/test_support.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// The text starts with a newline, so every key line, the first included, follows a "\n", which
// Without() relies on.
const char kAllKeys[] = R"(
dump_thresholded_image = true
min_threshold = 60
max_threshold = 220
threshold_change_retry_count_smooth = 4
threshold_change_retry_count = 6
multiline_text_penalty = 20
border_width = 1
homogeneity_threshold = 0.4
red_to_gray_conversion_coef = 0.299
green_to_gray_conversion_coef = 0.587
blue_to_gray_conversion_coef = 0.114
best_font_height = 24
max_char_width = 120
min_char_height = 60
min_scale_factor = 1
max_scale_factor_relative_to_screen_size = 1
max_screen_size = 2073600
decrease_threshold_coef = 0.9
default_language = eng
non_dict_word_penalty = 0.15
tessedit_debug_fonts = 0
)";

// Removes the line that sets `key` from kAllKeys.
std::string Without(const std::string& key) {
  std::string text = kAllKeys;
  // The leading newline and trailing " =" match whole keys only: "threshold_change_retry_count"
  // does not hit the "_smooth" line.
  size_t at = text.find("\n" + key + " =");
  size_t end = text.find('\n', at + 1);
  // Erases from the newline before the key up to the next newline, so the following line keeps its
  // own separator.
  return text.erase(at, end - at);
}

TEST(OcrConfigTest, ReadsEveryKey) {
  OcrConfig c = OcrConfig::FromConfigFile(ConfigFile::FromString(kAllKeys));
  EXPECT_TRUE(c.valid);
  EXPECT_TRUE(c.dump_thresholded_image);
  EXPECT_EQ(c.max_threshold, 220);
  EXPECT_FLOAT_EQ(c.homogeneity_threshold, 0.4f);
  EXPECT_DOUBLE_EQ(c.max_screen_size, 2073600);
  EXPECT_EQ(c.default_language, "eng");
  EXPECT_EQ(c.non_dict_word_penalty, "0.15");
}

TEST(OcrConfigTest, AnyMissingOrMalformedKeyDisablesOcr) {
  for (const char* key :
       {"dump_thresholded_image", "min_threshold", "homogeneity_threshold",
        "max_screen_size", "default_language", "tessedit_debug_fonts"}) {
    // A fresh capture for each key, so each check sees only that key's error.
    ScopedLogCapture log;
    EXPECT_FALSE(
        OcrConfig::FromConfigFile(ConfigFile::FromString(Without(key))).valid)
        << key;
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, key)) << key;
  }
  std::string malformed = kAllKeys;
  // Gives max_threshold a value that is not a number.
  malformed.replace(malformed.find("= 220"), 5, "= high");
  EXPECT_FALSE(
      OcrConfig::FromConfigFile(ConfigFile::FromString(malformed)).valid);
  EXPECT_FALSE(
      OcrConfig::FromConfigFile(ConfigFile("/nonexistent/ocr.cfg")).valid);
}

TEST(OcrConfigTest, ShippedFileIsComplete) {
  OcrConfig c = OcrConfig::FromConfigFile(
      ConfigFile(std::string(BOX_OCR_SOURCE_DIR) + "/lib/ocr.cfg"));
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.default_language, "eng");
}

// Runs a test inside a fresh temporary folder and restores the working
// directory and TESSDATA_PREFIX afterwards.
class LibraryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    // A random suffix keeps concurrent runs apart; remove_all clears any folder a crashed run left
    // behind.
    root_ = fs::temp_directory_path() /
            ("ocr_config_test_" + std::to_string(std::random_device{}()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    had_prefix_ = prefix != nullptr;
    if (had_prefix_) saved_prefix_ = prefix;
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    fs::remove_all(root_);
    // Clears rule 2 so that the next test starts without an addon folder.
    SetLibraryFolder("");
    if (had_prefix_) {
      velmo::testing::SetEnv("TESSDATA_PREFIX", saved_prefix_.c_str());
    } else {
      velmo::testing::UnsetEnv("TESSDATA_PREFIX");
    }
  }
  static void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Only the file's existence matters to LibraryFolder(), so one blank line is enough.
    std::ofstream(path) << "\n";
  }

  fs::path saved_cwd_;
  fs::path root_;
  bool had_prefix_ = false;
  std::string saved_prefix_;
};

TEST_F(LibraryFolderTest, WorkingDirectoryFirstThenShippedFolder) {
  fs::create_directories(root_ / "app");
  fs::current_path(root_ / "app");
  SetLibraryFolder((root_ / "addon" / "lib").string());
  // No ocr.cfg under the working directory: the addon's own folder.
  EXPECT_EQ(LibraryFolder(), (root_ / "addon" / "lib").string() + "/");

  Touch(root_ / "app" / "lib" / "ocr.cfg");
  // Once ocr.cfg exists under the working directory's lib, rule 1 wins over the addon folder.
  EXPECT_EQ(LibraryFolder(), (root_ / "app" / "lib").string() + "/");

  // A working directory that is itself "lib" is the library folder.
  fs::current_path(root_ / "app" / "lib");
  EXPECT_EQ(LibraryFolder(), (root_ / "app" / "lib").string() + "/");
}

TEST_F(LibraryFolderTest, WithoutAnyConfigurationTheWorkingDirectoryRule) {
  fs::current_path(root_);
  // No ocr.cfg and no addon folder, so rule 3 falls back to rule 1's folder.
  EXPECT_EQ(LibraryFolder(), (root_ / "lib").string() + "/");
}

TEST_F(LibraryFolderTest, TessdataOwnThenEnvironmentThenDebian) {
  const std::string lib = (root_ / "lib").string();
  velmo::testing::UnsetEnv("TESSDATA_PREFIX");
  // No tessdata folder exists yet and the variable is unset, so the Debian path is returned.
  EXPECT_EQ(TessdataFolder(lib), "/usr/share/tesseract-ocr/5/tessdata/");
  velmo::testing::SetEnv("TESSDATA_PREFIX", "/opt/tessdata");
  EXPECT_EQ(TessdataFolder(lib), "/opt/tessdata/");
  fs::create_directories(root_ / "lib" / "tessdata");
  // Passed with the trailing '/' that LibraryFolder() returns.
  EXPECT_EQ(TessdataFolder(lib + "/"), lib + "/tessdata/");
}

}  // namespace
}  // namespace velmo
