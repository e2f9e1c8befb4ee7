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

#include <chrono>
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

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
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

// The window source of the application in ATSPI_BENCH_PID; false (and the
// benchmark skipped) when it names none.
bool SourceOf(benchmark::State& state, AtspiWindowSource* source) {
  const char* pid = std::getenv("ATSPI_BENCH_PID");
  if (!pid) {
    state.SkipWithError("ATSPI_BENCH_PID names no process");
    return false;
  }
  AtspiWindowFacts facts;
  facts.pid = static_cast<ProcessId>(std::strtoul(pid, nullptr, 10));
  source->facts = [facts](WindowHandle) -> std::optional<AtspiWindowFacts> {
    return facts;
  };
  return true;
}

// The first read a user's process makes: a fresh connection, no role,
// interface, process or peer known. Registered first and run once, so that
// it is the first read of a fresh process too; what it times is what a user
// waits for from asking the window to holding every element: connecting,
// finding the application's window, reading its tree.
void BM_AtspiWindowFirstRead(benchmark::State& state) {
  AtspiWindowSource source;
  if (!SourceOf(state, &source)) return;
  const std::string pid = std::getenv("ATSPI_BENCH_PID");
  int64_t nodes = 0;
  double connect_ms = 0, find_ms = 0;
  const double cpu_before = ProcessCpuMs(pid);
  for (auto _ : state) {
    AtspiAccessibility accessibility(source);
    accessibility.InitializeThread();
    std::unique_ptr<Automation> automation;
    ElementPtr window;
    const auto start = Clock::now();
    if (accessibility.CreateAutomation(&automation) < 0) {
      state.SkipWithError("no AT-SPI bus");
      break;
    }
    const auto connected = Clock::now();
    if (automation->ElementFromHandle(kWindow, &window) < 0 || !window) {
      state.SkipWithError("no window");
      break;
    }
    const auto found = Clock::now();
    nodes = Read(*automation, window);
    connect_ms += Ms(connected - start);
    find_ms += Ms(found - connected);
    window.reset();
    state.PauseTiming();  // closing the connection is not the read's
    automation.reset();
    accessibility.UninitializeThread();
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["app_cpu_ms"] = (ProcessCpuMs(pid) - cpu_before) / iterations;
  // Where the time went: connecting, finding the window; the rest is the
  // tree.
  state.counters["connect_ms"] = connect_ms / iterations;
  state.counters["find_ms"] = find_ms / iterations;
}
BENCHMARK(BM_AtspiWindowFirstRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Later reads on one connection: what the backend has learnt of the
// application (roles, interfaces, which elements had children) is reused.
void BM_AtspiWindowRead(benchmark::State& state) {
  AtspiWindowSource source;
  if (!SourceOf(state, &source)) return;
  const std::string pid = std::getenv("ATSPI_BENCH_PID");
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
