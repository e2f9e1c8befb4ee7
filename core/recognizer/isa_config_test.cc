#include "core/recognizer/isa_config.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "core/common/config_file.h"
#include "core/common/log_capture.h"
#include "core/recognizer/test_support.h"

namespace velmo::recognizer {
namespace {

using testing::ShippedConfigText;

std::string Without(const std::string& key) {
  return std::regex_replace(ShippedConfigText(),
                            std::regex("\n" + key + " =[^\n]*"), "");
}

std::string With(const std::string& key, const std::string& value) {
  return std::regex_replace(ShippedConfigText(),
                            std::regex("\n" + key + " =[^\n]*"),
                            "\n" + key + " = " + value);
}

TEST(IsaConfigTest, ShippedFileHasEveryKey) {
  const Config c =
      Config::FromConfigFile(ConfigFile::FromString(ShippedConfigText()));
  EXPECT_TRUE(c.valid);
  EXPECT_GE(c.max_x_hash_divisor, 16);
  EXPECT_GE(c.max_y_hash_divisor, 5);
  EXPECT_EQ(c.ocr_language, "eng");
}

// The settings that have defaults.
#define BOX_ISA_DEFAULTED_NAME(type, key, value) #key,
const std::set<std::string> kDefaulted = {
    BOX_ISA_DEFAULTED_SETTINGS(BOX_ISA_DEFAULTED_NAME)};
#undef BOX_ISA_DEFAULTED_NAME

TEST(IsaConfigTest, EveryMissingKeyInvalidates) {
  // Every "key = value" line of the shipped file, each left out in turn,
  // except the settings that have defaults.
  const std::string text = ShippedConfigText();
  std::regex line("\n([a-z_0-9]+) =");
  int keys = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
       it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    if (kDefaulted.contains(key)) continue;
    ++keys;
    ScopedLogCapture log(LoggerLevel::kError);
    EXPECT_FALSE(
        Config::FromConfigFile(ConfigFile::FromString(Without(key))).valid)
        << key;
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, "\"" + key + "\"")) << key;
  }
  EXPECT_EQ(keys, 119);
}

// A setting added after users had files of their own switched recognition
// off for every file without it.
TEST(IsaConfigTest, FileWithoutALaterSettingKeepsItsDefault) {
  ScopedLogCapture log(LoggerLevel::kError);
  const Config without = Config::FromConfigFile(
      ConfigFile::FromString(Without("max_table_cell_gap")));
  EXPECT_TRUE(without.valid);
  EXPECT_EQ(without.max_table_cell_gap, 6);
  EXPECT_FALSE(log.Contains(LoggerLevel::kError, "max_table_cell_gap"));

  const Config given = Config::FromConfigFile(
      ConfigFile::FromString(With("max_table_cell_gap", "9")));
  EXPECT_TRUE(given.valid);
  EXPECT_EQ(given.max_table_cell_gap, 9);

  // Without the dark weighting, colour distances are those files without it
  // were tuned with.
  const Config old =
      Config::FromConfigFile(ConfigFile::FromString(std::regex_replace(
          Without("lightness_dark_extra_end"),
          std::regex("\nlightness_delta_coef_dark_extra_add =[^\n]*"), "")));
  EXPECT_TRUE(old.valid);
  EXPECT_EQ(old.lightness_dark_extra_end, 0.0);
  EXPECT_EQ(old.lightness_delta_coef_dark_extra_add, 0.0);
}

TEST(IsaConfigTest, BadValuesInvalidate) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"max_x_hash_divisor", "15"},  // "lt_16_5" needs 16
      {"max_y_hash_divisor", "4"},   // "lt_16_5" needs 5
      {"blur_size", "three"},        // not an int
      {"border_threshold", "x"},     // not a double
      {"ocr_enabled", "maybe"},      // not a bool
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(
        Config::FromConfigFile(ConfigFile::FromString(With(c.key, c.value)))
            .valid)
        << c.key;
  }
}

TEST(IsaConfigTest, MissingFileIsInvalid) {
  EXPECT_FALSE(
      Config::FromConfigFile(ConfigFile("/nonexistent/isa.cfg")).valid);
}

}  // namespace
}  // namespace velmo::recognizer
