// Helpers shared by the fuzz targets: fixed trees and pictures to run
// queries on, and a failure that stops the fuzzer with what differed.
//
// Each target defines LLVMFuzzerTestOneInput; built with libFuzzer it is
// fuzzed, built with replay_main.cc it replays its corpus and regression
// inputs as an ordinary test. Targets keep no state between inputs except
// what they build once (trees, pictures) and never change afterwards.
#ifndef BOX_FUZZ_FUZZ_SUPPORT_H_
#define BOX_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract.h"
#include "core/common/logging.h"
#include "core/image/image.h"

namespace velmo::fuzz {

// Stops the run: libFuzzer saves the input as a crash reproducer.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz target failure: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Lines are formatted at the default level but dropped: a fuzzer's inputs
// log errors on almost every run.
inline void QuietLogs() {
  static const bool done = [] {
    LoggerWorker::Get().SetSink([](const LogRecord&) {});
    return true;
  }();
  (void)done;
}

// The fixed trees queries run on: a small window with every kind of node,
// and chains near the supported depth (one within it, one past it), with
// side branches along the way.
const std::vector<std::shared_ptr<const StateChange_Tree>>& Trees();

// A 64 x 48 picture with a few distinct patches, for image selectors.
std::shared_ptr<const Image> Picture();

}  // namespace velmo::fuzz

#endif  // BOX_FUZZ_FUZZ_SUPPORT_H_
