/*
 * Sends calls without waiting and hands each reply to its callback in send order. Call queues a
 * pending call per request, or a null one when the application is held silent or the message
 * cannot be sent. Wait drains that queue while callbacks add to it, then empties every connection
 * it touched of whatever else arrived.
 */
#include "platform/x11/atspi/batch.h"

#include <set>
#include <utility>

namespace velmo::platform::x11::atspi {

void Batch::Call(const std::string& bus, const std::string& path,
                 const char* iface, const char* method, const Args& args,
                 Done done) {
  // A null pending call (connection gone, malformed call, an application
  // that does not answer) is a failure reported in turn.
  DBusPendingCall* pending = nullptr;
  // Stays empty for a silent application, so Wait records no connection for it and its callback
  // receives null.
  Connection c;
  if (!bus_.Silent(bus)) {
    const char* destination = nullptr;
    c = bus_.For(bus, &destination);
    Message call = NewCall(destination, path, iface, method, args);
    if (call && !dbus_connection_send_with_reply(c.get(), call.get(), &pending,
                                                 bus_.timeout_ms())) {
      pending = nullptr;
    }
  }
  queue_.push_back({pending, std::move(c), bus, std::move(done)});
}

void Batch::Wait() {
  std::set<DBusConnection*> used;
  // The queue is checked on every pass, so calls that a callback pushes from p.done are waited for
  // in this same Wait.
  while (!queue_.empty()) {
    Pending p = std::move(queue_.front());
    queue_.pop_front();
    Message reply;
    if (p.call) {
      dbus_pending_call_block(p.call);
      reply.reset(dbus_pending_call_steal_reply(p.call));
      dbus_pending_call_unref(p.call);
    }
    // An error reply counts as a failure; only a no-reply error, which is a timeout, makes the
    // application silent, and only once.
    if (reply &&
        dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
      if (dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY) &&
          !bus_.Silent(p.bus)) {
        bus_.NoteTimeout(p.bus);
      }
      reply.reset();
    }
    // Each connection is kept once, however many calls went over it.
    if (p.connection && used.insert(p.connection.get()).second) {
      connections_.push_back(std::move(p.connection));
    }
    if (p.done) p.done(reply.get());
  }
  // Dispatching only after every reply is taken drops unread messages, such as events, so they do
  // not pile up on the connection.
  for (Connection& c : connections_) {
    while (dbus_connection_dispatch(c.get()) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }
  connections_.clear();
}

}  // namespace velmo::platform::x11::atspi
