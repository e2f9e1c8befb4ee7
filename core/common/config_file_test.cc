/*
 * Tests ConfigFile parsing and typed reads, then ReadConfigKeys over a ConfigKey table built for a
 * local Settings struct. Log output is checked through ScopedLogCapture, which records only lines
 * written while it lives, so it has to be created before the code whose warnings or errors a test
 * looks for.
 */
#include "core/common/config_file.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"

namespace velmo {
namespace {

TEST(ConfigFileTest, ReadsTypedValuesAndKeepsDefaultsForMissingKeys) {
  // The text mixes leading blanks, a trailing comment, a pair with no blanks around '=', a CRLF
  // ending, a blank line, a repeated key and a line without '=', and the good lines must still
  // parse around the bad one.
  ConfigFile config = ConfigFile::FromString(
      "# OCR settings\n"
      "  language = eng   # trailing comment\n"
      "scale=2\n"
      "factor = -1.5\n"
      "dump_images = Yes\r\n"
      "\n"
      "scale = 3\n"
      "not a setting\n");
  std::string language;
  int scale = 0;
  double factor = 0;
  float factor_f = 0;
  bool dump = false;
  EXPECT_TRUE(config.GetValue("language", language));
  EXPECT_EQ(language, "eng");
  EXPECT_TRUE(config.GetValue("scale", scale));
  EXPECT_EQ(scale, 3);  // the last value wins
  EXPECT_TRUE(config.GetValue("factor", factor));
  EXPECT_DOUBLE_EQ(factor, -1.5);
  // The same text "-1.5" also reads as float, because values are stored as text and converted only
  // to the type each call asks for.
  EXPECT_TRUE(config.GetValue("factor", factor_f));
  EXPECT_TRUE(config.GetValue("dump_images", dump));
  EXPECT_TRUE(dump);

  int missing = 42;
  EXPECT_FALSE(config.GetValue("missing", missing));
  EXPECT_EQ(missing, 42);
}

TEST(ConfigFileTest, WrongTypesLeaveTheValueAndWarn) {
  ScopedLogCapture logs;
  // Each value fails in its own way: letters after the digits, a word that is no boolean, an
  // exponent beyond double range, and an empty value.
  ConfigFile config =
      ConfigFile::FromString("a = 12abc\nb = maybe\nc = 1e400\nd =\n");
  int a = 7;
  bool b = true;
  double c = 1;
  int d = 5;
  EXPECT_FALSE(config.GetValue("a", a));
  EXPECT_EQ(a, 7);
  EXPECT_FALSE(config.GetValue("b", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(config.GetValue("c", c));
  EXPECT_FALSE(config.GetValue("d", d));
  EXPECT_TRUE(logs.Contains(LoggerLevel::kWarning, "not an integer"));
}

TEST(ConfigFileTest, MissingFileIsEmpty) {
  ConfigFile config("/nonexistent/dir/ocr.cfg");
  EXPECT_FALSE(config.IsOpen());
  std::string value = "kept";
  EXPECT_FALSE(config.GetValue("language", value));
  EXPECT_EQ(value, "kept");
}

struct Settings {
  bool flag = false;
  int count = 0;
  float ratio = 0;
  double scale = 0;
  std::string name;
};

// No entry sets optional, so every key must be present and well formed for ReadConfigKeys to
// return true.
constexpr ConfigKey<Settings> kSettingsKeys[] = {
    {"flag", &Settings::flag},   {"count", &Settings::count},
    {"ratio", &Settings::ratio}, {"scale", &Settings::scale},
    {"name", &Settings::name},
};

constexpr ConfigReport kSettingsReport = {log::kUnknown, "Test configuration",
                                          "tests fail"};

TEST(ConfigFileTest, TableReadsEveryMemberOfItsType) {
  Settings s;
  EXPECT_TRUE(ReadConfigKeys<Settings>(
      ConfigFile::FromString(
          "flag = on\ncount = 7\nratio = 0.5\nscale = -2.25\nname = eng\n"),
      kSettingsKeys, kSettingsReport, s));
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.count, 7);
  EXPECT_FLOAT_EQ(s.ratio, 0.5f);
  EXPECT_DOUBLE_EQ(s.scale, -2.25);
  EXPECT_EQ(s.name, "eng");
}

TEST(ConfigFileTest, TableNamesEveryBadKeyAndReadsTheRest) {
  // Capturing at error level drops the warning GetValue writes for "many", leaving only the
  // per-key errors to check.
  ScopedLogCapture logs(LoggerLevel::kError);
  Settings s;
  // "count" is malformed and "name" missing: both are named, and the keys
  // after the first failure are still read.
  EXPECT_FALSE(ReadConfigKeys<Settings>(
      ConfigFile::FromString(
          "flag = yes\ncount = many\nratio = 2\nscale = 3\n"),
      kSettingsKeys, kSettingsReport, s));
  EXPECT_TRUE(logs.Contains(LoggerLevel::kError,
                            "Test configuration lacks a valid \"count\"; "
                            "tests fail"));
  EXPECT_TRUE(logs.Contains(LoggerLevel::kError, "\"name\""));
  // "scale" is present and well formed, so it is not named.
  EXPECT_FALSE(logs.Contains(LoggerLevel::kError, "\"scale\""));
  EXPECT_TRUE(s.flag);
  // scale comes after the failing count in the table, so its value shows that reading went on past
  // the first failure.
  EXPECT_DOUBLE_EQ(s.scale, 3);
}

TEST(ConfigFileTest, TableOfAnUnreadFileFailsSilently) {
  // Its reader has logged the unreadable file once; a line per key would
  // bury that line.
  ScopedLogCapture logs(LoggerLevel::kError);
  Settings s;
  EXPECT_FALSE(ReadConfigKeys<Settings>(ConfigFile("/nonexistent/dir/x.cfg"),
                                        kSettingsKeys, kSettingsReport, s));
  EXPECT_FALSE(logs.Contains(LoggerLevel::kError, "lacks"));
}

}  // namespace
}  // namespace velmo
