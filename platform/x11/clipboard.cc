/*
 * Puts text on the X CLIPBOARD selection and reads it back. SetText makes a hidden InputOnly
 * window on the shared connection the selection's owner and keeps the text as UTF-8 in owned_.
 * HandleEvent, given that connection's events, answers other clients' requests from owned_ and
 * forgets the text when ownership is lost. GetText answers from owned_ while that window still
 * owns the selection; otherwise it converts the selection through a second connection of its own,
 * waiting against a deadline and following INCR transfers. mu_ guards owned_ and is released
 * before any conversion starts.
 */
#include "platform/x11/clipboard.h"

#include <poll.h>

#include "core/common/logging.h"
#include "core/common/utf.h"
#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for an event of `type` on `window`, up to `deadline`.
bool WaitForEvent(Display* display, Window window, int type,
                  Clock::time_point deadline, XEvent* event) {
  // Checks the queue first, then sleeps in poll on the connection's socket for the time left and
  // has Xlib read whatever arrived; the time left is cut to whole milliseconds, so less than 1 ms
  // ends the wait.
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, type, event)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
    XEventsQueued(display, QueuedAfterReading);
  }
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  // Latin-1 bytes are the first 256 code points: 0xE9 becomes 0xC3 0xA9.
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// STRING is Latin-1: what it cannot hold becomes "?".
std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  for (char16_t unit : Utf8ToUtf16(text)) {
    // Surrogate halves of characters beyond U+FFFF are above 0xFF too, so they also become '?'.
    out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  }
  return out;
}

}  // namespace

X11Clipboard::X11Clipboard(X11Connection& connection)
    : connection_(connection) {
  {
    auto lock = connection_.Lock();
    XSetWindowAttributes attributes{};
    // A 1 × 1 InputOnly window off the screen at (-10, -10): it only owns the selection and is
    // never drawn.
    owner_ =
        XCreateWindow(connection_.display(), connection_.root(), -10, -10, 1, 1,
                      0, 0, InputOnly, CopyFromParent, 0, &attributes);
    // Synced so the window exists on the server before SetText names it as owner.
    XSync(connection_.display(), False);
  }
  std::string error;
  // A second connection to the same display carries the reads, each waiting on its own event
  // queue; when it cannot open, GetText reports kLockFailed unless this object owns the clipboard
  // itself.
  reader_ = X11Connection::Open(connection_.name(), &error);
  if (reader_ != nullptr) {
    auto lock = reader_->Lock();
    reader_window_ = XCreateSimpleWindow(reader_->display(), reader_->root(),
                                         -10, -10, 1, 1, 0, 0, 0);
    // PropertyChange events are how the chunks of an INCR transfer arrive.
    XSelectInput(reader_->display(), reader_window_, PropertyChangeMask);
    XSync(reader_->display(), False);
  }
}

X11Clipboard::~X11Clipboard() {
  if (reader_ != nullptr) {
    auto lock = reader_->Lock();
    XDestroyWindow(reader_->display(), reader_window_);
    XSync(reader_->display(), False);
  }
  auto lock = connection_.Lock();
  ErrorTrap trap;
  XDestroyWindow(connection_.display(), owner_);
  trap.Sync(connection_.display());
}

bool X11Clipboard::Open(ErrorCode* /*error*/) { return true; }

void X11Clipboard::Close() {}

std::optional<std::string> X11Clipboard::ReadLocked(Atom target,
                                                    bool* timed_out) {
  Display* display = reader_->display();
  const Atom clipboard = reader_->GetAtom("CLIPBOARD");
  const Atom property = reader_->GetAtom("BOX_CLIPBOARD");
  const Atom incr = reader_->GetAtom("INCR");
  // One deadline covers the whole read, INCR chunks included.
  const Clock::time_point deadline = Clock::now() + kReadTimeout;
  XEvent event;
  // Stale notifications of an earlier read that timed out.
  while (XCheckTypedWindowEvent(display, reader_window_, SelectionNotify,
                                &event)) {
  }
  // Cleared so that a value left from an earlier read is not taken for this one's.
  XDeleteProperty(display, reader_window_, property);
  XConvertSelection(display, clipboard, target, property, reader_window_,
                    CurrentTime);
  XFlush(display);
  for (;;) {
    if (!WaitForEvent(display, reader_window_, SelectionNotify, deadline,
                      &event)) {
      *timed_out = true;
      return std::nullopt;
    }
    // Notifications for other selections are skipped.
    if (event.xselection.selection == clipboard) break;
  }
  // A None property means the owner cannot give this target; this is not a timeout, so GetText may
  // still ask for another target.
  if (event.xselection.property == None) return std::nullopt;
  std::optional<Property> data =
      GetProperty(*reader_, reader_window_, property);
  if (!data) return std::nullopt;
  // A plain reply is the whole value; the property is deleted after reading.
  if (data->type != incr) {
    XDeleteProperty(display, reader_window_, property);
    XFlush(display);
    return data->bytes;
  }
  // Incremental: each chunk arrives as a new value of the property, which
  // we delete to ask for the next; an empty chunk ends it.
  std::string text;
  while (
      XCheckTypedWindowEvent(display, reader_window_, PropertyNotify, &event)) {
  }
  // Old PropertyNotify events are dropped first; deleting the INCR property then asks the owner
  // for the first chunk.
  XDeleteProperty(display, reader_window_, property);
  XFlush(display);
  for (;;) {
    if (!WaitForEvent(display, reader_window_, PropertyNotify, deadline,
                      &event)) {
      *timed_out = true;
      return std::nullopt;
    }
    // Only new values of this property carry chunks; the reader's own deletions also raise
    // PropertyNotify and are skipped here.
    if (event.xproperty.atom != property ||
        event.xproperty.state != PropertyNewValue) {
      continue;
    }
    std::optional<Property> chunk =
        GetProperty(*reader_, reader_window_, property);
    XDeleteProperty(display, reader_window_, property);
    XFlush(display);
    // An unreadable or empty chunk ends the read with the text gathered so far.
    if (!chunk || chunk->bytes.empty()) return text;
    text += chunk->bytes;
  }
}

ClipboardText X11Clipboard::GetText() {
  ClipboardText result;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Text this object set is served without a conversion while the owner window is still ours; if
    // ownership went elsewhere, the copy is dropped.
    if (owned_) {
      auto x = connection_.Lock();
      const Window owner = XGetSelectionOwner(connection_.display(),
                                              connection_.GetAtom("CLIPBOARD"));
      if (owner == owner_) {
        std::string text = *owned_;
        // Cut at the first NUL, as the conversion path does.
        text = text.substr(0, text.find('\0'));
        result.status = ClipboardText::Status::kOk;
        result.text = Utf8ToUtf16(text);
        return result;
      }
      owned_.reset();
    }
  }
  if (reader_ == nullptr) {
    result.status = ClipboardText::Status::kLockFailed;
    return result;
  }
  auto lock = reader_->Lock();
  const Atom clipboard = reader_->GetAtom("CLIPBOARD");
  // No owner at all: result keeps its default status, kNoData.
  if (XGetSelectionOwner(reader_->display(), clipboard) == None) {
    return result;  // kNoData
  }
  bool timed_out = false;
  std::optional<std::string> text =
      ReadLocked(reader_->GetAtom("UTF8_STRING"), &timed_out);
  // UTF8_STRING is asked for first; only an owner that refused it, not one that timed out, is then
  // asked for STRING, whose Latin-1 bytes are converted.
  if (!text && !timed_out) {
    text = ReadLocked(XA_STRING, &timed_out);
    if (text) text = Latin1ToUtf8(*text);
  }
  if (!text) {
    if (timed_out) {
      BOX_LOG_WARNING(log::kDriver)
          << "The clipboard's owner did not answer in time";
      result.status = ClipboardText::Status::kLockFailed;
    }
    return result;
  }
  // find returns npos when there is no NUL, so min keeps the whole text.
  text->resize(std::min(text->size(), text->find('\0')));
  result.status = ClipboardText::Status::kOk;
  result.text = Utf8ToUtf16(*text);
  return result;
}

ClipboardSetStatus X11Clipboard::SetText(std::u16string_view text) {
  // Text past the first NUL is dropped before conversion.
  std::u16string units(text.substr(0, text.find(u'\0')));
  std::string utf8 = Utf16ToUtf8(units);
  std::lock_guard<std::mutex> lock(mu_);
  auto x = connection_.Lock();
  Display* display = connection_.display();
  const Atom clipboard = connection_.GetAtom("CLIPBOARD");
  ErrorTrap trap;
  XSetSelectionOwner(display, clipboard, owner_, CurrentTime);
  // Ownership counts only if the server now names this window as owner and raised no error.
  const bool owned =
      XGetSelectionOwner(display, clipboard) == owner_ && trap.Sync(display);
  if (!owned) return ClipboardSetStatus::kLockFailed;
  owned_ = std::move(utf8);
  return ClipboardSetStatus::kOk;
}

bool X11Clipboard::HandleEvent(const XEvent& event) {
  if (event.type == SelectionClear) {
    // Another client took the selection, so the kept text no longer is what the clipboard holds.
    if (event.xselectionclear.window != owner_) return false;
    std::lock_guard<std::mutex> lock(mu_);
    owned_.reset();
    return true;
  }
  if (event.type != SelectionRequest) return false;
  const XSelectionRequestEvent& request = event.xselectionrequest;
  if (request.owner != owner_) return false;
  Display* display = connection_.display();
  const Atom targets = connection_.GetAtom("TARGETS");
  const Atom utf8 = connection_.GetAtom("UTF8_STRING");
  const Atom text_atom = connection_.GetAtom("TEXT");
  const Atom plain = connection_.GetAtom("text/plain;charset=utf-8");
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Obsolete clients leave the property None: they mean the target's name.
  const Atom property =
      request.property != None ? request.property : request.target;
  reply.property = None;
  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied under mu_ so that no lock of this object is held during the X calls below.
    text = owned_;
  }
  ErrorTrap trap;
  // Requests for another selection, or made when no text is kept, get a reply with property None,
  // which refuses them.
  if (text && request.selection == connection_.GetAtom("CLIPBOARD")) {
    if (request.target == targets) {
      // TARGETS lists the five targets this owner serves, as 32-bit atoms.
      const Atom list[] = {targets, utf8, text_atom, plain, XA_STRING};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32,
                      PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 5);
      reply.property = property;
    } else if (request.target == utf8 || request.target == text_atom ||
               request.target == plain || request.target == XA_STRING) {
      // STRING gets Latin-1 with '?' for what it cannot hold; the other text targets get the kept
      // UTF-8 bytes, typed UTF8_STRING.
      const std::string bytes =
          request.target == XA_STRING ? Utf8ToLatin1(*text) : *text;
      XChangeProperty(display, request.requestor, property,
                      request.target == XA_STRING ? XA_STRING : utf8, 8,
                      PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
      reply.property = property;
    }
  }
  // A reply is sent in every case, refusals included, so the requestor is never left waiting for
  // an answer.
  XSendEvent(display, request.requestor, False, NoEventMask,
             reinterpret_cast<XEvent*>(&reply));
  trap.Sync(display);
  return true;
}

}  // namespace velmo::platform::x11
