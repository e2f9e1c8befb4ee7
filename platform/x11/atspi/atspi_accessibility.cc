#include "platform/x11/atspi/atspi_accessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string_view>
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

// An error a GLib call handed out, freed on every path.
class ErrorHolder {
 public:
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  std::string message() const {
    return error_ ? error_->message : "unknown error";
  }

 private:
  GError* error_ = nullptr;
};

// A GVariant reference owned by C++ scope.
struct VariantDeleter {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// A GDBusConnection reference owned by C++ scope.
struct ConnectionDeleter {
  void operator()(GDBusConnection* c) const {
    if (c) g_object_unref(c);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

}  // namespace

// The connection to the accessibility bus, shared by Automations and their
// Elements, and the private connections that applications offer
// (GetApplicationBusAddress): a call on one of those skips the bus daemon, a
// hop each way. GDBusConnection is thread-safe; the table of private
// connections has its own lock.
class AtspiBus {
 public:
  explicit AtspiBus(GDBusConnection* connection, int timeout_ms)
      : connection_(connection), timeout_ms_(timeout_ms) {}
  ~AtspiBus() {
    for (auto& [name, peer] : peers_) {
      if (peer) g_dbus_connection_close_sync(peer, nullptr, nullptr);
      if (peer) g_object_unref(peer);
    }
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  int timeout_ms() const { return timeout_ms_; }
  bool closed() const { return g_dbus_connection_is_closed(connection_); }

  // The connection to call `bus_name` on, and the destination to give:
  // the application's private connection (no destination) when it offers
  // one, else the bus.
  Connection For(const std::string& bus_name, const char** destination) {
    *destination = bus_name.c_str();
    if (!bus_name.empty() && bus_name[0] == ':') {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = peers_.find(bus_name);
      if (it != peers_.end() && it->second &&
          g_dbus_connection_is_closed(it->second)) {
        // The application went away; its name is not reused.
        g_object_unref(it->second);
        it->second = nullptr;
      } else if (it == peers_.end()) {
        it = peers_.emplace(bus_name, OpenPeer(bus_name)).first;
      }
      if (it->second) {
        *destination = nullptr;
        return Connection(G_DBUS_CONNECTION(g_object_ref(it->second)));
      }
    }
    return Connection(G_DBUS_CONNECTION(g_object_ref(connection_)));
  }

  // One blocking call; null when it failed. `params` may be floating.
  Variant CallSync(const std::string& bus, const std::string& path,
                   const char* iface, const char* method, GVariant* params,
                   std::string* error = nullptr) {
    const char* destination = nullptr;
    Connection connection = For(bus, &destination);
    ErrorHolder holder;
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), destination, path.c_str(), iface, method, params,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms_, nullptr,
        holder.out());
    if (!reply && error) *error = holder.message();
    return Variant(reply);
  }

 private:
  // The application's private connection; null when it offers none.
  GDBusConnection* OpenPeer(const std::string& bus_name) {
    ErrorHolder call_error;
    Variant reply(g_dbus_connection_call_sync(
        connection_, bus_name.c_str(), "/org/a11y/atspi/accessible/root",
        "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms_,
        nullptr, call_error.out()));
    if (!reply) return nullptr;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return nullptr;
    ErrorHolder error;
    GDBusConnection* peer = g_dbus_connection_new_for_address_sync(
        address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
        nullptr, error.out());
    if (!peer) {
      BOX_LOG_DEBUG(log::kDriver)
          << "AT-SPI application " << bus_name << " offers " << address
          << " but it cannot be reached: " << error.message();
      return nullptr;
    }
    g_dbus_connection_set_exit_on_close(peer, FALSE);
    return peer;
  }

  GDBusConnection* connection_;
  int timeout_ms_;
  std::mutex mutex_;                               // guards peers_
  std::map<std::string, GDBusConnection*> peers_;  // null: none offered
};

namespace {

// Calls sent together and answered together: each reply goes to its
// callback, which may send further calls into the same batch. The batch runs
// a main context of its own, the calling thread's default while it lives.
//
// REQUIRES: created, used and destroyed on one thread, strictly nested with
// other batches of that thread.
class Batch {
 public:
  // Receives the reply, or null when the call failed.
  using Done = std::function<void(GVariant*)>;

  explicit Batch(AtspiBus& bus) : bus_(bus) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }
  ~Batch() {
    Wait();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // `params` may be floating (then it is consumed).
  void Call(const std::string& bus, const std::string& path, const char* iface,
            const char* method, GVariant* params, Done done) {
    auto* pending = new Pending{this, std::move(done)};
    ++outstanding_;
    const char* destination = nullptr;
    Connection connection = bus_.For(bus, &destination);
    g_dbus_connection_call(connection.get(), destination, path.c_str(), iface,
                           method, params, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_.timeout_ms(),
                           nullptr, &Batch::OnReply, pending);
  }

  // Runs until every call (and every call its callbacks sent) is answered;
  // each call carries its own timeout, so this ends.
  void Wait() {
    while (outstanding_ > 0) g_main_context_iteration(context_, TRUE);
  }

  // The text of the last failure, empty when none failed.
  const std::string& last_error() const { return last_error_; }

 private:
  struct Pending {
    Batch* batch;
    Done done;
  };

  static void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    ErrorHolder error;
    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source),
                                                result, error.out()));
    if (!reply) pending->batch->last_error_ = error.message();
    --pending->batch->outstanding_;
    if (pending->done) pending->done(reply.get());
  }

  AtspiBus& bus_;
  GMainContext* context_;
  int outstanding_ = 0;
  std::string last_error_;
};

struct Ref {
  std::string bus;
  std::string path;
};

std::vector<Ref> ParseRefs(GVariant* reply) {
  std::vector<Ref> refs;
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(so))"))) {
    return refs;
  }
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) {
    refs.push_back({bus, path});
  }
  g_variant_iter_free(iter);
  return refs;
}

std::string VariantString(GVariant* v) {
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
    return g_variant_get_string(v, nullptr);
  }
  return {};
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

States ParseStates(GVariant* reply) {
  States states;
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(au)"))) {
    return states;
  }
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(au)", &iter);
  uint32_t word = 0;
  for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) {
    states.bits |= static_cast<uint64_t>(word) << (32 * i);
  }
  g_variant_iter_free(iter);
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
    Variant reply = bus_->CallSync(node.ref.bus, node.ref.path, kText,
                                   "GetText", g_variant_new("(ii)", 0, -1));
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(s)"))) {
      return kUiaElementNotAvailable;
    }
    const gchar* value = nullptr;
    g_variant_get(reply.get(), "(&s)", &value);
    *text = value;
    return kSOk;
  }

  HResult GetToggleState(int32_t* state) override {
    const Node& node = *position_.node;
    if (node.kind != Node::Kind::kAccessible) return kUiaElementNotAvailable;
    Variant reply = bus_->CallSync(node.ref.bus, node.ref.path, kAccessible,
                                   "GetState", nullptr);
    if (!reply) return kUiaElementNotAvailable;
    *state = ToggleStateOf(ParseStates(reply.get()));
    return kSOk;
  }

  const Position& position() const { return position_; }

 private:
  std::shared_ptr<AtspiBus> bus_;
  Position position_;
};

using RoleNames = std::map<std::pair<std::string, uint32_t>, std::string>;

std::string Key(const Ref& ref) { return ref.bus + '\n' + ref.path; }

// Children lists fetched ahead of the walk, by their parent's reference.
using Prefetched = std::map<std::string, std::shared_ptr<ChildList>>;

// Fetches elements with every call for every element in one batch. A deep
// fetch also asks each element for its children as soon as its child count
// is in, so a whole subtree costs a few round trips per level with all levels
// overlapping, instead of a few round trips per element.
class Fetcher {
 public:
  Fetcher(AtspiBus& bus, RoleNames& role_names)
      : bus_(bus), role_names_(role_names) {}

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
        batch.Call(ref.bus, ref.path, kAccessible, "GetChildren", nullptr,
                   [this, &batch, &top, &listed](GVariant* reply) {
                     listed = reply != nullptr;
                     for (const Ref& child : ParseRefs(reply)) {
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
    States states;
    bool component = false, text = false, editable = false, value = false;
    std::optional<std::array<double, 4>> extents;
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
    batch.Call(
        ref.bus, ref.path, kProperties, "GetAll",
        g_variant_new("(s)", kAccessible),
        [this, &batch, &r, index](GVariant* reply) {
          if (!reply) return;
          r.alive = true;
          ParseAccessible(reply, r);
          if (deep_ && r.child_count > 0 && records_.size() < kPrefetchBudget) {
            AskChildren(batch, index);
          }
        });
    batch.Call(
        ref.bus, ref.path, kAccessible, "GetRole", nullptr,
        [this, &batch, &r](GVariant* reply) {
          if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
            return;
          }
          g_variant_get(reply, "(u)", &r.role);
          r.has_role = true;
          AskRoleName(batch, r.ref, r.role);
        });
    batch.Call(ref.bus, ref.path, kAccessible, "GetState", nullptr,
               [&r](GVariant* reply) { r.states = ParseStates(reply); });
    batch.Call(ref.bus, ref.path, kAccessible, "GetInterfaces", nullptr,
               [&batch, &r](GVariant* reply) {
                 ParseInterfaces(reply, r);
                 AskInterfaceData(batch, r);
               });
    return index;
  }

  void AskChildren(Batch& batch, size_t index) {
    const Ref ref = records_[index].ref;
    batch.Call(ref.bus, ref.path, kAccessible, "GetChildren", nullptr,
               [this, &batch, index](GVariant* reply) {
                 if (!reply) return;
                 std::vector<size_t> children;
                 for (const Ref& child : ParseRefs(reply)) {
                   children.push_back(Add(batch, child));
                 }
                 records_[index].children = std::move(children);
                 records_[index].children_listed = true;
               });
  }

  static void ParseAccessible(GVariant* reply, Record& r) {
    Variant dict(g_variant_get_child_value(reply, 0));
    if (!g_variant_is_of_type(dict.get(), G_VARIANT_TYPE("a{sv}"))) return;
    GVariantIter iter;
    g_variant_iter_init(&iter, dict.get());
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      Variant owned(value);
      const std::string_view k = key;
      if (k == "Name") {
        r.name = VariantString(value);
      } else if (k == "Description") {
        r.description = VariantString(value);
      } else if (k == "AccessibleId") {
        r.accessible_id = VariantString(value);
      } else if (k == "ChildCount" &&
                 g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        r.child_count = g_variant_get_int32(value);
      }
    }
  }

  static void ParseInterfaces(GVariant* reply, Record& r) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
      return;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
      const std::string_view n = name;
      r.component |= n == kComponent;
      r.text |= n == kText;
      r.editable |= n == kEditableText;
      r.value |= n == kValue;
    }
    g_variant_iter_free(iter);
  }

  // Extents, and the value, once the element's interfaces are known.
  static void AskInterfaceData(Batch& batch, Record& r) {
    const Ref& ref = r.ref;
    if (r.component) {
      batch.Call(
          ref.bus, ref.path, kComponent, "GetExtents",
          g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN), [&r](GVariant* reply) {
            if (!reply ||
                !g_variant_is_of_type(reply, G_VARIANT_TYPE("((iiii))"))) {
              return;
            }
            int32_t x, y, w, h;
            g_variant_get(reply, "((iiii))", &x, &y, &w, &h);
            r.extents = std::array<double, 4>{
                static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(w), static_cast<double>(h)};
          });
    }
    if (r.value) {
      batch.Call(
          ref.bus, ref.path, kProperties, "Get",
          g_variant_new("(ss)", kValue, "CurrentValue"), [&r](GVariant* reply) {
            if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
              return;
            }
            GVariant* inner = nullptr;
            g_variant_get(reply, "(v)", &inner);
            Variant owned(inner);
            if (g_variant_is_of_type(inner, G_VARIANT_TYPE_DOUBLE)) {
              r.current_value = g_variant_get_double(inner);
            }
          });
    } else if (r.editable && r.text) {
      batch.Call(
          ref.bus, ref.path, kText, "GetText", g_variant_new("(ii)", 0, -1),
          [&r](GVariant* reply) {
            if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
              return;
            }
            const gchar* s = nullptr;
            g_variant_get(reply, "(&s)", &s);
            r.editable_text = s;
          });
    }
  }

  // The application's localized name for a role, asked once per
  // application and role.
  void AskRoleName(Batch& batch, const Ref& ref, uint32_t role) {
    auto key = std::make_pair(ref.bus, role);
    if (role_names_.count(key) || !asked_.insert(key).second) return;
    batch.Call(
        ref.bus, ref.path, kAccessible, "GetLocalizedRoleName", nullptr,
        [this, key](GVariant* reply) {
          if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
            return;
          }
          const gchar* name = nullptr;
          g_variant_get(reply, "(&s)", &name);
          if (name && *name) role_names_[key] = name;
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
    auto node = std::make_shared<Node>();
    node->ref = r.ref;
    node->child_count = std::max(0, r.child_count);
    node->parent = parent;
    ElementProperties& e = node->properties;
    e.control_type = ControlTypeOf(r.role);
    auto name = role_names_.find({r.ref.bus, r.role});
    e.localized_control_type =
        name != role_names_.end() ? name->second : RoleName(r.role);
    e.name = r.name;
    e.help_text = r.description;
    e.automation_id = r.accessible_id;
    if (r.current_value) {
      e.value = FormatNumber(*r.current_value);
    } else if (r.editable_text) {
      e.value = *r.editable_text;
    }
    e.is_password = r.role == ATSPI_ROLE_PASSWORD_TEXT;
    if (r.extents) {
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
  RoleNames& role_names_;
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
    const HResult hr = Children(p->position(), &list);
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
      if (pids_.count(app.bus)) continue;
      const std::string name = app.bus;
      batch.Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                 g_variant_new("(s)", name.c_str()), [this, name](GVariant* r) {
                   uint32_t pid = 0;
                   if (r && g_variant_is_of_type(r, G_VARIANT_TYPE("(u)"))) {
                     g_variant_get(r, "(u)", &pid);
                   }
                   pids_[name] = pid;
                 });
    }
  }

  std::vector<Ref> Applications() {
    std::string error;
    Variant reply = bus_->CallSync(kRegistry, kRootPath, kAccessible,
                                   "GetChildren", nullptr, &error);
    if (!reply) {
      BOX_LOG_ERROR(log::kDriver)
          << "AT-SPI registry did not list applications: " << error;
    }
    return ParseRefs(reply.get());
  }

  // The top-level elements of the applications (of one process, unless pid
  // is 0), fetched, with one list for all of them.
  std::vector<Position> TopLevels(ProcessId pid) {
    std::vector<Ref> apps = Applications();
    if (pid != 0) {
      ResolveProcesses(apps);
      std::erase_if(apps, [&](const Ref& a) { return pids_[a.bus] != pid; });
    }
    std::vector<Ref> refs;
    {
      std::vector<std::vector<Ref>> per_app(apps.size());
      Batch batch(*bus_);
      for (size_t i = 0; i < apps.size(); ++i) {
        batch.Call(apps[i].bus, apps[i].path, kAccessible, "GetChildren",
                   nullptr,
                   [&per_app, i](GVariant* r) { per_app[i] = ParseRefs(r); });
      }
      batch.Wait();
      for (auto& app : per_app) refs.insert(refs.end(), app.begin(), app.end());
    }
    std::shared_ptr<ChildList> list =
        Fetcher(*bus_, role_names_).Fetch(Position{}, &refs, nullptr);
    std::vector<Position> out;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      if (list->nodes[i]) out.push_back({list->nodes[i], list, i});
    }
    return out;
  }

  // The children of a node, fetched: from what an earlier deep fetch
  // brought (each list served once, so a later ask reads afresh), else by a
  // deep fetch of the node's subtree.
  HResult Children(const Position& parent, std::shared_ptr<ChildList>* out) {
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
    *out = Fetcher(*bus_, role_names_).Fetch(parent, nullptr, &prefetched_);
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
      const uint32_t pid =
          pids_.count(node->ref.bus) ? pids_[node->ref.bus] : 0;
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
    const HResult hr = Children(parent, &list);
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
  std::map<std::string, ProcessId> pids_;
  RoleNames role_names_;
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
  ErrorHolder holder;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      session,
      static_cast<GDBusConnectionFlags>(
          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, holder.out());
  if (!connection) {
    *error = "cannot connect to the session bus: " + holder.message();
    return false;
  }
  ErrorHolder call_error;
  Variant reply(g_dbus_connection_call_sync(
      connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      call_error.out()));
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  if (!reply) {
    *error = "the session bus gives no AT-SPI bus: " + call_error.message();
    return false;
  }
  const gchar* value = nullptr;
  g_variant_get(reply.get(), "(&s)", &value);
  *address = value;
  return true;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiWindowSource source,
                                       AtspiOptions options)
    : source_(std::move(source)), options_(std::move(options)) {}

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
  ErrorHolder holder;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(
          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, holder.out());
  if (!connection) {
    *error = "cannot connect to the AT-SPI bus at " + address + ": " +
             holder.message();
    return nullptr;
  }
  // A bus that goes away must not end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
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
