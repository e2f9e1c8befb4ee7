#include "platform/x11/atspi/fetcher.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace velmo::platform::x11::atspi {
namespace {

// Shortest decimal form that reads back as the same double ("50", "0.25").
std::string FormatNumber(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::shared_ptr<ChildList> Fetcher::Fetch(const Position& parent,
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

size_t Fetcher::Add(Batch& batch, const Ref& ref) {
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
  if (std::optional<Bus::Kind> kind = bus_.KindOf(Key(ref))) {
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
             [&r](DBusMessage* reply) {
               if (!ReadUint(reply, &r.role)) return;
               r.has_role = true;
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

void Fetcher::AskChildren(Batch& batch, size_t index) {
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

void Fetcher::ParseAccessible(DBusMessage* reply, Record& r) {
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

void Fetcher::ParseInterfaces(DBusMessage* reply, Record& r) {
  for (const std::string& n : ReadStrings(reply)) {
    r.component |= n == kComponent;
    r.text |= n == kText;
    r.editable |= n == kEditableText;
    r.value |= n == kValue;
  }
}

void Fetcher::AskInterfaceData(Batch& batch, Record& r) {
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
               Args::Strings(kValue, "CurrentValue"), [&r](DBusMessage* reply) {
                 double value = 0;
                 if (ReadVariantDouble(reply, &value)) r.current_value = value;
               });
  } else if (r.editable && r.text) {
    batch.Call(ref.bus, ref.path, kText, "GetText", Args::Ints(0, -1),
               [&r](DBusMessage* reply) {
                 std::string text;
                 if (ReadString(reply, &text)) r.editable_text = text;
               });
  }
}

std::shared_ptr<ChildList> Fetcher::Build(const std::vector<size_t>& top,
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

std::shared_ptr<const Node> Fetcher::Finish(const Record& r,
                                            const Position& parent) {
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
  e.localized_control_type = ControlTypeName(r.role, r.states);
  e.control_type = ControlTypeId(e.localized_control_type);
  e.role = RoleName(r.role);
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
  e.is_offscreen =
      !(r.states.Has(ATSPI_STATE_SHOWING) && r.states.Has(ATSPI_STATE_VISIBLE));
  e.is_keyboard_focusable = r.states.Has(ATSPI_STATE_FOCUSABLE);
  e.is_selected = r.states.Has(ATSPI_STATE_SELECTED);
  e.has_text_pattern = r.text;
  e.has_toggle_pattern =
      IsToggleRole(r.role) || r.states.Has(ATSPI_STATE_CHECKABLE);
  return node;
}

}  // namespace velmo::platform::x11::atspi
