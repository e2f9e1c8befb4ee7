// The owner of one application window's guards.
//
// The JavaScript layer installs a set of alternative guards for a window with
// Add(); the first guard of the set to be satisfied is reported once, through
// GuardSatisfied(), and the set then stays silent until the next Add().
//
// A concrete manager (the addon's, or a test's) supplies what depends on the
// platform: the window's picture and origin (it is the ImageProxy of its
// guards' finders), the evaluation of a guard on the window's current tree
// (EvaluateGuard), and the report (GuardSatisfied).
//
// Invariants:
//  1. At most one guard is reported per installed set: ReportSatisfied()
//     clears `active` before it calls GuardSatisfied(), and only forwards a
//     guard of the current set while active.
//  2. Add() either installs the whole new set and makes the manager active,
//     or refuses the request and changes nothing: the earlier set, the active
//     flag and every guard stay as they were, and no guard of the refused
//     request is evaluated or reported.
//  3. A guard of a set that Add() or Clear() replaced is never reported.
//
//  4. A report is never delivered inside the call that installs its set:
//     a guard satisfied while installing (inside Add(), or inside an
//     InstallScope around what follows it) settles at once (the manager
//     turns inactive, so no other guard of the set is reported), and its
//     GuardSatisfied() comes from a zero-delay timer, on a later turn of the
//     loop, unless Add() or Clear() replaced the set meanwhile.
//
// Reentrancy: GuardSatisfied() may call Add() or Clear() (the JavaScript
// callback installing the next set). Loops over the guards stop when the set
// they started with was replaced. Thanks to invariant 4 a report that
// installs its own guard again never nests inside the previous install.
//
// Ownership: managers live in std::shared_ptr (guards hold them weakly) and
// own their guards. Threading: one thread only, like the guards.
#ifndef BOX_CORE_GUARDS_GUARD_MANAGER_H_
#define BOX_CORE_GUARDS_GUARD_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/finder_result.h"
#include "core/common/timer.h"
#include "core/finder/image_proxy.h"
#include "core/guards/guard.h"

namespace velmo {

// Why Add() refused its bytes. Argument failures of a single guard start with
// the guard's id and type, e.g. "Guard 7 (LOCATION_FOUND): " +
// kGuardWithoutArgumentMessage.
inline constexpr char kInvalidGuardsMessage[] =
    "Invalid guards: the bytes are not a complete Request.Guards message";
inline constexpr char kGuardWithoutArgumentMessage[] =
    "the guard has no argument";
inline constexpr char kUnknownGuardTypeMessage[] = "unknown guard type";
// The threshold of a TREE_STOPS_CHANGING guard, read like std::stoi.
inline constexpr char kInvalidThresholdMessage[] = "invalid stoi argument";
inline constexpr char kThresholdOutOfRangeMessage[] =
    "stoi argument out of range";

class GuardManager : public ImageProxy,
                     public std::enable_shared_from_this<GuardManager> {
 public:
  // `timer_factory` gives tree-stops-changing guards their timers; `clock`
  // is the monotonic clock they measure quiet time with.
  // REQUIRES: timer_factory and clock are callable.
  explicit GuardManager(TimerFactory timer_factory,
                        MonotonicClock clock = SteadyClockNanoseconds);
  ~GuardManager() override;

  GuardManager(const GuardManager&) = delete;
  GuardManager& operator=(const GuardManager&) = delete;

  // ImageProxy: GetImage() and GetOrigin() stay pure.

  // Evaluates `guard` on the window's current tree (FullTree), from a fresh
  // extraction when `forced`. Implementations do nothing when the manager is
  // not active, the guard is gone or there is no tree.
  virtual void EvaluateGuard(std::weak_ptr<Guard> guard, bool forced) = 0;
  // Reports `guard` to the JavaScript layer. Called only through
  // ReportSatisfied(), so at most once per set and with `active` cleared.
  virtual void GuardSatisfied(Guard& guard) = 0;
  // Passes a state change on to every guard of the current set, in order.
  virtual void NotifyStateChange(int changed);
  virtual bool IsActive() const { return active_; }

  // While one lives, the manager is installing: reports wait for a later
  // turn of the loop (invariant 4). Add() holds one itself; a caller that
  // evaluates the new set again right after Add() holds one around both.
  class InstallScope {
   public:
    explicit InstallScope(GuardManager& manager) : manager_(manager) {
      ++manager_.installing_;
    }
    ~InstallScope() { --manager_.installing_; }
    InstallScope(const InstallScope&) = delete;
    InstallScope& operator=(const InstallScope&) = delete;

   private:
    GuardManager& manager_;
  };

  // Installs the guards of a serialized Request.Guards in place of the
  // current set, in request order, and makes the manager active; then
  // evaluates each new finder-based guard once, in order, so a condition
  // that already holds is reported (on a later turn of the loop).
  //
  // Each Request.Guard gives one guard from argument 0 (later arguments are
  // ignored): LOCATION_FOUND, LOCATION_NOT_FOUND and LOCATION_REMOVED a
  // serialized Request.Finder; TREE_STOPS_CHANGING the threshold in
  // milliseconds as decimal text, read like std::stoi (leading blanks, a
  // sign, digits; the rest ignored).
  //
  // Returns success with the installed guards, or a failure whose message
  // says why the whole request was refused (see invariant 2):
  //  - the bytes are not a complete Request.Guards: kInvalidGuardsMessage;
  //  - a guard of an unknown type: "Guard <id> (type <number>): " +
  //    kUnknownGuardTypeMessage;
  //  - a guard of a known type has no argument: "Guard <id> (<TYPE>): " +
  //    kGuardWithoutArgumentMessage;
  //  - a finder argument does not parse: "Guard <id> (<TYPE>): " +
  //    kInvalidFinderMessage;
  //  - a threshold without a number: kInvalidThresholdMessage; beyond 32
  //    bits: kThresholdOutOfRangeMessage.
  // The addon turns a failure into a JavaScript Error with the message.
  // REQUIRES: this manager is owned by a std::shared_ptr;
  //           data != nullptr || size == 0.
  FinderResult<std::shared_ptr<Guard>> Add(const unsigned char* data, int size);
  // Releases every guard. The active flag is left as it is.
  void Clear();

  // Reports `guard` through GuardSatisfied() when the manager is active and
  // the guard belongs to the current set, clearing `active` first; while
  // installing, the call of GuardSatisfied() waits for a zero-delay timer.
  // Returns whether it was (or will be) reported. Guards call this, never
  // GuardSatisfied().
  bool ReportSatisfied(Guard& guard);

  const std::vector<std::shared_ptr<Guard>>& guards() const { return guards_; }

 private:
  void DropPendingReport();
  void DeliverPendingReport();

  TimerFactory timer_factory_;
  MonotonicClock clock_;
  std::vector<std::shared_ptr<Guard>> guards_;
  bool active_ = false;
  int installing_ = 0;  // live InstallScopes
  // The report waiting for its turn of the loop, and its timer.
  std::shared_ptr<Guard> pending_;
  std::unique_ptr<Timer> pending_timer_;
  // Counts installed sets (Add and Clear each start a new one), so loops and
  // reports can tell that the set they belong to was replaced.
  uint64_t generation_ = 1;
};

}  // namespace velmo

#endif  // BOX_CORE_GUARDS_GUARD_MANAGER_H_
