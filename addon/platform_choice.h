// Which platform backend the addon runs on: the environment variable
// BOX_PLATFORM when the addon loads, else the desktop's own backend, else
// the simulated desktop (the only backend of this build).
#ifndef BOX_ADDON_PLATFORM_CHOICE_H_
#define BOX_ADDON_PLATFORM_CHOICE_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace velmo {

// Creates the backend named `name` (empty: the default). Returns null and
// sets `error` for a name this build does not know.
std::unique_ptr<platform::Platform> CreatePlatform(const std::string& name,
                                                   std::string* error);

}  // namespace velmo

#endif  // BOX_ADDON_PLATFORM_CHOICE_H_
