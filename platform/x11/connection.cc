#include "platform/x11/connection.h"

#include <unistd.h>

#include <cstdlib>

#include "core/common/logging.h"

namespace velmo::platform::x11 {
namespace {

thread_local ErrorTrap* current_trap = nullptr;

// Our open connections and the lost flags of the displays they reach.
struct Registry {
  std::mutex mu;
  std::map<Display*, std::shared_ptr<std::atomic<bool>>> open;
  std::map<std::string, std::weak_ptr<std::atomic<bool>>> displays;
  std::vector<Display*> lost;  // never closed, see ~X11Connection
};

Registry& Connections() {
  // Never destroyed: an I/O error may come while static destructors run.
  static Registry* const registry = new Registry;
  return *registry;
}

XIOErrorHandler default_io_error_handler = nullptr;

// Process-wide: called by Xlib on whichever thread found the connection
// gone, with Xlib's lock of that display held (no X call may be made here).
int OnIoError(Display* display) {
  std::shared_ptr<std::atomic<bool>> lost;
  {
    Registry& registry = Connections();
    std::lock_guard<std::mutex> lock(registry.mu);
    const auto it = registry.open.find(display);
    if (it != registry.open.end()) lost = it->second;
  }
  if (lost == nullptr) {
    // Not ours: Xlib's default message, then its exit handler.
    return default_io_error_handler ? default_io_error_handler(display) : 0;
  }
  if (!lost->exchange(true)) {
    BOX_LOG_ERROR(log::kDriver)
        << "The X server of display \"" << DisplayString(display)
        << "\" is lost; every later call on it fails";
  }
  return 0;
}

// Ours: returning leaves the connection dead instead of ending the process.
void StayAlive(Display*, void*) {}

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
    default_io_error_handler = XSetIOErrorHandler(OnIoError);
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
  XSetIOErrorExitHandler(display, StayAlive, nullptr);
  std::shared_ptr<std::atomic<bool>> lost;
  {
    Registry& registry = Connections();
    std::lock_guard<std::mutex> lock(registry.mu);
    lost = registry.displays[name].lock();
    // A display lost before is a new server now.
    if (lost == nullptr || lost->load()) {
      lost = std::make_shared<std::atomic<bool>>(false);
      registry.displays[name] = lost;
    }
    registry.open[display] = lost;
  }
  return std::unique_ptr<X11Connection>(
      new X11Connection(display, name, std::move(lost)));
}

X11Connection::X11Connection(Display* display, std::string name,
                             std::shared_ptr<std::atomic<bool>> lost)
    : display_(display),
      lost_(std::move(lost)),
      root_(DefaultRootWindow(display)),
      screen_(DefaultScreen(display)),
      name_(std::move(name)) {}

X11Connection::~X11Connection() {
  if (lost()) {
    // Xlib's state of a connection it lost is not fit to close (with
    // threads, closing waits for a reader that is gone): only the socket
    // is let go, and the few bytes of the Display kept.
    close(ConnectionNumber(display_));
  } else {
    XCloseDisplay(display_);
  }
  Registry& registry = Connections();
  std::lock_guard<std::mutex> lock(registry.mu);
  if (lost()) registry.lost.push_back(display_);
  const auto it = registry.open.find(display_);
  // Unless another connection opened since got the same address.
  if (it != registry.open.end() && it->second == lost_) registry.open.erase(it);
}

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
