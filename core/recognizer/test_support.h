// Helpers of the recognizer's tests: the shipped configuration and small
// drawn pictures.
#ifndef BOX_CORE_RECOGNIZER_TEST_SUPPORT_H_
#define BOX_CORE_RECOGNIZER_TEST_SUPPORT_H_

#include <fstream>
#include <sstream>
#include <string>

#include "core/common/config_file.h"
#include "core/image/image.h"
#include "core/image/painter.h"
#include "core/image/png.h"
#include "core/recognizer/isa_config.h"

namespace velmo::recognizer::testing {

// Joins the build-time BOX_RECOGNIZER_SOURCE_DIR with `relative`, so test data is found by source
// location rather than by the working directory.
inline std::string SourcePath(const std::string& relative) {
  return std::string(BOX_RECOGNIZER_SOURCE_DIR) + "/" + relative;
}

// Reads the whole shipped configuration file as text through its stream buffer.
inline std::string ShippedConfigText() {
  std::ifstream in(SourcePath("lib/isa.cfg"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lib/isa.cfg without OCR and dumps.
inline Config ShippedConfig() {
  Config c =
      Config::FromConfigFile(ConfigFile::FromString(ShippedConfigText()));
  c.ocr_enabled = false;
  c.dump_images = false;
  return c;
}

// Reads the file's raw bytes in binary mode and hands them to ReadPng for decoding.
inline Image LoadPng(const std::string& relative) {
  std::ifstream in(SourcePath(relative), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return ReadPng(bytes.str());
}

// Every pixel starts in `color`, white unless one is given.
inline Image Canvas(int width, int height,
                    const Color& color = Color(255, 255, 255)) {
  return Image(width, height, color);
}

inline void DrawFrame(Image& image, const Rectangle& r,
                      const Color& color = Color(0, 0, 0)) {
  Painter(image).DrawRectangle(r, color);
}

// Both loops run through Right() and Bottom() inclusive, setting one pixel at a time.
inline void FillRect(Image& image, const Rectangle& r, const Color& color) {
  for (int y = r.y; y <= r.Bottom(); ++y) {
    for (int x = r.x; x <= r.Right(); ++x) image.SetPixel(x, y, color);
  }
}

}  // namespace velmo::recognizer::testing

#endif  // BOX_CORE_RECOGNIZER_TEST_SUPPORT_H_
