// Bytes read as PNG (pictures, image selector features, scene images).
#include "core/image/png.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  const Image image = ReadPng(std::string(fuzz::AsText(data, size)));
  if (image.IsEmpty()) return 0;
  // What was read writes back and reads as the same pixels.
  const std::vector<uint8_t> png = WritePng(image);
  const Image again = ReadPng(std::string(png.begin(), png.end()));
  if (again.width() != image.width() || again.height() != image.height()) {
    fuzz::Fail("a decoded picture did not survive writing and reading");
  }
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (again.Pixel(x, y) != image.Pixel(x, y)) {
        fuzz::Fail("a pixel changed through writing and reading");
      }
    }
  }
  return 0;
}
