// What applications tell of changes to their elements: AT-SPI events
// (children added or removed; name, description, value, state, text or
// bounds changed), counted per application, so that a tree read before can
// be known stale.
//
// A ChangeWatch has a connection of its own to the accessibility bus and a
// thread that reads it. It asks the registry for the events (applications
// send only those somebody registered for) and subscribes to them; every
// event counts one for the application that sent it. The counts only grow.
//
// Not every change is told: an application may send no events, or fewer
// than it should. Callers therefore also bound how long they trust what
// they read.
//
// Settling: an event an application sent before a caller asked may still be
// on its way. Settle pings the bus daemon on the watch's connection and
// waits (bounded) for the answer, which the daemon sends after every event
// it routed to the watch before: what the application sent before the
// caller asked is then counted.
//
// Threading: every method may be called from any thread; the reading thread
// is the watch's own and ends when the watch goes. Ownership: the watch owns
// its connection and its thread.
#ifndef BOX_PLATFORM_X11_ATSPI_CHANGES_H_
#define BOX_PLATFORM_X11_ATSPI_CHANGES_H_

#include <dbus/dbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace velmo::platform::x11::atspi {

class ChangeWatch {
 public:
  // Connects to the bus at `address` and starts reading; null (and *error
  // set) when the bus cannot be reached.
  static std::unique_ptr<ChangeWatch> Start(const std::string& address,
                                            std::string* error);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // The events each application (by unique bus name) sent so far.
  std::map<std::string, uint64_t> Counts() const;
  // All events so far.
  uint64_t Total() const;

  // Waits until what was sent before this call is counted, at most `bound`.
  // Returns false when the bound passed first.
  bool Settle(std::chrono::milliseconds bound);
  // Waits until the total exceeds `seen`, at most `bound`.
  bool WaitBeyond(uint64_t seen, std::chrono::milliseconds bound);

 private:
  ChangeWatch(DBusConnection* connection, int wake_fd);
  void Run();
  // Sends the pings asked for since the last. Reading thread only.
  void SendPings();
  void Note(DBusMessage* message);
  void Wake();

  DBusConnection* connection_;
  int wake_fd_;                      // an eventfd: pings asked for, or the end
  mutable std::mutex mutex_;         // guards the members below
  std::condition_variable changed_;  // an event counted, a ping answered
  std::map<std::string, uint64_t> counts_;
  uint64_t total_ = 0;
  bool stop_ = false;
  bool gone_ = false;  // the reading thread ended
  // Settle's tickets: asked for, sent as pings, answered.
  uint64_t asked_ = 0, sent_ = 0, answered_ = 0;
  // The pings in flight: serial and the ticket it answers, oldest first.
  std::deque<std::pair<uint32_t, uint64_t>> pings_;
  std::thread thread_;
};

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_CHANGES_H_
