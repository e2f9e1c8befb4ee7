/*
 * Builds libdbus method calls whose names, paths and strings are checked first, opens and closes
 * private connections, makes blocking calls and finds the accessibility bus address. Bus routes
 * each call to an application: over the application's own connection, opened on first use after
 * asking the application for its address over the shared connection, or else over the shared bus
 * with the name as destination. Under a second mutex it keeps process ids, element kinds, the
 * applications whose kinds were asked for and silence deadlines. CallSync checks silence, routes
 * through For and starts a silence when a call times out.
 */
#include "platform/x11/atspi/bus.h"

#include <cstdlib>
#include <string_view>
#include <tuple>

#include "core/common/logging.h"

namespace velmo::platform::x11::atspi {
namespace {

// A libdbus error, freed on every path.
class ErrorHolder {
 public:
  ErrorHolder() { dbus_error_init(&error_); }
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() { dbus_error_free(&error_); }
  DBusError* get() { return &error_; }
  std::string message() const {
    // A call can fail without setting the error; the fallback text keeps log lines readable.
    return dbus_error_is_set(&error_) ? error_.message : "unknown error";
  }

 private:
  DBusError error_;
};

}  // namespace

Message NewCall(const char* destination, const std::string& path,
                const char* iface, const char* method, const Args& args) {
  // Checked before building, because libdbus aborts the process on some invalid names and paths. A
  // null destination is allowed; it is used on peer connections, which have no daemon to route by
  // name.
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
      // Strings from applications get the same check; the second is optional.
      if (!dbus_validate_utf8(args.first, nullptr) ||
          (args.second && !dbus_validate_utf8(args.second, nullptr))) {
        return nullptr;
      }
      // dbus_message_append_args takes the address of each value, hence &args.first for a const
      // char*.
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
    case Args::Kind::kInt:
      ok = dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &args.i1,
                                    DBUS_TYPE_INVALID);
      break;
    case Args::Kind::kPoint:
      // Order matters: Point(10, 20, 0) appends int32 10, int32 20, uint32 0.
      ok = dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &args.i1,
                                    DBUS_TYPE_INT32, &args.i2, DBUS_TYPE_UINT32,
                                    &args.u, DBUS_TYPE_INVALID);
      break;
  }
  // A failed append drops the half-built message.
  return ok ? std::move(m) : nullptr;
}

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
  // Only a message bus needs registration; a peer connection has no daemon. On failure the private
  // connection is closed before its last reference goes.
  if (message_bus && !dbus_bus_register(c, holder.get())) {
    *error = holder.message();
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return nullptr;
  }
  return c;
}

void ClosePrivate(DBusConnection* c) {
  // Accepts null, so entries of the peer table that hold none can be passed.
  if (!c) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

bool IsLocalSocket(const char* address) {
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  // An unparsable address, such as "" or "not an address", is not local.
  if (!dbus_parse_address(address, &entries, &count, nullptr)) return false;
  // Exactly one entry: "unix:path=/tmp/a;tcp:..." parses into two and is refused although its
  // first is local; "unix:tmpdir=" has neither key.
  const bool local =
      count == 1 &&
      std::string_view(dbus_address_entry_get_method(entries[0])) == "unix" &&
      (dbus_address_entry_get_value(entries[0], "path") != nullptr ||
       dbus_address_entry_get_value(entries[0], "abstract") != nullptr);
  dbus_address_entries_free(entries);
  return local;
}

Message CallOn(DBusConnection* c, const char* destination,
               const std::string& path, const char* iface, const char* method,
               const Args& args, int timeout_ms, std::string* error,
               bool* timed_out) {
  Message call = NewCall(destination, path, iface, method, args);
  if (!call) {
    if (error) *error = "malformed call";
    return nullptr;
  }
  ErrorHolder holder;
  Message reply(dbus_connection_send_with_reply_and_block(
      c, call.get(), timeout_ms, holder.get()));
  if (!reply && error) *error = holder.message();
  // Only a no-reply error counts as a timeout, so an unknown method or a lost connection does not
  // silence the application. With a reply, *timed_out is left as the caller set it.
  if (!reply && timed_out) {
    *timed_out = dbus_error_has_name(holder.get(), DBUS_ERROR_NO_REPLY);
  }
  return reply;
}

bool FindBusAddress(const std::string& configured, std::string* address,
                    std::string* error) {
  if (!configured.empty()) {
    *address = configured;
    return true;
  }
  // An empty variable counts as unset.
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
  // Registered, because org.a11y.Bus is reached through the session bus daemon.
  DBusConnection* connection = OpenPrivate(session, true, &connect_error);
  if (!connection) {
    *error = "cannot connect to the session bus: " + connect_error;
    return false;
  }
  std::string call_error;
  Message reply =
      CallOn(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
             "GetAddress", Args::None(), 5000, &call_error);
  // Only the address is kept; the session connection is closed right away.
  ClosePrivate(connection);
  const char* s = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING,
                                       &s, DBUS_TYPE_INVALID)) {
    *error = "the session bus gives no AT-SPI bus: " + call_error;
    return false;
  }
  *address = s;
  return true;
}

Bus::~Bus() {
  // peers_ holds null for applications that offered no connection; ClosePrivate skips those.
  for (auto& [name, peer] : peers_) ClosePrivate(peer);
  ClosePrivate(connection_);
}

Connection Bus::For(const std::string& bus_name, const char** destination) {
  *destination = bus_name.c_str();
  // Only unique names, which start with ':', get a peer connection; other names always go through
  // the bus.
  if (!bus_name.empty() && bus_name[0] == ':') {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = peers_.find(bus_name);
    if (it == peers_.end()) {
      // Asked without the lock: other applications' calls go on meanwhile.
      lock.unlock();
      DBusConnection* peer = OpenPeer(bus_name);
      lock.lock();
      bool added = false;
      // If another thread inserted first, its entry wins and this connection is closed. A null is
      // stored too, so an application that offers none is not asked again.
      std::tie(it, added) = peers_.emplace(bus_name, peer);
      if (!added) ClosePrivate(peer);  // another thread was first
    } else if (it->second && !dbus_connection_get_is_connected(it->second)) {
      // The application went away; its name is never reused.
      ClosePrivate(it->second);
      // From now on this application is reached through the bus, and it is not asked for its
      // address again.
      it->second = nullptr;
    }
    if (it->second) {
      *destination = nullptr;
      // The caller gets its own reference, so the object stays valid even if the table entry is
      // closed later.
      return Connection(dbus_connection_ref(it->second));
    }
  }
  return Connection(dbus_connection_ref(connection_));
}

std::optional<ProcessId> Bus::Pid(const std::string& bus_name) {
  std::lock_guard<std::mutex> lock(known_mutex_);
  auto it = pids_.find(bus_name);
  if (it == pids_.end()) return std::nullopt;
  return it->second;
}

void Bus::SetPid(const std::string& bus_name, ProcessId pid) {
  std::lock_guard<std::mutex> lock(known_mutex_);
  pids_[bus_name] = pid;
}

std::optional<Bus::Kind> Bus::KindOf(const std::string& key) {
  std::lock_guard<std::mutex> lock(known_mutex_);
  auto it = kinds_.find(key);
  if (it == kinds_.end()) return std::nullopt;
  return it->second;
}

bool Bus::FirstKindsAsk(const std::string& bus_name) {
  std::lock_guard<std::mutex> lock(known_mutex_);
  // insert reports true only the first time: the first ask for ":1.5" is true, every later one
  // false.
  return kinds_asked_.insert(bus_name).second;
}

void Bus::SetKind(const std::string& key, const Kind& kind) {
  std::lock_guard<std::mutex> lock(known_mutex_);
  // At 200000 entries the whole table is dropped and the new kind is its only entry; the rest are
  // learned again on later reads.
  if (kinds_.size() >= kMaxKinds) kinds_.clear();
  kinds_[key] = kind;
}

Message Bus::CallSync(const std::string& bus, const std::string& path,
                      const char* iface, const char* method, const Args& args,
                      std::string* error) {
  if (Silent(bus)) {
    if (error) *error = "the application does not answer";
    return nullptr;
  }
  const char* destination = nullptr;
  Connection c = For(bus, &destination);
  bool timed_out = false;
  Message reply = CallOn(c.get(), destination, path, iface, method, args,
                         timeout_ms_, error, &timed_out);
  // Only a timeout silences the application; other failures are simply returned.
  if (timed_out) NoteTimeout(bus);
  return reply;
}

bool Bus::Silent(const std::string& bus_name) {
  std::lock_guard<std::mutex> lock(known_mutex_);
  auto it = silent_until_.find(bus_name);
  if (it == silent_until_.end()) return false;
  // An expired deadline is erased: after a timeout at t, the application is silent until t plus 5
  // s, then asked again.
  if (std::chrono::steady_clock::now() < it->second) return true;
  silent_until_.erase(it);
  return false;
}

void Bus::NoteTimeout(const std::string& bus_name) {
  {
    std::lock_guard<std::mutex> lock(known_mutex_);
    // Each new timeout restarts the window.
    silent_until_[bus_name] = std::chrono::steady_clock::now() + kSilence;
  }
  // Logged after the lock is released, so other lookups are not held up.
  BOX_LOG_WARNING(log::kDriver)
      << "AT-SPI application " << bus_name
      << " does not answer; not asked again for "
      << std::chrono::duration_cast<std::chrono::seconds>(kSilence).count()
      << " s";
}

DBusConnection* Bus::OpenPeer(const std::string& bus_name) {
  std::string error;
  // Asked over the shared connection, because the peer does not exist yet.
  Message reply = CallOn(
      connection_, bus_name.c_str(), kRootPath, "org.a11y.atspi.Application",
      "GetApplicationBusAddress", Args::None(), timeout_ms_, &error);
  const char* address = nullptr;
  // A missing or empty address means none is offered; For stores the null.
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
  // A peer is not a message bus, so it is not registered.
  DBusConnection* peer = OpenPrivate(address, false, &error);
  if (!peer) {
    BOX_LOG_DEBUG(log::kDriver)
        << "AT-SPI application " << bus_name << " offers " << address
        << " but it cannot be reached: " << error;
  }
  return peer;
}

}  // namespace velmo::platform::x11::atspi
