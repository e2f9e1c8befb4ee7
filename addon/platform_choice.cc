#include "addon/platform_choice.h"

#include <cstdlib>

#include "platform/sim/platform.h"

#ifdef BOX_HAVE_X11
#include "platform/x11/platform.h"
#endif

namespace velmo {
namespace {

#ifdef BOX_HAVE_X11
constexpr char kBackends[] = "the backends \"sim\" and \"x11\"";
#else
constexpr char kBackends[] = "the backend \"sim\"";
#endif

}  // namespace

std::unique_ptr<platform::Platform> CreatePlatform(const std::string& name,
                                                   std::string* error) {
  std::string chosen = name;
#ifdef BOX_HAVE_X11
  if (chosen.empty()) {
    const char* display = std::getenv("DISPLAY");
    chosen = display != nullptr && *display != '\0' ? "x11" : "sim";
  }
  if (chosen == "x11") {
    std::string why;
    auto backend = platform::x11::X11Platform::Create("", &why);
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
