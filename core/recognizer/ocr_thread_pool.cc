/*
 * Runs OCR jobs on a fixed set of worker threads, each owning a text reader made by the factory.
 * The constructor starts the threads and waits until each has tried to make its reader; Run queues
 * pointers to the caller's jobs and blocks until the shared unfinished count is zero; the
 * destructor stops and joins the workers. A worker writes the text it reads to every widget of a
 * job and to the job itself.
 */
#include "core/recognizer/ocr_thread_pool.h"

#include <algorithm>
#include <utility>

#include "core/common/logging.h"
#include "core/ocr/ocr.h"

namespace velmo::recognizer {
namespace {

class OcrReader : public TextReader {
 public:
  explicit OcrReader(const std::string& language) : ocr_(true) {
    ocr_.SetLanguage(language);
    ocr_.Init();
  }
  std::string Read(const Image& image, int font_height) override {
    return ocr_.Extract(image, {0, 0, image.width(), image.height()},
                        font_height, 2, 0);
  }

 private:
  Ocr ocr_;
};

}  // namespace

TextReaderFactory OcrReaderFactory() {
  return [](const std::string& language) -> std::unique_ptr<TextReader> {
    return std::make_unique<OcrReader>(language);
  };
}

OcrThreadPool::OcrThreadPool(int threads, std::string language,
                             TextReaderFactory factory)
    : language_(std::move(language)), factory_(std::move(factory)) {
  // At least one worker, so queued jobs are always taken.
  const int n = std::max(threads, 1);
  threads_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
  // An engine made after the owner registered its exit handler would have
  // its process-wide caches destroyed before that handler stops it.
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this, n] { return started_ == n; });
}

OcrThreadPool::~OcrThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void OcrThreadPool::Run(std::vector<OcrJob>& jobs) {
  if (jobs.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    unfinished_ += static_cast<int>(jobs.size());
    // The queue holds pointers into jobs, which stay valid because Run blocks until the count is
    // zero; unfinished_ counts the jobs of all callers, so concurrent calls also wait for each
    // other's jobs.
    for (OcrJob& job : jobs) queue_.push_back(&job);
  }
  wake_.notify_all();
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return unfinished_.load() == 0; });
}

void OcrThreadPool::Work() {
  std::unique_ptr<TextReader> reader;
  try {
    // A thread whose reader cannot be made still counts as started and serves jobs with empty
    // text, so neither the constructor nor Run waits forever on it.
    if (factory_) reader = factory_(language_);
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kIsa)
        << "OCR thread cannot start its engine: " << e.what();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++started_;
  }
  done_.notify_all();
  for (;;) {
    OcrJob* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // stop_ is checked before the queue, so jobs still queued at destruction are not run.
      if (stop_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    std::string text;
    if (IsaCheck(!job->image.IsEmpty(), "!job_data.image.IsEmpty()") &&
        reader) {
      try {
        text = reader->Read(job->image, job->font_height);
      } catch (const std::exception& e) {
        BOX_LOG_ERROR(log::kIsa) << "OCR failed: " << e.what();
      }
    }
    // The same text, empty after a failed or skipped read, goes to every widget of the job.
    for (Widget* w : job->widgets) w->text = text;
    job->text = std::move(text);
    {
      // Decrementing under mu_ keeps Run's wait from missing this notification between its check
      // and its sleep.
      std::lock_guard<std::mutex> lock(mu_);
      --unfinished_;
    }
    done_.notify_all();
  }
}

}  // namespace velmo::recognizer
