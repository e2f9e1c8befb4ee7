// The x11 backend's AT-SPI tree read of one application's window: every
// element with its name, role, states and extents as fetched, and the text
// of every element that has text, as the accessibility walk reads them.
//
// The application is the one whose process id is in ATSPI_BENCH_PID; the
// window is its showing top-level window (matched by process alone). Run
// through bench/atspi/run.sh, which starts gtk3-widget-factory and the
// pyatspi walk of the same window next to this one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/x11/atspi/accessibility.h"

namespace velmo::platform::x11 {
namespace {

constexpr WindowHandle kWindow = 1;  // stands for the application's window

// The processor time a process has used, in milliseconds (user + system,
// from /proc); -1 when it cannot be read.
double ProcessCpuMs(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // Fields after the command name, which ends at the last ')'.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Elements read under `element` (itself included).
int64_t Read(Automation& automation, const ElementPtr& element) {
  int64_t count = 1;
  if (element->cached().has_text_pattern) {
    std::string text;
    element->GetDocumentText(&text);
    benchmark::DoNotOptimize(text);
  }
  std::vector<ElementPtr> children;
  if (automation.FindAllChildren(*element, {}, &children) < 0) return count;
  for (const ElementPtr& child : children) count += Read(automation, child);
  return count;
}

void BM_AtspiWindowRead(benchmark::State& state) {
  const char* pid = std::getenv("ATSPI_BENCH_PID");
  if (!pid) {
    state.SkipWithError("ATSPI_BENCH_PID names no process");
    return;
  }
  AtspiWindowFacts facts;
  facts.pid = static_cast<ProcessId>(std::strtoul(pid, nullptr, 10));
  AtspiWindowSource source;
  source.facts = [&](WindowHandle) -> std::optional<AtspiWindowFacts> {
    return facts;
  };
  AtspiAccessibility accessibility(source);
  accessibility.InitializeThread();
  std::unique_ptr<Automation> automation;
  if (accessibility.CreateAutomation(&automation) < 0) {
    state.SkipWithError("no AT-SPI bus");
    return;
  }
  int64_t nodes = 0;
  const double cpu_before = ProcessCpuMs(pid);
  for (auto _ : state) {
    ElementPtr window;
    if (automation->ElementFromHandle(kWindow, &window) < 0 || !window) {
      state.SkipWithError("no window");
      break;
    }
    nodes = Read(*automation, window);
  }
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["nodes"] = static_cast<double>(nodes);
  // What a read costs the application itself, whatever else the machine runs.
  state.counters["app_cpu_ms"] = (ProcessCpuMs(pid) - cpu_before) /
                                 static_cast<double>(state.iterations());
  automation.reset();
  accessibility.UninitializeThread();
}
BENCHMARK(BM_AtspiWindowRead)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace
}  // namespace velmo::platform::x11

BENCHMARK_MAIN();
