// The widget recognizer: turns a screenshot of a window without an
// accessibility interface into a tree of containers (tables, rows, panels)
// and widgets (checkboxes, radio buttons, icons, framed elements, texts),
// and reads the widgets' texts with OCR.
//
// Stages, in order: root container; line detector prepared for the whole
// picture; checkboxes; bordered widgets and tables; gray picture; radio
// buttons; icons; text regions; labels; children sorted top to bottom, left
// to right. Then, when ocr_enabled, texts are read by the OCR thread pool:
// equal text images are read once per recognition, and a cache keyed by the
// image bytes answers texts read before, so an unchanged window costs no
// OCR. The cache is emptied when it reaches ocr_cache_size entries.
//
// Input never ends the process: an invalid configuration, an empty picture
// or one above kMaxRecognizedPixels gives the root container alone; a stage
// that fails (an OpenCV error on odd settings) is logged and gives the root
// alone too.
//
// Thread safety: every public function may be called from any thread; one
// recognition runs at a time (a second caller waits). Inside a recognition
// the stages use OpenMP loops and the OCR runs on the pool's threads.
// Ownership: the recognizer owns its configuration copy, stages, pool and
// cache; returned trees are the caller's.
#ifndef BOX_CORE_RECOGNIZER_WIDGET_RECOGNIZER_H_
#define BOX_CORE_RECOGNIZER_WIDGET_RECOGNIZER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "contract/contract.h"
#include "core/image/image.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/ocr_thread_pool.h"
#include "core/tree/tree_node_builder.h"

namespace velmo::recognizer {

class Visualizer;
class ContourDetector;
class ReferenceImages;
class CheckboxRecognizer;
class BorderedWidgetRecognizer;
class RadioButtonRecognizer;
class IconRecognizer;
class TextRegionRecognizer;
class LabelRecognizer;
class LineDetector;

// Larger pictures are not recognized: the stages keep several values per
// pixel (the line detector alone 32 bytes), and a 16-megapixel picture is
// already larger than two 4K screens side by side.
inline constexpr int64_t kMaxRecognizedPixels = int64_t{1} << 24;

// Milliseconds spent in each stage of the last recognition.
struct StageTimes {
  double line_detector = 0;
  double checkboxes = 0;
  double bordered_widgets = 0;
  double gray = 0;
  double radio_buttons = 0;
  double icons = 0;
  double text_regions = 0;
  double labels = 0;
  double sort = 0;
  double ocr = 0;
  double total = 0;
};

class WidgetRecognizer {
 public:
  struct Options {
    // Where dumps go; empty: the temporary folder's "velmo/widget_dumps".
    std::string dump_folder;
    // Makes the OCR threads' readers; empty: Ocr in widget mode.
    TextReaderFactory reader_factory;
  };

  // The process-wide recognizer on Config::Get(), made on first use.
  static WidgetRecognizer& Get();

  // Stops the OCR threads of the process-wide recognizer, if Get() ever made
  // it (they start again with the next recognition that reads text). Called
  // before the process exits: Tesseract's static data cache reports engines
  // still alive then as leaks.
  static void StopProcessOcr();

  // Stops the OCR threads; waits for a recognition in progress.
  void StopOcr();

  explicit WidgetRecognizer(Config config);
  WidgetRecognizer(Config config, Options options);
  ~WidgetRecognizer();

  WidgetRecognizer(const WidgetRecognizer&) = delete;
  WidgetRecognizer& operator=(const WidgetRecognizer&) = delete;

  // The root of the recognized tree: a DEFAULT_CONTAINER of the picture's
  // size.
  std::shared_ptr<Element> Recognize(const Image& image);

  // Recognizes `image` and writes the tree through `builder`, every bounding
  // box moved by (offset_x, offset_y): component names are the element
  // types' names; "lt_16_5" and "rb_15_4" are the position hashes of the
  // corners; widgets carry "name" (their text, except text boxes), a text
  // child (text boxes and "element" widgets) and "label" (their label's
  // text).
  void RecognizeTree(const Image& image, int offset_x, int offset_y,
                     tree_utils::TreeNodeBuilder& builder);

  // RecognizeTree() into a new root node, for the image-based tree mode.
  StateChange_Tree RecognizeWidgetTree(
      const Image& image, int offset_x, int offset_y,
      const tree_utils::ExtractSettings& settings = {});

  // Writes an already recognized tree (no recognition, no OCR).
  void WriteTree(const Element& root, int offset_x, int offset_y,
                 tree_utils::TreeNodeBuilder& builder) const;

  const Config& config() const { return config_; }
  StageTimes last_stage_times() const;
  size_t ocr_cache_size() const;
  // OCR jobs run by the last recognition (texts read, not answered by the
  // cache).
  int last_ocr_job_count() const;

 private:
  using CacheKey = std::tuple<uint32_t, int, int, std::vector<uint8_t>>;

  std::shared_ptr<Element> RecognizeLocked(const Image& image);
  void RecognizeElements(Container& root, const Image& image,
                         const Rectangle& area);
  void ReadTexts(Element& root, const Image& image);

  Config config_;
  Options options_;
  std::unique_ptr<Visualizer> visualizer_;
  std::unique_ptr<ContourDetector> contours_;
  std::unique_ptr<ReferenceImages> blacklist_;
  std::unique_ptr<ReferenceImages> whitelist_;
  std::map<int, int> spacing_;
  std::unique_ptr<CheckboxRecognizer> checkboxes_;
  std::unique_ptr<BorderedWidgetRecognizer> bordered_;
  std::unique_ptr<RadioButtonRecognizer> radio_buttons_;
  std::unique_ptr<IconRecognizer> icons_;
  std::unique_ptr<TextRegionRecognizer> text_regions_;
  std::unique_ptr<LabelRecognizer> labels_;
  std::unique_ptr<LineDetector> detector_;  // buffers reused, guarded by mu_

  mutable std::mutex mu_;  // one recognition at a time
  std::unique_ptr<OcrThreadPool> pool_;
  std::map<CacheKey, std::string> cache_;
  StageTimes times_;
  int ocr_jobs_ = 0;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_WIDGET_RECOGNIZER_H_
