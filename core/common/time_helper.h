// Time formatting.
#ifndef BOX_CORE_COMMON_TIME_HELPER_H_
#define BOX_CORE_COMMON_TIME_HELPER_H_

#include <string>

namespace velmo::time_helper {

// The current local time formatted with a strftime-style `format`
// ("%Y%m%d_%H%M%S"). A result longer than 255 bytes comes back empty.
std::string GetTimeAsString(const std::string& format);

}  // namespace velmo::time_helper

#endif  // BOX_CORE_COMMON_TIME_HELPER_H_
