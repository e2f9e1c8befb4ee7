/*
 * Connects the core guard manager to one application window: guards are evaluated against the tree
 * the event handler keeps for the window, image guards get a fresh capture and an origin taken
 * from that tree, and a satisfied guard becomes a GUARD Response handed to the manager's current
 * reporter. The free functions keep a GuardManagerTable of one manager per window in step with the
 * event handler's guard loop. AddGuards puts a new manager in the table before installing its
 * guards, and undoes the table entry or the reporter swap when the install is refused. ClearGuards
 * drops a manager and its loop only once the manager holds no guard.
 */
#include "driver/events/window_guard_manager.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/common/logging.h"
#include "core/finder/snapshot_tree.h"
#include "core/finder/tree.h"
#include "driver/capture.h"

namespace velmo {
namespace {

// Four zeros count as no box at all, so GetOrigin skips such a node instead of letting it pull the
// origin to (0, 0).
bool IsZeroBox(const BoundingBox& box) {
  return box.x() == 0 && box.y() == 0 && box.width() == 0 && box.height() == 0;
}

}  // namespace

Response MakeGuardReport(platform::WindowHandle window, const Guard& guard) {
  Response response;
  response.set_type(contract::Response_Type_GUARD);
  contract::Guard* report = response.mutable_guard();
  report->set_id(guard.id());
  report->set_choiceid(guard.choiceId());
  // std::to_string keeps the handle's sign: a handle of -5 gives "-5", and 0x7fffffff gives
  // "2147483647".
  report->set_applicationid(std::to_string(window));
  const NodeReference result = guard.GetResult();
  report->set_componentid(result.nodeId);
  const Rectangle& rect = result.rectangle;
  // A rectangle of {3, 4, 5, 0} has zero height, so the report goes out with no bounding box at
  // all.
  if (rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0) {
    BoundingBox* box = report->mutable_boundingbox();
    box->set_x(rect.x);
    box->set_y(rect.y);
    box->set_width(rect.width);
    box->set_height(rect.height);
  }
  return response;
}

WindowGuardManager::WindowGuardManager(platform::Platform& platform,
                                       EventHandler& events,
                                       platform::WindowHandle window,
                                       TimerFactory timer_factory,
                                       Reporter reporter, MonotonicClock clock)
    : GuardManager(std::move(timer_factory), std::move(clock)),
      platform_(platform),
      events_(events),
      hwnd_(window),
      reporter_(std::move(reporter)) {}

WindowGuardManager::Reporter WindowGuardManager::SwapReporter(
    Reporter reporter) {
  // After the swap the parameter holds the old reporter, which is returned; AddGuards keeps it so
  // a refused install can put it back.
  std::swap(reporter_, reporter);
  return reporter;
}

std::shared_ptr<const Image> WindowGuardManager::GetImage() {
  Image image = CaptureApplication(platform_, hwnd_);
  // An empty capture is turned into null, so callers only need a null check.
  if (image.IsEmpty()) return nullptr;
  return std::make_shared<const Image>(std::move(image));
}

Point WindowGuardManager::GetOrigin() {
  std::shared_ptr<const StateChange_Tree> tree = events_.GetState(hwnd_).tree();
  if (!tree || !tree->has_component()) return Point{};
  bool any = false;
  int64_t left = 0;
  int64_t top = 0;
  auto unite = [&](const StateChange_Tree& node) {
    if (!node.has_component()) return;
    const BoundingBox& box = node.component().derivedattributes().boundingbox();
    if (IsZeroBox(box)) return;
    // The first accepted box sets left and top, and later boxes can only lower them. Example: a
    // root of four zeros with children Pane[30,40,...], Pane[12,60,...] and a zero Pane gives (12,
    // 40).
    left = any ? std::min<int64_t>(left, box.x()) : box.x();
    top = any ? std::min<int64_t>(top, box.y()) : box.y();
    any = true;
  };
  unite(*tree);
  // Only the root's direct children are visited; grandchildren never change the origin.
  for (const StateChange_Tree& child : tree->component().children()) {
    unite(child);
  }
  return Point{static_cast<int>(left), static_cast<int>(top)};
}

void WindowGuardManager::EvaluateGuard(std::weak_ptr<Guard> guard,
                                       bool forced) {
  if (!IsActive()) return;
  const std::shared_ptr<Guard> alive = guard.lock();
  if (!alive) return;
  std::shared_ptr<const StateChange_Tree> tree;
  std::shared_ptr<const tree_utils::TreeSnapshot> snapshot;
  {
    // `forced` picks GetStateForced over GetState; the inner scope ends `state` before any guard
    // code runs.
    ApplicationState state =
        forced ? events_.GetStateForced(hwnd_) : events_.GetState(hwnd_);
    tree = state.tree();
    snapshot = state.snapshot();
  }
  // With no tree yet the guard is not evaluated at all.
  if (!tree) return;
  // Searched through the snapshot stored with the tree, as queries are.
  if (snapshot) {
    alive->FullTree(
        std::make_shared<SnapshotTree>(std::move(tree), std::move(snapshot)));
    return;
  }
  // Without a stored snapshot the guard searches the tree through a plain adapter.
  alive->FullTree(std::make_shared<StateChangeTreeAdapter>(std::move(tree)));
}

void WindowGuardManager::GuardSatisfied(Guard& guard) {
  BOX_LOG_DEBUG(log::kDriver)
      << "Guard satisfied. ChoiceId: " << guard.choiceId() << " id "
      << guard.id();
  const Response report = MakeGuardReport(hwnd_, guard);
  // A copy: the reporter may install the next set with its own reporter.
  const Reporter reporter = reporter_;
  // A null reporter drops the report silently.
  if (reporter) reporter(report);
}

std::shared_ptr<WindowGuardManager> GuardManagerTable::Find(
    platform::WindowHandle window) const {
  auto found = managers_.find(window);
  return found == managers_.end() ? nullptr : found->second;
}

void GuardManagerTable::Set(platform::WindowHandle window,
                            std::shared_ptr<WindowGuardManager> manager) {
  // Replaces any manager already stored for the window.
  managers_[window] = std::move(manager);
}

void GuardManagerTable::Erase(platform::WindowHandle window) {
  managers_.erase(window);
}

std::map<platform::WindowHandle, std::shared_ptr<WindowGuardManager>>
GuardManagerTable::TakeAll() {
  std::map<platform::WindowHandle, std::shared_ptr<WindowGuardManager>> taken;
  // Swapping leaves the table empty at once; the managers are released when the caller's map is
  // destroyed.
  taken.swap(managers_);
  return taken;
}

FinderResult<std::shared_ptr<Guard>> AddGuards(
    GuardManagerTable& table, EventHandler& events,
    platform::Platform& platform, platform::WindowHandle window,
    const unsigned char* data, int size, WindowGuardManager::Reporter reporter,
    TimerFactory timer_factory) {
  std::shared_ptr<WindowGuardManager> manager = table.Find(window);
  // `created` decides which undo a refused install needs: removing the table entry, or restoring
  // the old reporter.
  const bool created = manager == nullptr;
  WindowGuardManager::Reporter previous;
  if (created) {
    manager = std::make_shared<WindowGuardManager>(platform, events, window,
                                                   std::move(timer_factory),
                                                   std::move(reporter));
    // In the table before Add: a report during Add may call addGuards or
    // clearGuards for this window again.
    table.Set(window, manager);
  } else {
    // The old reporter is kept in `previous` so a refused request can restore it.
    previous = manager->SwapReporter(std::move(reporter));
  }
  // Reports of the new set wait for a later turn of the loop, also those of
  // the evaluation below: a reporter that installs its guard again must not
  // nest inside this call.
  GuardManager::InstallScope installing(*manager);
  FinderResult<std::shared_ptr<Guard>> added = manager->Add(data, size);
  if (!added.success) {
    if (created) {
      // Only an entry that still holds this manager is erased, so a manager set for the window in
      // the meantime stays.
      if (table.Find(window) == manager) table.Erase(window);
    } else {
      manager->SwapReporter(std::move(previous));
    }
    return added;
  }
  // The guard loop is registered only after Add succeeds, so a refused first request leaves the
  // window without one.
  events.AddGuardLoop(window);
  manager->NotifyStateChange(3);
  return added;
}

void ClearGuards(GuardManagerTable& table, EventHandler& events,
                 platform::WindowHandle window) {
  const std::shared_ptr<WindowGuardManager> manager = table.Find(window);
  if (!manager) return;
  // The manager and the guard loop are dropped only when guards() is empty after Clear.
  manager->Clear();
  if (manager->guards().empty()) {
    BOX_LOG_TRACE(log::kDriver)
        << "No more guards - removing event listener for guards";
    table.Erase(window);
    events.RemoveGuardLoop(window);
  }
}

std::vector<platform::WindowHandle> ClearAllGuards(GuardManagerTable& table,
                                                   EventHandler& events) {
  std::vector<platform::WindowHandle> windows;
  // The table is emptied before any manager is cleared; the windows come back in the map's
  // ascending key order, for example {1, 2}.
  const auto managers = table.TakeAll();
  for (const auto& [window, manager] : managers) {
    events.RemoveGuardLoop(window);
    events.RemoveAllListeners(window);
    // A null entry is skipped, but its window is still listed and its loop and listeners are still
    // removed.
    if (manager) manager->Clear();
    windows.push_back(window);
  }
  return windows;
}

}  // namespace velmo
