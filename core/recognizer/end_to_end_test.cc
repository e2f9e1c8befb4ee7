// Whole recognitions of small committed screenshots (GTK 3 forms), with the
// shipped configuration, reference images and real OCR.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/log_capture.h"
#include "core/common/resources.h"
#include "core/ocr/ocr_config.h"
#include "core/recognizer/test_support.h"
#include "core/recognizer/widget_recognizer.h"

namespace velmo::recognizer {
namespace {

// Tests share one recognizer built lazily, while each test still sees the directories set up
// before it.
class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set once before any test, so every recognizer of the suite reads its configuration and
    // resources from the source tree.
    SetResourceDirectory(testing::SourcePath("resources"));
    SetLibraryFolder(testing::SourcePath("lib"));
  }

  // One recognizer for the suite: its OCR threads start their engines once.
  static WidgetRecognizer& Recognizer() {
    // Built on the first use by a test. Later tests reuse the same object, so its cache and other
    // state carry over from one test to the next.
    if (!recognizer_) {
      Config c = testing::ShippedConfig();
      // OCR is forced on whatever the shipped file says, because the label texts checked below
      // come from OCR.
      c.ocr_enabled = true;
      recognizer_ = std::make_unique<WidgetRecognizer>(c);
    }
    return *recognizer_;
  }
  // The recognizer is destroyed when the suite ends, rather than during static destruction.
  static void TearDownTestSuite() { recognizer_.reset(); }

  static std::unique_ptr<WidgetRecognizer> recognizer_;
};

std::unique_ptr<WidgetRecognizer> EndToEndTest::recognizer_;

// Widgets of `type` with their label's text ("-" when none), left to right
// (`by_x`) or top to bottom.
std::vector<std::pair<Rectangle, std::string>> Labelled(const Element& e,
                                                        ElementType type,
                                                        bool by_x = true) {
  std::vector<std::pair<Rectangle, std::string>> out;
  // The exact type must match. IsWidget makes the cast to Widget valid.
  if (e.type == type && e.IsWidget()) {
    const auto& w = static_cast<const Widget&>(e);
    out.push_back({w.location, w.label ? w.label->text : "-"});
  }
  // The element can itself have matched and still be searched for more as a container.
  if (e.IsContainer()) {
    for (const auto& c : static_cast<const Container&>(e).children) {
      // Nested calls sort by x. The last, outer sort applies `by_x`, and since it is stable,
      // widgets with equal y stay in x order.
      auto more = Labelled(*c, type);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  std::stable_sort(
      out.begin(), out.end(), [by_x](const auto& a, const auto& b) {
        return by_x ? a.first.x < b.first.x : a.first.y < b.first.y;
      });
  return out;
}

TEST_F(EndToEndTest, ShippedReferenceImagesLoad) {
  ScopedLogCapture log(LoggerLevel::kWarning);
  // A recognizer of its own, built from the shipped configuration as it stands. Reading the
  // reference images would log a "Failed to read" warning.
  WidgetRecognizer recognizer(testing::ShippedConfig());
  EXPECT_FALSE(log.Contains(LoggerLevel::kWarning, "Failed to read"));
}

TEST_F(EndToEndTest, LightChecksAndEntry) {
  WidgetRecognizer& recognizer = Recognizer();
  auto root =
      recognizer.Recognize(testing::LoadPng("core/recognizer/testdata/"
                                            "light_checks_entry.png"));
  // Sorted left to right, so the expected labels follow their on-screen order.
  const auto checks = Labelled(*root, ElementType::CHECKBOX);
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].second, "Use proxy");
  EXPECT_EQ(checks[1].second, "Auto save");
  EXPECT_EQ(checks[2].second, "Accept terms");
  const auto entries = Labelled(*root, ElementType::DEFAULT_WIDGET);
  ASSERT_EQ(entries.size(), 1u);
  // The exact box of the single entry is checked, not just its label.
  EXPECT_EQ(entries[0].first, (Rectangle{158, 52, 280, 34}));
  EXPECT_EQ(entries[0].second, "Timeout");
}

TEST_F(EndToEndTest, DarkGroupOfRadiosAndChecks) {
  WidgetRecognizer& recognizer = Recognizer();
  const Image image =
      testing::LoadPng("core/recognizer/testdata/dark_group.png");
  StateChange_Tree tree = recognizer.RecognizeWidgetTree(image, 1000, 500);
  EXPECT_EQ(tree.component().name(), "container");
  // The root box's x equals the first number passed to RecognizeWidgetTree.
  EXPECT_EQ(tree.component().derivedattributes().boundingbox().x(), 1000);

  // The same picture again: answered from the cache.
  auto root = recognizer.Recognize(image);
  // A repeat of an image already recognized must start no OCR jobs.
  EXPECT_EQ(recognizer.last_ocr_job_count(), 0);
  const auto radios = Labelled(*root, ElementType::RADIOBUTTON);
  std::vector<std::string> radio_labels;
  for (const auto& r : radios) radio_labels.push_back(r.second);
  EXPECT_EQ(radio_labels, (std::vector<std::string>{"Monthly", "Yes", "Cash"}));
  // These checkboxes are compared top to bottom.
  const auto checks = Labelled(*root, ElementType::CHECKBOX, false);
  std::vector<std::string> check_labels;
  for (const auto& c : checks) check_labels.push_back(c.second);
  EXPECT_EQ(check_labels, (std::vector<std::string>{
                              "Use proxy", "Enable logging", "Gift wrap"}));
}

}  // namespace
}  // namespace velmo::recognizer
