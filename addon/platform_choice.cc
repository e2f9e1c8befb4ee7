/*
 * Picks the platform backend from a name, and from the build when the name is empty: win32 on
 * Windows, x11 on an X11 build when DISPLAY is set and non-empty, else the simulated desktop.
 */
#include "addon/platform_choice.h"

#include <cstdlib>

#include "platform/sim/platform.h"

#ifdef BOX_HAVE_X11
#include "platform/x11/platform.h"
#endif
#ifdef _WIN32
#include "platform/win32/platform.h"
#endif

namespace velmo {
namespace {

#if defined(_WIN32)
// Text for the error message only, naming what this build can create.
constexpr char kBackends[] = "the backends \"win32\" and \"sim\"";
#elif defined(BOX_HAVE_X11)
constexpr char kBackends[] = "the backends \"sim\" and \"x11\"";
#else
constexpr char kBackends[] = "the backend \"sim\"";
#endif

}  // namespace

std::unique_ptr<platform::Platform> CreatePlatform(const std::string& name,
                                                   std::string* error) {
  std::string chosen = name;
#ifdef _WIN32
  // On Windows the desktop itself is the default.
  if (chosen.empty() || chosen == "win32") {
    return std::make_unique<platform::win32::Win32Platform>();
  }
#endif
#ifdef BOX_HAVE_X11
  if (chosen.empty()) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so DISPLAY= selects sim.
    chosen = display != nullptr && *display != '\0' ? "x11" : "sim";
  }
  if (chosen == "x11") {
    std::string why;
    auto backend = platform::x11::X11Platform::Create("", &why);
    // A failed X11 start returns the null backend with the reason in error.
    if (!backend) *error = "BOX_PLATFORM \"x11\": " + why;
    return backend;
  }
#endif
  if (chosen.empty() || chosen == "sim") {
    return std::make_unique<platform::sim::SimPlatform>();
  }
  *error = "Unknown BOX_PLATFORM \"" + name + "\": this build has " + kBackends;
  return nullptr;
}

}  // namespace velmo
