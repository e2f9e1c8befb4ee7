// The clipboard as text for the JavaScript layer, with Windows line endings
// on the clipboard and JavaScript's on the way back.
//
// Line endings: text put on the clipboard gets a carriage return before
// every line feed that has none, so every line ends "\r\n" ("a\n\nb" is
// stored as "a\r\n\r\nb"); text read back has every "\r\n" turned into "\n"
// (a lone carriage return stays).
//
// Thread safety: the Node main thread only (the clipboard is held for the
// duration of one call).
#ifndef BOX_DRIVER_CLIPBOARD_H_
#define BOX_DRIVER_CLIPBOARD_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace velmo {

std::u16string ToClipboardLineEndings(std::u16string_view text);
std::u16string FromClipboardLineEndings(std::u16string_view text);

// The clipboard's text, or no value when the clipboard cannot be opened or
// holds no text (logged, except a clipboard held by another program).
std::optional<std::u16string> GetClipboardText(platform::Clipboard& clipboard);

using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Sleeps on the calling thread.
void SleepFor(std::chrono::milliseconds duration);

inline constexpr int kClipboardOpenAttempts = 3;
inline constexpr std::chrono::milliseconds kClipboardRetryDelay{100};

// Opens the clipboard (up to three attempts, `sleep` after each failure)
// and, when `text` has a value, replaces the clipboard's text with it; other
// formats stay. Returns false when the clipboard could not be opened or the
// text not set (logged).
bool SetClipboardText(platform::Clipboard& clipboard,
                      const std::optional<std::u16string>& text,
                      const Sleeper& sleep = SleepFor);

}  // namespace velmo

#endif  // BOX_DRIVER_CLIPBOARD_H_
