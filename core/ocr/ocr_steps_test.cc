#include "core/ocr/ocr_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::ocr_steps {
namespace {

OcrConfig ScalingConfig(double best, double min_scale, double screen) {
  OcrConfig c;
  c.best_font_height = best;
  c.min_scale_factor = min_scale;
  c.max_screen_size = screen;
  c.max_scale_factor_relative_to_screen_size = 1;
  return c;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& vars,
                  const std::string& name) {
  for (const auto& [n, v] : vars) {
    if (n == name) return v;
  }
  return "<unset>";
}

TEST(EngineVariablesTest, WhitelistOnlyForExactlyEnglish) {
  const struct {
    const char* language;
    bool whitelisted;
  } cases[] = {
      {"eng", true},  {"eng+deu", false}, {"deu+eng", false},
      {"Eng", false}, {"engx", false},    {"jpn", false},
  };
  for (const auto& c : cases) {
    auto vars = EngineVariables(c.language, false, OcrConfig{});
    EXPECT_EQ(Value(vars, "tessedit_char_whitelist") != "<unset>",
              c.whitelisted)
        << c.language;
  }
}

TEST(EngineVariablesTest, WhitelistIsPrintableAsciiAndTheWordGap) {
  std::string expected;
  for (int c = 33; c <= 126; ++c) expected += static_cast<char>(c);
  EXPECT_EQ(AsciiWhitelist(), expected);
  EXPECT_EQ(AsciiWhitelist().size(), 94u);
  // The LSTM engine ran every word of a line together without the space.
  EXPECT_EQ(Value(EngineVariables("eng", false, OcrConfig{}),
                  "tessedit_char_whitelist"),
            expected + " ");
}

TEST(EngineVariablesTest, OrderLearningAndJapaneseSwitches) {
  OcrConfig config;
  config.non_dict_word_penalty = "0.2";
  config.tessedit_debug_fonts = "0";
  auto vars = EngineVariables("jpn", true, config);
  std::vector<std::string> names;
  for (const auto& v : vars) names.push_back(v.first);
  EXPECT_EQ(
      names,
      (std::vector<std::string>{
          "language_model_penalty_non_dict_word", "tessedit_parallelize",
          "tessedit_debug_fonts", "classify_enable_learning",
          "classify_enable_adaptive_matcher", "textord_tabfind_vertical_text",
          "chop_enable", "use_new_state_cost", "segment_segcost_rating",
          "enable_new_segsearch", "language_model_ngram_on",
          "textord_force_make_prop_words", "edges_max_children_per_outline"}));
  EXPECT_EQ(vars[0].second, "0.2");
  EXPECT_EQ(Value(vars, "edges_max_children_per_outline"), "40");
  EXPECT_EQ(
      Value(EngineVariables("eng", false, config), "classify_enable_learning"),
      "<unset>");
}

TEST(ClipReadingRectangleTest, ClipsRightAndBottomRefusesLeftAndTop) {
  const struct {
    Rectangle rect;
    int border;
    bool visible;
    Rectangle clipped;
  } cases[] = {
      {{10, 5, 20, 10}, 0, true, {10, 5, 20, 10}},
      {{10, 5, 20, 10}, 2, true, {12, 7, 16, 6}},
      {{90, 40, 50, 50}, 0, true, {90, 40, 10, 10}},  // past right and bottom
      {{-5, 0, 20, 10}, 0, false, {-5, 0, 20, 10}},
      {{0, -1, 20, 10}, 0, false, {0, -1, 20, 10}},
      {{-1, -1, 20, 10}, 1, true, {0, 0, 18, 8}},  // the border brings it in
      {{100, 0, 5, 5}, 0, false, {100, 0, 0, 5}},  // starts past the edge
      {{10, 10, 2, 2}, 1, false, {11, 11, 0, 0}},  // nothing left inside
      {{0, 0, 2147483647, 2147483647}, 0, true, {0, 0, 100, 50}},
  };
  for (const auto& c : cases) {
    Rectangle clipped;
    EXPECT_EQ(ClipReadingRectangle(c.rect, c.border, 100, 50, &clipped),
              c.visible)
        << c.rect.ToString();
    EXPECT_EQ(clipped, c.clipped) << c.rect.ToString();
  }
}

TEST(ScaleFactorTest, TargetHeightFloorAndSizeCap) {
  EXPECT_DOUBLE_EQ(ScaleFactor(ScalingConfig(20, 1, 1e9), 10, 50, 10), 2.0);
  EXPECT_DOUBLE_EQ(ScaleFactor(ScalingConfig(20, 3, 1e9), 10, 50, 10), 3.0);
  EXPECT_DOUBLE_EQ(ScaleFactor(ScalingConfig(14, 1, 1e9), 10, 50, 10), 1.4);
  // A 100x100 region may grow to 40000 pixels: at most 2x.
  EXPECT_DOUBLE_EQ(ScaleFactor(ScalingConfig(40, 1, 40000), 10, 100, 100), 2.0);
}

std::array<double, 256> Histogram(
    std::initializer_list<std::pair<int, double>> bins) {
  std::array<double, 256> h{};
  for (auto [level, count] : bins) h[level] = count;
  return h;
}

TEST(IsMostlyDarkTest, DarkBackgroundWithLightText) {
  EXPECT_TRUE(IsMostlyDarkHistogram(Histogram({{30, 900}, {230, 100}})));
  EXPECT_FALSE(IsMostlyDarkHistogram(Histogram({{30, 100}, {230, 900}})));
  EXPECT_FALSE(IsMostlyDarkHistogram(Histogram({{30, 500}})));
  EXPECT_FALSE(IsMostlyDarkHistogram(Histogram({})));
}

TEST(CandidateThresholdsTest, StepsThroughTheCumulativeHistogram) {
  // 100 pixels at each end, 10 at each level from 101 to 110.
  std::array<double, 256> h = Histogram({{20, 100}, {220, 100}});
  for (int level = 101; level <= 110; ++level) h[level] = 10;
  // step = 100 / 4 = 25. The first crossing is the first C above 100 + 12.5
  // (C[102] = 120), each next one the first C above the last crossing's C
  // plus 25 (C[105] = 150, then C[108] = 180); nothing lies above 205.
  EXPECT_EQ(CandidateThresholds(h, 4), (std::vector<int>{103, 106, 109}));
  EXPECT_TRUE(CandidateThresholds(h, 0).empty());
  EXPECT_TRUE(CandidateThresholds(Histogram({}), 4).empty());
}

TEST(CandidateThresholdsTest, TwoLevelsGiveTheLevelBetween) {
  // An unscaled two-colour region had no candidate and so no text at all.
  EXPECT_EQ(CandidateThresholds(Histogram({{0, 50}, {255, 200}}), 6),
            (std::vector<int>{128}));
}

TEST(PickCandidateTest, MultilinePenalty) {
  const struct {
    std::vector<CandidateReading> readings;
    int expected;
  } cases[] = {
      // A two-line text 15 points more confident loses to one line.
      {{{"Save", 70}, {"Sa\nve", 85}}, 0},
      // 25 points more confident it wins.
      {{{"Save", 70}, {"Sa\nve", 95}}, 1},
      // Equal scores keep the earlier (lower) threshold.
      {{{"Save", 70}, {"Saue", 70}}, 0},
      // The score starts from -1, so a zero-confidence reading is taken.
      {{{"", 0}}, 0},
      {{}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PickCandidate(c.readings, 20), c.expected);
  }
}

TEST(RemoveFalseSpacesTest, SpacesScreenTextDoesNotHave) {
  const struct {
    const char* read;
    bool english;
    const char* expected;
  } cases[] = {
      // Inside e-mail addresses, beside their marks.
      {"mark. kowalski@example.com", true, "mark.kowalski@example.com"},
      {"anna@corp. example. co.uk", true, "anna@corp.example.co.uk"},
      {"mark7 @company.net", true, "mark7@company.net"},
      {"tom@ mail.example.org", false, "tom@mail.example.org"},
      {"kate_ fischer@test-server.io", true, "kate_fischer@test-server.io"},
      {"Email: john. smith@example.org", true, "Email: john.smith@example.org"},
      // Not an address once joined, or a sentence before one: kept.
      {"sales @ noon", true, "sales @ noon"},
      {"Sent. Anna@example.com", true, "Sent. Anna@example.com"},
      {"a. b@c", true, "a. b@c"},
      {"e.g. this", true, "e.g. this"},
      // A hyphen joined to the word before it.
      {"INV- 2023-82755", true, "INV-2023-82755"},
      {"Jan - Feb", true, "Jan - Feb"},
      {"10 -5", true, "10 -5"},
      // Closing punctuation, in English only.
      {"Summary :", true, "Summary:"},
      {"Total , net ; gross", true, "Total, net; gross"},
      {"(see notes ) Ready ? Go !", true, "(see notes) Ready? Go!"},
      {"Nom :", false, "Nom :"},
      {"Größe :", true, "Größe:"},
      // Two spaces are a gap of their own; edges are left alone.
      {"Name  :", true, "Name  :"},
      {" :x", true, " :x"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveFalseSpaces(c.read, c.english), c.expected) << c.read;
  }
}

TEST(PostProcessTest, JapaneseSpacesAndLineJoins) {
  const struct {
    const char* language;
    std::string text;
    std::string expected;
  } cases[] = {
      // ideograph, hiragana, katakana: the space after each goes.
      {"jpn", "漢 字", "漢字"},
      {"jpn", "ひ らがな", "ひらがな"},
      {"jpn", "カ タカナ", "カタカナ"},
      {"jpn", "OK ボタン", "OK ボタン"},  // after a Latin letter it stays
      {"eng+jpn", "設定 Save", "設定Save"},
      {"jpn", "保存\n閉じる", "保存 閉じる"},
      {"jpn", "漢  字", "漢 字"},  // only the space right after it
      {"eng", "漢 字\nline", "漢 字 line"},
      {"jpn", "a\xff \xe6 b", "a\xff \xe6 b"},  // invalid UTF-8 kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PostProcess(c.text, c.language), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace velmo::ocr_steps
