// The D-Bus side of the x11 backend's AT-SPI accessibility: messages and
// calls over libdbus, and the shared connection to the accessibility bus
// (Bus) with the private connections applications offer and what is known of
// applications for good.
//
// Threading: libdbus connections are thread-safe (dbus_threads_init_default
// is called before any is made) and a Bus is shared by every thread. Its
// table of private connections and its tables of what is known have a mutex
// each, held only to look up or store, never across a call. libatspi's own
// bus state, which is not thread-safe, is never used.
//
// Ownership: a Bus owns its connections and closes them when it goes;
// Message and Connection hold one reference each.
#ifndef BOX_PLATFORM_X11_ATSPI_BUS_H_
#define BOX_PLATFORM_X11_ATSPI_BUS_H_

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace velmo::platform::x11::atspi {

inline constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kComponent[] = "org.a11y.atspi.Component";
inline constexpr char kText[] = "org.a11y.atspi.Text";
inline constexpr char kEditableText[] = "org.a11y.atspi.EditableText";
inline constexpr char kValue[] = "org.a11y.atspi.Value";
inline constexpr char kTable[] = "org.a11y.atspi.Table";
inline constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
inline constexpr char kRegistry[] = "org.a11y.atspi.Registry";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kCache[] = "org.a11y.atspi.Cache";
inline constexpr char kCachePath[] = "/org/a11y/atspi/cache";

struct MessageDeleter {
  void operator()(DBusMessage* m) const {
    if (m) dbus_message_unref(m);
  }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

struct ConnectionDeleter {
  void operator()(DBusConnection* c) const {
    if (c) dbus_connection_unref(c);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionDeleter>;

// The arguments of a call: none, one or two strings, an unsigned, one or
// two integers, or a point (two integers and an unsigned). Strings are
// copied into the message when it is made.
struct Args {
  enum class Kind { kNone, kStrings, kUint, kInts, kInt, kPoint };
  Kind kind = Kind::kNone;
  const char* first = nullptr;
  const char* second = nullptr;
  uint32_t u = 0;
  int32_t i1 = 0, i2 = 0;

  static Args None() { return {}; }
  static Args Strings(const char* a, const char* b = nullptr) {
    return {Kind::kStrings, a, b};
  }
  static Args Uint(uint32_t value) {
    Args args;
    args.kind = Kind::kUint;
    args.u = value;
    return args;
  }
  static Args Ints(int32_t a, int32_t b) {
    Args args;
    args.kind = Kind::kInts;
    args.i1 = a;
    args.i2 = b;
    return args;
  }
  static Args Int(int32_t a) {
    Args args;
    args.kind = Kind::kInt;
    args.i1 = a;
    return args;
  }
  static Args Point(int32_t x, int32_t y, uint32_t coord_type) {
    Args args;
    args.kind = Kind::kPoint;
    args.i1 = x;
    args.i2 = y;
    args.u = coord_type;
    return args;
  }
};

// A method call, or null when libdbus refuses it (a malformed name or path
// from an application).
Message NewCall(const char* destination, const std::string& path,
                const char* iface, const char* method, const Args& args);

// A private connection to `address`, registered with the bus when it is one;
// null (and *error set) when it cannot be made. It never ends the process
// when the other side goes away.
DBusConnection* OpenPrivate(const std::string& address, bool message_bus,
                            std::string* error);
void ClosePrivate(DBusConnection* c);

// Whether a D-Bus address is one local socket ("unix:path=" or
// "unix:abstract="). An application chooses the address of its private
// connection; libdbus would also run a program ("unixexec:") or reach
// another machine ("tcp:") for it.
bool IsLocalSocket(const char* address);

// One blocking call on `c`; null when it failed.
Message CallOn(DBusConnection* c, const char* destination,
               const std::string& path, const char* iface, const char* method,
               const Args& args, int timeout_ms, std::string* error,
               bool* timed_out = nullptr);

// The accessibility bus's address: `configured`, else $AT_SPI_BUS_ADDRESS,
// else what the session bus's org.a11y.Bus hands out. Without a session bus
// address in the environment there is none (D-Bus autolaunch is never
// tried).
bool FindBusAddress(const std::string& configured, std::string* address,
                    std::string* error);

// The connection to the accessibility bus, shared by Automations and their
// Elements, and the private connections that applications offer
// (GetApplicationBusAddress): a call on one of those skips the bus daemon, a
// hop each way.
class Bus {
 public:
  // Takes `connection` (a private connection, see OpenPrivate).
  Bus(DBusConnection* connection, int timeout_ms)
      : connection_(connection), timeout_ms_(timeout_ms) {}
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  int timeout_ms() const { return timeout_ms_; }
  bool closed() const { return !dbus_connection_get_is_connected(connection_); }

  // The connection to call `bus_name` on, and the destination to give:
  // the application's private connection (no destination) when it offers
  // one, else the bus.
  Connection For(const std::string& bus_name, const char** destination);

  // What is known of applications for good: their processes (an
  // application's unique name is never reused).
  std::optional<ProcessId> Pid(const std::string& bus_name);
  void SetPid(const std::string& bus_name, ProcessId pid);

  // What an element keeps for its life: its role and its interfaces. Kept
  // by the element's reference (an application never reuses an object path
  // for another element); forgotten all at once past a bound.
  struct Kind {
    uint32_t role = 0;
    bool component = false, text = false, editable = false, value = false;
    bool table = false;
    // Not for life, hints: it had children when last read, and these (the
    // paths of those in the same application).
    bool parent = false;
    std::vector<std::string> children;
  };
  std::optional<Kind> KindOf(const std::string& key);
  void SetKind(const std::string& key, const Kind& kind);
  // True the first time it is asked for an application, false after: its
  // kinds are asked for in bulk once.
  bool FirstKindsAsk(const std::string& bus_name);

  // One blocking call; null when it failed.
  Message CallSync(const std::string& bus, const std::string& path,
                   const char* iface, const char* method,
                   const Args& args = Args::None(),
                   std::string* error = nullptr);

  // An application that let a call time out is not asked again for a
  // while: a hung application must not cost a whole timeout per element of
  // every walk.
  bool Silent(const std::string& bus_name);
  void NoteTimeout(const std::string& bus_name);

 private:
  // The application's private connection; null when it offers none.
  DBusConnection* OpenPeer(const std::string& bus_name);

  DBusConnection* connection_;
  int timeout_ms_;
  std::mutex mutex_;                              // guards peers_
  std::map<std::string, DBusConnection*> peers_;  // null: none offered
  static constexpr size_t kMaxKinds = 200000;
  static constexpr std::chrono::seconds kSilence{5};
  std::mutex known_mutex_;  // guards the four below
  std::map<std::string, std::chrono::steady_clock::time_point> silent_until_;
  std::map<std::string, ProcessId> pids_;
  std::unordered_map<std::string, Kind> kinds_;
  std::set<std::string> kinds_asked_;
};

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_BUS_H_
