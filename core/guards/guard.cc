/*
 * Implements how each guard kind reacts to state changes, trees and ticks, and when it reports. A
 * finder-based guard answers a state change by asking its manager to evaluate it; the manager
 * calls back FullTree with the current tree, where the guard runs its finder and, once its
 * condition holds, sets satisfied_ and calls ReportSatisfied. The tree-stops-changing guard
 * ignores trees: its repeating timer calls Tick, which compares the clock with the time of the
 * last change. Every path first locks the weak manager and does nothing once the manager is gone.
 */
#include "core/guards/guard.h"

#include <utility>

#include "core/common/logging.h"
#include "core/guards/guard_manager.h"

namespace velmo {

Guard::Guard(int32_t id, int32_t choiceId, std::weak_ptr<GuardManager> manager)
    : id_(id), choiceId_(choiceId), manager_(std::move(manager)) {}

Guard::~Guard() = default;

FinderBasedGuard::FinderBasedGuard(int32_t id, int32_t choiceId,
                                   std::weak_ptr<GuardManager> manager,
                                   std::shared_ptr<const Finder> finder)
    : Guard(id, choiceId, std::move(manager)), finder_(std::move(finder)) {}

void FinderBasedGuard::OnStateChange(int /*changed*/) {
  // Once satisfied, a finder-based guard stops asking for evaluations, so its FullTree is not run
  // again through this path.
  if (satisfied_) return;
  std::shared_ptr<GuardManager> manager = LockManager();
  // false asks for the tree the manager already has rather than a fresh extraction; the manager
  // calls back FullTree on this guard.
  if (manager) manager->EvaluateGuard(weak_from_this(), false);
}

void LocationFoundGuard::OnStateChange(int changed) {
  BOX_LOG_DEBUG(log::kFinder)
      << "Location Found Guard state Change. "
      << (satisfied_ ? "true" : "false") << " satisfied.";
  FinderBasedGuard::OnStateChange(changed);
}

void LocationFoundGuard::FullTree(std::shared_ptr<const Tree> tree) {
  std::shared_ptr<Guard> self = shared_from_this();
  std::shared_ptr<GuardManager> manager = LockManager();
  if (!manager) return;
  FinderResult<Location> r = finder_->findLocations(tree, *manager);
  // A failed query leaves the guard unsatisfied, so the next state change simply tries again.
  if (!r.success) {
    BOX_LOG_WARNING(log::kFinder)
        << "Could not check for location found. " << r.message;
    return;
  }
  BOX_LOG_DEBUG(log::kFinder)
      << "Locations: " << r.values.size() << " Tree: " << tree.get();
  if (!r.values.empty()) {
    satisfied_ = true;
    // Set before ReportSatisfied so GuardSatisfied can read it through GetResult; with two
    // matching components only the first one is kept.
    result_ = r.values.front().GetNodeReference();
    BOX_LOG_DEBUG(log::kFinder)
        << "Location found guard satisfied for: " << result_.nodeId;
    manager->ReportSatisfied(*this);
  }
}

bool LocationFoundGuard::RequiresImage() const {
  // The pointer is tested first because a finder may have no image selector at all.
  return finder_->imageSelector() && finder_->imageSelector()->IsActive();
}

void LocationNotFoundGuard::FullTree(std::shared_ptr<const Tree> tree) {
  std::shared_ptr<Guard> self = shared_from_this();
  std::shared_ptr<GuardManager> manager = LockManager();
  if (!manager) return;
  FinderResult<Location> r = finder_->findLocations(tree, *manager);
  // Only a query that succeeds with zero locations counts; a failed query (for example on a tree
  // too deep to search) never satisfies this guard.
  if (r.success && r.values.empty()) {
    satisfied_ = true;
    manager->ReportSatisfied(*this);
    return;
  }
  BOX_LOG_WARNING(log::kFinder)
      << "Could not check for location not found. " << r.message;
}

void LocationRemovedGuard::FullTree(std::shared_ptr<const Tree> tree) {
  std::shared_ptr<Guard> self = shared_from_this();
  std::shared_ptr<GuardManager> manager = LockManager();
  if (!manager) return;
  FinderResult<Location> r = finder_->findLocations(tree, *manager);
  if (!r.success) {
    BOX_LOG_WARNING(log::kFinder)
        << "Could not check for location removed. " << r.message;
    return;
  }
  const bool present = !r.values.empty();
  // Example: trees with X, then without X; the first call finds X and sets wasPresent_ without
  // reporting, the second finds nothing with wasPresent_ true and reports. A component absent from
  // the start never counts, since wasPresent_ starts false.
  const bool removed = !present && wasPresent_;
  // Updated before reporting: the report may start the next set.
  wasPresent_ = present;
  if (removed) {
    satisfied_ = true;
    manager->ReportSatisfied(*this);
  }
}

TreeStopsChangingGuard::TreeStopsChangingGuard(
    int32_t id, int32_t choiceId, std::weak_ptr<GuardManager> manager,
    int32_t threshold, MonotonicClock clock)
    : Guard(id, choiceId, std::move(manager)),
      threshold_(threshold),
      clock_(std::move(clock)),
      lastChange_(clock_()) {}

std::shared_ptr<TreeStopsChangingGuard> TreeStopsChangingGuard::Create(
    int32_t id, int32_t choiceId, std::weak_ptr<GuardManager> manager,
    int32_t threshold, const TimerFactory& timer_factory,
    MonotonicClock clock) {
  // Plain new because the constructor is private, which make_shared cannot reach.
  std::shared_ptr<TreeStopsChangingGuard> guard(new TreeStopsChangingGuard(
      id, choiceId, std::move(manager), threshold, std::move(clock)));
  // The timer lives inside the guard, but a tick that arrives while the guard
  // is being destroyed must not reach it.
  std::weak_ptr<TreeStopsChangingGuard> weak = guard;
  guard->timer_ = timer_factory([weak] {
    if (std::shared_ptr<TreeStopsChangingGuard> g = weak.lock()) g->Tick();
  });
  if (guard->timer_) {
    // First tick after kInterval ms, then one every kInterval ms, so with a 500 ms threshold the
    // checks fall at 100, 200, … ms.
    guard->timer_->Start(kInterval, kInterval);
  } else {
    BOX_LOG_ERROR(log::kFinder)
        << "No timer for the TreeStopsChanging guard " << id;
  }
  return guard;
}

void TreeStopsChangingGuard::StopTimer() {
  if (timer_) timer_->Stop();
}

void TreeStopsChangingGuard::OnStateChange(int changed) {
  // Example: changed 3 (bit 0 set) restarts the quiet time; changed 2 does not.
  if (!satisfied_ && (changed & 1) != 0) lastChange_ = clock_();
}

void TreeStopsChangingGuard::Tick() {
  if (satisfied_) return;
  std::shared_ptr<Guard> self = shared_from_this();
  std::shared_ptr<GuardManager> manager = LockManager();
  if (!manager) {
    // With the manager gone nothing can be reported, so the timer is stopped rather than left
    // ticking.
    StopTimer();
    return;
  }
  // The clock reads nanoseconds. Example: threshold 500 and no change; at the 500 ms tick quiet_ms
  // is 500, not more than 500, so the report comes at 600 ms; a negative threshold reports on the
  // first tick.
  const double quiet_ms = static_cast<double>(clock_() - lastChange_) / 1e6;
  // While another guard's report has left the manager inactive, the guard stays unsatisfied and
  // its timer keeps running.
  if (manager->IsActive() && quiet_ms > threshold_) {
    // Settled before reporting: the report may replace this guard's set.
    StopTimer();
    satisfied_ = true;
    BOX_LOG_TRACE(log::kFinder) << "TreeStopsChanging guard satisfy";
    manager->ReportSatisfied(*this);
  }
}

}  // namespace velmo
