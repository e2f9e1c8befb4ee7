/*
 * Tests AddGuards, ClearGuards, ClearAllGuards, MakeGuardReport and the manager's tree and image
 * access against the sim desktop of EventsTest. The fixture's tree builder gives window 1 a window
 * at (10, 20) holding an OK and a Cancel button. PassAndNotify runs one handler pass and notifies
 * the manager of each window that had an event. ManualTimers fire only inside timers_.Run(), so a
 * deferred report shows up only there. Each report is recorded with the name of the reporter that
 * got it, which tells the tests which addGuards call's callback was used.
 */
#include "driver/events/window_guard_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/common/log_capture.h"
#include "driver/events/test_support.h"

namespace velmo {
namespace {

using contract::Request_GuardType;
using events_test::EventsTest;
using events_test::TestWindow;

// A LOCATION_FOUND guard takes a selector, which GuardsBytes serializes from test_tree text.
constexpr Request_GuardType kFound = contract::Request_GuardType_LOCATION_FOUND;
// A TREE_STOPS_CHANGING guard takes its threshold as raw text.
constexpr Request_GuardType kStops =
    contract::Request_GuardType_TREE_STOPS_CHANGING;

// Timers that fire only when the test runs them (a turn of the loop): these
// tests drive guards by state changes, and deferred reports by RunTimers().
class ManualTimers {
 public:
  // Each timer adds itself to its owner's list when built and removes itself when destroyed, so
  // Run only ever sees live timers.
  class ManualTimer : public Timer {
   public:
    ManualTimer(ManualTimers* owner, TimerCallback callback)
        : owner_(owner), callback_(std::move(callback)) {
      owner_->timers_.push_back(this);
    }
    ~ManualTimer() override { std::erase(owner_->timers_, this); }
    using Timer::Start;
    // The times are ignored: Start only marks the timer, and when it fires is up to Run.
    void Start(uint64_t, uint64_t) override { started_ = true; }
    void Stop() override { started_ = false; }

   private:
    friend class ManualTimers;
    ManualTimers* owner_;
    TimerCallback callback_;
    bool started_ = false;
  };

  TimerFactory factory() {
    return [this](TimerCallback callback) {
      return std::make_unique<ManualTimer>(this, std::move(callback));
    };
  }

  // Fires started timers, one shot each, until none is started.
  void Run() {
    // The search restarts after each callback, since a callback may create or destroy timers and
    // move the vector. started_ is cleared first, so a callback that restarts its own timer fires
    // again on a later round.
    while (true) {
      auto it = std::find_if(timers_.begin(), timers_.end(),
                             [](ManualTimer* t) { return t->started_; });
      if (it == timers_.end()) return;
      (*it)->started_ = false;
      TimerCallback callback = (*it)->callback_;  // may destroy the timer
      callback();
    }
  }

 private:
  std::vector<ManualTimer*> timers_;
};

struct GuardSpec {
  Request_GuardType type;
  int32_t id;
  std::string argument;  // a selector (test_tree text), or the threshold
};

std::string GuardsBytes(const std::vector<GuardSpec>& specs) {
  contract::Request_Guards request;
  for (const GuardSpec& spec : specs) {
    contract::Request_Guard* guard = request.add_guard();
    guard->set_type(spec.type);
    guard->set_id(spec.id);
    // choiceid is always ten times the id: id 7 gives 70, which the first test checks.
    guard->set_choiceid(spec.id * 10);
    guard->add_argument()->set_argument(
        spec.type == kStops
            ? spec.argument
            : test_tree::FinderFromText(spec.argument).SerializeAsString());
  }
  return request.SerializeAsString();
}

class WindowGuardManagerTest : public EventsTest {
 protected:
  WindowGuardManagerTest() {
    // OK spans x 15 to 35 and Cancel x 40 to 60, both at y 25 inside the window's 100 x 50 box.
    SetTree(1,
            "Window[10,20,100,50](Button[15,25,20,10]{n=OK} "
            "Button[40,25,20,10]{n=Cancel})");
  }

  // addGuards with a reporter that records under `name`.
  FinderResult<std::shared_ptr<Guard>> AddGuards(
      const std::vector<GuardSpec>& specs, const std::string& name,
      platform::WindowHandle window = 1) {
    const std::string bytes = GuardsBytes(specs);
    // Each call passes a fresh reporter that records under `name` and then runs on_report_, which
    // lets a test act from inside a report.
    return velmo::AddGuards(
        table_, handler_, sim_, window,
        reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<int>(bytes.size()),
        [this, name](const Response& report) {
          reports_.push_back({name, report});
          if (on_report_) on_report_();
        },
        timers_.factory());
  }

  // One loop pass, and the dispatcher's guard notification per event.
  void PassAndNotify() {
    handler_.RunPass();
    // Only windows that have a manager in the table are notified; events of other windows are
    // dropped.
    for (const Event& event : handler_.TakeEvents()) {
      if (auto manager = table_.Find(event.window)) {
        manager->NotifyStateChange(3);
      }
    }
  }

  struct Reported {
    std::string reporter;
    Response report;
  };

  // Declared before table_, so the managers and their timers are destroyed before the ManualTimers
  // they point to.
  ManualTimers timers_;
  EventHandler handler_{sim_, Builder(), nullptr};
  GuardManagerTable table_;
  std::vector<Reported> reports_;
  std::function<void()> on_report_;
};

TEST_F(WindowGuardManagerTest, FoundGuardIsReportedOnceWithItsComponent) {
  ASSERT_TRUE(AddGuards({{kFound, 7, "Button[n=Cancel]"}}, "a").success);
  EXPECT_TRUE(reports_.empty());  // no tree yet
  PassAndNotify();
  // The second pass checks that a satisfied guard is not reported again.
  PassAndNotify();
  ASSERT_EQ(reports_.size(), 1u);
  const contract::Guard& guard = reports_[0].report.guard();
  EXPECT_EQ(reports_[0].report.type(), contract::Response_Type_GUARD);
  EXPECT_EQ(guard.id(), 7);
  EXPECT_EQ(guard.choiceid(), 70);
  EXPECT_EQ(guard.applicationid(), "1");
  // Cancel is the root's second child, and its box comes from the tree text: x 40, width 20.
  EXPECT_EQ(guard.componentid(), ":root>Button:nth-child(2)");
  EXPECT_EQ(guard.boundingbox().x(), 40);
  EXPECT_EQ(guard.boundingbox().width(), 20);
}

TEST(MakeGuardReportTest, WindowInSignedDecimalAndBoxOnlyWhenItHasSize) {
  struct Case {
    platform::WindowHandle window;
    Rectangle rect;
    const char* application_id;
    bool has_box;
  };
  // Each case trace: a negative handle keeps its sign, a box of zeros, a negative x or y, and a
  // zero height all leave the box out.
  const Case cases[] = {
      {-5, {0, 0, 1, 1}, "-5", true},
      {0x7fffffff, {0, 0, 0, 0}, "2147483647", false},
      {1, {-1, 0, 5, 5}, "1", false},
      {1, {0, -1, 5, 5}, "1", false},
      {1, {3, 4, 5, 0}, "1", false},
  };
  for (const Case& c : cases) {
    class FixedGuard : public Guard {
     public:
      explicit FixedGuard(Rectangle rect) : Guard(3, 4, {}), rect_(rect) {}
      void Tick() override {}
      void OnStateChange(int) override {}
      void FullTree(std::shared_ptr<const Tree>) override {}
      NodeReference GetResult() const override {
        return NodeReference{true, ":root", rect_};
      }

     private:
      Rectangle rect_;
    };
    const Response report = MakeGuardReport(c.window, FixedGuard(c.rect));
    EXPECT_EQ(report.guard().applicationid(), c.application_id);
    EXPECT_EQ(report.guard().componentid(), ":root");
    EXPECT_EQ(report.guard().has_boundingbox(), c.has_box) << c.window;
  }
}

// A second addGuards reported to the first caller's callback, so the new
// waiter never heard of its guard.
TEST_F(WindowGuardManagerTest, TheLatestAddGuardsReceivesTheReports) {
  ASSERT_TRUE(AddGuards({{kFound, 1, "Button[n=OK]"}}, "first").success);
  PassAndNotify();
  ASSERT_EQ(reports_.size(), 1u);
  // The manager already exists, so this call only swaps its reporter to "second" and installs the
  // new set.
  ASSERT_TRUE(AddGuards({{kFound, 2, "Button[n=Cancel]"}}, "second").success);
  // The tree is there: reported on the loop's next turn, not inside the call.
  ASSERT_EQ(reports_.size(), 1u);
  // The tree already holds Cancel, so the deferred report is delivered here, on the next turn.
  timers_.Run();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].reporter, "second");
  EXPECT_EQ(reports_[1].report.guard().id(), 2);
}

TEST_F(WindowGuardManagerTest, RefusedRequestKeepsTheEarlierSetAndItsReporter) {
  ASSERT_TRUE(AddGuards({{kFound, 1, "Dialog"}}, "first").success);
  // The threshold "soon" is refused, which must leave the first set and its reporter untouched.
  const auto refused = AddGuards({{kStops, 2, "soon"}}, "second");
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, kInvalidThresholdMessage);
  const auto manager = table_.Find(1);
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->guards().size(), 1u);
  EXPECT_EQ(manager->guards()[0]->id(), 1);

  // A Dialog appears and the window is repainted; the report goes to "first", so the refused call
  // left its reporter in place.
  SetTree(1, "Window[10,20,100,50](Dialog[20,30,10,10])");
  LoadWindows({TestWindow().Fill(Color(5, 5, 5))});
  PassAndNotify();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].reporter, "first");
}

TEST_F(WindowGuardManagerTest,
       RefusedFirstRequestLeavesNoManagerAndNoGuardLoop) {
  EXPECT_FALSE(AddGuards({{kStops, 2, "x"}}, "a").success);
  EXPECT_EQ(table_.Find(1), nullptr);
  handler_.RunPass();
  // With no guard loop, the pass builds no tree for window 1.
  EXPECT_EQ(Builds(1), 0);
}

TEST_F(WindowGuardManagerTest, GuardRunsWithoutTheStateLock) {
  // Even an empty set creates the manager and registers the guard loop, so the pass builds a tree.
  ASSERT_TRUE(AddGuards({}, "a").success);
  PassAndNotify();
  const std::shared_ptr<WindowGuardManager> manager = table_.Find(1);
  const std::shared_ptr<WindowStateData> data = handler_.GetUnsafeState(1);

  class ProbeGuard : public Guard {
   public:
    ProbeGuard(std::weak_ptr<GuardManager> manager,
               std::shared_ptr<WindowStateData> data)
        : Guard(1, 1, std::move(manager)), data_(std::move(data)) {}
    void Tick() override {}
    void OnStateChange(int) override {}
    void FullTree(std::shared_ptr<const Tree> tree) override {
      // Another thread can take the lock; and so can this one, through the
      // manager, as an image guard does.
      auto probe = std::async(std::launch::async, [this] {
        const bool free = data_->mu.try_lock();
        if (free) data_->mu.unlock();
        return free;
      });
      lock_was_free = probe.get();
      // Had EvaluateGuard kept the state lock, this call from inside the guard would block; the
      // origin (10, 20) comes from the root Window box.
      origin = LockManager()->GetOrigin();
      name = tree->GetName();
    }
    bool lock_was_free = false;
    Point origin{-1, -1};
    std::string name;

   private:
    std::shared_ptr<WindowStateData> data_;
  };
  auto probe = std::make_shared<ProbeGuard>(manager, data);
  // The probe is not in the manager's set; EvaluateGuard only needs a live weak pointer.
  manager->EvaluateGuard(probe, false);
  EXPECT_TRUE(probe->lock_was_free);
  EXPECT_EQ(probe->origin, (Point{10, 20}));
  EXPECT_EQ(probe->name, "Window");
}

TEST_F(WindowGuardManagerTest, OriginUnitesRootAndChildrenLeavingOutZeroBoxes) {
  ASSERT_TRUE(AddGuards({}, "a").success);
  SetTree(1,
          "Window[0,0,0,0](Pane[30,40,5,5] Pane[12,60,5,5] "
          "Pane[0,0,0,0](Deep[1,1,1,1]))");
  PassAndNotify();
  // The root Window and the zero Pane are left out, and Deep, a grandchild, is never visited, so
  // the minimum of 30 and 12 and of 40 and 60 gives (12, 40).
  EXPECT_EQ(table_.Find(1)->GetOrigin(), (Point{12, 40}));
  // The capture is 100 pixels wide, the width of window 1's rect from 10 to 110.
  EXPECT_EQ(table_.Find(1)->GetImage()->width(), 100);
}

TEST_F(WindowGuardManagerTest, ClearGuardsDropsTheManagerAndTheGuardLoop) {
  ASSERT_TRUE(AddGuards({{kFound, 1, "Dialog"}}, "a").success);
  ScopedLogCapture log;
  // Clearing leaves the manager with no guards, so it is erased and the guard loop ends.
  ClearGuards(table_, handler_, 1);
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kTrace,
                   "No more guards - removing event listener for guards"));
  EXPECT_EQ(table_.Find(1), nullptr);
  handler_.RunPass();
  EXPECT_EQ(Builds(1), 0);
  ClearGuards(table_, handler_, 2);  // no manager: nothing happens
}

TEST_F(WindowGuardManagerTest, ClearAllGuardsAlsoRemovesTheWindowsListeners) {
  LoadWindows({TestWindow(), TestWindow().Handle(2).At({200, 200, 230, 230})});
  ASSERT_TRUE(AddGuards({{kFound, 1, "Dialog"}}, "a", 1).success);
  ASSERT_TRUE(AddGuards({{kFound, 2, "Dialog"}}, "b", 2).success);
  handler_.AddListener(1, kTreeUpdateEvent);
  // Window 3 has no guard manager, so ClearAllGuards leaves its listener alone.
  handler_.AddListener(3, kTreeUpdateEvent);
  EXPECT_EQ(ClearAllGuards(table_, handler_),
            (std::vector<platform::WindowHandle>{1, 2}));
  EXPECT_TRUE(table_.empty());
  EXPECT_FALSE(handler_.GetListener(1, kTreeUpdateEvent).has_value());
  EXPECT_TRUE(handler_.GetListener(3, kTreeUpdateEvent).has_value());
  // The second call finds the table empty and goes through no window.
  EXPECT_TRUE(ClearAllGuards(table_, handler_).empty());
}

TEST_F(WindowGuardManagerTest, ReporterMayInstallTheNextSet) {
  ASSERT_TRUE(AddGuards({{kFound, 1, "Button[n=OK]"}}, "first").success);
  const std::shared_ptr<WindowGuardManager> manager = table_.Find(1);
  // The first report replaces the reporter from inside the reporter.
  manager->SwapReporter([this](const Response& report) {
    reports_.push_back({"outer", report});
    // Installing from inside the reporter defers the new set's report, so it does not nest in this
    // call and arrives only in Run under "inner".
    AddGuards({{kFound, 2, "Button[n=Cancel]"}}, "inner");
  });
  PassAndNotify();
  ASSERT_EQ(reports_.size(), 1u);
  timers_.Run();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].reporter, "outer");
  EXPECT_EQ(reports_[1].reporter, "inner");
  EXPECT_EQ(reports_[1].report.guard().id(), 2);
}

// What broke: clearGuards() from a report delivered inside addGuards ran
// before addGuards registered the window for guard evaluation, which then
// undid it; with the window's entry gone no clearGuards could end the
// window's walks.
TEST_F(WindowGuardManagerTest, ClearGuardsFromAnInstallTimeReportEndsTheWalks) {
  ASSERT_TRUE(AddGuards({}, "a").success);
  PassAndNotify();  // the window has a tree
  // The reporter clears the window's guards from inside its own report.
  on_report_ = [this] { ClearGuards(table_, handler_, 1); };
  ASSERT_TRUE(AddGuards({{kFound, 1, "Button[n=OK]"}}, "b").success);
  // The report waits for the loop, so AddGuards has registered the guard loop before the
  // ClearGuards in the report can end it.
  EXPECT_TRUE(reports_.empty());
  timers_.Run();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(table_.Find(1), nullptr);
  const int builds = Builds(1);
  handler_.RunPass();
  handler_.RunPass();
  // The build count stays the same over two passes, so the window's walks have ended.
  EXPECT_EQ(Builds(1), builds);
}

}  // namespace
}  // namespace velmo
