/*
 * Answers the driver's UI Automation-style queries from the AT-SPI accessibility tree, reached
 * over a D-Bus connection. AtspiAccessibility opens the shared Bus lazily under a mutex, replaces
 * it once it has closed, and starts a ChangeWatch alongside it; every new connection raises a
 * generation counter. CreateAutomation hands each AtspiAutomation that Bus and a reference to the
 * window source. An automation matches a native window to a top-level accessible by Score, and
 * walks a view of the tree filtered by an ElementCondition, where an element that fails the
 * condition is replaced by its children. Stamps built from the generation and per-process event
 * counts tell callers whether a window's tree may have changed.
 */
#include "platform/x11/atspi/accessibility.h"

#include <dbus/dbus.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/common/logging.h"
#include "platform/x11/atspi/batch.h"
#include "platform/x11/atspi/bus.h"
#include "platform/x11/atspi/changes.h"
#include "platform/x11/atspi/fetcher.h"
#include "platform/x11/atspi/replies.h"
#include "platform/x11/atspi/roles.h"

namespace velmo::platform::x11 {
namespace {

using atspi::Args;
using atspi::Batch;
using atspi::Bus;
using atspi::ChildList;
using atspi::Fetcher;
using atspi::kAccessible;
using atspi::kRegistry;
using atspi::kRootPath;
using atspi::kText;
using atspi::Message;
using atspi::Node;
using atspi::Position;
using atspi::Prefetched;
using atspi::Ref;

// Positive, so callers that test hr < 0 still take it as success; InitializeThread returns it for
// a nested call on one thread.
constexpr HResult kSFalse = 1;

// An element is a Position in a fetched ChildList: cached() reads properties fetched earlier
// without a bus call, while the two Get methods ask the application synchronously.
class AtspiElement : public Element {
 public:
  AtspiElement(std::shared_ptr<Bus> bus, Position position)
      : bus_(std::move(bus)), position_(std::move(position)) {}

  const ElementProperties& cached() const override {
    return position_.node->properties;
  }

  HResult GetDocumentText(std::string* text) override {
    const Node& node = *position_.node;
    // Desktop and StandIn nodes carry no bus reference to ask.
    if (node.kind != Node::Kind::kAccessible) return kUiaElementNotAvailable;
    // Offsets 0 and -1 ask AT-SPI for the text from its start to its end.
    Message reply = bus_->CallSync(node.ref.bus, node.ref.path, kText,
                                   "GetText", Args::Ints(0, -1));
    if (!atspi::ReadString(reply.get(), text)) return kUiaElementNotAvailable;
    return kSOk;
  }

  HResult GetToggleState(int32_t* state) override {
    const Node& node = *position_.node;
    if (node.kind != Node::Kind::kAccessible) return kUiaElementNotAvailable;
    Message reply =
        bus_->CallSync(node.ref.bus, node.ref.path, kAccessible, "GetState");
    if (!reply) return kUiaElementNotAvailable;
    *state = atspi::ToggleStateOf(atspi::ReadStates(reply.get()));
    return kSOk;
  }

  const Position& position() const { return position_; }

 private:
  std::shared_ptr<Bus> bus_;
  Position position_;
};

// How far apart two rectangles are: the sum of their edges' distances.
int64_t Distance(const Rect& a, const std::array<double, 4>& b) {
  // b is x, y, width and height, so its right and bottom edges are derived: for a = {0, 0, 100,
  // 50} and b = {2, 3, 98, 47} the sum is 2 + 3 + 0 + 0 = 5. Sums above 1e15 are clamped to the
  // largest int64_t instead of cast.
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

  // A title match outranks everything, then being on screen, then a smaller distance; equal scores
  // are not better, so the earlier candidate keeps its place.
  bool BetterThan(const Score& other) const {
    if (title != other.title) return title;
    if (showing != other.showing) return showing;
    return distance < other.distance;
  }
};

Score ScoreOf(const Node& node, const AtspiWindowFacts& facts) {
  const ElementProperties& p = node.properties;
  Score score;
  // An empty window title never counts as a match, even against an unnamed element.
  score.title = !facts.title.empty() && p.name == facts.title;
  score.showing = !p.is_offscreen;
  // Without extents the distance stays at its maximum, ranking below any element that has them.
  if (p.bounding_rectangle) {
    score.distance = Distance(facts.rect, *p.bounding_rectangle);
  }
  return score;
}

class AtspiAutomation : public Automation {
 public:
  AtspiAutomation(std::shared_ptr<Bus> bus, const AtspiWindowSource& source)
      : bus_(std::move(bus)), source_(source) {}

  HResult ElementFromHandle(WindowHandle window, ElementPtr* out) override {
    // out is cleared first, so every failure return leaves it empty.
    out->reset();
    if (window == kNoWindow || !source_.facts) return kEInvalidArg;
    const std::optional<AtspiWindowFacts> facts = source_.facts(window);
    if (!facts) return kUiaElementNotAvailable;
    Position best;
    Score best_score;
    for (Position& candidate : TopLevels(facts->pid)) {
      const Score score = ScoreOf(*candidate.node, *facts);
      // A window that names no process is matched by its title alone, among
      // every application's windows.
      if (facts->pid == 0 && !score.title) continue;
      // The first candidate considered is always taken, so the default best_score is never
      // compared against.
      if (!best || score.BetterThan(best_score)) {
        best = std::move(candidate);
        best_score = score;
      }
    }
    // With no match the window still gets an element, a StandIn node whose kind gives it no
    // children.
    if (!best) {
      BOX_LOG_DEBUG(log::kDriver)
          << "No AT-SPI element for window " << window << " (process "
          << facts->pid << "): a stand-in without children";
      *out = Make(StandIn(window, *facts));
      return kSOk;
    }
    // The node is copied before the handle is set, because the original is shared through its
    // ChildList with other Positions.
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
    // Elements from another backend fail the cast and are rejected.
    const auto* p = dynamic_cast<const AtspiElement*>(&parent);
    if (!p) return kEInvalidArg;
    std::shared_ptr<ChildList> list;
    // Looking for windows only is no walk: nothing to fetch ahead.
    const HResult hr =
        Children(p->position(), !condition.window_control_type_only, &list);
    if (hr < 0) return hr;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      Position child{list->nodes[i], list, i};
      // Null entries, children that vanished before their fetch, fail the Position test and are
      // skipped.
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
      // Each later sibling is either in the view itself or contributes the first descendant of it
      // that is.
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
      // A parent in the view ends the search, since its siblings lie outside the level being
      // walked; a skipped parent's siblings are searched next. Example: window W holds a skipped
      // pane P with children A and B; the next sibling of B comes from P's siblings, while the
      // search past W's last child stops at W.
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
    // The desktop satisfies every condition.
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
    // Converted from edges to the x, y, width, height form that Distance expects of extents.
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
    // Only bus names with no cached process are asked, all through one Batch; each callback owns a
    // copy of its name.
    Batch batch(*bus_);
    for (const Ref& app : apps) {
      if (bus_->Pid(app.bus)) continue;
      const std::string name = app.bus;
      batch.Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                 Args::Strings(name.c_str()), [this, name](DBusMessage* r) {
                   // A failed look-up is asked again next time.
                   uint32_t pid = 0;
                   if (atspi::ReadUint(r, &pid)) bus_->SetPid(name, pid);
                 });
    }
  }

  std::vector<Ref> Applications() {
    std::string error;
    Message reply = bus_->CallSync(kRegistry, kRootPath, kAccessible,
                                   "GetChildren", Args::None(), &error);
    if (!reply) {
      BOX_LOG_ERROR(log::kDriver)
          << "AT-SPI registry did not list applications: " << error;
    }
    return atspi::ReadRefs(reply.get());
  }

  // The top-level elements of the applications (of one process, unless pid
  // is 0), fetched, with one list for all of them.
  std::vector<Position> TopLevels(ProcessId pid) {
    std::vector<Ref> apps = Applications();
    if (pid != 0) {
      ResolveProcesses(apps);
      // Applications whose process is still unknown after resolving count as 0 and are dropped
      // along with those of other processes.
      std::erase_if(apps, [&](const Ref& a) {
        return bus_->Pid(a.bus).value_or(0) != pid;
      });
    }
    std::vector<Ref> refs;
    {
      std::vector<std::vector<Ref>> per_app(apps.size());
      Batch batch(*bus_);
      for (size_t i = 0; i < apps.size(); ++i) {
        // Replies fill per_app by index, so the refs keep the registry's application order
        // whatever order the replies arrive in; the callbacks hold per_app by reference, so Wait
        // must come before it leaves scope.
        batch.Call(
            apps[i].bus, apps[i].path, kAccessible, "GetChildren", Args::None(),
            [&per_app, i](DBusMessage* r) { per_app[i] = atspi::ReadRefs(r); });
      }
      batch.Wait();
      for (auto& app : per_app) refs.insert(refs.end(), app.begin(), app.end());
    }
    // All top-level refs go into one fetch, so they share a single ChildList and RawNextSibling
    // moves across applications.
    std::shared_ptr<ChildList> list =
        Fetcher(*bus_).Fetch(Position{}, &refs, nullptr);
    std::vector<Position> out;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      // Refs whose fetch produced no node are left out.
      if (list->nodes[i]) out.push_back({list->nodes[i], list, i});
    }
    return out;
  }

  // The children of a node, fetched: from what an earlier deep fetch
  // brought (each list served once, so a later ask reads afresh), else by a
  // fetch of the children, with `ahead` of the node's whole subtree.
  HResult Children(const Position& parent, bool ahead,
                   std::shared_ptr<ChildList>* out) {
    const Node& node = *parent.node;
    if (node.kind == Node::Kind::kDesktop) {
      // Every top-level element shares one list, so the first one's siblings is the whole list.
      std::vector<Position> tops = TopLevels(0);
      *out =
          tops.empty() ? std::make_shared<ChildList>() : tops.front().siblings;
      NameDesktopChildren(**out);
      return kSOk;
    }
    // Only accessible nodes that report children are fetched; others get a fresh empty list.
    if (node.kind != Node::Kind::kAccessible || node.child_count == 0) {
      *out = std::make_shared<ChildList>();
      return kSOk;
    }
    auto it = prefetched_.find(atspi::Key(node.ref));
    if (it != prefetched_.end()) {
      *out = std::move(it->second);
      prefetched_.erase(it);
      return kSOk;
    }
    *out =
        Fetcher(*bus_).Fetch(parent, nullptr, ahead ? &prefetched_ : nullptr);
    if (!*out) {
      BOX_LOG_DEBUG(log::kDriver) << "AT-SPI element " << node.ref.bus
                                  << node.ref.path << " lists no children";
      return kUiaElementNotAvailable;
    }
    return kSOk;
  }

  // Gives the desktop's children the handles of their windows.
  void NameDesktopChildren(ChildList& list) {
    // Without both a window list and window facts the children keep no handles.
    if (!source_.windows || !source_.facts) return;
    std::vector<Ref> apps;
    for (const auto& node : list.nodes) {
      // Only the bus name is needed to resolve a process, so the path is left empty.
      if (node) apps.push_back({node->ref.bus, ""});
    }
    ResolveProcesses(apps);
    std::vector<std::pair<WindowHandle, AtspiWindowFacts>> windows;
    for (WindowHandle w : source_.windows()) {
      if (auto facts = source_.facts(w)) windows.emplace_back(w, *facts);
    }
    for (auto& node : list.nodes) {
      if (!node) continue;
      const uint32_t pid = bus_->Pid(node->ref.bus).value_or(0);
      WindowHandle best = kNoWindow;
      Score best_score;
      for (const auto& [handle, facts] : windows) {
        // A node whose process is unknown gets no window, and only windows of the same process
        // compete.
        if (pid == 0 || facts.pid != pid) continue;
        const Score score = ScoreOf(*node, facts);
        if (best == kNoWindow || score.BetterThan(best_score)) {
          best = handle;
          best_score = score;
        }
      }
      if (best != kNoWindow) {
        // Replaces the list's shared node with a named copy, leaving Positions that hold the
        // original unchanged.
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
    // Always asks ahead, since a failing child is searched through its own children at once.
    const HResult hr = Children(parent, /*ahead=*/true, &list);
    if (hr < 0) return hr;
    for (size_t i = 0; i < list->nodes.size(); ++i) {
      Position child{list->nodes[i], list, i};
      if (!child) continue;  // vanished
      if (Satisfies(child, condition)) {
        *out = std::move(child);
        return kSOk;
      }
      Position inner;
      // A child whose children cannot be listed is passed over, as is one whose subtree holds no
      // match; with none found, out stays empty under kSOk.
      if (FirstViewChild(child, condition, &inner) >= 0 && inner) {
        *out = std::move(inner);
        return kSOk;
      }
    }
    return kSOk;
  }

  Position RawNextSibling(const Position& p) {
    // StandIn and root Positions have no sibling list, hence no siblings; null entries are
    // skipped.
    if (!p.siblings) return Position{};
    ChildList& list = *p.siblings;
    for (size_t i = p.index + 1; i < list.nodes.size(); ++i) {
      if (list.nodes[i]) return Position{list.nodes[i], p.siblings, i};
    }
    return Position{};
  }

  std::shared_ptr<Bus> bus_;
  // Refers to the AtspiAccessibility's own source_, so that object must outlive every automation
  // it created.
  const AtspiWindowSource& source_;
  // Child lists a deep fetch brought ahead, looked up by the node's Key and removed when served.
  Prefetched prefetched_;
};

// Nesting depth of InitializeThread on this thread; UninitializeThread never takes it below 0.
thread_local int thread_depth = 0;

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiWindowSource source,
                                       AtspiOptions options)
    : source_(std::move(source)), options_(std::move(options)) {
  // Connections are shared between threads.
  dbus_threads_init_default();
}

AtspiAccessibility::~AtspiAccessibility() = default;

HResult AtspiAccessibility::InitializeThread() {
  return thread_depth++ == 0 ? kSOk : kSFalse;
}

void AtspiAccessibility::UninitializeThread() {
  if (thread_depth > 0) --thread_depth;
}

std::shared_ptr<Bus> AtspiAccessibility::Connect(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A live connection is reused; a closed one is dropped together with its watch before a new one
  // is opened.
  if (bus_ && !bus_->closed()) return bus_;
  bus_.reset();
  watch_.reset();
  std::string address;
  if (!atspi::FindBusAddress(options_.bus_address, &address, error))
    return nullptr;
  std::string connect_error;
  DBusConnection* connection =
      atspi::OpenPrivate(address, true, &connect_error);
  if (!connection) {
    *error =
        "cannot connect to the AT-SPI bus at " + address + ": " + connect_error;
    return nullptr;
  }
  bus_ = std::make_shared<Bus>(connection, options_.call_timeout_ms);
  std::string watch_error;
  watch_ = atspi::ChangeWatch::Start(address, &watch_error);
  // Raised on every new connection, even when the watch failed, so stamps taken before a reconnect
  // never equal those after.
  ++generation_;
  if (!watch_) {
    BOX_LOG_WARNING(log::kDriver)
        << "AT-SPI events cannot be watched (" << watch_error
        << "); trees follow pixels and age only";
  }
  return bus_;
}

ElementChanges AtspiAccessibility::Changes(WindowHandle window) {
  ProcessId pid = 0;
  // The process comes from the pid callback when given, else from the window's facts; with
  // neither, pid stays 0 and the stamp counts every sender's events.
  if (source_.pid) {
    pid = source_.pid(window);
  } else if (source_.facts) {
    if (std::optional<AtspiWindowFacts> facts = source_.facts(window)) {
      pid = facts->pid;
    }
  }
  return ElementChanges{Stamp(pid), false};
}

uint64_t AtspiAccessibility::Stamp(ProcessId process) {
  std::shared_ptr<Bus> bus;
  std::shared_ptr<atspi::ChangeWatch> watch;
  uint64_t generation = 0;
  {
    // The shared pointers are copied under the lock and used outside it, so a reconnect cannot
    // free them mid-count.
    std::lock_guard<std::mutex> lock(mutex_);
    bus = bus_;
    watch = watch_;
    generation = generation_;
  }
  // Without a bus or watch only the generation moves the stamp.
  if (!bus || !watch) return generation << 40;
  watch->Settle(kSettleBound);
  uint64_t count = 0;
  for (const auto& [sender, n] : watch->Counts()) {
    if (process == 0) {
      count += n;
      continue;
    }
    // Senders whose process is not cached are looked up here; a failed look-up is remembered in
    // unresolved_ so later stamps skip that sender.
    std::optional<ProcessId> pid = bus->Pid(sender);
    if (!pid) {
      {
        std::lock_guard<std::mutex> lock(pids_mutex_);
        if (unresolved_.count(sender)) continue;
      }
      uint32_t value = 0;
      Message reply =
          bus->CallSync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                        Args::Strings(sender.c_str()));
      if (atspi::ReadUint(reply.get(), &value)) {
        bus->SetPid(sender, value);
        pid = value;
      } else {
        // Gone before it was asked: its windows are gone too.
        std::lock_guard<std::mutex> lock(pids_mutex_);
        unresolved_.insert(sender);
        continue;
      }
    }
    if (*pid == process) count += n;
  }
  // Generation above bit 40, count below: generation 2 with 7 events gives 2 × 2^40 + 7 =
  // 2199023255559.
  return generation << 40 | count;
}

bool AtspiAccessibility::AwaitChange(WindowHandle window, uint64_t stamp,
                                     std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::shared_ptr<atspi::ChangeWatch> watch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      watch = watch_;
    }
    // The watch total is read before the stamp is compared, so an event landing between the two is
    // already beyond seen when WaitBeyond is called.
    const uint64_t seen = watch ? watch->Total() : 0;
    if (Changes(window).stamp != stamp) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Events from other processes wake the loop without changing the stamp, so it waits again;
    // with no watch or no time left, one last comparison decides.
    if (!watch || left.count() <= 0 || !watch->WaitBeyond(seen, left)) {
      return Changes(window).stamp != stamp;
    }
  }
}

HResult AtspiAccessibility::CreateAutomation(std::unique_ptr<Automation>* out) {
  out->reset();
  std::string error;
  // Reuses the open connection when there is one.
  std::shared_ptr<Bus> bus = Connect(&error);
  if (!bus) {
    BOX_LOG_ERROR(log::kDriver) << "AT-SPI unavailable: " << error;
    return kEFail;
  }
  *out = std::make_unique<AtspiAutomation>(std::move(bus), source_);
  return kSOk;
}

}  // namespace velmo::platform::x11
