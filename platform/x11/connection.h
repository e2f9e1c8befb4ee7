// One connection to the X server, shared by every concern of the x11 backend,
// and the trapping of X errors where they occur.
//
// Xlib reports a failed request (a window that closed, a grab another client
// holds) through a process-wide error handler whose default prints and exits.
// The backend installs a handler that records the error instead: an
// ErrorTrap on the calling thread collects what the calls made during its
// life raised, and an error outside any trap is logged and dropped.
//
// A lost server never ends the process. Xlib's I/O error handler is
// process-wide too; the backend's marks the connection lost (and every other
// connection of ours to that display, since the server is gone for them
// all), and each connection of ours has an exit handler that returns instead
// of exiting. Xlib then answers later calls on the connection at once, with
// nothing; callers check lost() to tell why, and should make none (a lost
// connection is never closed, only its socket). A connection this backend
// did not open keeps Xlib's default (message and exit).
//
// Threading: Xlib is initialised for threads, and every use of the display
// holds the connection's mutex (X11Lock), so a sequence of requests and the
// errors they raise belong to one caller. Callbacks into the driver (hooks,
// pump messages) are never made with the mutex held.
// Ownership: the connection owns the Display and closes it when destroyed.
#ifndef BOX_PLATFORM_X11_CONNECTION_H_
#define BOX_PLATFORM_X11_CONNECTION_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {

// The errors raised on this thread while the trap lives. Traps nest: the
// innermost collects.
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far on
  // `display`, so that their errors are in; true when none failed.
  bool Sync(Display* display);
  bool failed() const { return error_code_ != 0; }
  // The first error's code (BadWindow, BadAccess, ...), 0 for none.
  int error_code() const { return error_code_; }
  // The first error's request opcode.
  int request_code() const { return request_code_; }

 private:
  friend int RecordError(Display*, XErrorEvent*);
  int error_code_ = 0;
  int request_code_ = 0;
  ErrorTrap* outer_ = nullptr;
};

class X11Connection {
 public:
  // Opens `display_name` (empty: $DISPLAY). Null, with a message naming the
  // display, when there is no server to talk to.
  static std::unique_ptr<X11Connection> Open(const std::string& display_name,
                                             std::string* error);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  // Whether the server was lost (an I/O error on this connection or on
  // another of ours to the same display). Once lost, always lost.
  bool lost() const { return lost_->load(); }
  Window root() const { return root_; }
  int screen() const { return screen_; }
  const std::string& name() const { return name_; }

  // Held around every use of display().
  std::unique_lock<std::mutex> Lock() {
    return std::unique_lock<std::mutex>(mu_);
  }

  // The atom of `name`, interned once.
  // REQUIRES: the lock is held.
  Atom GetAtom(const char* name);

 private:
  X11Connection(Display* display, std::string name,
                std::shared_ptr<std::atomic<bool>> lost);

  Display* display_;
  // Shared by the connections of this process to one display.
  std::shared_ptr<std::atomic<bool>> lost_;
  Window root_;
  int screen_;
  std::string name_;
  std::mutex mu_;
  std::map<std::string, Atom> atoms_;  // guarded by mu_
};

// A window property as read: 8-bit formats in `bytes`, 32-bit ones in
// `items` (Xlib hands 32-bit items over as longs).
struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;
  std::vector<unsigned long> items;
};

// Reads `property` of `window` (of `type`, or any type). No value when the
// window or property is missing or of another type; errors are trapped.
// REQUIRES: the connection's lock is held.
std::optional<Property> GetProperty(X11Connection& connection, Window window,
                                    Atom property, Atom type = AnyPropertyType);

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_CONNECTION_H_
