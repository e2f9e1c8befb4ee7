// Keystroke lists as sendKeys receives them.
#include "driver/input/keystroke_list.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  const auto result = ParseKeystrokeList(fuzz::AsText(data, size));
  // A result must carry a message exactly when it failed. A success with a message, or a failure
  // without one, stops the run.
  if (result.success == !result.message.empty()) {
    fuzz::Fail("a keystroke list result is neither a success nor a failure");
  }
  return 0;
}
