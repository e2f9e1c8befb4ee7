// Recognition time of a 1024x768 form without OCR, with the split by stage
// as counters (milliseconds of the last iteration's stages).
//
//   build/<dir>/bench/recognizer/recognizer_benchmark
//
// Uses lib/isa.cfg with ocr_enabled off and the committed form
// eval/recognizer/forms/form06_light.png (and its dark twin).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/common/config_file.h"
#include "core/image/png.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/widget_recognizer.h"

namespace {

// Reads a form's bytes from the source tree. A missing file yields empty bytes, and the caller
// skips when the decoded image IsEmpty.
velmo::Image LoadForm(const std::string& name) {
  std::ifstream in(
      std::string(BOX_RECOGNIZER_SOURCE_DIR) + "/eval/recognizer/forms/" + name,
      std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return velmo::ReadPng(bytes.str());
}

// OCR is turned off so that only recognition is timed. Image dumps are off so the loop writes no
// files.
void BM_RecognizeForm(benchmark::State& state, const std::string& name) {
  velmo::recognizer::Config config =
      velmo::recognizer::Config::FromConfigFile(velmo::ConfigFile(
          std::string(BOX_RECOGNIZER_SOURCE_DIR) + "/lib/isa.cfg"));
  // These overrides apply even to an invalid config; validity is checked after the recognizer is
  // built.
  config.ocr_enabled = false;
  config.dump_images = false;
  velmo::recognizer::WidgetRecognizer recognizer(config);
  const velmo::Image image = LoadForm(name);
  if (image.IsEmpty() || !config.valid) {
    state.SkipWithError("form or isa.cfg missing");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(recognizer.Recognize(image));
  }
  // Read after the loop, the stage times are those of the last iteration's Recognize alone, not a
  // mean.
  const velmo::recognizer::StageTimes t = recognizer.last_stage_times();
  state.counters["w"] = image.width();
  state.counters["h"] = image.height();
  state.counters["lines_ms"] = t.line_detector;
  state.counters["checkbox_ms"] = t.checkboxes;
  state.counters["bordered_ms"] = t.bordered_widgets;
  state.counters["gray_ms"] = t.gray;
  state.counters["radio_ms"] = t.radio_buttons;
  state.counters["icon_ms"] = t.icons;
  state.counters["text_ms"] = t.text_regions;
  state.counters["label_ms"] = t.labels;
}

// UseRealTime makes wall-clock time decide the iteration count and the reported figure.
BENCHMARK_CAPTURE(BM_RecognizeForm, light_1024x768, "form06_light.png")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecognizeForm, dark_1024x768, "form07_dark.png")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
