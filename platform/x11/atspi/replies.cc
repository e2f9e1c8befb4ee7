/*
 * Reads typed values out of D-Bus replies with libdbus iterators. Each reader starts an iterator
 * on the message's first argument and checks its type before reading, returning false or an empty
 * result rather than reading a mistyped value. Structured replies (references, extents, property
 * dictionaries, state sets) descend into containers with dbus_message_iter_recurse. Arrays are
 * entered through the shared EnterArray check. Cache items differ: the whole reply's signature is
 * checked once, and unchecked iterator helpers then read the fields in the fixed order that
 * signature dictates.
 */
#include "platform/x11/atspi/replies.h"

namespace velmo::platform::x11::atspi {
namespace {

// The array that is a reply's first argument, entered.
bool EnterArray(DBusMessage* m, int element_type, DBusMessageIter* array) {
  // Fails on a null message, on a reply with no arguments (dbus_message_iter_init returns false),
  // on a first argument that is not an array, or on an array of another element type. Only then is
  // the array entered, leaving `array` on its first element, or on DBUS_TYPE_INVALID when the
  // array is empty.
  DBusMessageIter it;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&it) != element_type) {
    return false;
  }
  dbus_message_iter_recurse(&it, array);
  return true;
}

}  // namespace

bool ReadUint(DBusMessage* m, uint32_t* out) {
  DBusMessageIter it;
  // Each scalar reader leaves *out untouched when it returns false, so a caller may preset a
  // default; the reply tests check this with sentinel values.
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
    return false;
  }
  dbus_message_iter_get_basic(&it, out);
  return true;
}

bool ReadInt(DBusMessage* m, int32_t* out) {
  DBusMessageIter it;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INT32) {
    return false;
  }
  dbus_message_iter_get_basic(&it, out);
  return true;
}

bool ReadRef(DBusMessage* m, Ref* out) {
  DBusMessageIter it, field;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) {
    return false;
  }
  // The structure's fields are checked one by one, a string bus name and then an object path; any
  // other layout returns false with *out unchanged.
  dbus_message_iter_recurse(&it, &field);
  if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) return false;
  const char* bus = nullptr;
  dbus_message_iter_get_basic(&field, &bus);
  dbus_message_iter_next(&field);
  if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) {
    return false;
  }
  const char* path = nullptr;
  dbus_message_iter_get_basic(&field, &path);
  // AT-SPI's null object comes as either an empty bus name or the null path, and both become a
  // default Ref, so callers test for one shape only.
  if (!*bus || std::string_view(path) == "/org/a11y/atspi/null") {
    *out = Ref{};
  } else {
    *out = Ref{bus, path};
  }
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

std::vector<Ref> ReadRefs(DBusMessage* m) {
  std::vector<Ref> refs;
  DBusMessageIter array;
  // A reply that is not an array of structures yields an empty vector, which cannot be told apart
  // from a parent with no children.
  if (!EnterArray(m, DBUS_TYPE_STRUCT, &array)) return refs;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&array)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&array, &field);
    // A structure whose fields are not a string followed by an object path is skipped, and the
    // loop goes on with the next element.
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
  // Exactly four int32 fields are read as x, y, width and height, each widened to double. A short
  // or mistyped structure returns false after the earlier entries of *out are already written, so
  // *out means something only after true. For example, {1, 2, 3} fills three entries and then
  // fails on the fourth.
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

bool ReadVariantDouble(DBusMessage* m, double* out) {
  DBusMessageIter it, inner;
  if (!m || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&it, &inner);
  // Only a variant holding a double is accepted; a variant holding an integer returns false rather
  // than being converted.
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_DOUBLE) return false;
  dbus_message_iter_get_basic(&inner, out);
  return true;
}

void ReadProperties(
    DBusMessage* m,
    const std::function<void(std::string_view, DBusMessageIter*)>& on) {
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_DICT_ENTRY, &array)) return;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&array)) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&array, &entry);
    // Entries whose key is not a string, or whose value is not a variant, are skipped. `on`
    // receives an iterator already inside the variant. `key` points into the message, so it must
    // be copied if it is to outlive the call.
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
  // Any other type reads as empty, so an empty result cannot tell an empty string from a mistyped
  // value.
  if (dbus_message_iter_get_arg_type(value) != DBUS_TYPE_STRING) return {};
  const char* s = nullptr;
  dbus_message_iter_get_basic(value, &s);
  return s;
}

States ReadStates(DBusMessage* m) {
  States states;
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_UINT32, &array)) return states;
  // Word i lands at bit 32*i of the 64-bit set, so words {1<<3, 1<<2} give bits 3 and 34. Words
  // past the second are ignored, and a one-word array leaves the high bits zero.
  for (int i = 0;
       i < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32;
       ++i, dbus_message_iter_next(&array)) {
    uint32_t word = 0;
    dbus_message_iter_get_basic(&array, &word);
    states.bits |= static_cast<uint64_t>(word) << (32 * i);
  }
  return states;
}

namespace {

// A (bus name, object path) structure at `it`, which moves past it.
Ref IterRef(DBusMessageIter* it) {
  Ref ref;
  DBusMessageIter field;
  // Performs no type checks, so it is called only where the layout is already verified, as
  // ReadCacheItems does by signature. It reads the bus name and path, then steps `it` past the
  // whole structure.
  dbus_message_iter_recurse(it, &field);
  const char* bus = "";
  const char* path = "";
  dbus_message_iter_get_basic(&field, &bus);
  dbus_message_iter_next(&field);
  dbus_message_iter_get_basic(&field, &path);
  dbus_message_iter_next(it);
  return Ref{bus, path};
}

std::string IterNextString(DBusMessageIter* it) {
  const char* s = "";
  dbus_message_iter_get_basic(it, &s);
  dbus_message_iter_next(it);
  return s;
}

template <typename T>
T IterNextBasic(DBusMessageIter* it) {
  T value{};
  dbus_message_iter_get_basic(it, &value);
  dbus_message_iter_next(it);
  return value;
}

}  // namespace

std::vector<CacheItem> ReadCacheItems(DBusMessage* m) {
  std::vector<CacheItem> items;
  // The signature fixes every field's type, so the fields below are read
  // without checking each.
  if (!m || !dbus_message_has_signature(m, "a((so)(so)(so)iiassusau)")) {
    return items;
  }
  DBusMessageIter array;
  if (!EnterArray(m, DBUS_TYPE_STRUCT, &array)) return items;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&array)) {
    DBusMessageIter it;
    dbus_message_iter_recurse(&array, &it);
    CacheItem item;
    // Fields come in the signature's order: the element, its application (read and dropped), its
    // parent, its index in the parent and its child count.
    item.ref = IterRef(&it);
    IterRef(&it);  // the application
    item.parent = IterRef(&it);
    item.index_in_parent = IterNextBasic<int32_t>(&it);
    item.child_count = IterNextBasic<int32_t>(&it);
    DBusMessageIter names;
    // The interfaces array is walked on its own iterator, and afterwards `it` is stepped past the
    // array as a whole.
    dbus_message_iter_recurse(&it, &names);
    while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
      item.interfaces.push_back(IterNextString(&names));
    }
    dbus_message_iter_next(&it);
    item.name = IterNextString(&it);
    item.role = IterNextBasic<uint32_t>(&it);
    item.description = IterNextString(&it);
    DBusMessageIter words;
    dbus_message_iter_recurse(&it, &words);
    // The state words are placed as ReadStates places them: the first at bits 0 to 31, the second
    // at bits 32 to 63.
    for (int i = 0;
         i < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
         ++i) {
      item.states.bits |=
          static_cast<uint64_t>(IterNextBasic<uint32_t>(&words)) << (32 * i);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace velmo::platform::x11::atspi
