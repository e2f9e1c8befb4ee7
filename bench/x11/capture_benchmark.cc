// The x11 backend's screen capture of a full 1920x1080 screen into a
// velmo::Image, side by side in one run:
//  - MIT-SHM, shared pixmaps: the server renders into shared memory that
//    the image then owns (what a capture of this size does);
//  - MIT-SHM, XShmGetImage: the server writes into a kept segment, one
//    copy into the image;
//  - XGetImage: the same pixels sent over the connection;
//  - a memcpy of a frame of the same size into a new image: the floor any
//    capture pays for producing an image of its own.
// Needs an X display of at least 1920x1080 (bench/x11/run.sh starts one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/x11/platform.h"

namespace velmo::platform::x11 {
namespace {

constexpr Rect kFrame{0, 0, 1920, 1080};

X11Platform* SharedPlatform() {
  static std::unique_ptr<X11Platform> platform = [] {
    std::string error;
    auto created = X11Platform::Create("", &error);
    if (!created) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    return created;
  }();
  return platform.get();
}

void Capture(benchmark::State& state, X11ScreenCapture::Method method) {
  X11ScreenCapture& capture = SharedPlatform()->x11_capture();
  for (auto _ : state) {
    Image image = capture.Capture(kFrame, method);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * kFrame.Width() *
                          kFrame.Height() * 4);
}

void BM_CaptureSharedPixmap(benchmark::State& state) {
  if (!SharedPlatform()->x11_capture().shared_pixmaps_available()) {
    state.SkipWithError("the X server renders into no shared pixmaps");
    return;
  }
  Capture(state, X11ScreenCapture::Method::kSharedPixmap);
}
BENCHMARK(BM_CaptureSharedPixmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureShmImage(benchmark::State& state) {
  if (!SharedPlatform()->x11_capture().shm_available()) {
    state.SkipWithError("the X server shares no memory with this process");
    return;
  }
  Capture(state, X11ScreenCapture::Method::kShmImage);
}
BENCHMARK(BM_CaptureShmImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureXGetImage(benchmark::State& state) {
  Capture(state, X11ScreenCapture::Method::kGetImage);
}
BENCHMARK(BM_CaptureXGetImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame copied into a new image, as a capture must produce one.
void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes =
      static_cast<size_t>(kFrame.Width()) * kFrame.Height() * 4;
  std::vector<uint8_t> frame(bytes, 0x7F);
  for (auto _ : state) {
    Image image(static_cast<int>(kFrame.Width()),
                static_cast<int>(kFrame.Height()), frame.data());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmo::platform::x11

BENCHMARK_MAIN();
