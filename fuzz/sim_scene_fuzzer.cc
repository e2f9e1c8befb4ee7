// Scenes as sim.load receives them (JSON), loaded into the simulated
// desktop, then read back the way the driver reads a desktop.
#include "driver/capture.h"
#include "driver/tree_modes/tree_modes.h"
#include "fuzz/fuzz_support.h"
#include "platform/sim/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  const nlohmann::json scene =
      nlohmann::json::parse(fuzz::AsText(data, size), nullptr, false);
  if (scene.is_discarded()) return 0;
  static platform::sim::SimPlatform* const sim = new platform::sim::SimPlatform;
  std::string error;
  if (!sim->desktop().Load(scene, &error)) return 0;
  for (platform::WindowHandle window : sim->windows().EnumerateWindows()) {
    sim->windows().GetWindowRect(window);
    sim->windows().GetTitle(window);
    CaptureApplication(*sim, window);
    BuildTree(*sim, window, nullptr);
  }
  return 0;
}
