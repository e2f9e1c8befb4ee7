// Test helper: collects the log lines written while it lives.
//
// ScopedLogCapture raises the threshold to `level` and routes lines to itself;
// the destructor restores the earlier threshold and standard error. Only one
// may live at a time.
#ifndef BOX_CORE_COMMON_LOG_CAPTURE_H_
#define BOX_CORE_COMMON_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "core/common/logging.h"

namespace velmo {

class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(LoggerLevel level = LoggerLevel::kTrace)
      : saved_level_(LoggerWorker::Get().GetLevel()) {
    LoggerWorker::Get().SetLevel(static_cast<int>(level));
    LoggerWorker::Get().SetSink([this](const LogRecord& record) {
      std::lock_guard<std::mutex> lock(mu_);
      records_.push_back(record);
    });
  }
  ~ScopedLogCapture() {
    LoggerWorker::Get().SetSink(nullptr);
    LoggerWorker::Get().SetLevel(saved_level_);
  }

  std::vector<LogRecord> records() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }

  // True when some line at `level` contains `text`.
  bool Contains(LoggerLevel level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const LogRecord& r : records_) {
      if (r.level == level && r.text.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

 private:
  int saved_level_;
  mutable std::mutex mu_;
  std::vector<LogRecord> records_;
};

}  // namespace velmo

#endif  // BOX_CORE_COMMON_LOG_CAPTURE_H_
