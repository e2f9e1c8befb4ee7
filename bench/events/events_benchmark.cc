// What one pass of the update loop costs for a window whose tree has 10,000
// elements, on the simulated desktop (screen reads are memory copies, so the
// figures are the driver's own share):
//
//   BM_PassUnchanged       pixels unchanged: must cost about one capture and
//                          one compare (BM_CaptureAndCompare), nothing that
//                          grows with the tree
//   BM_PassOneLeafChanged  a 10 x 10 patch and one leaf's name change: the
//                          capture and compare, one walk (BM_Walk), one diff
//                          (BM_Diff) and one treeUpdate event
//
// Both pass benchmarks report the handler's own stage times (its
// PassTimings sink), in ms per pass: capture, compare, imgEvents, walk+build
// (the tree builder: the walk writes the tree as it goes, so the two are
// one figure), snapshot, diff, treeEvents, release (letting go of the
// replaced tree and its snapshot) and other (the pass less its stages).
// BM_Walk is not the pass's walk+build: its result is a temporary, so it
// also times destroying a tree of 10,000 elements, which the pass reports
// as release. Both split differently with the allocator's state (which
// frees come before which allocations), so compare BM_Walk with
// walk+build + release rather than with walk+build alone.
//
//   bash bench/events/run.sh
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/image/changed_regions.h"
#include "core/tree/tree_functions.h"
#include "driver/accessibility/accessibility_tree.h"
#include "driver/capture.h"
#include "driver/events/event_handler.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

using nlohmann::json;
using platform::sim::Scene;

constexpr platform::WindowHandle kWindow = 1;
constexpr platform::WindowHandle kCover = 2;
constexpr int kPanes = 100;
constexpr int kButtonsPerPane = 99;  // 1 + 100 + 9,900 elements

// prefix + n, built by appending: GCC 12 warns falsely (-Wrestrict) on
// "literal" + std::string at -O3.
std::string Label(const char* prefix, int n) {
  std::string label(prefix);
  label += std::to_string(n);
  return label;
}

// A 1280 x 800 window with 100 panes of 99 buttons; `leaf` names one button
// in the middle, and `patch` colours a small window of another process that
// lies over the application, so that 10 x 10 of its captured pixels change.
Scene MakeScene(const std::string& leaf, const std::string& patch) {
  json panes = json::array();
  for (int p = 0; p < kPanes; ++p) {
    json buttons = json::array();
    for (int b = 0; b < kButtonsPerPane; ++b) {
      const bool changed = p == kPanes / 2 && b == kButtonsPerPane / 2;
      buttons.push_back(
          {{"controlType", "button"},
           {"name", changed ? leaf : Label("B", b)},
           {"automationId", Label(Label("b", p).append("_").c_str(), b)},
           {"rect",
            {(p % 10) * 128 + (b % 9) * 14, (p / 10) * 80 + (b / 9) * 7, 12,
             6}}});
    }
    panes.push_back({{"controlType", "pane"},
                     {"name", Label("P", p)},
                     {"rect", {(p % 10) * 128, (p / 10) * 80, 128, 80}},
                     {"children", buttons}});
  }
  const json scene = {{"windows",
                       {{{"handle", kCover},
                         {"title", "Cover"},
                         {"processId", 7},
                         {"rect", {600, 400, 610, 410}},
                         {"image", {{"fill", patch}}}},
                        {{"handle", kWindow},
                         {"title", "Big form"},
                         {"processId", 5},
                         {"rect", {0, 0, 1280, 800}},
                         {"image", {{"fill", "#ECECEC"}}},
                         {"element",
                          {{"controlType", "window"},
                           {"name", "Big form"},
                           {"rect", {0, 0, 1280, 800}},
                           {"children", panes}}}}}}};
  Scene parsed;
  std::string error;
  if (!platform::sim::ParseScene(scene, &parsed, &error)) {
    throw std::runtime_error(error);
  }
  return parsed;
}

tree_utils::ExtractSettings WalkSettings() {
  tree_utils::ExtractSettings settings;
  settings.maxDepth = -1;
  settings.maxSiblings = -1;
  settings.enableHidden = true;
  return settings;
}

EventHandler::Options WithTimings(EventHandler::PassTimings* timings) {
  EventHandler::Options options;
  options.timings = timings;
  return options;
}

struct Fixture {
  // `timings`, when given, gets the stage times of the passes after the
  // first.
  explicit Fixture(EventHandler::PassTimings* timings = nullptr)
      : a(MakeScene("Alpha", "#FF0000")),
        b(MakeScene("Beta", "#0000FF")),
        handler(
            sim,
            [this](platform::WindowHandle window,
                   std::shared_ptr<const Image>) {
              return GetAccessibilityTree(sim, window, WalkSettings());
            },
            nullptr, WithTimings(timings)) {
    sim.desktop().Load(a);
    handler.AddListener(kWindow, kTreeUpdateEvent);
    handler.RunPass();
    handler.TakeEvents();
    if (timings) *timings = {};
  }

  platform::sim::SimPlatform sim;
  Scene a;
  Scene b;
  EventHandler handler;
};

// The handler's own stage times, in ms per pass. "other" is the pass less
// its stages: listener snapshot, window and process checks, the element
// change stamp, locks.
void ReportStages(benchmark::State& state,
                  const EventHandler::PassTimings& t) {
  if (t.passes == 0) return;
  using Duration = EventHandler::PassTimings::Duration;
  const auto ms = [&](Duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(t.passes);
  };
  const Duration stages = t.capture + t.compare + t.image_events + t.build +
                          t.snapshot + t.diff + t.tree_events + t.release;
  state.counters["pass_ms"] = ms(t.pass);
  state.counters["capture_ms"] = ms(t.capture);
  state.counters["compare_ms"] = ms(t.compare);
  state.counters["imgEvents_ms"] = ms(t.image_events);
  state.counters["walk+build_ms"] = ms(t.build);
  state.counters["snapshot_ms"] = ms(t.snapshot);
  state.counters["diff_ms"] = ms(t.diff);
  state.counters["treeEvents_ms"] = ms(t.tree_events);
  state.counters["release_ms"] = ms(t.release);
  state.counters["other_ms"] = ms(t.pass - stages);
}

void BM_PassUnchanged(benchmark::State& state) {
  EventHandler::PassTimings timings;
  Fixture f(&timings);
  const int64_t walks = f.sim.desktop().Stats().walks[kWindow];
  size_t events = 0;
  for (auto _ : state) {
    f.handler.RunPass();
    events += f.handler.TakeEvents().size();
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["walks"] =
      static_cast<double>(f.sim.desktop().Stats().walks[kWindow] - walks);
  ReportStages(state, timings);
}
BENCHMARK(BM_PassUnchanged)->Unit(benchmark::kMillisecond);

void BM_PassOneLeafChanged(benchmark::State& state) {
  EventHandler::PassTimings timings;
  Fixture f(&timings);
  bool use_b = true;
  size_t tree_events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.sim.desktop().Load(use_b ? f.b : f.a);
    use_b = !use_b;
    state.ResumeTiming();
    f.handler.RunPass();
    for (const Event& event : f.handler.TakeEvents()) {
      if (event.type == EventType::kTreeUpdate) ++tree_events;
    }
  }
  state.counters["treeUpdates/pass"] = benchmark::Counter(
      static_cast<double>(tree_events), benchmark::Counter::kAvgIterations);
  ReportStages(state, timings);
}
BENCHMARK(BM_PassOneLeafChanged)->Unit(benchmark::kMillisecond);

// The parts, alone.
void BM_CaptureAndCompare(benchmark::State& state) {
  Fixture f;
  const Image previous = CaptureApplication(f.sim, kWindow);
  for (auto _ : state) {
    const Image image = CaptureApplication(f.sim, kWindow);
    std::vector<Rectangle> regions;
    FindChangedRegions(previous, image, 32, regions);
    benchmark::DoNotOptimize(regions.data());
  }
}
BENCHMARK(BM_CaptureAndCompare)->Unit(benchmark::kMillisecond);

void BM_Walk(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        GetAccessibilityTree(f.sim, kWindow, WalkSettings()));
  }
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond);

void BM_Diff(benchmark::State& state) {
  Fixture f;
  const auto before = GetAccessibilityTree(f.sim, kWindow, WalkSettings());
  f.sim.desktop().Load(f.b);
  const auto after = GetAccessibilityTree(f.sim, kWindow, WalkSettings());
  size_t differences = 0;
  for (auto _ : state) {
    differences = tree_utils::DiffTrees(*before, *after).differences.size();
  }
  state.counters["differences"] = static_cast<double>(differences);
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();
