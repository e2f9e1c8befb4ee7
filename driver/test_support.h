// Test helper: a sim platform loaded with a scene written as JSON.
#ifndef BOX_DRIVER_TEST_SUPPORT_H_
#define BOX_DRIVER_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/platform.h"

namespace velmo {

// Standard base64 with padding, for PNG data in scenes.
inline std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

class SimTest : public ::testing::Test {
 protected:
  void Load(const std::string& scene) {
    std::string error;
    ASSERT_TRUE(sim_.desktop().Load(nlohmann::json::parse(scene), &error))
        << error;
  }

  platform::sim::SimPlatform sim_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_TEST_SUPPORT_H_
