#include "platform/x11/atspi/atspi_accessibility.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/common/logging.h"

namespace velmo::platform::x11 {
namespace {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kEditableText[] = "org.a11y.atspi.EditableText";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr HResult kSFalse = 1;

// A libdbus error, freed on every path.
class ErrorHolder {
 public:
  ErrorHolder() { dbus_error_init(&error_); }
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() { dbus_error_free(&error_); }
  DBusError* get() { return &error_; }
  std::string message() const {
    return dbus_error_is_set(&error_) ? error_.message : "unknown error";
  }

 private:
  DBusError error_;
};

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

// The arguments of a call: none, one or two strings, an unsigned, or two
// integers. Strings are copied into the message when it is made.
struct Args {
  enum class Kind { kNone, kStrings, kUint, kInts };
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
};

// A method call, or null when libdbus refuses it (a malformed name or path
// from an application).
Message NewCall(const char* destination, const std::string& path,
                const char* iface, const char* method, const Args& args) {
  if (!dbus_validate_path(path.c_str(), nullptr) ||
      (destination && !dbus_validate_bus_name(destination, nullptr))) {
    return nullptr;
  }
  Message m(
      dbus_message_new_method_call(destination, path.c_str(), iface, method));
  if (!m) return nullptr;
  bool ok = true;
  switch (args.kind) {
    case Args::Kind::kNone:
      break;
    case Args::Kind::kStrings:
      if (!dbus_validate_utf8(args.first, nullptr) ||
          (args.second && !dbus_validate_utf8(args.second, nullptr))) {
        return nullptr;
      }
      ok = args.second
               ? dbus_message_append_args(m.get(), DBUS_TYPE_STRING,
                                          &args.first, DBUS_TYPE_STRING,
                                          &args.second, DBUS_TYPE_INVALID)
               : dbus_message_append_args(m.get(), DBUS_TYPE_STRING,
                                          &args.first, DBUS_TYPE_INVALID);
      break;
    case Args::Kind::kUint:
      ok = dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &args.u,
                                    DBUS_TYPE_INVALID);
      break;
    case Args::Kind::kInts:
      ok = dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &args.i1,
                                    DBUS_TYPE_INT32, &args.i2,
                                    DBUS_TYPE_INVALID);
      break;
  }
  return ok ? std::move(m) : nullptr;
}

// A private connection to `address`, registered with the bus when it is one;
// null (and *error set) when it cannot be made.
DBusConnection* OpenPrivate(const std::string& address, bool message_bus,
                            std::string* error) {
  ErrorHolder holder;
  DBusConnection* c =
      dbus_connection_open_private(address.c_str(), holder.get());
  if (!c) {
    *error = holder.message();
    return nullptr;
  }
  // A bus or application that goes away must not end the process.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  if (message_bus && !dbus_bus_register(c, holder.get())) {
    *error = holder.message();
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return nullptr;
  }
  return c;
}

void ClosePrivate(DBusConnection* c) {
  if (!c) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

// Whether a D-Bus address is one local socket ("unix:path=" or
// "unix:abstract="). An application chooses the address of its private
// connection; libdbus would also run a program ("unixexec:") or reach
// another machine ("tcp:") for it.
bool IsLocalSocket(const char* address) {
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  if (!dbus_parse_address(address, &entries, &count, nullptr)) return false;
  const bool local =
      count == 1 &&
      std::string_view(dbus_address_entry_get_method(entries[0])) == "unix" &&
      (dbus_address_entry_get_value(entries[0], "path") != nullptr ||
       dbus_address_entry_get_value(entries[0], "abstract") != nullptr);
  dbus_address_entries_free(entries);
  return local;
}

// One blocking call on `c`; null when it failed.
Message CallOn(DBusConnection* c, const char* destination,
               const std::string& path, const char* iface, const char* method,
               const Args& args, int timeout_ms, std::string* error,
               bool* timed_out = nullptr) {
  Message call = NewCall(destination, path, iface, method, args);
  if (!call) {
    if (error) *error = "malformed call";
    return nullptr;
  }
  ErrorHolder holder;
  Message reply(dbus_connection_send_with_reply_and_block(
      c, call.get(), timeout_ms, holder.get()));
  if (!reply && error) *error = holder.message();
  if (!reply && timed_out) {
    *timed_out = dbus_error_has_name(holder.get(), DBUS_ERROR_NO_REPLY);
  }
  return reply;
}

}  // namespace

// The connection to the accessibility bus, shared by Automations and their
// Elements, and the private connections that applications offer
// (GetApplicationBusAddress): a call on one of those skips the bus daemon, a
// hop each way. libdbus connections are thread-safe; the table of private
// connections has its own lock. libatspi's own connection is never used.
class AtspiBus {
 public:
  AtspiBus(DBusConnection* connection, int timeout_ms)
      : connection_(connection), timeout_ms_(timeout_ms) {}
  ~AtspiBus() {
    for (auto& [name, peer] : peers_) ClosePrivate(peer);
    ClosePrivate(connection_);
  }
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  int timeout_ms() const { return timeout_ms_; }
  bool closed() const { return !dbus_connection_get_is_connected(connection_); }

  // The connection to call `bus_name` on, and the destination to give:
  // the application's private connection (no destination) when it offers
  // one, else the bus.
  Connection For(const std::string& bus_name, const char** destination) {
    *destination = bus_name.c_str();
    if (!bus_name.empty() && bus_name[0] == ':') {
      std::unique_lock<std::mutex> lock(mutex_);
      auto it = peers_.find(bus_name);
      if (it == peers_.end()) {
        // Asked without the lock: other applications' calls go on meanwhile.
        lock.unlock();
        DBusConnection* peer = OpenPeer(bus_name);
        lock.lock();
        bool added = false;
        std::tie(it, added) = peers_.emplace(bus_name, peer);
        if (!added) ClosePrivate(peer);  // another thread was first
      } else if (it->second && !dbus_connection_get_is_connected(it->second)) {
        // The application went away; its name is never reused.
        ClosePrivate(it->second);
        it->second = nullptr;
      }
      if (it->second) {
        *destination = nullptr;
        return Connection(dbus_connection_ref(it->second));
      }
    }
    return Connection(dbus_connection_ref(connection_));
  }

  // What is known of applications for good: their processes and their
  // localized role names (an application's unique name is never reused).
  std::optional<ProcessId> Pid(const std::string& bus_name) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    auto it = pids_.find(bus_name);
    if (it == pids_.end()) return std::nullopt;
    return it->second;
  }
  void SetPid(const std::string& bus_name, ProcessId pid) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    pids_[bus_name] = pid;
  }
  std::optional<std::string> RoleName(const std::string& bus_name,
                                      uint32_t role) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    auto it = role_names_.find({bus_name, role});
    if (it == role_names_.end()) return std::nullopt;
    return it->second;
  }
  void SetRoleName(const std::string& bus_name, uint32_t role,
                   std::string name) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    role_names_[{bus_name, role}] = std::move(name);
  }

  // What an element keeps for its life: its role and its interfaces. Kept
  // by the element's reference (an application never reuses an object path
  // for another element); forgotten all at once past a bound.
  struct Kind {
    uint32_t role = 0;
    bool component = false, text = false, editable = false, value = false;
    // Not for life, hints: it had children when last read, and these (the
    // paths of those in the same application).
    bool parent = false;
    std::vector<std::string> children;
  };
  std::optional<Kind> KindOf(const std::string& key) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    auto it = kinds_.find(key);
    if (it == kinds_.end()) return std::nullopt;
    return it->second;
  }
  void SetKind(const std::string& key, const Kind& kind) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    if (kinds_.size() >= kMaxKinds) kinds_.clear();
    kinds_[key] = kind;
  }

  // One blocking call; null when it failed.
  Message CallSync(const std::string& bus, const std::string& path,
                   const char* iface, const char* method,
                   const Args& args = Args::None(),
                   std::string* error = nullptr) {
    if (Silent(bus)) {
      if (error) *error = "the application does not answer";
      return nullptr;
    }
    const char* destination = nullptr;
    Connection c = For(bus, &destination);
    bool timed_out = false;
    Message reply = CallOn(c.get(), destination, path, iface, method, args,
                           timeout_ms_, error, &timed_out);
    if (timed_out) NoteTimeout(bus);
    return reply;
  }

  // An application that let a call time out is not asked again for a
  // while: a hung application must not cost a whole timeout per element of
  // every walk.
  bool Silent(const std::string& bus_name) {
    std::lock_guard<std::mutex> lock(known_mutex_);
    auto it = silent_until_.find(bus_name);
    if (it == silent_until_.end()) return false;
    if (std::chrono::steady_clock::now() < it->second) return true;
    silent_until_.erase(it);
    return false;
  }
  void NoteTimeout(const std::string& bus_name) {
    {
      std::lock_guard<std::mutex> lock(known_mutex_);
      silent_until_[bus_name] = std::chrono::steady_clock::now() + kSilence;
    }
    BOX_LOG_WARNING(log::kDriver)
        << "AT-SPI application " << bus_name
        << " does not answer; not asked again for "
        << std::chrono::duration_cast<std::chrono::seconds>(kSilence).count()
        << " s";
  }

 private:
  // The application's private connection; null when it offers none.
  DBusConnection* OpenPeer(const std::string& bus_name) {
    std::string error;
    Message reply = CallOn(
        connection_, bus_name.c_str(), kRootPath, "org.a11y.atspi.Application",
        "GetApplicationBusAddress", Args::None(), timeout_ms_, &error);
    const char* address = nullptr;
    if (!reply ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address,
                               DBUS_TYPE_INVALID) ||
        !*address) {
      return nullptr;
    }
    if (!IsLocalSocket(address)) {
      BOX_LOG_WARNING(log::kDriver)
          << "AT-SPI application " << bus_name
          << " offers a connection that is no local socket: " << address;
      return nullptr;
    }
    DBusConnection* peer = OpenPrivate(address, false, &error);
    if (!peer) {
      BOX_LOG_DEBUG(log::kDriver)
          << "AT-SPI application " << bus_name << " offers " << address
          << " but it cannot be reached: " << error;
    }
    return peer;
  }

  DBusConnection* connection_;
  int timeout_ms_;
  std::mutex mutex_;                              // guards peers_
  std::map<std::string, DBusConnection*> peers_;  // null: none offered
  static constexpr size_t kMaxKinds = 200000;
  static constexpr std::chrono::seconds kSilence{5};
  std::mutex known_mutex_;  // guards the four below
  std::map<std::string, std::chrono::steady_clock::time_point> silent_until_;
  std::map<std::string, ProcessId> pids_;
  std::map<std::pair<std::string, uint32_t>, std::string> role_names_;
  std::unordered_map<std::string, Kind> kinds_;
};

namespace {

// Calls sent together and answered together: all go out at once, and each
// reply goes to its callback in the order the calls were sent (an
// application answers in that order); a callback may send further calls
// into the same batch.
//
// REQUIRES: used on one thread.
class Batch {
 public:
  // Receives the reply, or null when the call failed.
  using Done = std::function<void(DBusMessage*)>;

  explicit Batch(AtspiBus& bus) : bus_(bus) {}
  ~Batch() { Wait(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void Call(const std::string& bus, const std::string& path, const char* iface,
            const char* method, const Args& args, Done done) {
    // A null pending call (connection gone, malformed call, an application
    // that does not answer) is a failure reported in turn.
    DBusPendingCall* pending = nullptr;
    Connection c;
    if (!bus_.Silent(bus)) {
      const char* destination = nullptr;
      c = bus_.For(bus, &destination);
      Message call = NewCall(destination, path, iface, method, args);
      if (call && !dbus_connection_send_with_reply(
                      c.get(), call.get(), &pending, bus_.timeout_ms())) {
        pending = nullptr;
      }
    }
    queue_.push_back({pending, std::move(c), bus, std::move(done)});
  }

  // Runs until every call (and every call its callbacks sent) is answered;
  // each call carries its own timeout, so this ends. Then drops what else
  // arrived on the connections (the events applications send), which nobody
  // here reads.
  void Wait() {
    std::set<DBusConnection*> used;
    while (!queue_.empty()) {
      Pending p = std::move(queue_.front());
      queue_.pop_front();
      Message reply;
      if (p.call) {
        dbus_pending_call_block(p.call);
        reply.reset(dbus_pending_call_steal_reply(p.call));
        dbus_pending_call_unref(p.call);
      }
      if (reply && dbus_message_get_type(reply.get()) !=
                       DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        if (dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY) &&
            !bus_.Silent(p.bus)) {
          bus_.NoteTimeout(p.bus);
        }
        reply.reset();
      }
      if (p.connection && used.insert(p.connection.get()).second) {
        connections_.push_back(std::move(p.connection));
      }
      if (p.done) p.done(reply.get());
    }
    for (Connection& c : connections_) {
      while (dbus_connection_dispatch(c.get()) == DBUS_DISPATCH_DATA_REMAINS) {
      }
    }
    connections_.clear();
  }

 private:
  struct Pending {
    DBusPendingCall* call;
    Connection connection;
    std::string bus;
    Done done;
  };

  AtspiBus& bus_;
  std::deque<Pending> queue_;
  std::vector<Connection> connections_;
};

struct Ref {
  std::string bus;
  std::string path;
};

// Readers of replies; each answers nothing (false, empty) for a reply of
// another shape.
bool ReadUint(DBusMessage* m, uint32_t* out) {
  DBusMessageIter it;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
    return false;
  }
  dbus_message_iter_get_basic(&it, out);
  return true;
}

bool ReadString(DBusMessage* m, std::string* out) {
  DBusMessageIter it;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) {
    return false;
  }
  const char* s = nullptr;
  dbus_message_iter_get_basic(&it, &s);
  *out = s;
  return true;
}

// The array that is a reply's first argument, entered.
bool EnterArray(DBusMessage* m, int element_type, DBusMessageIter* array) {
  DBusMessageIter it;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&it) != element_type) {
    return false;
  }
  dbus_message_iter_recurse(&it, array);
  return true;
}

std::vector<Ref> ReadRefs(DBusMessage* m) {
  std::vector<Ref> refs;
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_STRUCT, &array)) return refs;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&array)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&array, &field);
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) continue;
    const char* bus = nullptr;
    dbus_message_iter_get_basic(&field, &bus);
    dbus_message_iter_next(&field);
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) {
      continue;
    }
    const char* path = nullptr;
    dbus_message_iter_get_basic(&field, &path);
    refs.push_back({bus, path});
  }
  return refs;
}

std::vector<std::string> ReadStrings(DBusMessage* m) {
  std::vector<std::string> strings;
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_STRING, &array)) return strings;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING;
       dbus_message_iter_next(&array)) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&array, &s);
    strings.emplace_back(s);
  }
  return strings;
}

bool ReadExtents(DBusMessage* m, std::array<double, 4>* out) {
  DBusMessageIter it, field;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) {
    return false;
  }
  dbus_message_iter_recurse(&it, &field);
  for (double& v : *out) {
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_INT32) {
      return false;
    }
    int32_t i = 0;
    dbus_message_iter_get_basic(&field, &i);
    v = i;
    dbus_message_iter_next(&field);
  }
  return true;
}

// A property's value (a variant) holding a double.
bool ReadVariantDouble(DBusMessage* m, double* out) {
  DBusMessageIter it, inner;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&it, &inner);
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_DOUBLE) return false;
  dbus_message_iter_get_basic(&inner, out);
  return true;
}

// Calls `on` with each string or int32 property of an a{sv} reply.
void ReadProperties(
    DBusMessage* m,
    const std::function<void(std::string_view, DBusMessageIter*)>& on) {
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_DICT_ENTRY, &array)) return;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&array)) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&array, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
    dbus_message_iter_recurse(&entry, &value);
    on(key, &value);
  }
}

std::string IterString(DBusMessageIter* value) {
  if (dbus_message_iter_get_arg_type(value) != DBUS_TYPE_STRING) return {};
  const char* s = nullptr;
  dbus_message_iter_get_basic(value, &s);
  return s;
}

// The role's English name from libatspi's own table ("push button").
std::string RoleName(uint32_t role) {
  if (role >= ATSPI_ROLE_LAST_DEFINED) return "unknown";
  gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
  std::string out = name ? name : "unknown";
  g_free(name);
  return out;
}

int32_t ControlTypeOf(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return kWindowControlType;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
      return kPaneControlType;
    default:
      return kCustomControlType;
  }
}

bool IsToggleRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
      return true;
    default:
      return false;
  }
}

// An AT-SPI state set: bit n of the array is state n.
struct States {
  uint64_t bits = 0;
  bool Has(AtspiStateType state) const {
    return state < 64 && (bits >> state) & 1u;
  }
};

States ReadStates(DBusMessage* m) {
  States states;
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_UINT32, &array)) return states;
  for (int i = 0;
       i < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32;
       ++i, dbus_message_iter_next(&array)) {
    uint32_t word = 0;
    dbus_message_iter_get_basic(&array, &word);
    states.bits |= static_cast<uint64_t>(word) << (32 * i);
  }
  return states;
}

int32_t ToggleStateOf(const States& states) {
  if (states.Has(ATSPI_STATE_INDETERMINATE)) return 2;
  return states.Has(ATSPI_STATE_CHECKED) ? 1 : 0;
}

// Shortest decimal form that reads back as the same double ("50", "0.25").
std::string FormatNumber(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// One element's data as fetched. Immutable once the fetch is over.
struct Node;

// A parent's children in order, fetched. Holds nodes of one level; a node
// points only upwards (to its parent and its parent's list), so no ownership
// cycle forms.
struct ChildList {
  std::vector<Ref> refs;
  std::vector<std::shared_ptr<const Node>> nodes;  // null: it vanished
};

// Where a node sits: the node, its siblings and its index among them.
struct Position {
  std::shared_ptr<const Node> node;
  std::shared_ptr<ChildList> siblings;  // null for the desktop, stand-ins
  size_t index = 0;

  explicit operator bool() const { return node != nullptr; }
};

struct Node {
  enum class Kind { kDesktop, kAccessible, kStandIn };
  Kind kind = Kind::kAccessible;
  Ref ref;
  ElementProperties properties;
  int32_t child_count = 0;
  // The raw parent (condition ignored); empty for top-level elements, whose
  // parent is an application root, and for the desktop.
  Position parent;
};

class AtspiElement : public Element {
 public:
  AtspiElement(std::shared_ptr<AtspiBus> bus, Position position)
      : bus_(std::move(bus)), position_(std::move(position)) {}

  const ElementProperties& cached() const override {
    return position_.node->properties;
  }

  HResult GetDocumentText(std::string* text) override {
    const Node& node = *position_.node;
    if (node.kind != Node::Kind::kAccessible) return kUiaElementNotAvailable;
    Message reply = bus_->CallSync(node.ref.bus, node.ref.path, kText,
                                   "GetText", Args::Ints(0, -1));
    if (!ReadString(reply.get(), text)) return kUiaElementNotAvailable;
    return kSOk;
  }

  HResult GetToggleState(int32_t* state) override {
    const Node& node = *position_.node;
    if (node.kind != Node::Kind::kAccessible) return kUiaElementNotAvailable;
    Message reply =
        bus_->CallSync(node.ref.bus, node.ref.path, kAccessible, "GetState");
    if (!reply) return kUiaElementNotAvailable;
    *state = ToggleStateOf(ReadStates(reply.get()));
    return kSOk;
  }

  const Position& position() const { return position_; }

 private:
  std::shared_ptr<AtspiBus> bus_;
  Position position_;
};

std::string Key(const Ref& ref) { return ref.bus + '\n' + ref.path; }

// Children lists fetched ahead of the walk, by their parent's reference.
using Prefetched = std::map<std::string, std::shared_ptr<ChildList>>;

// Fetches elements with every call for every element in one batch. A deep
// fetch also asks each element for its children as soon as its child count
// is in, so a whole subtree costs a few round trips per level with all levels
// overlapping, instead of a few round trips per element.
class Fetcher {
 public:
  explicit Fetcher(AtspiBus& bus) : bus_(bus) {}

  // The children of `parent`, fetched: `refs` when given, else those the
  // parent lists. With `prefetched`, descendants are fetched too (at most
  // kPrefetchBudget elements in all) and their children lists stored there.
  // Null when the parent could not list its children.
  std::shared_ptr<ChildList> Fetch(const Position& parent,
                                   const std::vector<Ref>* refs,
                                   Prefetched* prefetched) {
    deep_ = prefetched != nullptr;
    std::vector<size_t> top;
    bool listed = true;
    {
      Batch batch(bus_);
      if (refs) {
        for (const Ref& ref : *refs) top.push_back(Add(batch, ref));
      } else {
        const Ref& ref = parent.node->ref;
        batch.Call(ref.bus, ref.path, kAccessible, "GetChildren", Args::None(),
                   [this, &batch, &top, &listed](DBusMessage* reply) {
                     listed = reply != nullptr;
                     for (const Ref& child : ReadRefs(reply)) {
                       top.push_back(Add(batch, child));
                     }
                   });
      }
    }
    if (!listed) return nullptr;
    return Build(top, parent, prefetched);
  }

 private:
  static constexpr size_t kPrefetchBudget = 20000;

  struct Record {
    Ref ref;
    bool alive = false;
    std::string name, description, accessible_id;
    int32_t child_count = 0;
    uint32_t role = ATSPI_ROLE_INVALID;
    bool has_role = false;
    bool has_interfaces = false;
    bool kind_known = false;        // role and interfaces from an earlier fetch
    bool was_parent = false;        // it had children when last read
    std::vector<std::string> hint;  // the paths of those children
    std::vector<size_t> guessed;    // records sent for them at once
    bool children_asked = false;
    States states;
    bool component = false, text = false, editable = false, value = false;
    bool extents_read = false;
    std::optional<std::array<double, 4>> extents;  // none: nowhere
    std::optional<std::string> editable_text;
    std::optional<double> current_value;
    bool children_listed = false;
    std::vector<size_t> children;
  };

  // Sends every call for one element; returns its record's index.
  size_t Add(Batch& batch, const Ref& ref) {
    const size_t index = records_.size();
    records_.push_back(Record{});
    Record& r = records_.back();  // a deque keeps it in place
    r.ref = ref;
    batch.Call(ref.bus, ref.path, kProperties, "GetAll",
               Args::Strings(kAccessible),
               [this, &batch, &r, index](DBusMessage* reply) {
                 if (!reply) return;
                 r.alive = true;
                 ParseAccessible(reply, r);
                 if (deep_ && r.child_count > 0 && !r.children_asked &&
                     records_.size() < kPrefetchBudget) {
                   AskChildren(batch, index);
                 }
               });
    batch.Call(ref.bus, ref.path, kAccessible, "GetState", Args::None(),
               [&r](DBusMessage* reply) { r.states = ReadStates(reply); });
    if (std::optional<AtspiBus::Kind> kind = bus_.KindOf(Key(ref))) {
      r.role = kind->role;
      r.has_role = r.has_interfaces = r.kind_known = true;
      r.component = kind->component;
      r.text = kind->text;
      r.editable = kind->editable;
      r.value = kind->value;
      r.was_parent = kind->parent;
      r.hint = std::move(kind->children);
      AskInterfaceData(batch, r);
      // An element that had children is asked for them at once rather than
      // after its child count is in, and the children it had are read along
      // (taken when it still lists them): a subtree read before costs about
      // one round trip, not one per level.
      if (deep_ && r.was_parent && records_.size() < kPrefetchBudget) {
        AskChildren(batch, index);
        for (const std::string& path : r.hint) {
          if (records_.size() >= kPrefetchBudget) break;
          const size_t guess = Add(batch, Ref{ref.bus, path});
          records_[index].guessed.push_back(guess);
        }
      }
      return index;
    }
    batch.Call(ref.bus, ref.path, kAccessible, "GetRole", Args::None(),
               [this, &batch, &r](DBusMessage* reply) {
                 if (!ReadUint(reply, &r.role)) return;
                 r.has_role = true;
                 AskRoleName(batch, r.ref, r.role);
               });
    batch.Call(ref.bus, ref.path, kAccessible, "GetInterfaces", Args::None(),
               [&batch, &r](DBusMessage* reply) {
                 if (!reply) return;
                 ParseInterfaces(reply, r);
                 r.has_interfaces = true;
                 AskInterfaceData(batch, r);
               });
    return index;
  }

  void AskChildren(Batch& batch, size_t index) {
    records_[index].children_asked = true;
    const Ref ref = records_[index].ref;
    batch.Call(ref.bus, ref.path, kAccessible, "GetChildren", Args::None(),
               [this, &batch, index](DBusMessage* reply) {
                 if (!reply) return;
                 std::vector<size_t> children;
                 std::unordered_map<std::string, size_t> guessed;
                 for (size_t g : records_[index].guessed) {
                   guessed.emplace(Key(records_[g].ref), g);
                 }
                 for (const Ref& child : ReadRefs(reply)) {
                   auto it = guessed.find(Key(child));
                   if (it != guessed.end()) {
                     children.push_back(it->second);
                     guessed.erase(it);
                   } else {
                     children.push_back(Add(batch, child));
                   }
                 }
                 records_[index].children = std::move(children);
                 records_[index].children_listed = true;
               });
  }

  static void ParseAccessible(DBusMessage* reply, Record& r) {
    ReadProperties(reply, [&r](std::string_view key, DBusMessageIter* value) {
      if (key == "Name") {
        r.name = IterString(value);
      } else if (key == "Description") {
        r.description = IterString(value);
      } else if (key == "AccessibleId") {
        r.accessible_id = IterString(value);
      } else if (key == "ChildCount" &&
                 dbus_message_iter_get_arg_type(value) == DBUS_TYPE_INT32) {
        dbus_message_iter_get_basic(value, &r.child_count);
      }
    });
  }

  static void ParseInterfaces(DBusMessage* reply, Record& r) {
    for (const std::string& n : ReadStrings(reply)) {
      r.component |= n == kComponent;
      r.text |= n == kText;
      r.editable |= n == kEditableText;
      r.value |= n == kValue;
    }
  }

  // Extents, and the value, once the element's interfaces are known.
  static void AskInterfaceData(Batch& batch, Record& r) {
    const Ref& ref = r.ref;
    if (r.component) {
      batch.Call(ref.bus, ref.path, kComponent, "GetExtents",
                 Args::Uint(ATSPI_COORD_TYPE_SCREEN), [&r](DBusMessage* reply) {
                   std::array<double, 4> extents;
                   if (!ReadExtents(reply, &extents)) return;
                   r.extents_read = true;
                   // GTK places what it never laid out at the smallest int.
                   constexpr double kNowhere =
                       std::numeric_limits<int32_t>::min();
                   if (extents[0] != kNowhere && extents[1] != kNowhere) {
                     r.extents = extents;
                   }
                 });
    }
    if (r.value) {
      batch.Call(ref.bus, ref.path, kProperties, "Get",
                 Args::Strings(kValue, "CurrentValue"),
                 [&r](DBusMessage* reply) {
                   double value = 0;
                   if (ReadVariantDouble(reply, &value))
                     r.current_value = value;
                 });
    } else if (r.editable && r.text) {
      batch.Call(ref.bus, ref.path, kText, "GetText", Args::Ints(0, -1),
                 [&r](DBusMessage* reply) {
                   std::string text;
                   if (ReadString(reply, &text)) r.editable_text = text;
                 });
    }
  }

  // The application's localized name for a role, asked once per
  // application and role.
  void AskRoleName(Batch& batch, const Ref& ref, uint32_t role) {
    auto key = std::make_pair(ref.bus, role);
    if (bus_.RoleName(ref.bus, role) || !asked_.insert(key).second) return;
    batch.Call(ref.bus, ref.path, kAccessible, "GetLocalizedRoleName",
               Args::None(), [this, key](DBusMessage* reply) {
                 std::string name;
                 if (ReadString(reply, &name) && !name.empty()) {
                   bus_.SetRoleName(key.first, key.second, name);
                 }
               });
  }

  // The lists of fetched elements, top-down (no recursion: trees may be
  // deep).
  std::shared_ptr<ChildList> Build(const std::vector<size_t>& top,
                                   const Position& parent,
                                   Prefetched* prefetched) {
    struct Todo {
      const std::vector<size_t>* records;
      Position parent;
      std::shared_ptr<ChildList>* slot;
    };
    std::shared_ptr<ChildList> result;
    std::vector<Todo> todo{{&top, parent, &result}};
    while (!todo.empty()) {
      Todo t = std::move(todo.back());
      todo.pop_back();
      auto list = std::make_shared<ChildList>();
      for (size_t index : *t.records) {
        list->refs.push_back(records_[index].ref);
        list->nodes.push_back(Finish(records_[index], t.parent));
      }
      *t.slot = list;
      if (!prefetched) continue;
      for (size_t k = 0; k < t.records->size(); ++k) {
        const Record& r = records_[(*t.records)[k]];
        if (!list->nodes[k] || !r.children_listed) continue;
        auto& slot = (*prefetched)[Key(r.ref)];
        todo.push_back({&r.children, Position{list->nodes[k], list, k}, &slot});
      }
    }
    return result;
  }

  std::shared_ptr<const Node> Finish(const Record& r, const Position& parent) {
    if (!r.alive || !r.has_role) return nullptr;
    if (r.has_interfaces) {
      std::vector<std::string> children;
      if (!r.children_listed) children = r.hint;  // not asked this time
      for (size_t c : r.children) {
        if (records_[c].ref.bus == r.ref.bus) {
          children.push_back(records_[c].ref.path);
        }
      }
      if (!r.kind_known || r.was_parent != (r.child_count > 0) ||
          children != r.hint) {
        bus_.SetKind(Key(r.ref),
                     {r.role, r.component, r.text, r.editable, r.value,
                      r.child_count > 0, std::move(children)});
      }
    }
    auto node = std::make_shared<Node>();
    node->ref = r.ref;
    node->child_count = std::max(0, r.child_count);
    node->parent = parent;
    ElementProperties& e = node->properties;
    e.control_type = ControlTypeOf(r.role);
    std::optional<std::string> name = bus_.RoleName(r.ref.bus, r.role);
    e.localized_control_type = name ? *name : RoleName(r.role);
    e.name = r.name;
    e.help_text = r.description;
    e.automation_id = r.accessible_id;
    if (r.current_value) {
      e.value = FormatNumber(*r.current_value);
    } else if (r.editable_text) {
      e.value = *r.editable_text;
    }
    e.is_password = r.role == ATSPI_ROLE_PASSWORD_TEXT;
    if (r.extents_read) {
      e.bounding_rectangle = r.extents;
    } else {
      e.bounding_rectangle_status = kEFail;
    }
    e.has_keyboard_focus = r.states.Has(ATSPI_STATE_FOCUSED);
    e.is_enabled = r.states.Has(ATSPI_STATE_ENABLED);
    e.is_offscreen = !(r.states.Has(ATSPI_STATE_SHOWING) &&
                       r.states.Has(ATSPI_STATE_VISIBLE));
    e.is_keyboard_focusable = r.states.Has(ATSPI_STATE_FOCUSABLE);
    e.is_selected = r.states.Has(ATSPI_STATE_SELECTED);
    e.has_text_pattern = r.text;
    e.has_toggle_pattern =
        IsToggleRole(r.role) || r.states.Has(ATSPI_STATE_CHECKABLE);
    return node;
  }

  AtspiBus& bus_;
  std::set<std::pair<std::string, uint32_t>> asked_;
  std::deque<Record> records_;
  bool deep_ = false;
};

// How far apart two rectangles are: the sum of their edges' distances.
int64_t Distance(const Rect& a, const std::array<double, 4>& b) {
  const double d = std::abs(a.left - b[0]) + std::abs(a.top - b[1]) +
                   std::abs(a.right - (b[0] + b[2])) +
                   std::abs(a.bottom - (b[1] + b[3]));
  return d > 1e15 ? std::numeric_limits<int64_t>::max()
                  : static_cast<int64_t>(d);
}

// Orders candidate top-level elements for a window: title, showing, extents.
struct Score {
  bool title = false;
  bool showing = false;
  int64_t distance = std::numeric_limits<int64_t>::max();

  bool BetterThan(const Score& other) const {
    if (title != other.title) return title;
    if (showing != other.showing) return showing;
    return distance < other.distance;
  }
};

Score ScoreOf(const Node& node, const AtspiWindowFacts& facts) {
  const ElementProperties& p = node.properties;
  Score score;
  score.title = !facts.title.empty() && p.name == facts.title;
  score.showing = !p.is_offscreen;
  if (p.bounding_rectangle) {
    score.distance = Distance(facts.rect, *p.bounding_rectangle);
  }
  return score;
}

class AtspiAutomation : public Automation {
 public:
  AtspiAutomation(std::shared_ptr<AtspiBus> bus,
                  const AtspiWindowSource& source)
      : bus_(std::move(bus)), source_(source) {}

  HResult ElementFromHandle(WindowHandle window, ElementPtr* out) override {
    out->reset();
    if (window == kNoWindow || !source_.facts) return kEInvalidArg;
    const std::optional<AtspiWindowFacts> facts = source_.facts(window);
    if (!facts) return kUiaElementNotAvailable;
    Position best;
    Score best_score;
    for (Position& candidate : TopLevels(facts->pid)) {
      const Score score = ScoreOf(*candidate.node, *facts);
      // A window that names no process is matched by its title alone, among
      // every application's windows.
      if (facts->pid == 0 && !score.title) continue;
      if (!best || score.BetterThan(best_score)) {
        best = std::move(candidate);
        best_score = score;
      }
    }
    if (!best) {
      BOX_LOG_DEBUG(log::kDriver)
          << "No AT-SPI element for window " << window << " (process "
          << facts->pid << "): a stand-in without children";
      *out = Make(StandIn(window, *facts));
      return kSOk;
    }
    auto node = std::make_shared<Node>(*best.node);
    node->properties.native_window_handle = window;
    best.node = std::move(node);
    *out = Make(std::move(best));
    return kSOk;
  }

  HResult GetRootElement(ElementPtr* out) override {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::kDesktop;
    node->properties.localized_control_type = "pane";
    node->properties.name = "Desktop";
    node->child_count = 1;  // asked for
    *out = Make(Position{std::move(node), nullptr, 0});
    return kSOk;
  }

  HResult FindAllChildren(const Element& parent,
                          const ElementCondition& condition,
                          std::vector<ElementPtr>* out) override {
    out->clear();
    const auto* p = dynamic_cast<const AtspiElement*>(&parent);
    if (!p) return kEInvalidArg;
    std::shared_ptr<ChildList> list;
    // Looking for windows only is no walk: nothing to fetch ahead.
    const HResult hr =
        Children(p->position(), !condition.window_control_type_only, &list);
    if (hr < 0) return hr;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      Position child{list->nodes[i], list, i};
      if (child && Satisfies(child, condition)) out->push_back(Make(child));
    }
    return kSOk;
  }

  HResult GetFirstChild(const Element& parent,
                        const ElementCondition& condition,
                        ElementPtr* out) override {
    out->reset();
    const auto* p = dynamic_cast<const AtspiElement*>(&parent);
    if (!p) return kEInvalidArg;
    Position child;
    const HResult hr = FirstViewChild(p->position(), condition, &child);
    if (hr < 0) return hr;
    if (child) *out = Make(std::move(child));
    return kSOk;
  }

  HResult GetNextSibling(const Element& element,
                         const ElementCondition& condition,
                         ElementPtr* out) override {
    out->reset();
    const auto* e = dynamic_cast<const AtspiElement*>(&element);
    if (!e) return kEInvalidArg;
    Position p = e->position();
    for (;;) {
      for (Position s = RawNextSibling(p); s; s = RawNextSibling(s)) {
        if (Satisfies(s, condition)) {
          *out = Make(std::move(s));
          return kSOk;
        }
        Position inner;
        if (FirstViewChild(s, condition, &inner) >= 0 && inner) {
          *out = Make(std::move(inner));
          return kSOk;
        }
      }
      // Past the last sibling: climb through parents the view skipped.
      Position parent = p.node->parent;
      if (!parent || Satisfies(parent, condition)) return kSOk;
      p = std::move(parent);
    }
  }

 private:
  ElementPtr Make(Position position) {
    return std::make_shared<AtspiElement>(bus_, std::move(position));
  }

  static bool Satisfies(const Position& p, const ElementCondition& condition) {
    const ElementProperties& e = p.node->properties;
    if (p.node->kind == Node::Kind::kDesktop) return true;
    return (condition.include_offscreen || !e.is_offscreen) &&
           (!condition.window_control_type_only ||
            e.control_type == kWindowControlType);
  }

  Position StandIn(WindowHandle window, const AtspiWindowFacts& facts) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::kStandIn;
    ElementProperties& e = node->properties;
    e.control_type = kWindowControlType;
    e.localized_control_type = "window";
    e.name = facts.title;
    e.native_window_handle = window;
    e.bounding_rectangle =
        std::array<double, 4>{static_cast<double>(facts.rect.left),
                              static_cast<double>(facts.rect.top),
                              static_cast<double>(facts.rect.Width()),
                              static_cast<double>(facts.rect.Height())};
    return Position{std::move(node), nullptr, 0};
  }

  // The process of an application's bus name (cached: unique names are
  // never reused on a bus).
  void ResolveProcesses(const std::vector<Ref>& apps) {
    Batch batch(*bus_);
    for (const Ref& app : apps) {
      if (bus_->Pid(app.bus)) continue;
      const std::string name = app.bus;
      batch.Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                 Args::Strings(name.c_str()), [this, name](DBusMessage* r) {
                   // A failed look-up is asked again next time.
                   uint32_t pid = 0;
                   if (ReadUint(r, &pid)) bus_->SetPid(name, pid);
                 });
    }
  }

  std::vector<Ref> Applications() {
    std::string error;
    Message reply = bus_->CallSync(kRegistry, kRootPath, kAccessible,
                                   "GetChildren", Args::None(), &error);
    if (!reply) {
      BOX_LOG_ERROR(log::kDriver)
          << "AT-SPI registry did not list applications: " << error;
    }
    return ReadRefs(reply.get());
  }

  // The top-level elements of the applications (of one process, unless pid
  // is 0), fetched, with one list for all of them.
  std::vector<Position> TopLevels(ProcessId pid) {
    std::vector<Ref> apps = Applications();
    if (pid != 0) {
      ResolveProcesses(apps);
      std::erase_if(apps, [&](const Ref& a) {
        return bus_->Pid(a.bus).value_or(0) != pid;
      });
    }
    std::vector<Ref> refs;
    {
      std::vector<std::vector<Ref>> per_app(apps.size());
      Batch batch(*bus_);
      for (size_t i = 0; i < apps.size(); ++i) {
        batch.Call(apps[i].bus, apps[i].path, kAccessible, "GetChildren",
                   Args::None(),
                   [&per_app, i](DBusMessage* r) { per_app[i] = ReadRefs(r); });
      }
      batch.Wait();
      for (auto& app : per_app) refs.insert(refs.end(), app.begin(), app.end());
    }
    std::shared_ptr<ChildList> list =
        Fetcher(*bus_).Fetch(Position{}, &refs, nullptr);
    std::vector<Position> out;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      if (list->nodes[i]) out.push_back({list->nodes[i], list, i});
    }
    return out;
  }

  // The children of a node, fetched: from what an earlier deep fetch
  // brought (each list served once, so a later ask reads afresh), else by a
  // fetch of the children, with `ahead` of the node's whole subtree.
  HResult Children(const Position& parent, bool ahead,
                   std::shared_ptr<ChildList>* out) {
    const Node& node = *parent.node;
    if (node.kind == Node::Kind::kDesktop) {
      std::vector<Position> tops = TopLevels(0);
      *out =
          tops.empty() ? std::make_shared<ChildList>() : tops.front().siblings;
      NameDesktopChildren(**out);
      return kSOk;
    }
    if (node.kind != Node::Kind::kAccessible || node.child_count == 0) {
      *out = std::make_shared<ChildList>();
      return kSOk;
    }
    auto it = prefetched_.find(Key(node.ref));
    if (it != prefetched_.end()) {
      *out = std::move(it->second);
      prefetched_.erase(it);
      return kSOk;
    }
    *out =
        Fetcher(*bus_).Fetch(parent, nullptr, ahead ? &prefetched_ : nullptr);
    if (!*out) {
      BOX_LOG_DEBUG(log::kDriver) << "AT-SPI element " << node.ref.bus
                                  << node.ref.path << " lists no children";
      return kUiaElementNotAvailable;
    }
    return kSOk;
  }

  // Gives the desktop's children the handles of their windows.
  void NameDesktopChildren(ChildList& list) {
    if (!source_.windows || !source_.facts) return;
    std::vector<Ref> apps;
    for (const auto& node : list.nodes) {
      if (node) apps.push_back({node->ref.bus, ""});
    }
    ResolveProcesses(apps);
    std::vector<std::pair<WindowHandle, AtspiWindowFacts>> windows;
    for (WindowHandle w : source_.windows()) {
      if (auto facts = source_.facts(w)) windows.emplace_back(w, *facts);
    }
    for (auto& node : list.nodes) {
      if (!node) continue;
      const uint32_t pid = bus_->Pid(node->ref.bus).value_or(0);
      WindowHandle best = kNoWindow;
      Score best_score;
      for (const auto& [handle, facts] : windows) {
        if (pid == 0 || facts.pid != pid) continue;
        const Score score = ScoreOf(*node, facts);
        if (best == kNoWindow || score.BetterThan(best_score)) {
          best = handle;
          best_score = score;
        }
      }
      if (best != kNoWindow) {
        auto named = std::make_shared<Node>(*node);
        named->properties.native_window_handle = best;
        node = std::move(named);
      }
    }
  }

  // The first child in the condition's view: an element that fails it is
  // replaced by its own children.
  HResult FirstViewChild(const Position& parent,
                         const ElementCondition& condition, Position* out) {
    *out = Position{};
    std::shared_ptr<ChildList> list;
    const HResult hr = Children(parent, /*ahead=*/true, &list);
    if (hr < 0) return hr;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      Position child{list->nodes[i], list, i};
      if (!child) continue;  // vanished
      if (Satisfies(child, condition)) {
        *out = std::move(child);
        return kSOk;
      }
      Position inner;
      if (FirstViewChild(child, condition, &inner) >= 0 && inner) {
        *out = std::move(inner);
        return kSOk;
      }
    }
    return kSOk;
  }

  Position RawNextSibling(const Position& p) {
    if (!p.siblings) return Position{};
    ChildList& list = *p.siblings;
    for (size_t i = p.index + 1; i < list.nodes.size(); ++i) {
      if (list.nodes[i]) return Position{list.nodes[i], p.siblings, i};
    }
    return Position{};
  }

  std::shared_ptr<AtspiBus> bus_;
  const AtspiWindowSource& source_;
  Prefetched prefetched_;
};

thread_local int thread_depth = 0;

// The accessibility bus's address: configured, from the environment, or from
// the session bus.
bool FindBusAddress(const std::string& configured, std::string* address,
                    std::string* error) {
  if (!configured.empty()) {
    *address = configured;
    return true;
  }
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) {
    *address = env;
    return true;
  }
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!session || !*session) {
    *error = "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return false;
  }
  std::string connect_error;
  DBusConnection* connection = OpenPrivate(session, true, &connect_error);
  if (!connection) {
    *error = "cannot connect to the session bus: " + connect_error;
    return false;
  }
  std::string call_error;
  Message reply =
      CallOn(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
             "GetAddress", Args::None(), 5000, &call_error);
  ClosePrivate(connection);
  if (!ReadString(reply.get(), address)) {
    *error = "the session bus gives no AT-SPI bus: " + call_error;
    return false;
  }
  return true;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiWindowSource source,
                                       AtspiOptions options)
    : source_(std::move(source)), options_(std::move(options)) {
  // Connections are shared between threads.
  dbus_threads_init_default();
}

AtspiAccessibility::~AtspiAccessibility() = default;

HResult AtspiAccessibility::InitializeThread() {
  return thread_depth++ == 0 ? kSOk : kSFalse;
}

void AtspiAccessibility::UninitializeThread() {
  if (thread_depth > 0) --thread_depth;
}

std::shared_ptr<AtspiBus> AtspiAccessibility::Connect(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bus_ && !bus_->closed()) return bus_;
  bus_.reset();
  std::string address;
  if (!FindBusAddress(options_.bus_address, &address, error)) return nullptr;
  std::string connect_error;
  DBusConnection* connection = OpenPrivate(address, true, &connect_error);
  if (!connection) {
    *error =
        "cannot connect to the AT-SPI bus at " + address + ": " + connect_error;
    return nullptr;
  }
  bus_ = std::make_shared<AtspiBus>(connection, options_.call_timeout_ms);
  return bus_;
}

HResult AtspiAccessibility::CreateAutomation(std::unique_ptr<Automation>* out) {
  out->reset();
  std::string error;
  std::shared_ptr<AtspiBus> bus = Connect(&error);
  if (!bus) {
    BOX_LOG_ERROR(log::kDriver) << "AT-SPI unavailable: " << error;
    return kEFail;
  }
  *out = std::make_unique<AtspiAutomation>(std::move(bus), source_);
  return kSOk;
}

}  // namespace velmo::platform::x11
