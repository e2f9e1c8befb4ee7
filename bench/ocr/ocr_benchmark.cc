// Time of one Extract per line of the evaluation set, engine warm.
// Run from the repository root (reads eval/ocr and lib/ocr.cfg), or set
// BOX_SOURCE_DIR.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ocr/eval_set.h"
#include "core/common/config_file.h"
#include "core/ocr/leptonica_image.h"
#include "core/ocr/ocr.h"

namespace velmo::eval {
namespace {

// Returns the root for eval/ocr and lib: BOX_SOURCE_DIR when it is set, otherwise the working
// directory.
std::string Root() {
  const char* dir = std::getenv("BOX_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

void BM_ExtractLine(benchmark::State& state) {
  const std::string root = Root();
  std::vector<Sample> samples = ReadEvalSet(root + "/eval/ocr");
  OcrConfig config =
      OcrConfig::FromConfigFile(ConfigFile(root + "/lib/ocr.cfg"));
  // An empty sample list would leave images empty, and the modulo by images.size() in the loop
  // would then divide by zero, so the run is skipped first.
  if (samples.empty() || !config.valid) {
    state.SkipWithError("evaluation set or lib/ocr.cfg not found");
    return;
  }
  std::vector<Image> images;
  for (const Sample& s : samples) {
    images.push_back(ReadImageFile(root + "/eval/ocr/crops/" + s.file));
  }
  // Images are decoded and the engine is built before the timed loop, so an iteration costs one
  // Extract only.
  Ocr ocr(false, config, TessdataFolder(root + "/lib"));
  const int mode = static_cast<int>(state.range(0));
  size_t i = 0;
  // Iterations cycle through the samples in order. With 40 samples, iteration 41 reads crop 0
  // again, with the font class of that same sample.
  for (auto _ : state) {
    const Image& image = images[i % images.size()];
    benchmark::DoNotOptimize(ocr.Extract(
        image, {0, 0, image.width(), image.height()},
        Ocr::FontSizeToHeight(FontClass(samples[i % samples.size()].font_px)),
        mode, 0));
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// Each Arg reaches Extract as its mode, so modes 0, 1 and 2 are timed as separate benchmarks.
BENCHMARK(BM_ExtractLine)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo::eval

BENCHMARK_MAIN();
