// Configuration files (key = value lines), read as every value type and as
// the OCR and widget-recognition configurations.
#include "core/common/config_file.h"
#include "core/ocr/ocr_config.h"
#include "core/recognizer/isa_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  const std::string text(fuzz::AsText(data, size));
  const ConfigFile config = ConfigFile::FromString(text);
  OcrConfig::FromConfigFile(config);
  recognizer::Config::FromConfigFile(config);
  // Every key that may be in the text, and a few that are not.
  std::vector<std::string> keys = {"", "a", "key", "#"};
  size_t start = 0;
  while (start < text.size() && keys.size() < 64) {
    size_t end = text.find_first_of("=\n", start);
    if (end == std::string::npos) end = text.size();
    keys.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& key : keys) {
    std::string s;
    int i = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    config.GetValue(key, s);
    config.GetValue(key, i);
    config.GetValue(key, f);
    config.GetValue(key, d);
    config.GetValue(key, b);
  }
  return 0;
}
