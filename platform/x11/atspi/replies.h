// Readers of AT-SPI replies: each takes a D-Bus message (null for a failed
// call) and answers nothing (false, empty) for a reply of another shape, as
// an application may send anything.
//
// Threading: every function may be called from any thread on a message no
// other thread is reading.
#ifndef BOX_PLATFORM_X11_ATSPI_REPLIES_H_
#define BOX_PLATFORM_X11_ATSPI_REPLIES_H_

#include <dbus/dbus.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/atspi/roles.h"

namespace velmo::platform::x11::atspi {

// An accessible: the application's bus name and the object's path.
struct Ref {
  std::string bus;
  std::string path;
};

// The key of an accessible in tables.
inline std::string Key(const Ref& ref) { return ref.bus + '\n' + ref.path; }

bool ReadUint(DBusMessage* m, uint32_t* out);
bool ReadInt(DBusMessage* m, int32_t* out);
bool ReadString(DBusMessage* m, std::string* out);
// One (bus name, object path) structure; AT-SPI's null object (no bus
// name, or the null path) reads as an empty Ref.
bool ReadRef(DBusMessage* m, Ref* out);
// An array of (bus name, object path) structures: children, applications.
std::vector<Ref> ReadRefs(DBusMessage* m);
std::vector<std::string> ReadStrings(DBusMessage* m);
// x, y, width, height.
bool ReadExtents(DBusMessage* m, std::array<double, 4>* out);
// A property's value (a variant) holding a double.
bool ReadVariantDouble(DBusMessage* m, double* out);
// Calls `on` with each property of an a{sv} reply, the iterator on the
// variant's content.
void ReadProperties(
    DBusMessage* m,
    const std::function<void(std::string_view, DBusMessageIter*)>& on);
// The string a property iterator holds; empty for another type.
std::string IterString(DBusMessageIter* value);
// A state set (an array of two 32-bit words).
States ReadStates(DBusMessage* m);

// One element as an application's cache lists it (org.a11y.atspi.Cache
// GetItems): what it is and where it sits, all in one reply.
struct CacheItem {
  Ref ref;
  Ref parent;
  int32_t index_in_parent = -1;
  int32_t child_count = 0;
  std::vector<std::string> interfaces;
  std::string name;
  uint32_t role = 0;
  std::string description;
  States states;
};
// The items of a GetItems reply; none for a reply of another shape (older
// applications list children instead of indexes: those are not read).
std::vector<CacheItem> ReadCacheItems(DBusMessage* m);

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_REPLIES_H_
