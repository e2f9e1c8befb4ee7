// Image selectors searched on a fixed picture. The first byte chooses the
// form of the rest: a serialized Request.ImageSelector (features as PNG
// bytes), or a compact description whose features are cut out of the
// picture itself, so that they occur and the combination of arrangements is
// reached.
#include "core/finder/image_selector.h"
#include "fuzz/fuzz_support.h"

namespace {

// The combination's work bound here: the default one takes the
// instrumented build minutes on a dense table (a few seconds optimised),
// beyond the run's per-input timeout.
constexpr int64_t kFuzzCombinationWork = velmo::kMaxCombinationWork / 100;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int Signed() { return static_cast<int8_t>(Byte()); }
  bool AtEnd() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  if (size == 0) return 0;
  const Image& picture = *fuzz::Picture();
  const Rectangle whole{0, 0, picture.width(), picture.height()};
  if (data[0] % 2 == 0) {
    contract::Request_ImageSelector message;
    if (!ParseContract(data + 1, size - 1, &message)) return 0;
    ImageSelector selector = *ImageSelector::Create(message);
    selector.set_max_combination_work(kFuzzCombinationWork);
    if (selector.IsActive()) selector.Search(picture, whole);
    return 0;
  }
  Reader in(data + 1, size - 1);
  const int dimension = in.Signed();
  const int extract = in.Signed();
  std::shared_ptr<const Rectangle> bounds;
  if (in.Byte() % 2 == 1) {
    bounds = std::make_shared<const Rectangle>(
        Rectangle{in.Signed(), in.Signed(), in.Signed(), in.Signed()});
  }
  std::vector<ImageFeature> features;
  while (!in.AtEnd() && features.size() < 12) {
    const int row = in.Signed();
    const int column = in.Signed();
    const Rectangle cut{in.Byte() % 64, in.Byte() % 48, 1 + in.Byte() % 12,
                        1 + in.Byte() % 12};
    features.emplace_back(picture.GetSubImage(cut.Intersection(whole)), row,
                          column);
  }
  ImageSelector selector(dimension, extract, bounds, std::move(features));
  selector.set_max_combination_work(kFuzzCombinationWork);
  const Rectangle area{in.Signed(), in.Signed(), 64 + in.Signed(),
                       48 + in.Signed()};
  if (selector.IsActive()) {
    selector.Search(picture, area);
    selector.Search(picture, whole);
  }
  return 0;
}
