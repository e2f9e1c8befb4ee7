/*
 * Tests GuardManager and the guard kinds on a loop advanced by hand. FakeLoop supplies the clock
 * and the timer factory; TestManager evaluates guards on a tree set by SetTree and records each
 * report with the loop time; GuardsBytes and FinderFor build the serialized Request.Guards that
 * Add takes. Each test installs sets, swaps trees, sends state changes or advances the loop, then
 * checks the reports, the active flag, which guards were evaluated and how many timers live.
 * Table-driven tests build a fresh loop and manager for every case so cases share no state.
 */
#include "core/guards/guard_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/log_capture.h"
#include "core/image/png.h"
#include "core/tree/tree_text.h"

namespace velmo {
namespace {

using contract::Request_GuardType;
constexpr Request_GuardType kFound = contract::Request_GuardType_LOCATION_FOUND;
constexpr Request_GuardType kNotFound =
    contract::Request_GuardType_LOCATION_NOT_FOUND;
constexpr Request_GuardType kRemoved =
    contract::Request_GuardType_LOCATION_REMOVED;
constexpr Request_GuardType kStops =
    contract::Request_GuardType_TREE_STOPS_CHANGING;
// Nanoseconds per millisecond: the fake clock reads nanoseconds, like the monotonic clock it
// stands for, so 100 ms reads as 100 * kMs.
constexpr int64_t kMs = 1000000;

// A clock and the timers on it, advanced by hand. Timers are punctual: a
// timer due at t fires when the loop passes t, with the clock reading t, and
// a repeating timer is rescheduled before its callback runs.
class FakeLoop {
 public:
  // Registers itself in the loop's map under a fresh id when built and removes itself when
  // destroyed, so the loop only ever sees live timers; Start and Stop only change its schedule.
  class FakeTimer : public Timer {
   public:
    FakeTimer(FakeLoop* loop, TimerCallback callback)
        : loop_(loop), callback_(std::move(callback)), id_(++loop->next_id_) {
      loop_->timers_[id_] = this;
    }
    ~FakeTimer() override { loop_->timers_.erase(id_); }

    using Timer::Start;
    void Start(uint64_t delay, uint64_t repeat) override {
      started_ = true;
      // Start(0) makes the timer due at the current time, so even AdvanceMs(0) fires it.
      due_ = loop_->now_ + static_cast<int64_t>(delay) * kMs;
      // A repeat of 0 makes a one-shot timer, disarmed when it fires.
      repeat_ = static_cast<int64_t>(repeat) * kMs;
    }
    void Stop() override { started_ = false; }

   private:
    friend class FakeLoop;
    FakeLoop* loop_;
    TimerCallback callback_;
    int id_;
    bool started_ = false;
    int64_t due_ = 0;
    int64_t repeat_ = 0;
  };

  MonotonicClock clock() {
    return [this] { return now_; };
  }
  TimerFactory factory() {
    return [this](TimerCallback callback) -> std::unique_ptr<Timer> {
      return std::make_unique<FakeTimer>(this, std::move(callback));
    };
  }

  // Fires due timers in time order: each pass picks the earliest started timer due by the target
  // (ties go to the lowest id, since the map is walked in id order and only a strictly earlier
  // timer replaces the pick), moves the clock to its due time, reschedules or disarms it, then
  // runs it. Timers started by a callback and due within the window are found by the next pass,
  // which is how a zero-delay timer started inside a callback still fires in the same
  // AdvanceMs(0).
  void AdvanceMs(int64_t ms) {
    const int64_t target = now_ + ms * kMs;
    while (true) {
      FakeTimer* next = nullptr;
      for (auto& [id, timer] : timers_) {
        if (timer->started_ && timer->due_ <= target &&
            (next == nullptr || timer->due_ < next->due_)) {
          next = timer;
        }
      }
      if (next == nullptr) break;
      now_ = next->due_;
      if (next->repeat_ > 0) {
        next->due_ += next->repeat_;
      } else {
        next->started_ = false;
      }
      // The callback may destroy the timer.
      TimerCallback callback = next->callback_;
      callback();
    }
    // The clock ends at the target even when no timer was due.
    now_ = target;
  }

  int64_t now_ms() const { return now_ / kMs; }
  int started_timers() const {
    return static_cast<int>(std::count_if(
        timers_.begin(), timers_.end(),
        [](const auto& entry) { return entry.second->started_; }));
  }
  int timers() const { return static_cast<int>(timers_.size()); }

 private:
  int64_t now_ = 5000 * kMs;  // not 0, so that no code may rely on a zero
  int next_id_ = 0;
  std::map<int, FakeTimer*> timers_;
};

struct Report {
  int32_t id;
  int32_t choiceId;
  NodeReference result;
  int64_t at_ms;
};

// Evaluates guards on `tree`, as the addon's manager does on the window's
// current tree, and records reports.
class TestManager : public GuardManager {
 public:
  explicit TestManager(FakeLoop* loop)
      : GuardManager(loop->factory(), loop->clock()), loop_(loop) {}

  // Counts requests so tests can see whether a finder asked for the picture; returns null until a
  // test sets `image`.
  std::shared_ptr<const Image> GetImage() override {
    ++image_requests;
    return image;
  }
  Point GetOrigin() override { return origin; }

  // Follows the documented contract: nothing when inactive, when the guard is gone or when no tree
  // is set. `forced` is ignored because the test tree is only changed by hand; `evaluated` keeps
  // the order of evaluations.
  void EvaluateGuard(std::weak_ptr<Guard> weak, bool /*forced*/) override {
    if (!IsActive()) return;
    std::shared_ptr<Guard> guard = weak.lock();
    if (!guard || !tree) return;
    evaluated.push_back(guard->id());
    guard->FullTree(std::make_shared<StateChangeTreeAdapter>(tree));
  }

  void GuardSatisfied(Guard& guard) override {
    // at_ms is the loop time, so tests can check when a report was delivered, not just that it
    // was.
    reports.push_back(
        {guard.id(), guard.choiceId(), guard.GetResult(), loop_->now_ms()});
    // Lets a test call Add or Clear from inside a report, as the JavaScript callback may.
    if (on_report) on_report(guard);
  }

  void SetTree(const std::string& text) {
    std::optional<StateChange_Tree> parsed = tree_utils::ParseTreeText(text);
    // An ASSERT in a void function only returns from SetTree, leaving the previous tree in place.
    ASSERT_TRUE(parsed.has_value()) << text;
    tree = std::make_shared<const StateChange_Tree>(std::move(*parsed));
  }

  std::shared_ptr<const StateChange_Tree> tree;
  std::vector<Report> reports;
  std::vector<int32_t> evaluated;
  std::function<void(Guard&)> on_report;
  std::shared_ptr<const Image> image;
  Point origin;
  int image_requests = 0;

 private:
  FakeLoop* loop_;
};

// A serialized finder that finds the components named `name` below the root.
std::string FinderFor(const std::string& name) {
  // One descendant token with the given name, so the finder matches every component of that name
  // anywhere below the root.
  contract::Request_Finder finder;
  contract::Request_SelectorToken* token =
      finder.mutable_componentselector()->add_token();
  token->set_combinator(contract::Request_SelectorCombinator_DESCENDANT);
  token->set_name(name);
  return finder.SerializeAsString();
}

struct G {
  Request_GuardType type;
  int32_t id;
  // nullopt produces a guard with no argument at all, which Add refuses.
  std::optional<std::string> argument;  // a finder's name, or the threshold
  int32_t choiceId = 0;
};

std::string GuardsBytes(const std::vector<G>& guards) {
  contract::Request_Guards request;
  for (const G& g : guards) {
    contract::Request_Guard* guard = request.add_guard();
    guard->set_type(g.type);
    guard->set_id(g.id);
    guard->set_choiceid(g.choiceId);
    if (g.argument) {
      // A threshold goes in as raw text; every other kind gets a serialized finder for the name.
      guard->add_argument()->set_argument(
          g.type == kStops ? *g.argument : FinderFor(*g.argument));
    }
  }
  return request.SerializeAsString();
}

class GuardsTest : public ::testing::Test {
 protected:
  FinderResult<std::shared_ptr<Guard>> Add(const std::vector<G>& guards) {
    return AddBytes(GuardsBytes(guards));
  }
  FinderResult<std::shared_ptr<Guard>> AddBytes(const std::string& bytes) {
    return manager->Add(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
  }
  std::vector<int32_t> ReportedIds() const {
    std::vector<int32_t> ids;
    for (const Report& r : manager->reports) ids.push_back(r.id);
    return ids;
  }

  FakeLoop loop;
  // Held in a shared_ptr because Add needs weak_from_this to hand its guards a weak manager.
  std::shared_ptr<TestManager> manager = std::make_shared<TestManager>(&loop);
};

TEST_F(GuardsTest, FirstSatisfiedGuardOfASetIsReportedOnce) {
  manager->SetTree("Window[0,0,100,100](Pane(X[10,20,30,40]))");
  // The tree has no Y, so guard 2 would also hold, but guard 1 settles first and clears the active
  // flag, so EvaluateGuard skips guard 2.
  ASSERT_TRUE(Add({{kFound, 1, "X", 11}, {kNotFound, 2, "Y", 12}}).success);
  // Settled at once, reported on the loop's next turn.
  EXPECT_FALSE(manager->IsActive());
  EXPECT_TRUE(manager->reports.empty());
  // Fires the zero-delay timer that carries the deferred report.
  loop.AdvanceMs(0);
  ASSERT_EQ(manager->reports.size(), 1u);
  const Report& r = manager->reports[0];
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.choiceId, 11);
  EXPECT_EQ(r.result.nodeId, ":root>Pane:nth-child(1)>X:nth-child(1)");
  EXPECT_EQ(r.result.rectangle, (Rectangle{10, 20, 30, 40}));
  EXPECT_FALSE(manager->IsActive());

  // A change with bit 0 set after the report reaches no one: the manager is inactive.
  manager->NotifyStateChange(3);
  loop.AdvanceMs(1000);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
}

TEST_F(GuardsTest, NewSetReArmsTheManager) {
  manager->SetTree("Window(X)");
  ASSERT_TRUE(Add({{kFound, 1, "X"}}).success);
  loop.AdvanceMs(0);
  // Guard 2 fails because X is present, so guard 3 is the one reported from the new set.
  ASSERT_TRUE(Add({{kNotFound, 2, "X"}, {kFound, 3, "X"}}).success);
  loop.AdvanceMs(0);
  EXPECT_EQ(ReportedIds(), (std::vector<int32_t>{1, 3}));
}

TEST_F(GuardsTest, EmptySetInstallsNothingButActivates) {
  // An empty set still makes the manager active, with nothing that could ever report.
  ASSERT_TRUE(Add({}).success);
  EXPECT_TRUE(manager->guards().empty());
  EXPECT_TRUE(manager->IsActive());
}

TEST_F(GuardsTest, FinderGuardsFollowTheTrees) {
  struct Case {
    const char* name;
    Request_GuardType type;
    // The trees in turn: at Add, then one per state change.
    std::vector<std::string> trees;
    // Index into `trees` of the tree that reports the guard; -1 for none.
    int reported_at;
  };
  const std::string with = "Window(X)";
  const std::string without = "Window(Y)";
  const Case cases[] = {
      {"found at once", kFound, {with}, 0},
      {"found later", kFound, {without, without, with}, 2},
      {"never found", kFound, {without, without}, -1},
      {"not found at once", kNotFound, {without}, 0},
      {"not found later", kNotFound, {with, with, without}, 2},
      {"removed: absent from the start never counts",
       kRemoved,
       {without, without, without},
       -1},
      {"removed after present", kRemoved, {with, without}, 1},
      {"removed after appearing", kRemoved, {without, with, with, without}, 3},
  };
  for (const Case& c : cases) {
    FakeLoop case_loop;
    auto m = std::make_shared<TestManager>(&case_loop);
    m->SetTree(c.trees[0]);
    const std::string bytes = GuardsBytes({{c.type, 7, "X"}});
    ASSERT_TRUE(m->Add(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<int>(bytes.size()))
                    .success)
        << c.name;
    case_loop.AdvanceMs(0);
    // A report after AdvanceMs(0) comes from the tree at Add, index 0.
    int reported_at = m->reports.empty() ? -1 : 0;
    for (size_t i = 1; i < c.trees.size() && reported_at < 0; ++i) {
      m->SetTree(c.trees[i]);
      // Outside an install a report is delivered at once, so no loop turn is needed here.
      m->NotifyStateChange(3);
      if (!m->reports.empty()) reported_at = static_cast<int>(i);
    }
    EXPECT_EQ(reported_at, c.reported_at) << c.name;
    EXPECT_LE(m->reports.size(), 1u) << c.name;
  }
}

TEST_F(GuardsTest, FailedQueriesSatisfyNothing) {
  // A tree deeper than the finder searches makes every query fail.
  StateChange_Tree deep;
  StateChange_Tree* node = &deep;
  for (int i = 0; i < kMaxTreeDepth + 5; ++i) {
    node->mutable_component()->set_name("Pane");
    node = node->mutable_component()->add_children();
  }
  node->mutable_component()->set_name("Leaf");
  manager->SetTree("Window(X)");
  // On the shallow tree at install, guard 1 sees X and records it, guard 2 fails because X is
  // present, and guard 3 finds nothing, so none reports.
  ASSERT_TRUE(
      Add({{kRemoved, 1, "X"}, {kNotFound, 2, "X"}, {kFound, 3, "Missing"}})
          .success);
  ASSERT_TRUE(manager->reports.empty());

  ScopedLogCapture capture(LoggerLevel::kWarning);
  manager->tree = std::make_shared<const StateChange_Tree>(std::move(deep));
  manager->NotifyStateChange(3);
  EXPECT_TRUE(manager->reports.empty());
  auto& removed = static_cast<LocationRemovedGuard&>(*manager->guards()[0]);
  // The failed query left the flag from install untouched, so a later tree without X would still
  // report the removal.
  EXPECT_TRUE(removed.wasPresent());
  EXPECT_TRUE(capture.Contains(LoggerLevel::kWarning,
                               std::string("Could not check for location "
                                           "removed. ") +
                                   kTreeTooDeepMessage));
  EXPECT_TRUE(
      capture.Contains(LoggerLevel::kWarning,
                       std::string("Could not check for location not found. ") +
                           kTreeTooDeepMessage));
  EXPECT_TRUE(
      capture.Contains(LoggerLevel::kWarning,
                       std::string("Could not check for location found. ") +
                           kTreeTooDeepMessage));
}

TEST_F(GuardsTest, OnlyFinderGuardsAreEvaluatedAtCreationInOrder) {
  manager->SetTree("Window(Y)");
  ASSERT_TRUE(Add({{kFound, 1, "X"},
                   {kStops, 2, "1000"},
                   {kRemoved, 3, "X"},
                   {kNotFound, 4, "Y"}})
                  .success);
  // Guard 2 is a tree-stops-changing guard, which Add does not evaluate; the rest keep request
  // order.
  EXPECT_EQ(manager->evaluated, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_TRUE(manager->reports.empty());
  // A finder without an image selector needs no picture, so no guard asked for one.
  EXPECT_FALSE(manager->guards()[0]->RequiresImage());
  EXPECT_EQ(manager->image_requests, 0);
}

TEST_F(GuardsTest, ImageGuardLooksThroughTheManager) {
  contract::Request_Finder finder;
  contract::Request_SelectorToken* token =
      finder.mutable_componentselector()->add_token();
  token->set_combinator(contract::Request_SelectorCombinator_DESCENDANT);
  token->set_name("X");
  // A one-dimension image selector whose feature is a 3×2 red block.
  contract::Request_ImageSelector* images = finder.mutable_imageselector();
  images->set_dimension(1);
  const std::vector<uint8_t> png = WritePng(Image(3, 2, Color(255, 0, 0)));
  images->add_imagefeature()->set_feature(png.data(), png.size());
  contract::Request_Guards request;
  contract::Request_Guard* guard = request.add_guard();
  guard->set_type(kFound);
  guard->set_id(1);
  guard->add_argument()->set_argument(finder.SerializeAsString());

  manager->SetTree("Window(X[120,230,40,40])");
  ScopedLogCapture capture(LoggerLevel::kWarning);
  auto result = AddBytes(request.SerializeAsString());
  ASSERT_TRUE(result.success) << result.message;
  EXPECT_TRUE(result.values[0]->RequiresImage());
  // Without a picture the query fails, which satisfies nothing.
  EXPECT_EQ(manager->image_requests, 1);
  EXPECT_TRUE(manager->reports.empty());
  EXPECT_TRUE(capture.Contains(LoggerLevel::kWarning,
                               "Could not check for location found. "));

  Image picture(100, 100, Color(0, 0, 0));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      picture.SetPixel(30 + x, 40 + y, Color(255, 0, 0));
  }
  manager->image = std::make_shared<const Image>(std::move(picture));
  // The origin moves picture coordinates to the screen: the red block painted at (30, 40) lands at
  // (130, 240), and against the component at (120, 230) that gives (10, 10).
  manager->origin = {100, 200};
  manager->NotifyStateChange(3);
  ASSERT_EQ(ReportedIds(), std::vector<int32_t>{1});
  // The feature at screen (130, 240), relative to the component's corner.
  EXPECT_EQ(manager->reports[0].result.rectangle, (Rectangle{10, 10, 3, 2}));
  EXPECT_EQ(manager->reports[0].result.nodeId, ":root>X:nth-child(1)");
}

TEST_F(GuardsTest, TreeStopsChangingWaitsForQuietTime) {
  struct Case {
    const char* threshold;
    std::vector<int64_t> changes_ms;    // state changes, after the Add
    std::vector<int64_t> unchanged_ms;  // notifications without a change
    int64_t reported_ms;                // after the Add
  };
  // Worked cases for threshold 500 with ticks every 100 ms: no change reports at 600, since 500 is
  // not more than 500; a change at 250 gives 450 ms quiet at 700 and 550 at 800; changes at 250
  // and 420 give 480 at 900 and 580 at 1000; a notification at 250 without bit 0 changes nothing.
  // Thresholds 0 and −20 report on the first tick.
  const Case cases[] = {
      // A tick at exactly the threshold is not more than it.
      {"500", {}, {}, 600},    {"450", {}, {}, 500},
      {"0", {}, {}, 100},      {"-20", {}, {}, 100},
      {"500", {250}, {}, 800}, {"500", {250, 420}, {}, 1000},
      {"500", {}, {250}, 600},
  };
  for (const Case& c : cases) {
    FakeLoop case_loop;
    auto m = std::make_shared<TestManager>(&case_loop);
    const std::string bytes = GuardsBytes({{kStops, 9, c.threshold}});
    ASSERT_TRUE(m->Add(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<int>(bytes.size()))
                    .success);
    const int64_t start = case_loop.now_ms();
    std::vector<std::pair<int64_t, int>> events;
    // 3 has bit 0 set and restarts the quiet time; 2 has it clear.
    for (int64_t t : c.changes_ms) events.push_back({t, 3});
    for (int64_t t : c.unchanged_ms) events.push_back({t, 2});
    std::sort(events.begin(), events.end());
    for (auto [t, changed] : events) {
      // Advances to each event's time after the Add, firing the ticks that fall in between.
      case_loop.AdvanceMs(start + t - case_loop.now_ms());
      m->NotifyStateChange(changed);
    }
    // Runs well past every expected report, so a late or repeated report would show.
    case_loop.AdvanceMs(start + 5000 - case_loop.now_ms());
    ASSERT_EQ(m->reports.size(), 1u) << c.threshold;
    EXPECT_EQ(m->reports[0].at_ms - start, c.reported_ms) << c.threshold;
    EXPECT_EQ(m->reports[0].result, NodeReference());
    // The satisfied guard stopped its own timer.
    EXPECT_EQ(case_loop.started_timers(), 0) << c.threshold;
  }
}

TEST_F(GuardsTest, TreeStopsChangingStaysSilentAfterAnotherReport) {
  manager->SetTree("Window(X)");
  // Guard 1 settles during install; guard 2 with threshold 0 would pass on its first tick at 100
  // ms, but by then the manager is inactive.
  ASSERT_TRUE(Add({{kFound, 1, "X"}, {kStops, 2, "0"}}).success);
  loop.AdvanceMs(1000);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
}

TEST_F(GuardsTest, ReplacedSetReleasesItsTimers) {
  ASSERT_TRUE(Add({{kStops, 1, "1000"}, {kStops, 2, "2000"}}).success);
  // timers() counts live timer objects, so releasing a guard shows up as its timer being
  // destroyed.
  EXPECT_EQ(loop.timers(), 2);
  ASSERT_TRUE(Add({{kStops, 3, "1000"}}).success);
  EXPECT_EQ(loop.timers(), 1);
  manager->Clear();
  EXPECT_EQ(loop.timers(), 0);
  EXPECT_TRUE(manager->guards().empty());
  loop.AdvanceMs(5000);
  EXPECT_TRUE(manager->reports.empty());
}

TEST_F(GuardsTest, ThresholdIsReadLikeStoi) {
  struct Case {
    std::string text;
    std::optional<int32_t> threshold;  // nothing: refused
    std::string message;
  };
  // Read in base 10 as std::stoi does: leading blanks skipped, trailing text ignored, so "0x10"
  // yields 0; "2147483648" is one past the largest 32-bit int.
  const Case cases[] = {
      {"500", 500, ""},
      {"  42ms", 42, ""},
      {"+7", 7, ""},
      {"-3", -3, ""},
      {"0x10", 0, ""},
      {"2147483647", 2147483647, ""},
      {"", std::nullopt, kInvalidThresholdMessage},
      {"ms", std::nullopt, kInvalidThresholdMessage},
      {"2147483648", std::nullopt, kThresholdOutOfRangeMessage},
      {"-99999999999999999999", std::nullopt, kThresholdOutOfRangeMessage},
  };
  for (const Case& c : cases) {
    // Each accepted case replaces the previous set on the shared manager; refused ones leave it as
    // it was.
    auto result = Add({{kStops, 1, c.text}});
    ASSERT_EQ(result.success, c.threshold.has_value()) << c.text;
    if (c.threshold) {
      auto& guard = static_cast<TreeStopsChangingGuard&>(*result.values[0]);
      EXPECT_EQ(guard.threshold(), *c.threshold) << c.text;
    } else {
      EXPECT_EQ(result.message, c.message) << c.text;
    }
  }
}

TEST_F(GuardsTest, RefusedRequestChangesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const std::string bad_finder = [] {
    contract::Request_Guards request;
    contract::Request_Guard* g = request.add_guard();
    g->set_type(kRemoved);
    g->set_id(3);
    g->add_argument()->set_argument("\x12\x05\x0a");  // truncated selector
    return request.SerializeAsString();
  }();
  // Each refused request starts with a guard that would report at once.
  auto with_satisfiable_first = [](std::vector<G> rest) {
    // Put first so that, were guards created before the later guard is checked, guard 100 would be
    // evaluated and reported.
    rest.insert(rest.begin(), G{kFound, 100, "X"});
    return GuardsBytes(rest);
  };
  const Case cases[] = {
      {"found without argument",
       with_satisfiable_first({{kFound, 5, std::nullopt}}),
       std::string("Guard 5 (LOCATION_FOUND): ") +
           kGuardWithoutArgumentMessage},
      {"not found without argument",
       with_satisfiable_first({{kNotFound, 6, std::nullopt}}),
       std::string("Guard 6 (LOCATION_NOT_FOUND): ") +
           kGuardWithoutArgumentMessage},
      {"removed without argument",
       with_satisfiable_first({{kRemoved, 7, std::nullopt}}),
       std::string("Guard 7 (LOCATION_REMOVED): ") +
           kGuardWithoutArgumentMessage},
      {"stops changing without argument",
       with_satisfiable_first({{kStops, 8, std::nullopt}}),
       std::string("Guard 8 (TREE_STOPS_CHANGING): ") +
           kGuardWithoutArgumentMessage},
      {"threshold not a number", with_satisfiable_first({{kStops, 9, "x"}}),
       kInvalidThresholdMessage},
      {"finder that does not parse", bad_finder,
       std::string("Guard 3 (LOCATION_REMOVED): ") + kInvalidFinderMessage},
      {"guards that do not parse", "\x0a\x09\x08", kInvalidGuardsMessage},
  };
  for (const Case& c : cases) {
    FakeLoop case_loop;
    auto m = std::make_shared<TestManager>(&case_loop);
    m->SetTree("Window(X)");
    // An installed set that already reported, so the manager is inactive.
    const std::string first = GuardsBytes({{kFound, 1, "X"}, {kStops, 2, "0"}});
    ASSERT_TRUE(m->Add(reinterpret_cast<const unsigned char*>(first.data()),
                       static_cast<int>(first.size()))
                    .success);
    const std::vector<std::shared_ptr<Guard>> installed = m->guards();
    m->evaluated.clear();

    auto result = m->Add(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                         static_cast<int>(c.bytes.size()));
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_TRUE(result.values.empty()) << c.name;
    // The refused request's satisfiable guard was neither evaluated nor
    // reported, and the set that already reported was not re-armed.
    EXPECT_EQ(m->guards(), installed) << c.name;
    EXPECT_FALSE(m->IsActive()) << c.name;
    EXPECT_TRUE(m->evaluated.empty()) << c.name;
    case_loop.AdvanceMs(1000);
    // The only report is guard 1's from the first set; the refused request added neither reports
    // nor timers, and the deferred report's timer was released after delivery.
    EXPECT_EQ(m->reports.size(), 1u) << c.name;
    EXPECT_EQ(case_loop.timers(), 1) << c.name;
  }
}

TEST_F(GuardsTest, RefusedRequestKeepsAnActiveSetActive) {
  manager->SetTree("Window(Y)");
  ASSERT_TRUE(Add({{kFound, 1, "X"}}).success);
  // "soon" has no digits, so reading the threshold fails.
  EXPECT_FALSE(Add({{kStops, 2, "soon"}}).success);
  // Nothing had reported yet, so the earlier set stays armed.
  EXPECT_TRUE(manager->IsActive());
  manager->SetTree("Window(X)");
  manager->NotifyStateChange(3);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
}

// What broke: a guard of an unknown type was skipped with a warning, so
// whoever waited for it waited for ever.
TEST_F(GuardsTest, UnknownTypesAreRefused) {
  manager->SetTree("Window(Y)");
  ASSERT_TRUE(Add({{kFound, 1, "Y"}}).success);
  // The type is checked before the argument, so the missing argument is not what the message
  // names.
  auto result = Add({{static_cast<Request_GuardType>(42), 7, std::nullopt},
                     {kFound, 2, "X"}});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message,
            std::string("Guard 7 (type 42): ") + kUnknownGuardTypeMessage);
  // The earlier set stays, as for every refused request.
  ASSERT_EQ(manager->guards().size(), 1u);
  EXPECT_EQ(manager->guards()[0]->id(), 1);
}

TEST_F(GuardsTest, GuardsOutlivingTheirManagerDoNothing) {
  manager->SetTree("Window(Y)");
  auto result = Add({{kFound, 1, "X"}, {kNotFound, 2, "Y"}, {kStops, 3, "0"}});
  ASSERT_TRUE(result.success);
  std::vector<std::shared_ptr<Guard>> guards = result.values;
  std::shared_ptr<const StateChange_Tree> tree = manager->tree;
  // The guards survive through result.values while their weak manager expires.
  manager.reset();

  auto adapter = std::make_shared<StateChangeTreeAdapter>(
      *tree_utils::ParseTreeText("Window(X)"));
  for (const auto& guard : guards) {
    // Each path locks the manager first and returns on null, so nothing is evaluated or satisfied.
    guard->OnStateChange(3);
    guard->FullTree(adapter);
    EXPECT_FALSE(guard->satisfied()) << guard->id();
  }
  // The timer's next tick finds the manager gone and stops it.
  EXPECT_EQ(loop.started_timers(), 1);
  loop.AdvanceMs(100);
  EXPECT_EQ(loop.started_timers(), 0);
}

TEST_F(GuardsTest, ReportThatInstallsTheNextSetSilencesTheOldOne) {
  manager->SetTree("Window(Y)");
  ASSERT_TRUE(Add({{kFound, 1, "X"}, {kFound, 2, "X"}}).success);
  manager->on_report = [this](Guard& guard) {
    if (guard.id() == 1) {
      // A larger set, so that replacing the list moves its storage.
      ASSERT_TRUE(Add({{kNotFound, 10, "X"},
                       {kStops, 11, "1000"},
                       {kStops, 12, "1000"}})
                      .success);
    }
  };
  manager->SetTree("Window(X)");
  // Guard 1 reports at once, since no install is running; its report installs the new set, which
  // bumps the generation and ends the notification loop before guard 2. Guard 10 fails on the tree
  // with X, so the new set stays active.
  manager->NotifyStateChange(3);
  // Guard 2 belongs to the replaced set: it must not be evaluated against
  // the re-armed manager, let alone reported.
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
  EXPECT_TRUE(manager->IsActive());
  ASSERT_EQ(manager->guards().size(), 3u);
  EXPECT_EQ(manager->guards()[0]->id(), 10);
}

TEST_F(GuardsTest, ReportFromATickMayClearItsOwnGuard) {
  ASSERT_TRUE(Add({{kStops, 1, "200"}}).success);
  // The Clear releases the reporting guard and destroys its timer inside the timer's own callback;
  // Tick's own reference keeps the guard alive until it returns.
  manager->on_report = [this](Guard&) { manager->Clear(); };
  loop.AdvanceMs(1000);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
  EXPECT_EQ(loop.timers(), 0);
}

TEST_F(GuardsTest, ReportFromCreationMayInstallTheNextSet) {
  manager->SetTree("Window(X)");
  manager->on_report = [this](Guard& guard) {
    if (guard.id() == 1) {
      ASSERT_TRUE(Add({{kNotFound, 10, "X"}}).success);
    }
  };
  // Guard 1 settles during install and its report waits; guard 2 is not evaluated because the
  // manager is already inactive. Guard 10 of the next set fails on the tree with X.
  ASSERT_TRUE(Add({{kFound, 1, "X"}, {kFound, 2, "X"}}).success);
  loop.AdvanceMs(0);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
  EXPECT_TRUE(manager->IsActive());
  EXPECT_EQ(manager->guards()[0]->id(), 10);
}

TEST_F(GuardsTest, ReportOnlyForwardsGuardsOfTheCurrentSet) {
  manager->SetTree("Window(Y)");
  auto old_set = Add({{kNotFound, 1, "X"}});
  ASSERT_TRUE(old_set.success);
  loop.AdvanceMs(0);
  ASSERT_EQ(ReportedIds(), std::vector<int32_t>{1});
  ASSERT_TRUE(Add({{kFound, 2, "X"}}).success);
  // The old guard's generation no longer matches, so the call returns false without touching the
  // active flag.
  EXPECT_FALSE(manager->ReportSatisfied(*old_set.values[0]));
  EXPECT_TRUE(manager->IsActive());
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
}

// What broke: a guard that held at install time was reported inside Add(),
// so a report that installed its guard again nested one Add() in the next
// until the stack overflowed.
TEST_F(GuardsTest, ReAddingFromItsOwnReportNeverNests) {
  manager->SetTree("Window(X)");
  int depth = 0;
  int max_depth = 0;
  int rounds = 0;
  manager->on_report = [&](Guard&) {
    ++depth;
    max_depth = std::max(max_depth, depth);
    if (++rounds < 10000) {
      // The report comes from a timer callback, not from inside Add, so this Add's own install
      // defers the new report to another zero-delay timer; AdvanceMs(0) picks that up in a later
      // pass, keeping the depth at 1.
      ASSERT_TRUE(Add({{kFound, 1, "X"}}).success);
    }
    --depth;
  };
  ASSERT_TRUE(Add({{kFound, 1, "X"}}).success);
  EXPECT_EQ(rounds, 0);
  loop.AdvanceMs(0);
  EXPECT_EQ(rounds, 10000);
  EXPECT_EQ(max_depth, 1);
  // Each delivered report releases its timer, and the last round installs nothing new.
  EXPECT_EQ(loop.timers(), 0);
}

// A set replaced or cleared before its report's turn is never reported;
// the manager stays as the later call left it.
TEST_F(GuardsTest, ReportOfAReplacedInstallIsDropped) {
  manager->SetTree("Window(X)");
  ASSERT_TRUE(Add({{kFound, 1, "X"}}).success);
  // Clear drops guard 1's waiting report; guard 2 then settles and waits, and the next Add drops
  // that report too. Guard 3 fails on the tree with X, leaving the manager active.
  manager->Clear();
  ASSERT_TRUE(Add({{kFound, 2, "X"}}).success);
  ASSERT_TRUE(Add({{kNotFound, 3, "X"}}).success);
  loop.AdvanceMs(0);
  EXPECT_TRUE(manager->reports.empty());
  EXPECT_TRUE(manager->IsActive());
  EXPECT_EQ(loop.timers(), 0);
  // Reports outside an install are not deferred.
  manager->SetTree("Window(Y)");
  manager->NotifyStateChange(3);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{3});
}

// What follows Add() in the same call (the first notification) defers too.
TEST_F(GuardsTest, InstallScopeDefersReportsAfterAdd) {
  manager->SetTree("Window(Y)");
  {
    // Keeps the manager installing after Add returns, so the report the notification triggers is
    // deferred as well.
    GuardManager::InstallScope installing(*manager);
    ASSERT_TRUE(Add({{kFound, 1, "X"}}).success);
    manager->SetTree("Window(X)");
    manager->NotifyStateChange(3);
    EXPECT_TRUE(manager->reports.empty());
    EXPECT_FALSE(manager->IsActive());
  }
  loop.AdvanceMs(0);
  EXPECT_EQ(ReportedIds(), std::vector<int32_t>{1});
}

}  // namespace
}  // namespace velmo
