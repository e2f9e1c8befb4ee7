// The x11 Clipboard: the CLIPBOARD selection as UTF-8 text.
//
// Reading asks the selection's owner for UTF8_STRING (then STRING) on a
// connection of its own and waits for the answer at most kReadTimeout,
// incremental (INCR) transfers included. Setting makes a window of the
// backend's main connection the owner; the pump answers other programs'
// requests (HandleEvent) until another program takes the selection. While
// the backend owns it, reads answer from the text it holds.
//
// Differences from the Windows clipboard: there is no lock to hold, so Open
// never fails; owning the selection replaces every format; text crosses as
// UTF-8, so lone surrogates do not survive.
//
// Thread safety: every method may be called from any thread.
#ifndef BOX_PLATFORM_X11_CLIPBOARD_H_
#define BOX_PLATFORM_X11_CLIPBOARD_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.h"
#include "platform/x11/connection.h"

namespace velmo::platform::x11 {

class X11Clipboard : public Clipboard {
 public:
  static constexpr std::chrono::milliseconds kReadTimeout{1000};

  // REQUIRES: `connection` outlives this object.
  explicit X11Clipboard(X11Connection& connection);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  bool Open(ErrorCode* error) override;
  void Close() override;
  ClipboardText GetText() override;
  ClipboardSetStatus SetText(std::u16string_view text) override;
  // X programs end lines as they like: text goes and comes as it is.
  bool LinesEndWithCrLf() const override { return false; }

  // Answers a SelectionRequest or notes a SelectionClear; false for other
  // events. REQUIRES: the main connection's lock held.
  bool HandleEvent(const XEvent& event);

 private:
  std::optional<std::string> ReadLocked(Atom target, bool* timed_out);

  X11Connection& connection_;
  Window owner_ = None;
  std::mutex mu_;
  std::optional<std::string> owned_;  // guarded by mu_
  std::unique_ptr<X11Connection> reader_;
  Window reader_window_ = None;
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_CLIPBOARD_H_
