// The Win32 Clipboard: OpenClipboard with no owner window and
// CF_UNICODETEXT in movable global memory.
//
// Text is stored as given (the line-ending rules are the driver's,
// driver/clipboard.h) with its terminating NUL; reading stops at the first
// NUL or at the end of the memory block, whichever comes first, so a block
// without a terminator is never read past its end. Setting text leaves the
// other formats alone (no EmptyClipboard).
//
// Thread safety: as the interface; the open clipboard belongs to the thread
// that opened it.
#ifndef BOX_PLATFORM_WIN32_CLIPBOARD_H_
#define BOX_PLATFORM_WIN32_CLIPBOARD_H_

#include "platform/clipboard.h"

namespace velmo::platform::win32 {

class Win32Clipboard : public Clipboard {
 public:
  bool Open(ErrorCode* error) override;
  void Close() override;
  ClipboardText GetText() override;
  ClipboardSetStatus SetText(std::u16string_view text) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_CLIPBOARD_H_
