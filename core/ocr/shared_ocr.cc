#include "core/ocr/shared_ocr.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace velmo {
namespace {

// Set once by Get(); the object is never destroyed.
std::atomic<SharedOcr*> g_shared{nullptr};

std::once_flag g_stop_at_exit;

void StopAtExit() { SharedOcr::StopProcessEngine(); }

}  // namespace

SharedOcr& SharedOcr::Get() {
  static SharedOcr* shared = [] {
    auto* made =
        new SharedOcr(std::make_unique<Ocr>(/*disable_learning=*/false));
    g_shared.store(made);
    return made;
  }();
  return *shared;
}

void SharedOcr::StopProcessEngine() {
  if (SharedOcr* shared = g_shared.load()) shared->StopEngine();
}

void SharedOcr::StopEngine() {
  std::lock_guard<std::mutex> lock(mu_);
  ocr_->Stop();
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
  std::string text =
      ocr_->Extract(image, rect, font_height, mode, threshold_delta);
  // Tesseract's dictionary cache, made with the first engine, reports the
  // engines still alive when it is destroyed at exit; a handler registered
  // after it was made runs before that (process.exit() included).
  if (ocr_->HasEngine()) {
    std::call_once(g_stop_at_exit, [] { std::atexit(StopAtExit); });
  }
  return text;
}

}  // namespace velmo
