// A fixed set of threads that read the text of the recognizer's widgets.
//
// Each thread owns its own reader (by default an Ocr with adaptive learning
// off, in the pool's language, its engine started once), made on that thread
// when it starts; the constructor returns once every thread has made its
// reader, so whatever the readers' engines create in the process (Tesseract's
// dictionary cache) exists by then. Run() queues jobs and waits until all are
// done.
//
// Ownership: jobs belong to the caller of Run(); their widgets must live
// until Run() returns. Thread safety: Run() may be called from any thread,
// by one caller at a time (the recognizer serializes recognitions). The
// destructor stops and joins the threads.
#ifndef BOX_CORE_RECOGNIZER_OCR_THREAD_POOL_H_
#define BOX_CORE_RECOGNIZER_OCR_THREAD_POOL_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/image/image.h"
#include "core/recognizer/elements/element.h"

namespace velmo::recognizer {

// Reads the text of a whole image; one reader serves one thread.
class TextReader {
 public:
  virtual ~TextReader() = default;
  virtual std::string Read(const Image& image, int font_height) = 0;
};

// Makes one reader for `language`.
using TextReaderFactory =
    std::function<std::unique_ptr<TextReader>(const std::string& language)>;

// Ocr::Extract in widget mode (2) over the whole image, threshold delta 0.
TextReaderFactory OcrReaderFactory();

struct OcrJob {
  Image image;
  int font_height = 0;
  std::vector<Widget*> widgets;  // all share the image's bytes
  std::string text;              // set by the pool
};

class OcrThreadPool {
 public:
  // REQUIRES: threads >= 1 (fewer are raised to 1).
  OcrThreadPool(int threads, std::string language, TextReaderFactory factory);
  ~OcrThreadPool();

  OcrThreadPool(const OcrThreadPool&) = delete;
  OcrThreadPool& operator=(const OcrThreadPool&) = delete;

  // Reads every job and writes its text into the job and its widgets.
  void Run(std::vector<OcrJob>& jobs);

  int thread_count() const { return static_cast<int>(threads_.size()); }

 private:
  void Work();

  const std::string language_;
  const TextReaderFactory factory_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<OcrJob*> queue_;  // guarded by mu_
  std::atomic<int> unfinished_{0};
  int started_ = 0;    // threads whose reader is made; guarded by mu_
  bool stop_ = false;  // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_OCR_THREAD_POOL_H_
