/*
 * Formats the current local time with strftime into a 256-byte buffer; if the result does not fit,
 * strftime returns 0 and the string comes back empty.
 */
#include "core/common/time_helper.h"

#include <ctime>

namespace velmo::time_helper {

std::string GetTimeAsString(const std::string& format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[256];
  size_t n = std::strftime(buffer, sizeof(buffer), format.c_str(), &local);
  return std::string(buffer, n);
}

}  // namespace velmo::time_helper
