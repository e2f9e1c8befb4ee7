// Guards: conditions a workflow waits for on one application, evaluated
// against the application's successive component trees.
//
//   LocationFoundGuard      a component the finder describes is present
//   LocationNotFoundGuard   the finder answers and finds nothing
//   LocationRemovedGuard    found at least once, then not found
//   TreeStopsChangingGuard  no state change for longer than a threshold
//
// Guards are created by GuardManager::Add (guard_manager.h) and reported
// through their manager, which also supplies trees and the picture.
//
// Ownership: guards and managers live in std::shared_ptr. The manager owns its
// guards; a guard holds its manager weakly and does nothing once it is gone.
// A report may run JavaScript that replaces the guard set, releasing the
// reporting guard: so a guard settles its own state before it reports, and
// Tick and FullTree hold a reference to the guard until they return.
//
// Threading: single-threaded. Guards, their timers and their manager are used
// on one thread only (the Node main thread in the addon); nothing is locked.
//
// Invariants:
//  1. `satisfied` only goes from false to true.
//  2. A satisfied finder-based guard ignores further state changes; a
//     satisfied tree-stops-changing guard has stopped its timer.
#ifndef BOX_CORE_GUARDS_GUARD_H_
#define BOX_CORE_GUARDS_GUARD_H_

#include <cstdint>
#include <memory>

#include "core/common/timer.h"
#include "core/finder/finder.h"
#include "core/finder/node_path.h"
#include "core/finder/tree.h"

namespace velmo {

class GuardManager;

class Guard : public std::enable_shared_from_this<Guard> {
 public:
  Guard(int32_t id, int32_t choiceId, std::weak_ptr<GuardManager> manager);
  virtual ~Guard();

  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Periodic check; only the tree-stops-changing guard uses it.
  virtual void Tick() = 0;
  // The window's state was refreshed; bit 0 of `changed` set means it changed.
  virtual void OnStateChange(int changed) = 0;
  // Evaluates the guard against the window's current tree.
  // REQUIRES: tree != nullptr.
  virtual void FullTree(std::shared_ptr<const Tree> tree) = 0;
  // Whether evaluating needs the window's picture.
  virtual bool RequiresImage() const { return false; }
  // The component to report; a default reference when there is none.
  virtual NodeReference GetResult() const { return NodeReference(); }

  int32_t id() const { return id_; }
  int32_t choiceId() const { return choiceId_; }
  bool satisfied() const { return satisfied_; }

 protected:
  std::shared_ptr<GuardManager> LockManager() const { return manager_.lock(); }

  bool satisfied_ = false;

 private:
  friend class GuardManager;

  int32_t id_;
  int32_t choiceId_;
  std::weak_ptr<GuardManager> manager_;
  // The manager's set generation this guard was installed in (0: never).
  uint64_t generation_ = 0;
};

// A guard whose condition is a finder query on the current tree.
class FinderBasedGuard : public Guard {
 public:
  // REQUIRES: finder != nullptr.
  FinderBasedGuard(int32_t id, int32_t choiceId,
                   std::weak_ptr<GuardManager> manager,
                   std::shared_ptr<const Finder> finder);

  void Tick() override {}
  // Unless satisfied, asks the manager to evaluate this guard.
  void OnStateChange(int changed) override;

  const Finder& finder() const { return *finder_; }

 protected:
  std::shared_ptr<const Finder> finder_;
};

class LocationFoundGuard : public FinderBasedGuard {
 public:
  using FinderBasedGuard::FinderBasedGuard;

  void OnStateChange(int changed) override;
  // Satisfied by the first tree with at least one location; the first
  // location becomes the result.
  void FullTree(std::shared_ptr<const Tree> tree) override;
  // True when the finder has an active image selector.
  bool RequiresImage() const override;
  NodeReference GetResult() const override { return result_; }

 private:
  NodeReference result_;
};

class LocationNotFoundGuard : public FinderBasedGuard {
 public:
  using FinderBasedGuard::FinderBasedGuard;

  // Satisfied by the first tree on which the query succeeds with no location;
  // a failed query does not count.
  void FullTree(std::shared_ptr<const Tree> tree) override;
};

class LocationRemovedGuard : public FinderBasedGuard {
 public:
  using FinderBasedGuard::FinderBasedGuard;

  // Satisfied by the first tree without a location after a tree with one; a
  // failed query changes nothing.
  void FullTree(std::shared_ptr<const Tree> tree) override;

  bool wasPresent() const { return wasPresent_; }

 private:
  bool wasPresent_ = false;
};

class TreeStopsChangingGuard : public Guard {
 public:
  // Milliseconds between two checks of the guard.
  static constexpr int32_t kInterval = 100;

  // The guard with its timer started: every kInterval ms, first after
  // kInterval ms. The quiet time is measured from now.
  // REQUIRES: timer_factory and clock are callable.
  static std::shared_ptr<TreeStopsChangingGuard> Create(
      int32_t id, int32_t choiceId, std::weak_ptr<GuardManager> manager,
      int32_t threshold, const TimerFactory& timer_factory,
      MonotonicClock clock);

  // Satisfied on the first tick, while the manager is active, at which more
  // than `threshold` milliseconds passed since the last change.
  void Tick() override;
  // A change (bit 0) restarts the quiet time.
  void OnStateChange(int changed) override;
  void FullTree(std::shared_ptr<const Tree>) override {}

  int32_t threshold() const { return threshold_; }

 private:
  TreeStopsChangingGuard(int32_t id, int32_t choiceId,
                         std::weak_ptr<GuardManager> manager, int32_t threshold,
                         MonotonicClock clock);
  void StopTimer();

  int32_t threshold_;
  MonotonicClock clock_;
  int64_t lastChange_;            // nanoseconds of `clock_`
  std::unique_ptr<Timer> timer_;  // null only when the factory gave none
};

}  // namespace velmo

#endif  // BOX_CORE_GUARDS_GUARD_H_
