/*
 * Converts text between the caller's line ends and the clipboard's, and moves it through a
 * platform::Clipboard. Reading and writing each open the clipboard, act on it and close it within
 * one call, and close it on every path once Open has succeeded. Line ends are converted only when
 * the clipboard reports LinesEndWithCrLf. Writing retries the open through a caller-given sleeper,
 * so tests can record delays instead of waiting; reading tries to open only once.
 */
#include "driver/clipboard.h"

#include <thread>

#include "core/common/logging.h"

namespace velmo {

std::u16string ToClipboardLineEndings(std::u16string_view text) {
  std::u16string out;
  // Reserves room for one extra character per eight; text with more line feeds than that only
  // makes the string grow.
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // Looks at the input's previous character, not the output's, so "a\n\nb" gets a carriage
    // return before each line feed, while an existing "\r\n" is copied unchanged.
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
      out.push_back(u'\r');
    }
    out.push_back(text[i]);
  }
  return out;
}

std::u16string FromClipboardLineEndings(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A carriage return is dropped only when a line feed follows it, so a trailing "\r", or one
    // before other text, stays.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::u16string> GetClipboardText(platform::Clipboard& clipboard) {
  BOX_TRACE_FUNCTION(log::kDriver, "win32 GetClipBoard");
  platform::ErrorCode error = 0;
  // A failed open returns before the status switch, so nothing is logged and Close is not called.
  if (!clipboard.Open(&error)) return std::nullopt;
  const platform::ClipboardText data = clipboard.GetText();
  std::optional<std::u16string> result;
  switch (data.status) {
    case platform::ClipboardText::Status::kNoData:
      BOX_LOG_ERROR(log::kDriver) << "win32 Unable to get clipboard data";
      break;
    case platform::ClipboardText::Status::kLockFailed:
      BOX_LOG_ERROR(log::kDriver)
          << "win32 Unable to lock handle clipboard text";
      break;
    case platform::ClipboardText::Status::kOk:
      result = clipboard.LinesEndWithCrLf()
                   ? FromClipboardLineEndings(data.text)
                   : data.text;
      break;
  }
  clipboard.Close();
  return result;
}

void SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

bool SetClipboardText(platform::Clipboard& clipboard,
                      const std::optional<std::u16string>& text,
                      const Sleeper& sleep) {
  BOX_TRACE_FUNCTION(log::kDriver, "win32 SetClipboard");
  platform::ErrorCode error = 0;
  bool opened = false;
  for (int attempt = 0; attempt < kClipboardOpenAttempts && !opened;
       ++attempt) {
    opened = clipboard.Open(&error);
    if (!opened) {
      BOX_LOG_TRACE(log::kDriver) << "Unable to open clipboard retrying";
      // Sleeps after every failed attempt, the last one included: three busy opens give three
      // sleeps before the error below.
      sleep(kClipboardRetryDelay);
    }
  }
  if (!opened) {
    // error holds the code from the last Open attempt.
    BOX_LOG_ERROR(log::kDriver)
        << "win32 Unable to OpenClipboard, Error : " << error;
    return false;
  }
  bool set = false;
  // Without text the clipboard is still opened and closed, and the call returns false.
  if (text) {
    const std::u16string stored =
        clipboard.LinesEndWithCrLf() ? ToClipboardLineEndings(*text) : *text;
    switch (clipboard.SetText(stored)) {
      case platform::ClipboardSetStatus::kOk:
        set = true;
        break;
      case platform::ClipboardSetStatus::kAllocFailed:
        BOX_LOG_ERROR(log::kDriver)
            << "win32 Unable to GlobalAlloc buffer for clipboard data";
        break;
      case platform::ClipboardSetStatus::kLockFailed:
        BOX_LOG_ERROR(log::kDriver)
            << "win32 Unable to lock buffer for clipboard data";
        break;
    }
  }
  clipboard.Close();
  return set;
}

}  // namespace velmo
