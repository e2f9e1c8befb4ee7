// Test helpers for input over the sim: a desktop to load scenes into, the
// input log read back as records, and short ways to write expected records.
#ifndef BOX_DRIVER_INPUT_TEST_SUPPORT_H_
#define BOX_DRIVER_INPUT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/sim/platform.h"
#include "platform/virtual_keys.h"

namespace velmo::platform {

inline void PrintTo(const InputRecord& r, std::ostream* os) {
  if (r.type == InputRecord::Type::kKeyboard) {
    *os << "key{vk=0x" << std::hex << r.vk << " scan=0x" << r.scan
        << " flags=0x" << r.flags << std::dec << "}";
  } else {
    *os << "mouse{dx=" << r.dx << " dy=" << r.dy << " data=" << r.mouse_data
        << " flags=0x" << std::hex << r.flags << std::dec << "}";
  }
}

}  // namespace velmo::platform

namespace velmo::input_test {

using platform::InputRecord;
using Records = std::vector<InputRecord>;

// Window 1 types with en-US, window 2 with de-DE; window 1 is in front.
inline constexpr char kTwoLayoutScene[] = R"({
  "foreground": 1,
  "windows": [
    {"handle": 1, "layout": "en-US", "rect": [0, 0, 400, 300]},
    {"handle": 2, "layout": "de-DE", "rect": [0, 0, 400, 300]}]})";
inline constexpr platform::WindowHandle kUsWindow = 1;
inline constexpr platform::WindowHandle kGermanWindow = 2;

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(kTwoLayoutScene); }

  void Load(const std::string& scene) {
    std::string error;
    ASSERT_TRUE(sim_.desktop().Load(nlohmann::json::parse(scene), &error))
        << error;
  }

  std::vector<platform::sim::InputLogEntry> Log() {
    return sim_.desktop().State().input;
  }

  // The logged keyboard and mouse records (cursor moves left out).
  Records LoggedRecords() {
    Records records;
    for (const auto& e : Log()) {
      using Type = platform::sim::InputLogEntry::Type;
      if (e.type == Type::kKey) {
        records.push_back(InputRecord::Key(static_cast<uint16_t>(e.vk),
                                           static_cast<uint16_t>(e.scan),
                                           e.flags));
      } else if (e.type == Type::kMouse) {
        records.push_back(InputRecord::Mouse(e.dx, e.dy, e.data, e.flags));
      }
    }
    return records;
  }

  // The call number of every logged entry, in order.
  std::vector<int64_t> LoggedCalls() {
    std::vector<int64_t> calls;
    for (const auto& e : Log()) calls.push_back(e.call);
    return calls;
  }

  platform::sim::SimPlatform sim_;
};

inline Records Seq(std::initializer_list<Records> parts) {
  Records all;
  for (const Records& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Records Down(uint16_t vk, uint16_t scan, uint32_t flags = 0) {
  return {InputRecord::Key(vk, scan, flags)};
}
inline Records Up(uint16_t vk, uint16_t scan, uint32_t flags = 0) {
  return {InputRecord::Key(vk, scan, flags | platform::kKeyEventKeyUp)};
}
// A press and release of a key with no modifier change.
inline Records Tap(uint16_t vk, uint16_t scan) {
  return Seq({Down(vk, scan), Up(vk, scan)});
}
// A UTF-16 unit typed as a Unicode key event.
inline Records Unicode(char16_t unit) {
  return Seq({Down(0, unit, platform::kKeyEventUnicode),
              Up(0, unit, platform::kKeyEventUnicode)});
}

// Modifier changes while typing text (scan codes of both sim layouts).
inline Records ShiftDown() { return Down(platform::kVkShift, 0x2A); }
inline Records ShiftUp() { return Up(platform::kVkShift, 0x2A); }
inline Records AltDown() { return Down(platform::kVkMenu, 0x38); }
inline Records AltUp() { return Up(platform::kVkMenu, 0x38); }
inline Records FinalAltUp() { return Up(platform::kVkLMenu, 0x38); }
inline Records CtrlDown() { return Down(platform::kVkLControl, 0x1D); }
inline Records CtrlUp() { return Up(platform::kVkLControl, 0x1D); }

}  // namespace velmo::input_test

#endif  // BOX_DRIVER_INPUT_TEST_SUPPORT_H_
