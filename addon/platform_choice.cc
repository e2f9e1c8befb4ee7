#include "addon/platform_choice.h"

#include "platform/sim/platform.h"

namespace velmo {

std::unique_ptr<platform::Platform> CreatePlatform(const std::string& name,
                                                   std::string* error) {
  if (name.empty() || name == "sim") {
    return std::make_unique<platform::sim::SimPlatform>();
  }
  *error = "Unknown BOX_PLATFORM \"" + name +
           "\": this build has the backend \"sim\"";
  return nullptr;
}

}  // namespace velmo
