// Content patterns of finders: the first line is the pattern, the rest the
// content it is matched against.
#include "core/finder/content_pattern.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  const std::string_view input = fuzz::AsText(data, size);
  const size_t cut = input.find('\n');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view content =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const auto compiled = ContentPattern::Compile(std::string(pattern));
  std::string error;
  const ContentPattern::Result result = compiled->FullMatch(content, &error);
  if (!compiled->ok() && result != ContentPattern::Result::kError) {
    fuzz::Fail("a pattern that did not compile matched");
  }
  return 0;
}
