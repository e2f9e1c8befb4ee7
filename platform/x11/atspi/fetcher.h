// Reads AT-SPI elements in bulk: every call for every element of a fetch in
// one Batch, so a whole subtree costs a few round trips per level with all
// levels overlapping, instead of a few round trips per element.
//
// A fetch asks, per element: its properties (name, description, accessible
// id, child count), states, role and interfaces; then extents, value and
// editable text once the interfaces are in; in a deep fetch also its
// children once its child count is in (at most kPrefetchBudget elements in
// all). What does not change is taken from the Bus's tables (role and
// interfaces per element) and stored there. An element read before that had
// children is asked for them without waiting for its child count, and the
// children it had are read along (kept where it still lists them), so a subtree
// read before costs about one round trip instead of one per level.
//
// The result is immutable nodes: a node points only upwards (to its parent
// and its parent's list), so no ownership cycle forms.
//
// Threading: REQUIRES: a Fetcher is used on one thread, and its results
// (ChildList, Prefetched) by one thread at a time. Ownership: the Fetcher
// refers to the Bus, which must outlive it; nodes own their data.
#ifndef BOX_PLATFORM_X11_ATSPI_FETCHER_H_
#define BOX_PLATFORM_X11_ATSPI_FETCHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/x11/atspi/batch.h"
#include "platform/x11/atspi/bus.h"
#include "platform/x11/atspi/replies.h"
#include "platform/x11/atspi/roles.h"

namespace velmo::platform::x11::atspi {

struct Node;

// A parent's children in order, fetched. Holds nodes of one level.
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

// One element's data as fetched. Immutable once the fetch is over.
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

// Children lists fetched ahead of the walk, by their parent's Key.
using Prefetched = std::map<std::string, std::shared_ptr<ChildList>>;

class Fetcher {
 public:
  explicit Fetcher(Bus& bus) : bus_(bus) {}

  // The children of `parent`, fetched: `refs` when given, else those the
  // parent lists. With `prefetched`, descendants are fetched too (at most
  // kPrefetchBudget elements in all) and their children lists stored there.
  // Null when the parent could not list its children.
  std::shared_ptr<ChildList> Fetch(const Position& parent,
                                   const std::vector<Ref>* refs,
                                   Prefetched* prefetched);

 private:
  static constexpr size_t kPrefetchBudget = 20000;

  struct Record {
    Ref ref;
    bool alive = false;
    std::string name, description, accessible_id;
    int32_t child_count = 0;
    uint32_t role = ATSPI_ROLE_INVALID;
    bool has_role = false;
    bool has_interfaces = false;
    bool kind_known = false;        // role and interfaces from an earlier fetch
    bool was_parent = false;        // it had children when last read
    std::vector<std::string> hint;  // the paths of those children
    std::vector<size_t> guessed;    // records sent for them at once
    bool children_asked = false;
    States states;
    bool component = false, text = false, editable = false, value = false;
    bool extents_read = false;
    std::optional<std::array<double, 4>> extents;  // none: nowhere
    std::optional<std::string> editable_text;
    std::optional<double> current_value;
    bool children_listed = false;
    std::vector<size_t> children;
  };

  // Sends every call for one element; returns its record's index.
  size_t Add(Batch& batch, const Ref& ref);
  void AskChildren(Batch& batch, size_t index);
  static void ParseAccessible(DBusMessage* reply, Record& r);
  static void ParseInterfaces(DBusMessage* reply, Record& r);
  // Extents, and the value, once the element's interfaces are known.
  static void AskInterfaceData(Batch& batch, Record& r);
  // The lists of fetched elements, top-down (no recursion: trees may be
  // deep).
  std::shared_ptr<ChildList> Build(const std::vector<size_t>& top,
                                   const Position& parent,
                                   Prefetched* prefetched);
  std::shared_ptr<const Node> Finish(const Record& r, const Position& parent);

  Bus& bus_;
  std::deque<Record> records_;  // a deque keeps records in place
  bool deep_ = false;
};

}  // namespace velmo::platform::x11::atspi

#endif  // BOX_PLATFORM_X11_ATSPI_FETCHER_H_
