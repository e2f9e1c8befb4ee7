/*
 * Turns a screenshot into a tree of recognized elements, and then into a state tree through a
 * builder. WidgetRecognizer is a process-wide singleton reached through Get(). Recognition and the
 * accessors take mu_, which guards the stage timings, the OCR job count, the OCR thread pool and
 * the text cache. A recognition estimates the UI scale, then runs the line, checkbox,
 * bordered-widget, radio-button, icon, text-region and label stages in that order on the picture
 * or on its half-size copy, and sorts the children. It then reads widget texts through the pool,
 * merging and caching identical pictures, and WriteTree walks the result into the builder with
 * position hash attributes.
 */
#include "core/recognizer/widget_recognizer.h"

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <utility>

#include "core/common/hash.h"
#include "core/common/logging.h"
#include "core/recognizer/bordered_widget_recognizer.h"
#include "core/recognizer/checkbox_recognizer.h"
#include "core/recognizer/contour_detector.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/icon_recognizer.h"
#include "core/recognizer/label_recognizer.h"
#include "core/recognizer/line_detector.h"
#include "core/recognizer/radio_button_recognizer.h"
#include "core/recognizer/reference_images.h"
#include "core/recognizer/text_region_recognizer.h"
#include "core/recognizer/ui_scale.h"
#include "core/recognizer/visualizer.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the milliseconds since `start` and moves `start` to now, so consecutive calls time
// consecutive stages from one variable.
double Since(Clock::time_point& start) {
  const Clock::time_point now = Clock::now();
  const double ms =
      std::chrono::duration<double, std::milli>(now - start).count();
  start = now;
  return ms;
}

// Factor 2 turns {5, 6, 7, 8} into {10, 12, 14, 16}.
Rectangle Scaled(const Rectangle& r, int factor) {
  return {r.x * factor, r.y * factor, r.width * factor, r.height * factor};
}

// Places an element found on a picture `factor` times smaller, and all it
// holds, on the full picture.
void ScaleElement(Element& element, int factor) {
  element.location = Scaled(element.location, factor);
  if (element.IsWidget()) {
    auto& widget = static_cast<Widget&>(element);
    // An invalid text location is left as is rather than scaled.
    if (IsValidRectangle(widget.text_location)) {
      widget.text_location = Scaled(widget.text_location, factor);
    }
  }
  if (element.IsContainer()) {
    for (auto& child : static_cast<Container&>(element).children) {
      ScaleElement(*child, factor);
    }
  }
}

}  // namespace

namespace {

// Set once by Get(); the recognizer is never destroyed.
std::atomic<WidgetRecognizer*> g_recognizer{nullptr};

// Makes the exit handler register at most once, however many OCR runs happen.
std::once_flag g_stop_at_exit;

// Handler given to atexit; it drops the singleton's OCR pool.
void StopAtExit() { WidgetRecognizer::StopProcessOcr(); }

}  // namespace

WidgetRecognizer& WidgetRecognizer::Get() {
  // A function-local static is built once even when first calls are concurrent, and it is never
  // deleted; the pointer is also published for StopProcessOcr.
  static WidgetRecognizer* recognizer = [] {
    auto* made = new WidgetRecognizer(Config::Get());
    g_recognizer.store(made);
    return made;
  }();
  return *recognizer;
}

void WidgetRecognizer::StopProcessOcr() {
  // Does nothing before Get() has built the recognizer.
  if (WidgetRecognizer* recognizer = g_recognizer.load()) recognizer->StopOcr();
}

void WidgetRecognizer::StopOcr() {
  // Takes mu_, so it waits for a running recognition to finish; the next OCR run builds a fresh
  // pool.
  std::lock_guard<std::mutex> lock(mu_);
  pool_.reset();
}

WidgetRecognizer::WidgetRecognizer(Config config)
    : WidgetRecognizer(std::move(config), Options()) {}

WidgetRecognizer::WidgetRecognizer(Config config, Options options)
    : config_(std::move(config)), options_(std::move(options)) {
  // The spacing table is part of the configuration: without it the text
  // stage cannot work.
  if (config_.valid && !BuildSpacingTable(config_, spacing_)) {
    // With an invalid configuration, every recognition returns just the empty root container.
    config_.valid = false;
  }
  // Uses a default factory unless the caller supplied one.
  if (!options_.reader_factory) options_.reader_factory = OcrReaderFactory();
  // The visualizer, the contour detector and the reference image sets are made before the stages
  // that take references to them.
  visualizer_ =
      std::make_unique<Visualizer>(config_.dump_images, options_.dump_folder);
  contours_ = std::make_unique<ContourDetector>(config_, *visualizer_);
  blacklist_ = std::make_unique<ReferenceImages>(ReferenceImages::Load(
      config_.checkbox_blacklist_images, "blacklist_img"));
  whitelist_ = std::make_unique<ReferenceImages>(
      ReferenceImages::Load(config_.radio_whitelist_images, "whitelist_img"));
  checkboxes_ =
      std::make_unique<CheckboxRecognizer>(config_, *visualizer_, *blacklist_);
  bordered_ = std::make_unique<BorderedWidgetRecognizer>(config_, *visualizer_);
  radio_buttons_ = std::make_unique<RadioButtonRecognizer>(
      config_, *visualizer_, *contours_, *whitelist_);
  icons_ = std::make_unique<IconRecognizer>(config_, *visualizer_, *contours_);
  text_regions_ = std::make_unique<TextRegionRecognizer>(config_, *visualizer_,
                                                         *contours_, spacing_);
  labels_ = std::make_unique<LabelRecognizer>(config_, *visualizer_);
  detector_ = std::make_unique<LineDetector>(config_);

  // Nested teams would multiply threads (the radio-button variants call
  // stages that have parallel loops of their own).
  omp_set_max_active_levels(1);
  // Only logs here; the settings themselves are applied on each call in RecognizeLocked.
  if (!config_.openmp_dynamic_teams) {
    BOX_LOG_TRACE(log::kIsa) << "Disable OpenMP dynamic teams";
    BOX_LOG_TRACE(log::kIsa)
        << "Set threads count to " << config_.openmp_threads_count;
  }
}

WidgetRecognizer::~WidgetRecognizer() = default;

std::shared_ptr<Element> WidgetRecognizer::Recognize(const Image& image) {
  // mu_ serializes recognitions, since the stages, timing fields, OCR pool and cache are shared.
  std::lock_guard<std::mutex> lock(mu_);
  return RecognizeLocked(image);
}

std::shared_ptr<Element> WidgetRecognizer::RecognizeLocked(const Image& image) {
  BOX_TRACE_FUNCTION(log::kIsa, "WidgetRecognizer::Recognize");
  // Timings and job count describe only the latest call; an early return leaves them at zero.
  times_ = StageTimes();
  ocr_jobs_ = 0;
  const Rectangle area{0, 0, image.width(), image.height()};
  auto root = CreateContainer(area);
  // For an empty image or an invalid configuration, the result is an empty root covering the
  // image.
  if (image.IsEmpty() || !config_.valid) return root;
  if (area.Area() > kMaxRecognizedPixels) {
    BOX_LOG_ERROR(log::kIsa)
        << "Picture of " << image.width() << " x " << image.height()
        << " pixels is too large to recognize";
    return root;
  }
  // OpenMP's thread count is a setting of the calling thread, and
  // recognitions come from several threads (the update loop, click
  // triggers): set it on each.
  if (!config_.openmp_dynamic_teams && config_.openmp_threads_count > 0) {
    omp_set_dynamic(0);
    omp_set_num_threads(config_.openmp_threads_count);
  }
  const Clock::time_point start = Clock::now();
  // The sizes of isa.cfg are those of scale 1: a picture at scale 2 is
  // recognized at half its size, and the elements found are placed back.
  const int scale = image.width() >= 2 && image.height() >= 2
                        ? EstimateUiScale(image)
                        : 1;
  try {
    // At scale 2 the stages run on the half-size picture; the children found are scaled by 2 and
    // moved under the full-size root, which keeps the full area.
    if (scale == 2) {
      const Image half = HalfSize(image);
      const Rectangle half_area{0, 0, half.width(), half.height()};
      auto half_root = CreateContainer(half_area);
      // Dumps of this recognition draw on the picture the stages actually see, and their numbering
      // restarts.
      visualizer_->SetImage(half);
      RecognizeElements(*half_root, half, half_area);
      for (auto& child : half_root->children) {
        ScaleElement(*child, 2);
        root->AddChild(child);
      }
    } else {
      visualizer_->SetImage(image);
      RecognizeElements(*root, image, area);
    }
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kIsa) << "Recognition failed: " << e.what();
    // Anything partly found is dropped: a fresh empty root is returned and OCR is skipped.
    return CreateContainer(area);
  }
  if (config_.ocr_enabled) {
    Clock::time_point t = Clock::now();
    // Texts are read from the full picture after scaling, so text locations are in its
    // coordinates.
    ReadTexts(*root, image);
    times_.ocr = Since(t);
  }
  times_.total =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return root;
}

void WidgetRecognizer::RecognizeElements(Container& root, const Image& image,
                                         const Rectangle& area) {
  // One time point serves the whole method: each Since(t) below measures only the stage just run.
  Clock::time_point t = Clock::now();
  visualizer_->DumpElements(root, "defined_elements.png");

  LineDetector& detector = *detector_;
  // Prepared once and shared by the checkbox, bordered-widget and label stages.
  detector.Prepare(image, area);
  times_.line_detector = Since(t);

  checkboxes_->Recognize(root, image, detector);
  times_.checkboxes = Since(t);

  bordered_->Recognize(root, detector);
  times_.bordered_widgets = Since(t);

  // The picture's bytes as OpenCV sees them (no copy), and its gray form
  // with everything outside the recognized area black.
  const cv::Mat bgra(image.height(), image.width(), CV_8UC4,
                     const_cast<uint8_t*>(image.data()));
  cv::Mat gray;
  // bgra borrows the image's memory, so it is valid only while `image` lives; the const_cast only
  // satisfies the Mat constructor's parameter type.
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  // For a partial area such as {10, 10, 50, 50} on a 200 by 100 picture, the mask is 255 inside
  // that square and every gray pixel outside it is set to 0.
  if (area != Rectangle{0, 0, image.width(), image.height()}) {
    cv::Mat mask(gray.size(), CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(area.x, area.y, area.width, area.height)).setTo(255);
    gray.setTo(0, ~mask);
  }
  times_.gray = Since(t);

  radio_buttons_->Recognize(root, image, gray);
  times_.radio_buttons = Since(t);

  icons_->Recognize(root, bgra, gray);
  times_.icons = Since(t);

  text_regions_->Recognize(root, gray);
  times_.text_regions = Since(t);

  labels_->Recognize(root, detector);
  times_.labels = Since(t);

  // Sorted last, so each container lists its children top to bottom, then left to right, which is
  // the order CollectWidgets and WriteTree follow.
  SortChildren(root);
  times_.sort = Since(t);
}

void WidgetRecognizer::ReadTexts(Element& root, const Image& image) {
  // The pool is made lazily on the first OCR run, and again after StopOcr has dropped it.
  if (!pool_) {
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency reports 0 when the count is unknown, and the configured default is used
    // then; either count is capped by max_ocr_threads_count.
    if (threads == 0) threads = config_.default_ocr_threads_count;
    threads = std::min(threads, config_.max_ocr_threads_count);
    pool_ = std::make_unique<OcrThreadPool>(threads, config_.ocr_language,
                                            options_.reader_factory);
  }
  std::vector<Widget*> widgets;
  CollectWidgets(root, widgets);
  std::vector<OcrJob> jobs;
  std::vector<CacheKey> job_keys;
  std::map<CacheKey, size_t> job_of;
  for (Widget* w : widgets) {
    if (!IsValidRectangle(w->text_location)) continue;
    Image text_image = image.GetSubImage(w->text_location);
    if (text_image.IsEmpty()) continue;
    const uint32_t hash = Hash(text_image.data(), text_image.size_bytes());
    // The key carries the hash, the size and a full copy of the pixel bytes.
    CacheKey key{
        hash, text_image.width(), text_image.height(),
        std::vector<uint8_t>(text_image.data(),
                             text_image.data() + text_image.size_bytes())};
    // Cached text from an earlier call is used at once, without a job.
    if (auto hit = cache_.find(key); hit != cache_.end()) {
      w->text = hit->second;
      continue;
    }
    // An identical picture already queued in this call joins the same job, so the pool reads it
    // once for several widgets.
    if (auto same = job_of.find(key); same != job_of.end()) {
      jobs[same->second].widgets.push_back(w);
      continue;
    }
    // Example: height 26, stretch 3 and ratio 2 give (26 - 6) / 2 = 10, used only if it is above
    // min_text_region_height. With a ratio of 0 or less, the minimum stands.
    int font_height = config_.min_text_region_height;
    if (config_.upper_case_to_lower_case_ratio > 0) {
      const double estimate =
          (text_image.height() - 2.0 * config_.text_region_stretch) /
          config_.upper_case_to_lower_case_ratio;
      if (estimate > font_height) font_height = static_cast<int>(estimate);
    }
    job_of[key] = jobs.size();
    job_keys.push_back(key);
    jobs.push_back({std::move(text_image), font_height, {w}, {}});
  }
  ocr_jobs_ = static_cast<int>(jobs.size());
  pool_->Run(jobs);
  // The readers' engines made Tesseract's dictionary cache, which reports
  // engines still alive when it is destroyed at exit; a handler registered
  // after it was made runs before that.
  if (this == g_recognizer.load()) {
    std::call_once(g_stop_at_exit, [] { std::atexit(StopAtExit); });
  }
  // jobs and job_keys were appended together, so index i pairs each key with its job's text.
  for (size_t i = 0; i < jobs.size(); ++i) {
    cache_[std::move(job_keys[i])] = jobs[i].text;
  }
  // There is no eviction: reaching ocr_cache_size clears the whole cache, so the next call starts
  // cold. With a size of 100, the run that brings the cache to 100 entries empties it.
  if (static_cast<int64_t>(cache_.size()) >= config_.ocr_cache_size) {
    cache_.clear();
  }
}

void WidgetRecognizer::RecognizeTree(const Image& image, int offset_x,
                                     int offset_y,
                                     tree_utils::TreeNodeBuilder& builder) {
  // Holds mu_ across recognition and tree writing; RecognizeLocked is called because Recognize
  // would lock mu_ a second time.
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<Element> root = RecognizeLocked(image);
  WriteTree(*root, offset_x, offset_y, builder);
}

StateChange_Tree WidgetRecognizer::RecognizeWidgetTree(
    const Image& image, int offset_x, int offset_y,
    const tree_utils::ExtractSettings& settings) {
  StateChange_Tree tree;
  // The builder writes into `tree`, which is returned once filled.
  tree_utils::TreeNodeBuilder builder(settings, &tree);
  RecognizeTree(image, offset_x, offset_y, builder);
  return tree;
}

void WidgetRecognizer::WriteTree(const Element& e, int offset_x, int offset_y,
                                 tree_utils::TreeNodeBuilder& builder) const {
  const Rectangle& r = e.location;
  // Offsets move only the bounding box; the hashes below use the unshifted coordinates.
  builder.SetBoundingBox(r.x + offset_x, r.y + offset_y, r.width, r.height);
  builder.SetName(ElementTypeName(e.type));
  // Hashes are added only for non-negative positions and positive sizes, which PositionHash's x >=
  // 0 and y >= 0 conditions need.
  if (r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0) {
    builder.AddAttribute("lt_16_5", PositionHash(r.x, r.y, 16, 5, config_));
    builder.AddAttribute("rb_15_4",
                         PositionHash(r.Right(), r.Bottom(), 15, 4, config_));
  }
  // A container gets only its box, name and hashes; each child goes into its own child builder, in
  // child order.
  if (e.IsContainer()) {
    for (const auto& child : static_cast<const Container&>(e).children) {
      tree_utils::TreeNodeBuilder child_builder = builder.AddChild();
      WriteTree(*child, offset_x, offset_y, child_builder);
    }
    return;
  }
  if (!e.IsWidget()) return;
  const auto& w = static_cast<const Widget&>(e);
  // TEXTBOX text goes only into a child text value, DEFAULT_WIDGET text goes both into the name
  // and into a child value, and other widgets' text goes only into the name.
  if (w.type != ElementType::TEXTBOX) builder.AddAttribute("name", w.text);
  if (w.type == ElementType::TEXTBOX || w.type == ElementType::DEFAULT_WIDGET) {
    builder.AddChild().SetTextValue(w.text);
  }
  if (w.label != nullptr) builder.AddAttribute("label", w.label->text);
}

StageTimes WidgetRecognizer::last_stage_times() const {
  // The accessors take mu_ as well, so they wait for a running recognition and see the values of a
  // finished one.
  std::lock_guard<std::mutex> lock(mu_);
  return times_;
}

size_t WidgetRecognizer::ocr_cache_size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cache_.size();
}

int WidgetRecognizer::last_ocr_job_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ocr_jobs_;
}

}  // namespace velmo::recognizer
