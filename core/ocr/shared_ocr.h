// The process-wide OCR object behind extractOcr and setDefaultOcrLanguage.
//
// One engine for the whole process, used by one caller at a time: every
// public function takes the same mutex, so concurrent extractOcr workers are
// served one after another and a language change never races a recognition.
// A language change after the engine started takes effect for the next
// Extract(), which restarts the engine under the mutex.
//
// Get() creates the object on first use (learning enabled); it lives until the
// process ends. Thread safety: every function may be called from any thread.
#ifndef BOX_CORE_OCR_SHARED_OCR_H_
#define BOX_CORE_OCR_SHARED_OCR_H_

#include <memory>
#include <mutex>
#include <string>

#include "core/ocr/ocr.h"

namespace velmo {

class SharedOcr {
 public:
  static SharedOcr& Get();

  // Ends the engine of the process-wide object, if Get() ever made one; the
  // next Extract() starts it again. Called before the process exits:
  // Tesseract's static data cache reports engines still alive then as leaks.
  static void StopProcessEngine();

  // REQUIRES: ocr != nullptr.
  explicit SharedOcr(std::unique_ptr<Ocr> ocr);

  void SetLanguage(const std::string& language);
  std::string language() const;

  // Ocr::Extract under the mutex (which starts the engine when needed).
  std::string Extract(const Image& image, const Rectangle& rect,
                      int font_height, int mode, int threshold_delta);

  // Ends the engine (waits for a recognition in progress).
  void StopEngine();

  SharedOcr(const SharedOcr&) = delete;
  SharedOcr& operator=(const SharedOcr&) = delete;

 private:
  mutable std::mutex mu_;
  std::unique_ptr<Ocr> ocr_;  // guarded by mu_
};

}  // namespace velmo

#endif  // BOX_CORE_OCR_SHARED_OCR_H_
