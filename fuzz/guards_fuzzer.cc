// Request.Guards bytes installed on a manager that evaluates them on the
// fixed trees, with state changes and timers that fire.
#include <map>

#include "core/finder/indexed_tree.h"
#include "core/guards/guard_manager.h"
#include "fuzz/fuzz_support.h"

namespace velmo {
namespace {

// Timers that fire when the test says so.
class Timers {
 public:
  // A Manual timer only records whether it is started. It enters itself in its owner's live_ map
  // under a fresh id and erases itself on destruction, so live_ holds exactly the timers still
  // alive.
  class Manual final : public Timer {
   public:
    Manual(Timers* owner, TimerCallback callback)
        : owner_(owner), callback_(std::move(callback)), id_(owner->next_++) {
      owner_->live_[id_] = this;
    }
    ~Manual() override { owner_->live_.erase(id_); }
    using Timer::Start;
    // The delay and period are ignored. A started timer fires only when FireAll is called.
    void Start(uint64_t, uint64_t) override { started_ = true; }
    void Stop() override { started_ = false; }

   private:
    friend class Timers;
    Timers* owner_;
    TimerCallback callback_;
    int id_;
    bool started_ = false;
  };

  TimerFactory factory() {
    return [this](TimerCallback callback) -> std::unique_ptr<Timer> {
      return std::make_unique<Manual>(this, std::move(callback));
    };
  }
  // Fires every started timer once (a callback may destroy timers).
  void FireAll() {
    // The ids are copied first because a callback may destroy timers, which erases them from
    // live_. Each id is looked up again before firing, and timers created during firing are not
    // fired in this round.
    std::vector<int> ids;
    for (const auto& [id, timer] : live_) ids.push_back(id);
    for (int id : ids) {
      auto found = live_.find(id);
      if (found == live_.end() || !found->second->started_) continue;
      // The callback is copied out so that it survives if firing destroys the timer that holds it.
      TimerCallback callback = found->second->callback_;
      callback();
    }
  }

 private:
  // The map is ordered by id, so timers fire in the order they were created.
  std::map<int, Manual*> live_;
  int next_ = 0;
};

class Manager final : public GuardManager {
 public:
  // The clock reads the test's now through a pointer, so advancing now moves the manager's time.
  Manager(Timers* timers, int64_t* now)
      : GuardManager(timers->factory(), [now] { return *now; }) {}
  std::shared_ptr<const Image> GetImage() override { return fuzz::Picture(); }
  Point GetOrigin() override { return {}; }
  // Evaluation runs at once on the current tree. It does nothing once the manager is inactive or
  // the guard has expired.
  void EvaluateGuard(std::weak_ptr<Guard> weak, bool) override {
    if (!IsActive()) return;
    std::shared_ptr<Guard> guard = weak.lock();
    if (guard && tree) guard->FullTree(tree);
  }
  void GuardSatisfied(Guard&) override { ++reports; }

  std::shared_ptr<const Tree> tree;
  int reports = 0;
};

}  // namespace
}  // namespace velmo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  if (size > 1 << 16) return 0;
  Timers timers;
  // Each round adds 700'000'000 to this starting time.
  int64_t now = 1'000'000'000;
  const auto& trees = fuzz::Trees();
  auto manager = std::make_shared<Manager>(&timers, &now);
  // The guards are added while the small window tree is current.
  manager->tree = std::make_shared<StateChangeTreeAdapter>(trees[0]);
  const auto added =
      manager->Add(reinterpret_cast<const unsigned char*>(data),
                   static_cast<int>(size));
  if (!added.success) return 0;
  // The trees change under the guards: each form, then the deep ones.
  for (size_t i = 0; i < trees.size() && manager->reports == 0; ++i) {
    // Even rounds wrap the tree in the adapter and odd rounds index it. So the window and the
    // 998-level chain are adapted, and the 997- and 1000-level chains are indexed. The loop stops
    // at the first report.
    manager->tree = i % 2 == 0 ? std::shared_ptr<const Tree>(
                                     std::make_shared<StateChangeTreeAdapter>(
                                         trees[i]))
                               : IndexedTree::Create(trees[i]);
    manager->NotifyStateChange(3);
    // Time moves on before the timers fire, so evaluations driven by a timer see the later clock.
    now += 700'000'000;
    timers.FireAll();
  }
  if (manager->reports > 1) fuzz::Fail("one set of guards reported twice");
  manager->Clear();
  return 0;
}
