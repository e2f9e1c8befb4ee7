/*
 * Counts AT-SPI object events by sending bus name on a private bus connection that only the
 * watch's own thread reads. Start subscribes to each event kind and registers it with the registry
 * before that thread starts. An eventfd lets other threads wake the thread out of poll. Settle
 * hands out numbered tickets, the thread turns those not yet sent into one Peer Ping, and the
 * Ping's reply marks them answered. Counts, answers and the thread's end are published under
 * mutex_ and signalled on changed_, where Settle and WaitBeyond wait.
 */
#include "platform/x11/atspi/changes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/logging.h"
#include "platform/x11/atspi/bus.h"

namespace velmo::platform::x11::atspi {
namespace {

constexpr char kEventObject[] = "org.a11y.atspi.Event.Object";

// The events that change what a tree shows, as the registry names them and
// as their signals are called.
constexpr std::pair<const char*, const char*> kEvents[] = {
    {"object:children-changed", "ChildrenChanged"},
    {"object:property-change", "PropertyChange"},
    {"object:state-changed", "StateChanged"},
    {"object:text-changed", "TextChanged"},
    {"object:bounds-changed", "BoundsChanged"},
};

}  // namespace

std::unique_ptr<ChangeWatch> ChangeWatch::Start(const std::string& address,
                                                std::string* error) {
  DBusConnection* connection = OpenPrivate(address, true, error);
  if (!connection) return nullptr;
  // Each pair gives both a match rule, built like
  // type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged', and a
  // RegisterEvent call with the registry's name.
  for (const auto& [event, member] : kEvents) {
    const std::string rule = std::string("type='signal',interface='") +
                             kEventObject + "',member='" + member + "'";
    // No error asked: a rule refused only means fewer events.
    dbus_bus_add_match(connection, rule.c_str(), nullptr);
    // Applications send an event only once somebody registered for it.
    Message call = NewCall(
        "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
        "org.a11y.atspi.Registry", "RegisterEvent", Args::Strings(event));
    if (call) {
      // No reply is asked for, so no method return from the registry arrives in Note, where
      // returns are matched against pings by serial.
      dbus_message_set_no_reply(call.get(), TRUE);
      dbus_connection_send(connection, call.get(), nullptr);
    }
  }
  // Flushed so that the rules and registrations are out before the reading thread starts.
  dbus_connection_flush(connection);
  // Nonblocking: Wake's writes add to one counter and a single read clears it, so many wakes
  // before the reader gets to it cost one loop.
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    ClosePrivate(connection);
    return nullptr;
  }
  return std::unique_ptr<ChangeWatch>(new ChangeWatch(connection, wake));
}

ChangeWatch::ChangeWatch(DBusConnection* connection, int wake_fd)
    : connection_(connection), wake_fd_(wake_fd) {
  // The thread starts here, so the watch is already reading when Start returns it.
  thread_ = std::thread(&ChangeWatch::Run, this);
}

ChangeWatch::~ChangeWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // stop_ is set before the wake, so the reader sees it after draining the eventfd and leaves the
  // loop.
  Wake();
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, since the reader polls this fd and uses the connection until it
  // ends.
  close(wake_fd_);
  ClosePrivate(connection_);
}

void ChangeWatch::Wake() {
  const uint64_t one = 1;
  // EAGAIN means the counter is already pending, so the reader will wake anyway.
  if (write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN) {
    BOX_LOG_ERROR(log::kDriver)
        << "AT-SPI event reader not woken: " << std::strerror(errno);
  }
}

std::map<std::string, uint64_t> ChangeWatch::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

uint64_t ChangeWatch::Total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

bool ChangeWatch::Settle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (gone_) return false;
  // Two callers asking before the reader runs get tickets 1 and 2; one ping carries ticket 2, and
  // its reply sets answered_ to 2, releasing both.
  const uint64_t ticket = ++asked_;
  lock.unlock();
  Wake();
  lock.lock();
  // Ends early when the thread is gone, but only an answered ticket counts as settled.
  return changed_.wait_for(lock, bound, [&] {
    return answered_ >= ticket || gone_;
  }) && answered_ >= ticket;
}

bool ChangeWatch::WaitBeyond(uint64_t seen, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `seen` is a value read earlier from Total; waking on gone_ keeps a dead watch from holding
  // callers for the whole bound.
  return changed_.wait_for(lock, bound, [&] {
    return total_ > seen || gone_;
  }) && total_ > seen;
}

void ChangeWatch::Run() {
  int fd = -1;
  if (dbus_connection_get_unix_fd(connection_, &fd)) {
    for (;;) {
      // What was read already is taken first.
      while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        Note(message);
        dbus_message_unref(message);
      }
      if (!dbus_connection_get_is_connected(connection_)) break;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      // Waits without a timeout: only bus input or a wake ends the wait.
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) {
        uint64_t value = 0;
        if (read(wake_fd_, &value, sizeof value) < 0 && errno != EAGAIN) {
          break;
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (stop_) break;
        }
        SendPings();
      }
      // Reads what is available without blocking; the messages are queued and taken at the top of
      // the next loop.
      if (fds[0].revents && !dbus_connection_read_write(connection_, 0)) {
        break;
      }
    }
  }
  // Reached on every exit path, so waiters stop waiting on a reader that will never answer.
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
  changed_.notify_all();
}

void ChangeWatch::SendPings() {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // No Settle since the last ping, so none is sent.
    if (asked_ == sent_) return;
    ticket = sent_ = asked_;
  }
  // One ping answers every Settle asked so far.
  Message ping = NewCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.Peer", "Ping", Args::None());
  dbus_uint32_t serial = 0;
  if (!ping || !dbus_connection_send(connection_, ping.get(), &serial)) return;
  dbus_connection_flush(connection_);
  std::lock_guard<std::mutex> lock(mutex_);
  // The reply can only be noted later on this same thread, so recording the ping after sending
  // still comes before any matching.
  pings_.emplace_back(serial, ticket);
}

void ChangeWatch::Note(DBusMessage* message) {
  const int type = dbus_message_get_type(message);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      type == DBUS_MESSAGE_TYPE_ERROR) {
    const uint32_t serial = dbus_message_get_reply_serial(message);
    std::lock_guard<std::mutex> lock(mutex_);
    // With pings_ holding (5, 1) and (9, 3), a reply to serial 9 drops the ping for 5 without
    // effect and sets answered_ to 3.
    while (!pings_.empty() && pings_.front().first <= serial) {
      if (pings_.front().first == serial) {
        // max keeps answered_ from going back if an older ticket arrives late.
        answered_ = std::max(answered_, pings_.front().second);
      }
      pings_.pop_front();
    }
    changed_.notify_all();
    return;
  }
  if (type != DBUS_MESSAGE_TYPE_SIGNAL ||
      !dbus_message_has_interface(message, kEventObject)) {
    return;
  }
  const char* sender = dbus_message_get_sender(message);
  if (!sender) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Keyed by the sender's bus name, as Counts returns it.
  ++counts_[sender];
  ++total_;
  changed_.notify_all();
}

}  // namespace velmo::platform::x11::atspi
