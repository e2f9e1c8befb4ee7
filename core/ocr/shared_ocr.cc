#include "core/ocr/shared_ocr.h"

#include <utility>

namespace velmo {

SharedOcr& SharedOcr::Get() {
  static SharedOcr* shared =
      new SharedOcr(std::make_unique<Ocr>(/*disable_learning=*/false));
  return *shared;
}

SharedOcr::SharedOcr(std::unique_ptr<Ocr> ocr) : ocr_(std::move(ocr)) {}

void SharedOcr::SetLanguage(const std::string& language) {
  std::lock_guard<std::mutex> lock(mu_);
  ocr_->SetLanguage(language);
}

std::string SharedOcr::language() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ocr_->language();
}

std::string SharedOcr::Extract(const Image& image, const Rectangle& rect,
                               int font_height, int mode, int threshold_delta) {
  std::lock_guard<std::mutex> lock(mu_);
  return ocr_->Extract(image, rect, font_height, mode, threshold_delta);
}

}  // namespace velmo
