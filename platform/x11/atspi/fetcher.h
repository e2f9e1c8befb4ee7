// Reads AT-SPI elements in bulk: every call for every element of a fetch in
// one Batch, so a whole subtree costs a few round trips per level with all
// levels overlapping, instead of a few round trips per element.
//
// A fetch asks, per element: its properties (name, description, accessible
// id, child count), states, role and interfaces; then extents, value and
// editable text once the interfaces are in; in a deep fetch also its
// children once its child count and states are in (at most kPrefetchBudget
// elements in all).
//
// Children, bounded: no call asks for an unbounded number of children.
//  1. An element with at most kMaxListedChildren children that does not
//     manage its descendants is asked for all of them at once.
//  2. An element that manages its descendants (spreadsheets and huge lists
//     say so: their children are made as they are asked for) or reports
//     more children is read by the children it shows, at most
//     kMaxShownChildren: those at its first and last shown pixel
//     (GetAccessibleAtPoint, GetIndexInParent), and, for a table, every
//     cell of the rows and columns between them (GetRowAtIndex,
//     GetColumnAtIndex, GetAccessibleAt); for another element, the children
//     whose indexes lie between them (GetChildAtIndex). Where no child is
//     found at a point (or the element has no extents), the first child, or
//     the last one the bound allows, stands in. A table's headers outside
//     its cells are not read.
//  3. The registry's applications and an application's windows are asked
//     whole: they are what the user has open. What does not change is taken
//     from the Bus's tables (role and
// interfaces per element) and stored there; the first deep fetch in an
// application fills them from the application's own cache in one call
// (children lists only where rule 1 would ask them whole). An element read before that had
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
#include <functional>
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
  // Its children are read as they are shown (rule 2 above); a table's by
  // their cells.
  bool shown_children_only = false;
  bool table = false;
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
  static constexpr int32_t kMaxListedChildren = 2000;
  static constexpr int64_t kMaxShownChildren = 2000;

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
    bool states_read = false;
    bool component = false, text = false, editable = false, value = false;
    bool table = false;
    bool extents_done = false;  // answered, whatever the answer
    bool extents_read = false;
    std::optional<std::array<double, 4>> extents;  // none: nowhere
    std::optional<std::string> editable_text;
    std::optional<double> current_value;
    bool children_listed = false;
    std::vector<size_t> children;
  };

  // Receives the children found, or null when the parent could not list
  // them.
  using ShownDone = std::function<void(const std::vector<Ref>*)>;
  struct ShownSearch;

  // Sends every call for one element; returns its record's index.
  size_t Add(Batch& batch, const Ref& ref);
  // Whether the element's children are read as they are shown (rule 2).
  static bool ShownChildrenOnly(const Record& r);
  // Asks for the element's children once what decides how is in (deep
  // fetches only; once).
  void MaybeAskChildren(Batch& batch, size_t index);
  void AskChildren(Batch& batch, size_t index);
  // The children of `parent` that it shows (rule 2), in order.
  void AskShownChildren(Batch& batch, const Ref& parent, int32_t count,
                        const std::optional<std::array<double, 4>>& extents,
                        bool table, ShownDone done);
  void AskShownRange(Batch& batch, const std::shared_ptr<ShownSearch>& search);
  void AskShownCells(Batch& batch, const std::shared_ptr<ShownSearch>& search);
  static void EndShownSearch(const std::shared_ptr<ShownSearch>& search);
  // Records the children found for the element, reusing the records sent
  // ahead for those it had.
  void TakeChildren(Batch& batch, size_t index, const std::vector<Ref>& refs);
  static void ParseAccessible(DBusMessage* reply, Record& r);
  static void ParseInterfaces(DBusMessage* reply, Record& r);
  static void ParseInterfaceNames(const std::vector<std::string>& names,
                                  Record& r);
  // The first deep fetch in an application asks its cache for every
  // element's role, interfaces and children in one call, so that a first
  // read costs about what a later one does: no role and interfaces asked
  // per element, and subtrees read along as after an earlier read.
  void AskCachedKinds(Batch& batch, const std::string& bus);
  void LearnKinds(const std::vector<CacheItem>& items);
  static void ReadPlace(const std::array<double, 4>& extents, Record& r);
  // Extents, and the value, once the element's interfaces are known.
  void AskInterfaceData(Batch& batch, size_t index);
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
