/*
 * Reads one level of an element's accessible children, and when asked deep also their subtrees, as
 * a Batch of asynchronous bus calls whose reply callbacks queue further calls on the same Batch.
 * Each element read is a Record in records_, which callbacks reach by index or by reference. Add
 * asks an element's properties and states, and either takes its role and interfaces from the kinds
 * bus_ remembers or asks them too. MaybeAskChildren then asks for its children once their number
 * and its states are in, either the whole list or only those found shown, by point, by index or by
 * table cell. After the Batch's block, Build turns the records into ChildList and Node trees, and
 * Finish brings bus_'s remembered kinds up to date.
 */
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
  // Without a format or precision, to_chars writes the shortest form that reads back exactly; 64
  // bytes holds any double.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::shared_ptr<ChildList> Fetcher::Fetch(const Position& parent,
                                          const std::vector<Ref>* refs,
                                          Prefetched* prefetched) {
  // deep_ is what callbacks check before reading subtrees, so it is set before any call is queued.
  deep_ = prefetched != nullptr;
  std::vector<size_t> top;
  bool listed = true;
  {
    Batch batch(bus_);
    // Asked first, so that its answer is in before the elements are added.
    if (deep_ && refs) {
      for (const Ref& ref : *refs) AskCachedKinds(batch, ref.bus);
    } else if (deep_ && parent.node->kind == Node::Kind::kAccessible) {
      AskCachedKinds(batch, parent.node->ref.bus);
    }
    if (refs) {
      for (const Ref& ref : *refs) top.push_back(Add(batch, ref));
    } else {
      const Node& node = *parent.node;
      // A null list means the parent's children could not be listed, which makes Fetch return
      // null; a given `refs` leaves `listed` true.
      auto take = [this, &batch, &top, &listed](const std::vector<Ref>* refs) {
        listed = refs != nullptr;
        if (!refs) return;
        for (const Ref& child : *refs) top.push_back(Add(batch, child));
      };
      // Such a parent has too many children, or manages them itself, so only those it shows are
      // read.
      if (node.shown_children_only) {
        AskShownChildren(batch, node.ref, node.child_count,
                         node.properties.bounding_rectangle, node.table, take);
      } else {
        batch.Call(node.ref.bus, node.ref.path, kAccessible, "GetChildren",
                   Args::None(), [take](DBusMessage* reply) {
                     const std::vector<Ref> refs = ReadRefs(reply);
                     take(reply ? &refs : nullptr);
                   });
      }
    }
  }
  if (!listed) return nullptr;
  return Build(top, parent, prefetched);
}

size_t Fetcher::Add(Batch& batch, const Ref& ref) {
  const size_t index = records_.size();
  // The index is taken before the push, so it is the new record's position and stays valid after
  // more records are added.
  records_.push_back(Record{});
  Record& r = records_.back();  // a deque keeps it in place
  r.ref = ref;
  batch.Call(ref.bus, ref.path, kProperties, "GetAll",
             Args::Strings(kAccessible),
             [this, &batch, &r, index](DBusMessage* reply) {
               // Without a GetAll answer `alive` stays false, so Finish drops the element and no
               // children are asked for it.
               if (!reply) return;
               r.alive = true;
               ParseAccessible(reply, r);
               MaybeAskChildren(batch, index);
             });
  batch.Call(ref.bus, ref.path, kAccessible, "GetState", Args::None(),
             [this, &batch, &r, index](DBusMessage* reply) {
               r.states = ReadStates(reply);
               // Set even when the reply is missing, so a failed GetState does not hold back the
               // children ask.
               r.states_read = true;
               MaybeAskChildren(batch, index);
             });
  // With a kind remembered from an earlier read or from an application cache, GetRole and
  // GetInterfaces are skipped and the interface data is asked at once.
  if (std::optional<Bus::Kind> kind = bus_.KindOf(Key(ref))) {
    r.role = kind->role;
    r.has_role = r.has_interfaces = r.kind_known = true;
    r.component = kind->component;
    r.text = kind->text;
    r.editable = kind->editable;
    r.value = kind->value;
    r.table = kind->table;
    r.was_parent = kind->parent;
    r.hint = std::move(kind->children);
    AskInterfaceData(batch, index);
    // The children an element had are read along at once (taken when it
    // still lists them), so a subtree read before costs about one round
    // trip, not one per level. The element itself is asked for its children
    // only once its child count and states are in: it may have grown to
    // millions.
    if (deep_ && r.was_parent && records_.size() < kPrefetchBudget) {
      for (const std::string& path : r.hint) {
        if (records_.size() >= kPrefetchBudget) break;
        const size_t guess = Add(batch, Ref{ref.bus, path});
        // Guesses are kept apart from the children until TakeChildren sees whether the element
        // still lists them.
        records_[index].guessed.push_back(guess);
      }
    }
    return index;
  }
  // A failed GetRole leaves has_role false, and Finish then drops the element.
  batch.Call(ref.bus, ref.path, kAccessible, "GetRole", Args::None(),
             [&r](DBusMessage* reply) {
               if (!ReadUint(reply, &r.role)) return;
               r.has_role = true;
             });
  batch.Call(ref.bus, ref.path, kAccessible, "GetInterfaces", Args::None(),
             [this, &batch, &r, index](DBusMessage* reply) {
               if (!reply) return;
               ParseInterfaces(reply, r);
               r.has_interfaces = true;
               // Interface data needs the interface list, so it is asked only from here or from a
               // remembered kind.
               AskInterfaceData(batch, index);
               MaybeAskChildren(batch, index);
             });
  return index;
}

void Fetcher::AskCachedKinds(Batch& batch, const std::string& bus) {
  // bus_.FirstKindsAsk decides whether this bus's cache is asked again; an empty bus name is never
  // asked.
  if (bus.empty() || !bus_.FirstKindsAsk(bus)) return;
  batch.Call(bus, kCachePath, kCache, "GetItems", Args::None(),
             [this](DBusMessage* reply) {
               // An application without a cache answers with an error:
               // its elements are asked one by one.
               if (reply) LearnKinds(ReadCacheItems(reply));
             });
}

void Fetcher::LearnKinds(const std::vector<CacheItem>& items) {
  // The children each element lists, in order, where the element's children
  // would be asked whole (rule 1): only those are read ahead.
  std::unordered_map<std::string, std::vector<std::pair<int32_t, size_t>>>
      children;
  for (size_t i = 0; i < items.size(); ++i) {
    const CacheItem& item = items[i];
    // Only parents on the same bus, with a path, are recorded; item i is listed under its parent
    // with its index in that parent.
    if (item.parent.bus == item.ref.bus && !item.parent.path.empty()) {
      children[Key(item.parent)].emplace_back(item.index_in_parent, i);
    }
  }
  for (const CacheItem& item : items) {
    const std::string key = Key(item.ref);
    if (bus_.KindOf(key)) continue;  // read before: what it says is newer
    Record r;
    r.role = item.role;
    ParseInterfaceNames(item.interfaces, r);
    r.child_count = item.child_count;
    r.states = item.states;
    Bus::Kind kind{r.role,  r.component, r.text,
                   r.editable, r.value,  r.table,
                   item.child_count > 0, {}};
    auto it = children.find(key);
    if (it != children.end() && !ShownChildrenOnly(r)) {
      // Sorting by index in parent puts children the cache gave as 2, 0, 1 into the order 0, 1, 2.
      std::sort(it->second.begin(), it->second.end());
      for (const auto& [index, child] : it->second) {
        kind.children.push_back(items[child].ref.path);
      }
    }
    bus_.SetKind(key, kind);
  }
}

// Such elements are never listed whole: their children are looked for where they are shown.
bool Fetcher::ShownChildrenOnly(const Record& r) {
  return r.states.Has(ATSPI_STATE_MANAGES_DESCENDANTS) ||
         r.child_count > kMaxListedChildren;
}

void Fetcher::MaybeAskChildren(Batch& batch, size_t index) {
  Record& r = records_[index];
  // Children are asked at most once, of an element that answered GetAll, after its states are in,
  // only when it reports children and while the budget allows.
  if (!deep_ || r.children_asked || !r.alive || !r.states_read ||
      r.child_count <= 0 || records_.size() >= kPrefetchBudget) {
    return;
  }
  if (!ShownChildrenOnly(r)) {
    AskChildren(batch, index);
    return;
  }
  // Where the children are shown is asked of the element's extents and
  // table, so those come first.
  if (!r.has_interfaces || (r.component && !r.extents_done)) return;
  r.children_asked = true;
  AskShownChildren(batch, r.ref, r.child_count, r.extents, r.table,
                   [this, &batch, index](const std::vector<Ref>* refs) {
                     if (refs) TakeChildren(batch, index, *refs);
                   });
}

void Fetcher::AskChildren(Batch& batch, size_t index) {
  records_[index].children_asked = true;
  const Ref ref = records_[index].ref;
  batch.Call(ref.bus, ref.path, kAccessible, "GetChildren", Args::None(),
             [this, &batch, index](DBusMessage* reply) {
               if (reply) TakeChildren(batch, index, ReadRefs(reply));
             });
}

void Fetcher::TakeChildren(Batch& batch, size_t index,
                           const std::vector<Ref>& refs) {
  std::vector<size_t> children;
  std::unordered_map<std::string, size_t> guessed;
  for (size_t g : records_[index].guessed) {
    guessed.emplace(Key(records_[g].ref), g);
  }
  for (const Ref& child : refs) {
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
}

// The state of one search for shown children, shared by the calls it makes.
struct Fetcher::ShownSearch {
  Ref parent;
  int32_t count = 0;
  bool table = false;
  ShownDone done;
  // The indexes of the children at the first and the last shown point; -1
  // where none was found there.
  int32_t first = -1, last = -1;
  // The calls of the current stage still unanswered; the one bringing it to zero starts the next
  // stage.
  int waiting = 0;
  // The table cells' rows and columns of the two.
  int32_t cells[4] = {-1, -1, -1, -1};
  std::vector<Ref> found;
  std::vector<bool> have;
};

void Fetcher::AskShownChildren(
    Batch& batch, const Ref& parent, int32_t count,
    const std::optional<std::array<double, 4>>& extents, bool table,
    ShownDone done) {
  auto search = std::make_shared<ShownSearch>();
  search->parent = parent;
  search->count = count;
  search->table = table;
  search->done = std::move(done);
  // Without a usable area of at least one pixel each way, the range starts at index 0.
  if (!extents || (*extents)[2] < 1 || (*extents)[3] < 1) {
    // Nowhere to look: the first children, as many as may be shown.
    AskShownRange(batch, search);
    return;
  }
  // The children at the element's first and last pixel, inside its edges.
  const auto& e = *extents;
  // Extents of x 100, y 200, width 50, height 30 give the points (101, 201) and (148, 228).
  const int32_t points[2][2] = {
      {static_cast<int32_t>(e[0]) + 1, static_cast<int32_t>(e[1]) + 1},
      {static_cast<int32_t>(e[0] + e[2]) - 2,
       static_cast<int32_t>(e[1] + e[3]) - 2}};
  search->waiting = 2;
  for (int k = 0; k < 2; ++k) {
    batch.Call(parent.bus, parent.path, kComponent, "GetAccessibleAtPoint",
               Args::Point(points[k][0], points[k][1], ATSPI_COORD_TYPE_SCREEN),
               [this, &batch, search, k](DBusMessage* reply) {
                 Ref child;
                 // No child found at the point leaves that end at -1, which AskShownRange replaces
                 // with a default.
                 if (!ReadRef(reply, &child) || child.bus.empty()) {
                   if (--search->waiting == 0) AskShownRange(batch, search);
                   return;
                 }
                 batch.Call(child.bus, child.path, kAccessible,
                            "GetIndexInParent", Args::None(),
                            [this, &batch, search, k](DBusMessage* reply) {
                              int32_t index = -1;
                              if (ReadInt(reply, &index) && index >= 0) {
                                (k == 0 ? search->first : search->last) = index;
                              }
                              if (--search->waiting == 0) {
                                AskShownRange(batch, search);
                              }
                            });
               });
  }
}

void Fetcher::AskShownRange(Batch& batch,
                            const std::shared_ptr<ShownSearch>& search) {
  const int64_t count = search->count;
  // A missing first defaults to 0 and a missing last to count - 1; ends found the other way round
  // are swapped, so first 40 and last 12 become 12 to 40.
  int64_t first = search->first >= 0 ? search->first : 0;
  int64_t last = search->last >= 0 ? search->last : count - 1;
  if (last < first) std::swap(first, last);
  last = std::min(last, count - 1);
  if (!search->table) {
    last = std::min(last, first + kMaxShownChildren - 1);
    // Children in index order between the two.
    const Ref& p = search->parent;
    // count 0 makes last -1, below first 0, so no children are asked.
    const size_t n = last >= first ? static_cast<size_t>(last - first + 1) : 0;
    search->found.assign(n, Ref{});
    search->have.assign(n, false);
    search->waiting = static_cast<int>(n);
    // An empty range ends the search at once with an empty list.
    if (n == 0) return EndShownSearch(search);
    for (size_t k = 0; k < n; ++k) {
      batch.Call(p.bus, p.path, kAccessible, "GetChildAtIndex",
                 Args::Int(static_cast<int32_t>(first + k)),
                 [this, search, k](DBusMessage* reply) {
                   search->have[k] = ReadRef(reply, &search->found[k]) &&
                                     !search->found[k].bus.empty();
                   if (--search->waiting == 0) EndShownSearch(search);
                 });
    }
    return;
  }
  // A table's shown cells: the rows and columns between the two.
  const Ref& p = search->parent;
  // The first index's row and column go into cells 0 and 1, the last index's into cells 2 and 3.
  const int32_t indexes[4] = {
      static_cast<int32_t>(first), static_cast<int32_t>(first),
      static_cast<int32_t>(last), static_cast<int32_t>(last)};
  search->waiting = 4;
  for (int k = 0; k < 4; ++k) {
    batch.Call(p.bus, p.path, kTable,
               k % 2 == 0 ? "GetRowAtIndex" : "GetColumnAtIndex",
               Args::Int(indexes[k]),
               [this, &batch, search, k](DBusMessage* reply) {
                 ReadInt(reply, &search->cells[k]);
                 if (--search->waiting == 0) AskShownCells(batch, search);
               });
  }
}

void Fetcher::AskShownCells(Batch& batch,
                            const std::shared_ptr<ShownSearch>& search) {
  // Missing cells count as row or column 0, and reversed ends are swapped.
  int32_t row0 = std::max(0, search->cells[0]);
  int32_t col0 = std::max(0, search->cells[1]);
  int32_t row1 = std::max(0, search->cells[2]);
  int32_t col1 = std::max(0, search->cells[3]);
  if (row1 < row0) std::swap(row0, row1);
  if (col1 < col0) std::swap(col0, col1);
  // With rows 3 to 7 and columns 1 to 4, columns is 4 and rows is 5 unless kMaxShownChildren / 4
  // is smaller; cell k is asked at row 3 + k / 4, column 1 + k % 4.
  const int64_t columns = static_cast<int64_t>(col1) - col0 + 1;
  const int64_t rows =
      std::min<int64_t>(static_cast<int64_t>(row1) - row0 + 1,
                        std::max<int64_t>(1, kMaxShownChildren / columns));
  // Whole rows are kept where they fit; when one row alone has more cells than kMaxShownChildren,
  // only its leading cells are asked.
  const size_t n =
      static_cast<size_t>(std::min<int64_t>(rows * columns, kMaxShownChildren));
  search->found.assign(n, Ref{});
  search->have.assign(n, false);
  search->waiting = static_cast<int>(n);
  const Ref& p = search->parent;
  for (size_t k = 0; k < n; ++k) {
    const int32_t row = row0 + static_cast<int32_t>(k / columns);
    const int32_t column = col0 + static_cast<int32_t>(k % columns);
    batch.Call(p.bus, p.path, kTable, "GetAccessibleAt",
               Args::Ints(row, column), [this, search, k](DBusMessage* reply) {
                 search->have[k] = ReadRef(reply, &search->found[k]) &&
                                   !search->found[k].bus.empty();
                 if (--search->waiting == 0) EndShownSearch(search);
               });
  }
}

void Fetcher::EndShownSearch(const std::shared_ptr<ShownSearch>& search) {
  std::vector<Ref> refs;
  // Only lookups that found a child are kept, in the order asked.
  for (size_t k = 0; k < search->found.size(); ++k) {
    if (search->have[k]) refs.push_back(std::move(search->found[k]));
  }
  // A list is always passed, possibly empty, so a shown search never makes Fetch return null.
  search->done(&refs);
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
  ParseInterfaceNames(ReadStrings(reply), r);
}

void Fetcher::ParseInterfaceNames(const std::vector<std::string>& names,
                                  Record& r) {
  // Flags are or-ed over all names, so each is set when any name matches exactly.
  for (const std::string& n : names) {
    r.component |= n == kComponent;
    r.text |= n == kText;
    r.editable |= n == kEditableText;
    r.value |= n == kValue;
    r.table |= n == kTable;
  }
}

void Fetcher::AskInterfaceData(Batch& batch, size_t index) {
  Record& r = records_[index];
  const Ref& ref = r.ref;
  if (r.component) {
    batch.Call(ref.bus, ref.path, kComponent, "GetExtents",
               Args::Uint(ATSPI_COORD_TYPE_SCREEN),
               [this, &batch, &r, index](DBusMessage* reply) {
                 // Set even when the reply fails, so MaybeAskChildren is not left waiting on the
                 // extents.
                 r.extents_done = true;
                 std::array<double, 4> extents;
                 if (ReadExtents(reply, &extents)) ReadPlace(extents, r);
                 MaybeAskChildren(batch, index);
               });
  }
  // A Value element's number is asked; otherwise only editable text elements have their whole text
  // read, from offset 0 to the end given as -1.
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

void Fetcher::ReadPlace(const std::array<double, 4>& extents, Record& r) {
  // Set even for an element placed nowhere, whose extents then stay empty without marking a
  // failure.
  r.extents_read = true;
  // GTK places what it never laid out at the smallest int.
  constexpr double kNowhere = std::numeric_limits<int32_t>::min();
  if (extents[0] != kNowhere && extents[1] != kNowhere) r.extents = extents;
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
  // An explicit stack: each entry fills a slot, first the result, then one prefetched entry per
  // element whose children were listed.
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
      // Dropped elements and elements whose children were not listed this time get no prefetched
      // entry.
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
    // When the children were not listed, the remembered list is carried on unchanged; only
    // same-bus children's paths are kept, as LearnKinds does.
    if (!r.children_listed) children = r.hint;  // not asked this time
    for (size_t c : r.children) {
      if (records_[c].ref.bus == r.ref.bus) {
        children.push_back(records_[c].ref.path);
      }
    }
    // The remembered kind is rewritten only when it was not known or its parent flag or children
    // changed.
    if (!r.kind_known || r.was_parent != (r.child_count > 0) ||
        children != r.hint) {
      bus_.SetKind(Key(r.ref),
                   {r.role, r.component, r.text, r.editable, r.value, r.table,
                    r.child_count > 0, std::move(children)});
    }
  }
  auto node = std::make_shared<Node>();
  node->ref = r.ref;
  // A negative child count is shown as 0.
  node->child_count = std::max(0, r.child_count);
  node->shown_children_only = ShownChildrenOnly(r);
  node->table = r.table;
  node->parent = parent;
  ElementProperties& e = node->properties;
  e.localized_control_type = ControlTypeName(r.role, r.states);
  e.control_type = ControlTypeId(e.localized_control_type);
  e.role = RoleName(r.role);
  e.name = r.name;
  e.help_text = r.description;
  e.automation_id = r.accessible_id;
  // A number is preferred over editable text as the value.
  if (r.current_value) {
    e.value = FormatNumber(*r.current_value);
  } else if (r.editable_text) {
    e.value = *r.editable_text;
  }
  e.is_password = r.role == ATSPI_ROLE_PASSWORD_TEXT;
  if (r.extents_read) {
    e.bounding_rectangle = r.extents;
  } else {
    // Extents never read mark the bounding rectangle as failed; read but placed nowhere leaves it
    // empty.
    e.bounding_rectangle_status = kEFail;
  }
  e.has_keyboard_focus = r.states.Has(ATSPI_STATE_FOCUSED);
  e.is_enabled = r.states.Has(ATSPI_STATE_ENABLED);
  // Offscreen unless both showing and visible.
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
