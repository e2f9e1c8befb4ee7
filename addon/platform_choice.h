// Which platform backend the addon runs on: the environment variable
// BOX_PLATFORM when the addon loads ("sim", or "x11" where this build has
// it); without it, x11 when DISPLAY names an X display, else the simulated
// desktop. A build on Windows has "win32" too, and it is the default there.
#ifndef BOX_ADDON_PLATFORM_CHOICE_H_
#define BOX_ADDON_PLATFORM_CHOICE_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace velmo {

// Creates the backend named `name` (empty: the default). Returns null and
// sets `error` for a name this build does not know, or a backend that cannot
// start (x11 without an X server).
std::unique_ptr<platform::Platform> CreatePlatform(const std::string& name,
                                                   std::string* error);

}  // namespace velmo

#endif  // BOX_ADDON_PLATFORM_CHOICE_H_
