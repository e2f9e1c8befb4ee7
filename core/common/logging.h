// Process-wide logging.
//
// One LoggerWorker per process, created on first use, decides which messages
// are built and writes finished lines to standard error under a mutex. A
// statement asks ShouldCreateLogMessage() once, with a single atomic load,
// before any text is built, so a disabled message costs one comparison:
//
//   BOX_LOG_ERROR(log::kFinder) << "regex_error caught: " << e.what();
//   BOX_TRACE_FUNCTION(log::kFinder, "Finder::create");
//
// Levels are 0 fatal, 1 error, 2 warning, 3 info, 4 debug, 5 trace; a message
// is written when its level is at most the threshold. The threshold comes from
// the environment variable BOX_LOG_LEVEL (0-5, default 2) when the worker is
// created, and SetLevel() changes it later.
//
// A line reads:
//   2026-12-13 14:36:01.123 E [zad.uvarodid.finder] finder.cc:42 text
//
// Thread safety: every function may be called from any thread.
#ifndef BOX_CORE_COMMON_LOGGING_H_
#define BOX_CORE_COMMON_LOGGING_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace velmo {

enum class LoggerLevel : int {
  kFatal = 0,
  kError = 1,
  kWarning = 2,
  kInfo = 3,
  kDebug = 4,
  kTrace = 5,
};

namespace log {
// The categories of the system's libraries.
inline constexpr char kDriver[] = "zad.uvarodid.drivers.automationnative";
inline constexpr char kFinder[] = "zad.uvarodid.finder";
inline constexpr char kExcel[] = "zad.uvarodid.excel";
inline constexpr char kImage[] = "zur.ezovived.ezu";
inline constexpr char kIsa[] = "zad.uvarodid.isa";
inline constexpr char kCommonWindows[] = "zad.uvarodid.common_windows";
inline constexpr char kNodeHelper[] = "zad.uvarodid.nodehelper";
inline constexpr char kUnknown[] = "zad.uvarodid.unknown";
}  // namespace log

// One finished log line, as handed to the sink.
struct LogRecord {
  LoggerLevel level;
  std::string category;
  std::string file;  // base name of the source file
  int line;
  std::string text;
};

class LoggerWorker {
 public:
  static LoggerWorker& Get();

  bool ShouldCreateLogMessage(LoggerLevel level) const {
    return static_cast<int>(level) <= level_.load(std::memory_order_relaxed);
  }

  void SetLevel(int level);
  int GetLevel() const { return level_.load(std::memory_order_relaxed); }

  // The category used where a caller names none (kUnknown until overridden).
  void OverrideName(std::string name);
  std::string GetName() const;

  // Writes one finished line.
  void Write(LogRecord record);

  // Replaces the destination of lines (standard error) until reset with an
  // empty function. Meant for tests that assert what was logged.
  using Sink = std::function<void(const LogRecord&)>;
  void SetSink(Sink sink);

  LoggerWorker(const LoggerWorker&) = delete;
  LoggerWorker& operator=(const LoggerWorker&) = delete;

 private:
  LoggerWorker();

  std::atomic<int> level_;
  mutable std::mutex mu_;
  std::string name_;  // guarded by mu_
  Sink sink_;         // guarded by mu_
};

// Collects one message and writes it when destroyed.
class LogMessage {
 public:
  LogMessage(LoggerLevel level, const char* file, int line,
             std::string_view category);
  ~LogMessage();

  std::ostream& stream() { return stream_; }

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

 private:
  LoggerLevel level_;
  const char* file_;
  int line_;
  std::string_view category_;
  std::ostringstream stream_;
};

// Marks the entry and exit of a scope at trace level.
class LoggerFunctionTrace {
 public:
  LoggerFunctionTrace(std::string_view function, const char* file, int line,
                      std::string_view category);
  ~LoggerFunctionTrace();

  LoggerFunctionTrace(const LoggerFunctionTrace&) = delete;
  LoggerFunctionTrace& operator=(const LoggerFunctionTrace&) = delete;

 private:
  bool enabled_;
  std::string_view function_;
  const char* file_;
  int line_;
  std::string_view category_;
};

}  // namespace velmo

#define BOX_LOG(level, category)                                            \
  if (!::velmo::LoggerWorker::Get().ShouldCreateLogMessage(level)) {        \
  } else                                                                    \
    ::velmo::LogMessage(level, __FILE__, __LINE__, category).stream()

#define BOX_LOG_FATAL(category) BOX_LOG(::velmo::LoggerLevel::kFatal, category)
#define BOX_LOG_ERROR(category) BOX_LOG(::velmo::LoggerLevel::kError, category)
#define BOX_LOG_WARNING(category) \
  BOX_LOG(::velmo::LoggerLevel::kWarning, category)
#define BOX_LOG_INFO(category) BOX_LOG(::velmo::LoggerLevel::kInfo, category)
#define BOX_LOG_DEBUG(category) BOX_LOG(::velmo::LoggerLevel::kDebug, category)
#define BOX_LOG_TRACE(category) BOX_LOG(::velmo::LoggerLevel::kTrace, category)

#define BOX_TRACE_CONCAT_INNER(a, b) a##b
#define BOX_TRACE_CONCAT(a, b) BOX_TRACE_CONCAT_INNER(a, b)
#define BOX_TRACE_FUNCTION(category, signature)                          \
  ::velmo::LoggerFunctionTrace BOX_TRACE_CONCAT(box_trace_, __LINE__)( \
      signature, __FILE__, __LINE__, category)

#endif  // BOX_CORE_COMMON_LOGGING_H_
