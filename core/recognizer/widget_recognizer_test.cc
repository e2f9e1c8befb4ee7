/*
 * Tests the widget recognizer end to end on drawn pictures. Canvas, DrawFrame and FillRect draw
 * framed buttons that hold bar-shaped words, Recognize turns the pictures into trees, and Count
 * and FindAttribute inspect the results. Real OCR is replaced by FakeOcr, whose readers answer
 * with the text image's size and record factory calls and reads in a shared ReadCounter. This lets
 * tests check how many texts were really read and whether the OCR pool started at all. Other tests
 * cover rejected input, the text cache, tree writing with offsets, large grids and image dumps.
 */
#include "core/recognizer/widget_recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/common/log_capture.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/test_support.h"

namespace velmo::recognizer {
namespace {

using testing::Canvas;
using testing::DrawFrame;
using testing::FillRect;

// Counts reads; answers "text<width>x<height>".
struct ReadCounter {
  // Atomic because readers are made and called on the OCR pool's threads while the test thread
  // reads the counts; readers counts factory calls, reads counts Read calls.
  std::atomic<int> readers{0};
  std::atomic<int> reads{0};
};

class FakeReader : public TextReader {
 public:
  explicit FakeReader(ReadCounter& counter) : counter_(counter) {}
  // Equal-sized text images get equal answers and differently sized ones get different answers, so
  // the cache tests can tell buttons apart without real OCR; the int argument is ignored.
  std::string Read(const Image& image, int) override {
    ++counter_.reads;
    return "text" + std::to_string(image.width()) + "x" +
           std::to_string(image.height());
  }

 private:
  ReadCounter& counter_;
};

WidgetRecognizer::Options FakeOcr(ReadCounter& counter) {
  WidgetRecognizer::Options o;
  // The lambda captures `counter` by reference, so the counter must outlive the recognizer and its
  // pool; the string argument is ignored.
  o.reader_factory = [&counter](const std::string&) {
    ++counter.readers;
    return std::make_unique<FakeReader>(counter);
  };
  return o;
}

// A word-like glyph row: four dark bars 2 pixels apart.
void DrawWord(Image& image, int x, int y, int letters = 4) {
  // Bars are 4 pixels wide on a 6-pixel pitch, so n letters span 6n - 2 pixels: 3 letters give 16,
  // 4 give 22.
  for (int i = 0; i < letters; ++i) {
    FillRect(image, {x + i * 6, y, 4, 10}, Color(20, 20, 20));
  }
}

// Framed buttons, each with a word of `letters[i]` letters.
Image Buttons(const std::vector<int>& letters) {
  // Each button adds 110 pixels to a 100-pixel base, so two buttons give a 320 by 80 picture, the
  // size the invalid-configuration test expects of the root.
  Image image = Canvas(100 + 110 * static_cast<int>(letters.size()), 80);
  for (size_t i = 0; i < letters.size(); ++i) {
    const int x = 20 + 110 * static_cast<int>(i);
    DrawFrame(image, {x, 20, 90, 32}, Color(120, 120, 120));
    // The 10-pixel-high word starts at y 31, inside the frame that runs from y 20 to 52.
    DrawWord(image, x + 20, 31, letters[i]);
  }
  return image;
}

size_t Count(const Element& e, ElementType type) {
  // The bool converts to 0 or 1, so the element itself is counted before its descendants.
  size_t n = e.type == type;
  if (e.IsContainer()) {
    for (const auto& c : static_cast<const Container&>(e).children) {
      n += Count(*c, type);
    }
  }
  return n;
}

TEST(WidgetRecognizerTest, InvalidConfigurationGivesRootAlone) {
  Config config = testing::ShippedConfig();
  config.valid = false;
  WidgetRecognizer recognizer(config);
  auto root = recognizer.Recognize(Buttons({3, 4}));
  EXPECT_EQ(root->type, ElementType::DEFAULT_CONTAINER);
  EXPECT_EQ(root->location, (Rectangle{0, 0, 320, 80}));
  EXPECT_TRUE(static_cast<Container&>(*root).children.empty());

  // A spacing table of the wrong length invalidates the configuration.
  Config bad_spacing = testing::ShippedConfig();
  // Two values where a table of another length is expected; the recognizer's copy of the
  // configuration ends up invalid instead of the constructor failing.
  bad_spacing.max_x_distance_between_words = "1,2";
  WidgetRecognizer spacing(bad_spacing);
  EXPECT_FALSE(spacing.config().valid);
  EXPECT_TRUE(static_cast<Container&>(*spacing.Recognize(Buttons({3})))
                  .children.empty());
}

TEST(WidgetRecognizerTest, OddPicturesNeverCrash) {
  WidgetRecognizer recognizer(testing::ShippedConfig());
  struct Case {
    const char* what;
    Image image;
  } cases[] = {
      {"empty", Image()},
      {"one pixel", Canvas(1, 1)},
      {"tiny", Canvas(3, 2, Color(0, 0, 0))},
      {"one row", Canvas(500, 1)},
      {"one colour", Canvas(300, 200, Color(40, 90, 160))},
      {"huge", Canvas(5000, 4000)},
  };
  // The huge case has 5000 * 4000 = 20,000,000 pixels, above kMaxRecognizedPixels (2^24 =
  // 16,777,216), so it is refused by size.
  for (const Case& c : cases) {
    auto root = recognizer.Recognize(c.image);
    // ASSERT stops this case before a null root would be dereferenced below.
    ASSERT_NE(root, nullptr) << c.what;
    EXPECT_EQ(root->location,
              (Rectangle{0, 0, c.image.width(), c.image.height()}))
        << c.what;
    EXPECT_TRUE(static_cast<Container&>(*root).children.empty()) << c.what;
  }
}

TEST(WidgetRecognizerTest, BadSettingIsLoggedNotFatal) {
  // An even Gaussian kernel makes OpenCV throw inside the contour stage.
  Config config = testing::ShippedConfig();
  config.blur_size = 4;
  WidgetRecognizer recognizer(config);
  ScopedLogCapture log(LoggerLevel::kError);
  // The capture is created before Recognize so that the failing stage's error is recorded.
  auto root = recognizer.Recognize(Buttons({3}));
  EXPECT_TRUE(static_cast<Container&>(*root).children.empty());
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "Recognition failed"));
}

TEST(WidgetRecognizerTest, FramedButtonsGetTheirText) {
  ReadCounter counter;
  Config config = testing::ShippedConfig();
  config.ocr_enabled = true;
  WidgetRecognizer recognizer(config, FakeOcr(counter));
  auto root = recognizer.Recognize(Buttons({3, 4}));
  const auto& children = static_cast<Container&>(*root).children;
  ASSERT_EQ(children.size(), 2u);
  for (const auto& c : children) {
    ASSERT_EQ(c->type, ElementType::DEFAULT_WIDGET);
    // rfind from position 0 matches only at the start, so this checks that the text begins with
    // the fake reader's "text" prefix.
    EXPECT_EQ(static_cast<Widget&>(*c).text.rfind("text", 0), 0u);
  }
}

TEST(WidgetRecognizerTest, EqualTextImagesAreReadOnce) {
  ReadCounter counter;
  Config config = testing::ShippedConfig();
  config.ocr_enabled = true;
  WidgetRecognizer recognizer(config, FakeOcr(counter));
  // Both buttons hold 4-letter words, so their text images are equal and one job answers both.
  recognizer.Recognize(Buttons({4, 4}));
  EXPECT_EQ(recognizer.last_ocr_job_count(), 1);
  EXPECT_EQ(counter.reads.load(), 1);
}

TEST(WidgetRecognizerTest, UnchangedWindowCostsNoOcr) {
  ReadCounter counter;
  Config config = testing::ShippedConfig();
  config.ocr_enabled = true;
  WidgetRecognizer recognizer(config, FakeOcr(counter));
  const Image image = Buttons({3, 4});
  auto first = recognizer.Recognize(image);
  // Words of two different widths give two reads on the first pass; the second pass must find both
  // in the cache.
  EXPECT_EQ(counter.reads.load(), 2);
  auto again = recognizer.Recognize(image);
  EXPECT_EQ(recognizer.last_ocr_job_count(), 0);
  EXPECT_EQ(counter.reads.load(), 2);
  auto text = [](const std::shared_ptr<Element>& root, size_t i) {
    return static_cast<Widget&>(*static_cast<Container&>(*root).children.at(i))
        .text;
  };
  EXPECT_EQ(text(again, 0), text(first, 0));
  EXPECT_EQ(text(again, 1), text(first, 1));
  // The two buttons' texts still differ, so the cache did not answer both from one entry.
  EXPECT_NE(text(again, 0), text(again, 1));
}

TEST(WidgetRecognizerTest, CacheEmptiedAtItsSize) {
  ReadCounter counter;
  Config config = testing::ShippedConfig();
  config.ocr_enabled = true;
  config.ocr_cache_size = 3;
  WidgetRecognizer recognizer(config, FakeOcr(counter));
  // Two distinct words give two cache entries, one short of the size of 3.
  recognizer.Recognize(Buttons({2, 3}));
  EXPECT_EQ(recognizer.ocr_cache_size(), 2u);
  // The new 4-letter word is the third distinct image; reaching ocr_cache_size empties the cache,
  // so it reports 0 rather than 3.
  recognizer.Recognize(Buttons({4}));  // the third entry
  EXPECT_EQ(recognizer.ocr_cache_size(), 0u);
}

TEST(WidgetRecognizerTest, WithoutOcrNoThreadStarts) {
  ReadCounter counter;
  // Relies on the shipped configuration leaving ocr_enabled off: the factory must never be called
  // and every text stays empty.
  WidgetRecognizer recognizer(testing::ShippedConfig(), FakeOcr(counter));
  auto root = recognizer.Recognize(Buttons({3, 4}));
  EXPECT_EQ(counter.readers.load(), 0);
  for (const auto& c : static_cast<Container&>(*root).children) {
    EXPECT_EQ(static_cast<Widget&>(*c).text, "");
  }
}

const Attribute* FindAttribute(const StateChange_Tree& node,
                               const std::string& key) {
  // Returns the first attribute with the key, or nullptr when none has it, which the tests use to
  // check that an attribute was not written.
  for (const Attribute& a : node.component().attributes()) {
    if (a.key() == key) return &a;
  }
  return nullptr;
}

// Each thread's engine exists once the pool does: an owner that registers
// its exit handler after making the pool must find every engine already
// made, or the engines' process-wide caches are destroyed before it runs.
TEST(OcrThreadPoolTest, EveryReaderIsMadeBeforeThePoolIsReturned) {
  std::atomic<int> made{0};
  // Twenty rounds give a race between the constructor and its threads repeated chances to show;
  // the returned reader is null because only the count matters here.
  for (int round = 0; round < 20; ++round) {
    made = 0;
    OcrThreadPool pool(3, "eng", [&made](const std::string&) {
      made.fetch_add(1);
      return std::unique_ptr<TextReader>();
    });
    // Checked right after the constructor returns, with no wait, so the constructor itself must
    // have made all three readers.
    EXPECT_EQ(made.load(), 3) << "round " << round;
  }
}

TEST(WidgetRecognizerTest, TreeOutput) {
  WidgetRecognizer recognizer(testing::ShippedConfig());
  auto root = CreateContainer({0, 0, 200, 100});
  auto corner = CreateWidget({0, 0, 16, 5});
  corner->text = "Save";
  auto box = std::static_pointer_cast<Widget>(
      CreateElement(ElementType::TEXTBOX, {20, 20, 50, 20}));
  box->text = "typed";
  auto check = std::static_pointer_cast<Widget>(
      CreateElement(ElementType::CHECKBOX, {20, 60, 14, 14}));
  auto caption = std::static_pointer_cast<Widget>(
      CreateElement(ElementType::LINKLABEL, {40, 60, 60, 14}));
  caption->text = "Remember me";
  check->label = caption.get();
  caption->labeled_widget = check.get();
  for (auto e :
       std::vector<std::shared_ptr<Element>>{corner, box, check, caption}) {
    root->AddChild(e);
  }
  StateChange_Tree tree;
  tree_utils::ExtractSettings settings;
  tree_utils::TreeNodeBuilder builder(settings, &tree);
  // Offsets (100, 50) are added to every box, so the root at x 0 comes out at x 100 and the corner
  // widget at y 0 comes out at y 50.
  recognizer.WriteTree(*root, 100, 50, builder);

  EXPECT_EQ(tree.component().name(), "container");
  EXPECT_EQ(tree.component().derivedattributes().boundingbox().x(), 100);
  ASSERT_EQ(tree.component().children_size(), 4);
  const StateChange_Tree& c0 = tree.component().children(0);
  EXPECT_EQ(c0.component().name(), "element");
  EXPECT_EQ(FindAttribute(c0, "lt_16_5")->value(), "0x000000");
  EXPECT_EQ(FindAttribute(c0, "rb_15_4")->value(), "0x001001");
  EXPECT_EQ(FindAttribute(c0, "name")->value(), "Save");
  EXPECT_EQ(c0.component().children(0).text().value(), "Save");
  EXPECT_EQ(c0.component().derivedattributes().boundingbox().y(), 50);

  const StateChange_Tree& c1 = tree.component().children(1);
  EXPECT_EQ(c1.component().name(), "textbox");
  // A text box carries its text only as a text child, never as a name attribute.
  EXPECT_EQ(FindAttribute(c1, "name"), nullptr);
  EXPECT_EQ(c1.component().children(0).text().value(), "typed");

  const StateChange_Tree& c2 = tree.component().children(2);
  EXPECT_EQ(c2.component().name(), "checkbox");
  EXPECT_EQ(FindAttribute(c2, "name"), nullptr);  // no text: not written
  EXPECT_EQ(FindAttribute(c2, "label")->value(), "Remember me");
  // The label is written as an attribute, not as a child, and the checkbox has no text child.
  EXPECT_EQ(c2.component().children_size(), 0);
}

}  // namespace
}  // namespace velmo::recognizer

namespace velmo::recognizer {
namespace {

TEST(WidgetRecognizerTest, SpreadsheetGridIsOneTable) {
  // 36 rows of 12 cells: every pair of lines frames a rectangle, so the
  // frame count grows with the square of the line count.
  Image image = Canvas(1024, 768);
  Painter p(image);
  const Color grid(160, 160, 160);
  // 37 horizontal and 13 vertical lines, 20 and 80 pixels apart, make 36 rows of 12 cells; picking
  // two lines of each gives 666 * 78 = 51,948 frames, which must come out as one table.
  for (int r = 0; r <= 36; ++r)
    p.DrawLine({{10, 10 + r * 20}, {970, 10 + r * 20}}, grid);
  for (int c = 0; c <= 12; ++c)
    p.DrawLine({{10 + c * 80, 10}, {10 + c * 80, 730}}, grid);
  WidgetRecognizer recognizer(testing::ShippedConfig());
  auto root = recognizer.Recognize(image);
  EXPECT_EQ(Count(*root, ElementType::TABLE), 1u);
  EXPECT_EQ(Count(*root, ElementType::ROW), 36u);
  // 36 * 12 = 432 cells, one item each.
  EXPECT_EQ(Count(*root, ElementType::ITEM), 36u * 12u);
}

}  // namespace
}  // namespace velmo::recognizer

namespace velmo::recognizer {
namespace {

TEST(WidgetRecognizerTest, TallLatticeFinishes) {
  // Rows too tall for a table: the lattice's frames all stay candidates.
  Image image = Canvas(1024, 768);
  Painter p(image);
  const Color grid(160, 160, 160);
  for (int r = 0; r <= 17; ++r)
    p.DrawLine({{10, 10 + r * 42}, {970, 10 + r * 42}}, grid);
  for (int c = 0; c <= 12; ++c)
    p.DrawLine({{10 + c * 80, 10}, {10 + c * 80, 724}}, grid);
  WidgetRecognizer recognizer(testing::ShippedConfig());
  auto root = recognizer.Recognize(image);
  // Only the absence of a table is checked; the other half of the test is that Recognize returns
  // at all.
  EXPECT_EQ(Count(*root, ElementType::TABLE), 0u);
}

}  // namespace
}  // namespace velmo::recognizer

namespace velmo::recognizer {
namespace {

TEST(WidgetRecognizerTest, DumpsOnlyWhenConfigured) {
  namespace fs = std::filesystem;
  // A random suffix keeps this run from sharing a folder with other runs, and remove_all clears
  // any leftover before the first check.
  const fs::path folder =
      fs::temp_directory_path() /
      ("isa_dumps_" + std::to_string(std::random_device()()));
  fs::remove_all(folder);
  WidgetRecognizer::Options options;
  options.dump_folder = folder.string();
  {
    // Without dump_images the folder must not even be created, although dump_folder is set.
    WidgetRecognizer quiet(testing::ShippedConfig(), options);
    quiet.Recognize(Buttons({3}));
    EXPECT_FALSE(fs::exists(folder));
  }
  Config config = testing::ShippedConfig();
  config.dump_images = true;
  WidgetRecognizer recognizer(config, options);
  recognizer.Recognize(Buttons({3}));
  EXPECT_TRUE(fs::exists(folder / "01_defined_elements.png"));
  EXPECT_TRUE(fs::exists(folder / "30_bordered_widgets.png"));
  auto highest_number = [&folder] {
    int highest = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // stoi reads each name's leading digits, so "01_defined_elements.png" gives 1; the highest
      // prefix is then compared across pictures.
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    return highest;
  };
  const int first = highest_number();
  EXPECT_GT(first, 30);
  // A new picture numbers its dumps from 01 again (the radio-button variants
  // dump from parallel tasks, so only the count is fixed, not the names).
  recognizer.Recognize(Buttons({4}));
  // An equal highest number shows that the second picture's dumps restarted at 01 instead of
  // continuing after the first picture's numbers.
  EXPECT_EQ(highest_number(), first);
  // EXPECT failures do not end the test early, so the folder is removed even when a check above
  // failed.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmo::recognizer
