// What getImage, getApplications and the clipboard cost in the driver's own
// code, on the simulated desktop (whose screen reads are memory copies, so
// the figures are the driver's share of a real capture).
//
//   cmake --build build/release --target driver_benchmark
//   build/release/bench/driver/driver_benchmark
#include <benchmark/benchmark.h>

#include <string>

#include "core/image/png.h"
#include "driver/application_info.h"
#include "driver/capture.h"
#include "driver/clipboard.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

using nlohmann::json;

// A full-screen application, optionally with an overhanging menu (which
// makes the capture whiten the uncovered corners).
void LoadApplication(platform::sim::SimPlatform& sim, bool with_menu) {
  // Window rects are left, top, right, bottom. The 120 x 80 menu spans 1800..1920 x 1000..1080 and
  // shares process 7 with the editor.
  json windows = json::array();
  if (with_menu) {
    windows.push_back({{"handle", 2},
                       {"processId", 7},
                       {"rect", {1800, 1000, 1920, 1080}},
                       {"image", {{"fill", "#F0F0F0"}}}});
  }
  // With the menu, the editor shrinks to 1850 x 1040, so the menu sticks out 70 px to the right
  // and 40 px below it. Without the menu, the editor covers the whole 1920 x 1080 screen.
  windows.push_back(
      {{"handle", 1},
       {"title", "Editor"},
       {"processId", 7},
       {"rect", {0, 0, with_menu ? 1850 : 1920, with_menu ? 1040 : 1080}},
       {"image", {{"fill", "#FFFFFF"}}}});
  std::string error;
  sim.desktop().Load(json{{"windows", windows}}, &error);
}

void BM_CaptureApplication(benchmark::State& state) {
  platform::sim::SimPlatform sim;
  // Arg(0) runs the lone-window scene and Arg(1) runs the menu scene, so one registration times
  // both cases.
  LoadApplication(sim, state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CaptureApplication(sim, 1));
  }
  state.SetLabel(state.range(0) ? "with overhanging menu" : "lone window");
}
BENCHMARK(BM_CaptureApplication)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GetImage(benchmark::State& state) {
  platform::sim::SimPlatform sim;
  LoadApplication(sim, false);
  size_t bytes = 0;
  for (auto _ : state) {
    // Times the capture and the PNG encoding together. png_bytes keeps the size of the last
    // encoding only.
    const std::vector<uint8_t> png = WritePng(CaptureApplication(sim, 1));
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetImage)->Unit(benchmark::kMillisecond);

void BM_ListApplications(benchmark::State& state) {
  platform::sim::SimPlatform sim;
  json windows = json::array();
  for (int i = 0; i < state.range(0); ++i) {
    // 7919 is coprime to 100000, so every handle is distinct. For example, i = 1 gives 8919 and i
    // = 13 gives 1000 + 102947 % 100000 = 3947. With 200 windows, each of the 50 process ids is
    // shared by 4 windows.
    windows.push_back({{"handle", 1000 + (i * 7919) % 100000},
                       {"title", "Window " + std::to_string(i)},
                       {"processId", 100 + i % 50},
                       {"processPath", "\\Device\\HarddiskVolume2\\app.exe"}});
  }
  std::string error;
  sim.desktop().Load(json{{"windows", windows}}, &error);
  for (auto _ : state) {
    const auto list = ListApplications(sim, 1);
    std::string bytes;
    for (const auto& info : list) {
      // Building and serializing each message is timed along with the listing, so the figure
      // covers the whole reply.
      bytes += MakeApplicationMessage(info, 0).SerializeAsString();
    }
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ListApplications)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond);

void BM_ClipboardLineEndings(benchmark::State& state) {
  std::u16string text;
  while (text.size() < (1u << 20)) text += u"a line of clipboard text\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        FromClipboardLineEndings(ToClipboardLineEndings(text)));
  }
  // Counts 2 bytes per char16_t unit, about 2 MB per iteration, and counts each round trip once.
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ClipboardLineEndings)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();
