// The exceptions the Excel library throws, and the retry mechanism it runs
// its flaky steps under (connecting to Excel, copying a picture through the
// clipboard).
//
// The library signals failures with exceptions (these, std::exception and
// automation::ScriptingError for failing Excel calls); its caller, the Excel
// subtree, catches them all, so none leaves the driver's tree code.
//
// Thread safety: plain values; RetryHandler::Run blocks the calling thread
// between attempts.
#ifndef BOX_DRIVER_EXCEL_EXCEL_ERRORS_H_
#define BOX_DRIVER_EXCEL_EXCEL_ERRORS_H_

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/logging.h"
#include "driver/automation/automation_call.h"
#include "platform/automation_object.h"

namespace velmo::error_handling {

class WindowsException : public std::exception {
 public:
  explicit WindowsException(std::string message)
      : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A failing HRESULT; the text is the system's message for it.
class HresultException : public WindowsException {
 public:
  HresultException(platform::HResult hr, std::string_view system_message)
      : WindowsException(automation::ComErrorText(hr, system_message)),
        hr_(hr) {}
  explicit HresultException(const platform::CallStatus& status)
      : HresultException(status.hr, status.message) {}
  platform::HResult hr() const { return hr_; }

 private:
  platform::HResult hr_;
};

// A failing Win32 call, from the thread's last error.
class WinApiException : public HresultException {
 public:
  explicit WinApiException(const platform::CallStatus& status)
      : HresultException(status) {}
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Runs an operation up to `attempts` times, `delay` apart, until it does not
// throw. Each failure is logged with the attempts left; the last one's
// exception reaches the caller.
class RetryHandler {
 public:
  // A handler of 0 attempts makes one.
  RetryHandler(uint16_t attempts, std::chrono::milliseconds delay,
               Sleeper sleep)
      : retries_left_(attempts == 0 ? 1 : attempts),
        delay_(delay),
        sleep_(std::move(sleep)) {}
  // Retries while `more` says another attempt fits (asked after each
  // failure, before the sleep): a bound in time rather than in attempts.
  RetryHandler(std::chrono::milliseconds delay, Sleeper sleep,
               std::function<bool()> more)
      : retries_left_(0),
        delay_(delay),
        sleep_(std::move(sleep)),
        more_(std::move(more)) {}

  template <typename Operation>
  auto Run(Operation&& operation) -> decltype(operation()) {
    while (true) {
      try {
        return operation();
      } catch (const std::exception&) {
        if (more_) {
          const bool again = more_();
          BOX_LOG_WARNING(log::kExcel)
              << "Caught an exception in Retry logic, "
              << (again ? "retrying" : "giving up");
          if (!again) throw;
        } else {
          --retries_left_;
          BOX_LOG_WARNING(log::kExcel)
              << "Caught an exception in Retry logic, retries left: "
              << retries_left_;
          if (retries_left_ == 0) throw;
        }
      }
      sleep_(delay_);
    }
  }

 private:
  uint16_t retries_left_;
  std::chrono::milliseconds delay_;
  Sleeper sleep_;
  std::function<bool()> more_;
};

}  // namespace velmo::error_handling

#endif  // BOX_DRIVER_EXCEL_EXCEL_ERRORS_H_
