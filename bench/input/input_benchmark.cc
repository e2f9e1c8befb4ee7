// Input benchmarks on the sim's layouts:
//  - building the typing table of en-US (no dead keys) and de-DE (five dead
//    keys, each tried before every key under every modifier combination),
//    the work done per installed layout at start-up, with the number of
//    layout probes (MapVirtualKey and ToUnicode calls) as a counter;
//  - turning a 1000-character mixed text into records with a built table,
//    the part of SendText that is ours (the desktop's SendInput aside).
// The sim answers a probe from a small map behind a mutex, as cheap as a
// real ToUnicodeEx or cheaper, so the table figures are a lower bound.
#include <benchmark/benchmark.h>

#include <string>

#include "core/common/utf.h"
#include "driver/input/keyboard.h"
#include "driver/input/layout_table.h"
#include "platform/sim/layouts.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

using platform::LayoutHandle;

class CountingLayouts : public platform::KeyboardLayouts {
 public:
  explicit CountingLayouts(platform::KeyboardLayouts& real) : real_(real) {}
  std::vector<LayoutHandle> GetLayoutList() override {
    return real_.GetLayoutList();
  }
  LayoutHandle GetWindowLayout(platform::WindowHandle w) override {
    return real_.GetWindowLayout(w);
  }
  uint32_t MapVirtualKey(uint32_t code, platform::MapType type,
                         LayoutHandle layout) override {
    ++probes;
    return real_.MapVirtualKey(code, type, layout);
  }
  int ToUnicode(uint32_t vk, uint32_t scan, const platform::KeyState& state,
                std::u16string* out, LayoutHandle layout) override {
    ++probes;
    return real_.ToUnicode(vk, scan, state, out, layout);
  }
  int64_t probes = 0;

 private:
  platform::KeyboardLayouts& real_;
};

void BM_BuildLayoutTable(benchmark::State& state, LayoutHandle layout) {
  platform::sim::SimPlatform sim;
  CountingLayouts layouts(sim.keyboard_layouts());
  size_t characters = 0;
  for (auto _ : state) {
    const LayoutTable table = BuildLayoutTable(layouts, layout);
    characters = table.strokes.size();
    benchmark::DoNotOptimize(characters);
  }
  state.counters["probes"] = benchmark::Counter(
      static_cast<double>(layouts.probes) / state.iterations());
  state.counters["characters"] = static_cast<double>(characters);
}
BENCHMARK_CAPTURE(BM_BuildLayoutTable, en_US, platform::sim::kLayoutEnUs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildLayoutTable, de_DE, platform::sim::kLayoutDeDe)
    ->Unit(benchmark::kMillisecond);

void BM_TextToRecords(benchmark::State& state, LayoutHandle layout) {
  platform::sim::SimPlatform sim;
  LayoutCache cache(sim.keyboard_layouts());
  const LayoutTable& table = cache.GetLayoutTable(layout);
  std::string text;
  while (text.size() < 1000) {
    text +=
        "Dear Zoe, 42 apples @ 3.50 each: r\xC3\xA9sum\xC3\xA9 "
        "\xC3\xAA\xC3\xA4!\n";
  }
  const std::u16string units = Utf8ToUtf16(text);
  size_t records = 0;
  for (auto _ : state) {
    records = TextToRecords(table, units).size();
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(units.size()));
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK_CAPTURE(BM_TextToRecords, en_US, platform::sim::kLayoutEnUs);
BENCHMARK_CAPTURE(BM_TextToRecords, de_DE, platform::sim::kLayoutDeDe);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();
