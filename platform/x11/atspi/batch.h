// Calls sent together and answered together, so that a read of many
// elements costs a few round trips instead of one per property.
//
// All calls go out at once, and each reply goes to its callback in the order
// the calls were sent (an application answers in that order); a callback may
// send further calls into the same batch. Each call carries the bus's
// timeout, so Wait ends. An application the bus holds silent (one that let
// a call time out) is not asked: its calls fail in turn at once.
//
// Threading: REQUIRES: a Batch is used on one thread; batches on different
// threads wait only on their own calls. Ownership: the Batch refers to the
// Bus, which must outlive it.
#ifndef BOX_PLATFORM_X11_ATSPI_BATCH_H_
#define BOX_PLATFORM_X11_ATSPI_BATCH_H_

#include <dbus/dbus.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/x11/atspi/bus.h"

namespace velmo::platform::x11::atspi {

class Batch {
 public:
  // Receives the reply, or null when the call failed.
  using Done = std::function<void(DBusMessage*)>;

  explicit Batch(Bus& bus) : bus_(bus) {}
  ~Batch() { Wait(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void Call(const std::string& bus, const std::string& path, const char* iface,
            const char* method, const Args& args, Done done);

  // Runs until every call (and every call its callbacks sent) is answered.
  // Then drops what else arrived on the connections (the events
  // applications send), which nobody here reads.
  void Wait();

 private:
  struct Pending {
    DBusPendingCall* call;
    Connection connection;
    std::string bus;
    Done done;
  };

  Bus& bus_;
  std::deque<Pending> queue_;
  std::vector<Connection> connections_;
};

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_BATCH_H_
