/*
 * Implements the process-wide logger. A statement builds a LogMessage and streams text into it.
 * Its destructor hands a LogRecord to LoggerWorker::Write, which fills in a missing category and
 * sends the record to the sink if one is set, or else to standard error. Write, OverrideName,
 * GetName and SetSink share mu_, while the threshold is an atomic read without it.
 */
#include "core/common/logging.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velmo {
namespace {

constexpr int kDefaultLevel = 2;

int LevelFromEnvironment() {
  const char* text = std::getenv("BOX_LOG_LEVEL");
  // Only one digit 0..5 is accepted: "3" gives 3, while "03", "7" or an unset variable give the
  // default.
  if (text == nullptr || text[0] < '0' || text[0] > '5' || text[1] != '\0') {
    return kDefaultLevel;
  }
  return text[0] - '0';
}

const char* BaseName(const char* path) {
  const char* base = path;
  // The last '/' or '\\' wins, so "a/b\\c.cc" yields "c.cc"; a path with neither is returned
  // whole.
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

char LevelLetter(LoggerLevel level) {
  static constexpr char kLetters[] = "FEWIDT";
  int i = static_cast<int>(level);
  return i >= 0 && i <= 5 ? kLetters[i] : '?';
}

void WriteToStderr(const LogRecord& record) {
  using Clock = std::chrono::system_clock;
  const Clock::time_point now = Clock::now();
  const std::time_t seconds = Clock::to_time_t(now);
  // Only the part below a whole second, 0..999, is kept; it is printed as three digits after the
  // seconds.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          now.time_since_epoch())
          .count() %
      1000);
  std::tm local{};
#ifdef _MSC_VER
  localtime_s(&local, &seconds);  // the C runtime's thread-safe form
#else
  localtime_r(&seconds, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s.%03d %c [%s] %s:%d %s\n", stamp, millis,
               LevelLetter(record.level), record.category.c_str(),
               record.file.c_str(), record.line, record.text.c_str());
}

}  // namespace

LoggerWorker& LoggerWorker::Get() {
  // Never destroyed: threads may still log while the process exits.
  static LoggerWorker* worker = new LoggerWorker();
  return *worker;
}

LoggerWorker::LoggerWorker()
    : level_(LevelFromEnvironment()), name_(log::kUnknown) {}

void LoggerWorker::SetLevel(int level) {
  // Clamped to 0..5, so 9 becomes 5 and -1 becomes 0.
  level_.store(level < 0 ? 0 : (level > 5 ? 5 : level),
               std::memory_order_relaxed);
}

void LoggerWorker::OverrideName(std::string name) {
  std::lock_guard<std::mutex> lock(mu_);
  name_ = std::move(name);
}

std::string LoggerWorker::GetName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return name_;
}

void LoggerWorker::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mu_);
  sink_ = std::move(sink);
}

void LoggerWorker::Write(LogRecord record) {
  std::lock_guard<std::mutex> lock(mu_);
  // Filled under the same lock as OverrideName, so a record takes the name that is current when it
  // is written.
  if (record.category.empty()) record.category = name_;
  // The sink runs with mu_ held, so it receives records one at a time.
  if (sink_) {
    sink_(record);
  } else {
    WriteToStderr(record);
  }
}

LogMessage::LogMessage(LoggerLevel level, const char* file, int line,
                       std::string_view category)
    : level_(level), file_(file), line_(line), category_(category) {}

LogMessage::~LogMessage() {
  // The logging macro creates the message as a temporary, so this runs at the end of the statement
  // and writes the whole stream as one line.
  LoggerWorker::Get().Write(LogRecord{level_, std::string(category_),
                                      BaseName(file_), line_, stream_.str()});
}

// enabled_ is decided once here, so the exit line is written exactly when the entry line was, even
// if the level changes in between.
LoggerFunctionTrace::LoggerFunctionTrace(std::string_view function,
                                         const char* file, int line,
                                         std::string_view category)
    : enabled_(
          LoggerWorker::Get().ShouldCreateLogMessage(LoggerLevel::kTrace)),
      function_(function),
      file_(file),
      line_(line),
      category_(category) {
  if (enabled_) {
    LogMessage(LoggerLevel::kTrace, file_, line_, category_).stream()
        << "Entering " << function_;
  }
}

LoggerFunctionTrace::~LoggerFunctionTrace() {
  if (enabled_) {
    LogMessage(LoggerLevel::kTrace, file_, line_, category_).stream()
        << "Leaving " << function_;
  }
}

}  // namespace velmo
