#include "platform/x11/connection.h"

#include <cstdlib>

#include "core/common/logging.h"

namespace velmo::platform::x11 {
namespace {

thread_local ErrorTrap* current_trap = nullptr;

// The longest property the backend reads, in 32-bit units (an icon set of a
// few hundred pixels square fits many times over).
constexpr long kMaxPropertyLongs = 16 * 1024 * 1024;

}  // namespace

int RecordError(Display* display, XErrorEvent* event) {
  if (ErrorTrap* trap = current_trap) {
    if (trap->error_code_ == 0) {
      trap->error_code_ = event->error_code;
      trap->request_code_ = event->request_code;
    }
    return 0;
  }
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof(text));
  BOX_LOG_DEBUG(log::kDriver)
      << "X error outside a trap: " << text << " (request "
      << int{event->request_code} << ", resource " << event->resourceid << ")";
  return 0;
}

ErrorTrap::ErrorTrap() : outer_(current_trap) { current_trap = this; }

ErrorTrap::~ErrorTrap() { current_trap = outer_; }

bool ErrorTrap::Sync(Display* display) {
  XSync(display, False);
  return !failed();
}

std::unique_ptr<X11Connection> X11Connection::Open(
    const std::string& display_name, std::string* error) {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(RecordError);
  });
  const char* env = std::getenv("DISPLAY");
  const std::string name =
      !display_name.empty() ? display_name : (env != nullptr ? env : "");
  if (name.empty()) {
    *error = "No X display: DISPLAY is not set";
    return nullptr;
  }
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) {
    *error = "Cannot open X display \"" + name + "\"";
    return nullptr;
  }
  return std::unique_ptr<X11Connection>(new X11Connection(display, name));
}

X11Connection::X11Connection(Display* display, std::string name)
    : display_(display),
      root_(DefaultRootWindow(display)),
      screen_(DefaultScreen(display)),
      name_(std::move(name)) {}

X11Connection::~X11Connection() { XCloseDisplay(display_); }

Atom X11Connection::GetAtom(const char* name) {
  const auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  const Atom atom = XInternAtom(display_, name, False);
  atoms_.emplace(name, atom);
  return atom;
}

std::optional<Property> GetProperty(X11Connection& connection, Window window,
                                    Atom property, Atom type) {
  ErrorTrap trap;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(
      connection.display(), window, property, 0, kMaxPropertyLongs, False, type,
      &actual_type, &format, &count, &after, &data);
  if (status != Success || trap.failed() || actual_type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property result;
  result.type = actual_type;
  result.format = format;
  if (type != AnyPropertyType && actual_type != type) {
    XFree(data);
    return std::nullopt;
  }
  if (format == 8) {
    result.bytes.assign(reinterpret_cast<const char*>(data), count);
  } else if (format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    result.items.assign(longs, longs + count);
  } else if (format == 16) {
    const auto* shorts = reinterpret_cast<const unsigned short*>(data);
    result.items.assign(shorts, shorts + count);
  }
  XFree(data);
  return result;
}

}  // namespace velmo::platform::x11
