// The clipboard as text, with the failure modes of the Windows clipboard.
//
// The clipboard must be opened before it is read or written and closed
// afterwards; opening fails while another program holds it (the driver
// retries). Text is UTF-16, as CF_UNICODETEXT and JavaScript strings are, so
// no text is changed on the way; it ends at its first NUL unit. Setting text
// replaces only the text: other formats (a picture) stay.
//
// Thread safety: the clipboard is one per desktop; callers open, use and
// close it within one call on one thread.
#ifndef BOX_PLATFORM_CLIPBOARD_H_
#define BOX_PLATFORM_CLIPBOARD_H_

#include <string>
#include <string_view>

#include "platform/types.h"

namespace velmo::platform {

struct ClipboardText {
  enum class Status {
    kOk,
    kNoData,      // no text format on the clipboard
    kLockFailed,  // the data exists but cannot be read
  };
  Status status = Status::kNoData;
  std::u16string text;
};

enum class ClipboardSetStatus {
  kOk,
  kAllocFailed,  // no memory for the data
  kLockFailed,   // the memory cannot be written
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // False, with the error, when another program holds the clipboard.
  virtual bool Open(ErrorCode* error) = 0;
  virtual void Close() = 0;

  // REQUIRES: opened by this caller.
  virtual ClipboardText GetText() = 0;
  // REQUIRES: opened by this caller.
  virtual ClipboardSetStatus SetText(std::u16string_view text) = 0;

  // Whether programs of this desktop end the clipboard's lines with CR LF
  // (Windows, and the sim that behaves as it): the driver then writes a bare
  // line feed as CR LF and reads CR LF back as a line feed. Elsewhere the
  // text is stored and read as it is.
  virtual bool LinesEndWithCrLf() const { return true; }
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_CLIPBOARD_H_
