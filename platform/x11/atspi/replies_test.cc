// Readers of replies on messages made by hand: the shapes applications send,
// and other shapes, which read as nothing.
#include "platform/x11/atspi/replies.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/x11/atspi/bus.h"

namespace velmo::platform::x11::atspi {
namespace {

// A method return with no arguments. Every helper appends to it, and on its own it is the empty
// reply that every reader must reject.
Message Reply() {
  return Message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
}

Message WithUint(uint32_t v) {
  Message m = Reply();
  dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID);
  return m;
}

// dbus_message_append_args takes the address of each value, so a string is passed as a pointer to
// its const char*.
Message WithString(const char* s) {
  Message m = Reply();
  dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
  return m;
}

// Builds an a(so) array in the shape of a children reply, with one structure per (bus name, path)
// pair.
Message WithRefs(const std::vector<std::pair<const char*, const char*>>& refs) {
  Message m = Reply();
  DBusMessageIter it, array;
  dbus_message_iter_init_append(m.get(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &array);
  for (const auto& [bus, path] : refs) {
    DBusMessageIter s;
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &s);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &bus);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&array, &s);
  }
  dbus_message_iter_close_container(&it, &array);
  return m;
}

// A bare array of uint32 words, the shape of a state set reply. It also serves as an array of the
// wrong element type when given to ReadRefs.
Message WithUints(const std::vector<uint32_t>& words) {
  Message m = Reply();
  DBusMessageIter it, array;
  dbus_message_iter_init_append(m.get(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "u", &array);
  for (uint32_t w : words) {
    dbus_message_iter_append_basic(&array, DBUS_TYPE_UINT32, &w);
  }
  dbus_message_iter_close_container(&it, &array);
  return m;
}

// One structure of int32 fields, the shape of an extents reply. Passing three values makes a short
// structure that ReadExtents must reject.
Message WithInts(const std::vector<int32_t>& ints) {
  Message m = Reply();
  DBusMessageIter it, s;
  dbus_message_iter_init_append(m.get(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &s);
  for (int32_t i : ints)
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &i);
  dbus_message_iter_close_container(&it, &s);
  return m;
}

// A variant holding a double, as a property read returns. Every reader that expects another
// first-argument type must reject it.
Message WithVariantDouble(double d) {
  Message m = Reply();
  DBusMessageIter it, v;
  dbus_message_iter_init_append(m.get(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "d", &v);
  dbus_message_iter_append_basic(&v, DBUS_TYPE_DOUBLE, &d);
  dbus_message_iter_close_container(&it, &v);
  return m;
}

// An a{sv} of ("Name", s), ("ChildCount", i).
Message WithProperties(const char* name, int32_t count) {
  Message m = Reply();
  DBusMessageIter it, array;
  dbus_message_iter_init_append(m.get(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
  // Appends one dict entry. `value` points at the variable holding the value, as
  // dbus_message_iter_append_basic requires, and for strings that variable is the const char*
  // itself.
  auto entry = [&](const char* key, int type, const char* sig,
                   const void* value) {
    DBusMessageIter e, v;
    dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, sig, &v);
    dbus_message_iter_append_basic(&v, type, value);
    dbus_message_iter_close_container(&e, &v);
    dbus_message_iter_close_container(&array, &e);
  };
  entry("Name", DBUS_TYPE_STRING, "s", &name);
  entry("ChildCount", DBUS_TYPE_INT32, "i", &count);
  dbus_message_iter_close_container(&it, &array);
  return m;
}

// A cache listing of (path, parent path, index, role, interfaces, states
// low word) items on bus ":1.5"; `old_shape` lists children instead of the
// index and child count, as older applications do.
struct Item {
  const char* path;
  const char* parent;
  int32_t index;
  uint32_t role;
  std::vector<const char*> interfaces;
  uint32_t states;
};
Message WithCacheItems(const std::vector<Item>& items, bool old_shape = false) {
  Message m = Reply();
  DBusMessageIter it, array;
  dbus_message_iter_init_append(m.get(), &it);
  // `old_shape` changes the element signature of the array, so the signature check in
  // ReadCacheItems rejects the whole reply instead of misreading its fields.
  dbus_message_iter_open_container(
      &it, DBUS_TYPE_ARRAY,
      old_shape ? "((so)(so)(so)a(so)assusau)" : "((so)(so)(so)iiassusau)",
      &array);
  auto ref = [](DBusMessageIter* in, const char* path) {
    const char* bus = ":1.5";
    DBusMessageIter s;
    dbus_message_iter_open_container(in, DBUS_TYPE_STRUCT, nullptr, &s);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &bus);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(in, &s);
  };
  for (const Item& item : items) {
    DBusMessageIter s, sub;
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &s);
    ref(&s, item.path);
    // The application field is always the root path; ReadCacheItems reads it and drops it.
    ref(&s, "/org/a11y/atspi/accessible/root");
    ref(&s, item.parent);
    if (old_shape) {
      // An empty children array takes the place of the index and child count that the newer shape
      // carries.
      dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "(so)", &sub);
      dbus_message_iter_close_container(&s, &sub);
    } else {
      // Every item reports two children, which the test checks on its second item.
      const int32_t count = 2;
      dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &item.index);
      dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &count);
    }
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "s", &sub);
    for (const char* name : item.interfaces) {
      dbus_message_iter_append_basic(&sub, DBUS_TYPE_STRING, &name);
    }
    dbus_message_iter_close_container(&s, &sub);
    // Name and description are fixed ("OK" and empty), so the string fields can be checked without
    // per-item data.
    const char* name = "OK";
    const char* description = "";
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &name);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &item.role);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &description);
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "u", &sub);
    // The high state word is always 1, so every item's bits include bit 32 on top of the low word
    // given per item.
    const uint32_t high = 1;
    dbus_message_iter_append_basic(&sub, DBUS_TYPE_UINT32, &item.states);
    dbus_message_iter_append_basic(&sub, DBUS_TYPE_UINT32, &high);
    dbus_message_iter_close_container(&s, &sub);
    dbus_message_iter_close_container(&array, &s);
  }
  dbus_message_iter_close_container(&it, &array);
  return m;
}

TEST(AtspiRepliesTest, CacheItemsAreRead) {
  // The first item has no interfaces and a zero low state word. The second has three interfaces
  // and bit 3 set, so with the fixed high word its bits are (1<<32)|(1<<3).
  const std::vector<CacheItem> items =
      ReadCacheItems(WithCacheItems({{"/a/1", "/a/0", 1, 43, {}, 0},
                                     {"/a/2", "/a/1", 0, 62,
                                      {kAccessible, kComponent, kText},
                                      1u << 3}})
                         .get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Key(items[0].ref), ":1.5\n/a/1");
  EXPECT_EQ(Key(items[0].parent), ":1.5\n/a/0");
  EXPECT_EQ(items[0].index_in_parent, 1);
  EXPECT_EQ(items[0].role, 43u);
  EXPECT_TRUE(items[0].interfaces.empty());
  const CacheItem& b = items[1];
  EXPECT_EQ(b.ref.path, "/a/2");
  EXPECT_EQ(b.parent.path, "/a/1");
  EXPECT_EQ(b.index_in_parent, 0);
  EXPECT_EQ(b.child_count, 2);
  EXPECT_EQ(b.interfaces,
            (std::vector<std::string>{kAccessible, kComponent, kText}));
  EXPECT_EQ(b.name, "OK");
  EXPECT_EQ(b.role, 62u);
  EXPECT_EQ(b.states.bits, (uint64_t{1} << 32) | (uint64_t{1} << 3));
  // The older shape has no indexes: nothing is guessed from it.
  EXPECT_TRUE(ReadCacheItems(WithCacheItems({{"/a/1", "/a/0", 0, 43, {}, 0}},
                                            /*old_shape=*/true)
                                 .get())
                  .empty());
}

TEST(AtspiRepliesTest, ShapesAreRead) {
  uint32_t u = 0;
  EXPECT_TRUE(ReadUint(WithUint(42).get(), &u));
  EXPECT_EQ(u, 42u);
  std::string s;
  EXPECT_TRUE(ReadString(WithString("push button").get(), &s));
  EXPECT_EQ(s, "push button");

  // Two refs on different buses check that order and both fields survive, and that Key joins bus
  // and path with a newline.
  const std::vector<Ref> refs =
      ReadRefs(WithRefs({{":1.5", "/a/1"}, {":1.6", "/a/2"}}).get());
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[1].bus, ":1.6");
  EXPECT_EQ(refs[1].path, "/a/2");
  EXPECT_EQ(Key(refs[0]), ":1.5\n/a/1");

  std::array<double, 4> extents{};
  // The negative coordinate checks that int32 values keep their sign when widened to double.
  EXPECT_TRUE(ReadExtents(WithInts({10, -20, 30, 40}).get(), &extents));
  EXPECT_EQ(extents, (std::array<double, 4>{10, -20, 30, 40}));

  double d = 0;
  EXPECT_TRUE(ReadVariantDouble(WithVariantDouble(0.25).get(), &d));
  EXPECT_EQ(d, 0.25);

  std::map<std::string, std::string> seen;
  // ChildCount is mapped to the marker "int", so one map comparison covers both the string
  // property's value and the integer property's type.
  ReadProperties(WithProperties("OK", 3).get(),
                 [&](std::string_view key, DBusMessageIter* value) {
                   seen[std::string(key)] =
                       dbus_message_iter_get_arg_type(value) == DBUS_TYPE_INT32
                           ? "int"
                           : IterString(value);
                 });
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"Name", "OK"},
                                                      {"ChildCount", "int"}}));

  // Both words of a state set; a third is ignored.
  const States states = ReadStates(WithUints({1u << 3, 1u << 2, 7}).get());
  EXPECT_EQ(states.bits, (uint64_t{1} << 34) | (uint64_t{1} << 3));
}

TEST(AtspiRepliesTest, OtherShapesReadAsNothing) {
  struct Case {
    const char* label;
    Message message;
  };
  // A null message stands for a failed call, an empty reply for one without arguments, and a
  // variant for a reply of the wrong type. Every reader must read each of these as nothing.
  Case cases[3] = {{"no reply", nullptr},
                   {"empty reply", Reply()},
                   {"a double", WithVariantDouble(1.0)}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    DBusMessage* m = c.message.get();
    // Outputs are preset to sentinel values to check that a failing reader leaves them untouched.
    uint32_t u = 7;
    EXPECT_FALSE(ReadUint(m, &u));
    EXPECT_EQ(u, 7u);
    std::string s = "kept";
    EXPECT_FALSE(ReadString(m, &s));
    EXPECT_EQ(s, "kept");
    EXPECT_TRUE(ReadRefs(m).empty());
    EXPECT_TRUE(ReadStrings(m).empty());
    std::array<double, 4> extents{};
    EXPECT_FALSE(ReadExtents(m, &extents));
    // An unreadable state set reads as no states at all.
    EXPECT_EQ(ReadStates(m).bits, 0u);
    EXPECT_TRUE(ReadCacheItems(m).empty());
  }
  // Arrays of another element type, and short or mistyped structures.
  EXPECT_TRUE(ReadRefs(WithUints({1, 2}).get()).empty());
  EXPECT_EQ(ReadStates(WithRefs({{":1.5", "/a"}}).get()).bits, 0u);
  std::array<double, 4> extents{};
  // Three ints, one short of the four that extents need.
  EXPECT_FALSE(ReadExtents(WithInts({1, 2, 3}).get(), &extents));
  double d = 0;
  // A bare uint32 that is not a variant is rejected rather than converted.
  EXPECT_FALSE(ReadVariantDouble(WithUint(3).get(), &d));
}

}  // namespace
}  // namespace velmo::platform::x11::atspi
