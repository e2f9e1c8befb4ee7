#include "driver/events/event_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "core/common/log_capture.h"
#include "driver/events/test_support.h"

namespace velmo {
namespace {

using events_test::EventsTest;
using events_test::Patch;
using events_test::TestWindow;

constexpr auto kBound = std::chrono::seconds(10);

// Window 1 is at (10, 20), 100 x 50; its tree is a root with two buttons.
constexpr char kTree[] =
    "Window[10,20,100,50]{title=A}(Button[15,25,20,10]{n=OK} "
    "Button[40,25,20,10]{n=Cancel})";

class EventHandlerTest : public EventsTest {
 protected:
  EventHandlerTest() { SetTree(1, kTree); }

  std::vector<Event> Pass() {
    handler_.RunPass();
    return handler_.TakeEvents();
  }

  std::atomic<int> wakeups_{0};
  EventHandler handler_{sim_, Builder(), [this] { ++wakeups_; }};
};

std::vector<EventType> Types(const std::vector<Event>& events) {
  std::vector<EventType> types;
  for (const Event& e : events) types.push_back(e.type);
  return types;
}

TEST_F(EventHandlerTest, FirstPassSendsTheWholePictureAndTheWholeTree) {
  handler_.AddListener(1, kNewImageEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kNewImage,
                                                   EventType::kTreeUpdate}));
  const Image png =
      ReadPng(std::string(events[0].png.begin(), events[0].png.end()));
  EXPECT_EQ(png.width(), 100);
  EXPECT_EQ(png.height(), 50);
  EXPECT_TRUE(events[1].location.empty());
  EXPECT_EQ(events[1].position, (Point{10, 20}));
  EXPECT_EQ(events[1].tree->component().children_size(), 2);
  EXPECT_EQ(wakeups_, 1);

  // Delivered relative to the tree's bounds.
  const StateChange message = MakeStateChange(events[1]);
  EXPECT_EQ(message.type(), contract::StateChange_Type_TREE_UPDATE);
  EXPECT_EQ(message.applicationid(), 1);
  EXPECT_EQ(message.driver(), "win32");
  const auto& ok = message.treeupdate().updatedtree().component().children(0);
  EXPECT_EQ(ok.component().derivedattributes().boundingbox().x(), 5);
  EXPECT_EQ(ok.component().derivedattributes().boundingbox().y(), 5);
}

TEST_F(EventHandlerTest, UnchangedWindowSendsNothingAndIsNotRebuilt) {
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  ASSERT_EQ(Builds(1), 1);
  wakeups_ = 0;
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(Builds(1), 1);
  EXPECT_EQ(wakeups_, 0);
}

TEST_F(EventHandlerTest, LeafChangeSendsOneUpdateAtItsLocation) {
  handler_.AddListener(1, kImageUpdateEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  SetTree(1,
          "Window[10,20,100,50]{title=A}(Button[15,25,20,10]{n=OK} "
          "Button[40,25,20,10]{n=Stop})");
  LoadWindows({TestWindow().With({30, 5, 20, 10, Color(0, 0, 255)})});
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kImageUpdate,
                                                   EventType::kTreeUpdate}));
  EXPECT_EQ(events[0].position, (Point{30, 5}));
  const Image region =
      ReadPng(std::string(events[0].png.begin(), events[0].png.end()));
  EXPECT_EQ(region.width(), 20);
  EXPECT_EQ(region.height(), 10);
  EXPECT_EQ(events[1].location, (std::vector<int32_t>{1}));
  EXPECT_EQ(events[1].tree->component().attributes(0).value(), "Stop");
}

TEST_F(EventHandlerTest, TimingsSinkGetsEveryStageThePassRan) {
  using Timings = EventHandler::PassTimings;
  // Every reading of the clock is one millisecond later than the last.
  int64_t ticks = 0;
  const auto origin = std::chrono::steady_clock::now();
  Timings timings;
  EventHandler::Options options;
  options.clock = [&] { return origin + std::chrono::milliseconds(++ticks); };
  options.timings = &timings;
  EventHandler handler(sim_, Builder(), [] {}, options);
  handler.AddListener(1, kTreeUpdateEvent);
  const auto stages = [](const Timings& t) {
    return std::vector<Timings::Duration>{t.capture,  t.compare,
                                          t.image_events, t.build,
                                          t.snapshot, t.diff,
                                          t.tree_events, t.release};
  };
  const Timings::Duration zero{};

  handler.RunPass();  // the whole tree: nothing to diff
  EXPECT_EQ(timings.passes, 1u);
  EXPECT_EQ(timings.trees, 1u);
  EXPECT_GT(timings.capture, zero);
  EXPECT_GT(timings.build, zero);
  EXPECT_GT(timings.snapshot, zero);
  EXPECT_GT(timings.tree_events, zero);
  EXPECT_EQ(timings.diff, zero);

  SetTree(1,
          "Window[10,20,100,50]{title=A}(Button[15,25,20,10]{n=OK} "
          "Button[40,25,20,10]{n=Stop})");
  LoadWindows({TestWindow().With({30, 5, 20, 10, Color(0, 0, 255)})});
  handler.RunPass();
  ASSERT_EQ(handler.TakeEvents().size(), 3u);  // newImage, tree, its update
  EXPECT_EQ(timings.passes, 2u);
  EXPECT_EQ(timings.trees, 2u);
  EXPECT_GT(timings.diff, zero);
  for (const Timings::Duration& stage : stages(timings)) {
    EXPECT_GT(stage, zero);
  }

  // An unchanged window: capture and compare only.
  const Timings before = timings;
  handler.RunPass();
  EXPECT_EQ(timings.passes, 3u);
  EXPECT_EQ(timings.trees, 2u);
  EXPECT_GT(timings.capture, before.capture);
  EXPECT_GT(timings.compare, before.compare);
  EXPECT_EQ(timings.build, before.build);
  EXPECT_EQ(timings.diff, before.diff);
  EXPECT_EQ(timings.image_events, before.image_events);

  Timings::Duration sum{};
  for (const Timings::Duration& stage : stages(timings)) sum += stage;
  EXPECT_LE(sum, timings.pass);
}

TEST_F(EventHandlerTest, TwoChangedSiblingsComeInChildOrder) {
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  SetTree(1,
          "Window[10,20,100,50]{title=A}(Button[15,25,20,10]{n=Yes} "
          "Button[40,25,20,10]{n=No})");
  LoadWindows({TestWindow().Fill(Color(1, 2, 3))});
  std::vector<Event> events = Pass();
  std::erase_if(
      events, [](const Event& e) { return e.type != EventType::kTreeUpdate; });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].location, (std::vector<int32_t>{0}));
  EXPECT_EQ(events[1].location, (std::vector<int32_t>{1}));
}

// A window that moved without a change of its pixels kept its tree in the
// old screen coordinates, so a found component was clicked where it had been.
TEST_F(EventHandlerTest, MovedWindowSendsTheWholeTree) {
  handler_.AddListener(1, kImageUpdateEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  SetTree(1,
          "Window[11,20,100,50]{title=A}(Button[16,25,20,10]{n=OK} "
          "Button[41,25,20,10]{n=Cancel})");
  LoadWindows({TestWindow().At({11, 20, 111, 70})});
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kTreeUpdate}));
  EXPECT_TRUE(events[0].location.empty());
  EXPECT_EQ(events[0].position, (Point{11, 20}));
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(Builds(1), 2);
}

// Bounds were one pixel too wide and too high (right - left + 1, with a
// right edge that already lies one past the last pixel).
TEST_F(EventHandlerTest, StoredBoundsAreThePixelsOfTheTree) {
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  EXPECT_EQ(handler_.GetState(1).bounds(), (Rectangle{10, 20, 100, 50}));
}

TEST_F(EventHandlerTest, SuspendedWindowGetsImagesButNoTreesAndResumeRebuilds) {
  handler_.AddListener(1, kImageUpdateEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  handler_.Start();
  handler_.Suspend(1);  // answered by the started loop
  handler_.Stop();
  ASSERT_EQ(Builds(1), 1);
  handler_.TakeEvents();

  LoadWindows({TestWindow().Fill(Color(9, 9, 9))});
  EXPECT_EQ(Types(Pass()), (std::vector<EventType>{EventType::kImageUpdate}));
  EXPECT_EQ(Builds(1), 1);

  handler_.Resume(1);
  SetTree(1, "Window[10,20,100,50]{title=B}(Button[15,25,20,10])");
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kTreeUpdate}));
  EXPECT_EQ(Builds(1), 2);
  EXPECT_TRUE(events[0].location.empty());  // the bounds changed
  EXPECT_TRUE(Pass().empty());              // once only
  EXPECT_EQ(Builds(1), 2);
}

// A window whose state held a picture but no tree (an image listener came
// first, or its first build gave nothing) was never built again while its
// pixels stayed the same.
TEST_F(EventHandlerTest, StateWithAPictureButNoTreeIsRebuilt) {
  handler_.AddListener(1, kNewImageEvent);
  EXPECT_EQ(Types(Pass()), (std::vector<EventType>{EventType::kNewImage}));
  EXPECT_EQ(Builds(1), 0);

  SetTree(1, std::nullopt);
  handler_.AddListener(1, kTreeUpdateEvent);
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(Builds(1), 1);

  SetTree(1, kTree);
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kTreeUpdate}));
  EXPECT_TRUE(events[0].location.empty());
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(Builds(1), 2);
}

TEST_F(EventHandlerTest, EmptyTreeIsRebuiltEveryPass) {
  SetTree(1, "Window[10,20,100,50]");
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  Pass();
  EXPECT_EQ(Builds(1), 2);
}

TEST_F(EventHandlerTest, OnlyTreeNamesMakeTheLoopBuild) {
  handler_.AddListener(1, kNewImageEvent);
  handler_.AddListener(1, kImageUpdateEvent);
  Pass();
  EXPECT_EQ(Builds(1), 0);
  for (const char* name : {kNewTreeEvent, kGuardLoopEvent}) {
    handler_.RemoveAllListeners(1);
    handler_.DiscardStates();
    handler_.AddListener(1, name);
    const int before = Builds(1);
    Pass();
    EXPECT_EQ(Builds(1), before + 1) << name;
  }
}

TEST_F(EventHandlerTest, ImageEventsWithoutAListenerAreEncodedOnlyWhenAsked) {
  handler_.AddGuardLoop(1);
  std::vector<Event> events = Pass();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EventType::kNewImage);
  EXPECT_TRUE(events[0].png.empty());
  // A listener that came while the pass ran still gets the picture.
  const std::vector<uint8_t> whole = EventPng(events[0]);
  EXPECT_EQ(ReadPng(std::string(whole.begin(), whole.end())).width(), 100);

  LoadWindows({TestWindow().With({0, 0, 5, 5, Color(0, 0, 0)})});
  SetTree(1, "Window[10,20,100,50]{title=Z}");
  events = Pass();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EventType::kImageUpdate);
  EXPECT_TRUE(events[0].png.empty());
  const StateChange message = MakeStateChange(events[0]);
  const std::string& part = message.imageupdate().image();
  EXPECT_EQ(ReadPng(part).width(), 5);
  EXPECT_EQ(ReadPng(part).Pixel(0, 0), Color(0, 0, 0).Value());
}

TEST_F(EventHandlerTest, NewImageDropsQueuedUpdatesOfItsWindow) {
  constexpr platform::Rect kApart{200, 200, 230, 230};
  LoadWindows({TestWindow(), TestWindow().Handle(2).At(kApart)});
  handler_.AddListener(1, kNewImageEvent);
  handler_.AddListener(1, kImageUpdateEvent);
  handler_.AddListener(2, kImageUpdateEvent);
  Pass();
  LoadWindows(
      {TestWindow().With({0, 0, 5, 5, Color(0, 0, 0)}),
       TestWindow().Handle(2).At(kApart).With({0, 0, 5, 5, Color(0, 0, 0)})});
  handler_.RunPass();  // queues an imageUpdate of each window
  LoadWindows(
      {TestWindow().At({10, 20, 120, 70}), TestWindow().Handle(2).At(kApart)});
  handler_.RunPass();  // window 1 resized: newImage; window 2 back
  const std::vector<Event> events = handler_.TakeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].window, 2);
  EXPECT_EQ(events[0].type, EventType::kImageUpdate);
  EXPECT_EQ(events[1].window, 1);
  EXPECT_EQ(events[1].type, EventType::kNewImage);
  EXPECT_EQ(events[2].window, 2);
}

// While the main thread was blocked, every pass of a changing window queued
// another event holding a whole capture: the queue grew without bound.
TEST_F(EventHandlerTest, UndeliveredImageEventsOfAWindowHoldOnlyTheLatestPicture) {
  struct Case {
    const char* name;
    const char* listener;  // null: a guard window, nobody listens to images
  };
  for (const Case& c : {Case{"listener", kImageUpdateEvent},
                        Case{"guard only", nullptr}}) {
    EventHandler handler(sim_, Builder(), [] {});
    if (c.listener != nullptr) {
      handler.AddListener(1, c.listener);
    } else {
      handler.AddGuardLoop(1);
    }
    LoadWindows({TestWindow()});
    handler.RunPass();
    handler.TakeEvents();
    // 40 passes, each painting one more 2 x 2 patch far from the others.
    TestWindow window;
    for (int i = 0; i < 40; ++i) {
      window.With({(i % 10) * 10, (i / 10) * 12, 2, 2, Color(0, 0, 255)});
      LoadWindows({window});
      handler.RunPass();
    }
    std::vector<Event> events = handler.TakeEvents();
    std::erase_if(events, [](const Event& e) {
      return e.type == EventType::kTreeUpdate;
    });
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_LE(events.size(), EventHandler::Options().max_queued_regions)
        << c.name;
    std::set<const Image*> pictures;
    for (const Event& e : events) pictures.insert(e.picture.get());
    EXPECT_EQ(pictures.size(), 1u) << c.name;
    // Applying every region to the first picture gives the last one.
    Image composed(100, 50, Color(200, 200, 200));
    for (const Event& e : events) {
      ASSERT_EQ(e.type, EventType::kImageUpdate) << c.name;
      const std::vector<uint8_t> png = EventPng(e);
      const Image part = ReadPng(std::string(png.begin(), png.end()));
      for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
          const uint32_t v = part.Pixel(x, y);
          composed.SetPixel(e.position.x + x, e.position.y + y,
                            Color(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF,
                                  v >> 24));
        }
      }
    }
    const Image& latest = *events.back().picture;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 100; ++x) {
        ASSERT_EQ(composed.Pixel(x, y), latest.Pixel(x, y))
            << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(EventHandlerTest, ClosedWindowLosesItsListenersAndState) {
  handler_.AddListener(1, kTreeUpdateEvent);
  handler_.AddGuardLoop(1);
  Pass();
  const std::weak_ptr<WindowStateData> state = handler_.GetUnsafeState(1);
  LoadWindows({TestWindow().Handle(2)});
  ScopedLogCapture log(LoggerLevel::kDebug);
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kDebug,
                   "Window 1 is no more removing from event listeners"));
  EXPECT_FALSE(handler_.GetListener(1, kTreeUpdateEvent).has_value());
  EXPECT_TRUE(state.expired());
  EXPECT_EQ(Builds(1), 1);
}

// A handle that another process's window took over (X reuses window ids
// within moments) kept the closed window's picture and tree, so the new
// window's listeners got neither a first picture nor a whole tree.
TEST_F(EventHandlerTest, HandleTakenOverByAnotherProcessStartsAnew) {
  handler_.AddListener(1, kNewImageEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  LoadWindows({TestWindow().Process(900)});
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kNewImage,
                                                   EventType::kTreeUpdate}));
  EXPECT_TRUE(events[1].location.empty());
  EXPECT_EQ(Builds(1), 2);
  // The same process again: nothing changed.
  EXPECT_TRUE(Pass().empty());
}

TEST_F(EventHandlerTest, ListenerOfTheSameNameReplacesTheEarlierOne) {
  const ListenerId first = handler_.AddListener(1, kTreeUpdateEvent);
  const ListenerId second = handler_.AddListener(1, kTreeUpdateEvent);
  const ListenerId other = handler_.AddListener(1, kNewImageEvent);
  EXPECT_NE(first, second);
  EXPECT_EQ(handler_.GetListener(1, kTreeUpdateEvent), second);
  EXPECT_EQ(handler_.ListenerIds(), (std::set<ListenerId>{second, other}));
  handler_.RemoveListener(1, kTreeUpdateEvent);
  handler_.RemoveListener(1, kNewImageEvent);
  EXPECT_TRUE(handler_.ListenerIds().empty());
}

TEST_F(EventHandlerTest, DiscardedStatesAreCapturedAndBuiltAnew) {
  handler_.AddListener(1, kNewImageEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  handler_.DiscardStates();
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kNewImage,
                                                   EventType::kTreeUpdate}));
  EXPECT_TRUE(events[1].location.empty());
}

TEST_F(EventHandlerTest, TheBuilderGetsTheNewPicture) {
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  ASSERT_NE(CachedImage(1), nullptr);
  EXPECT_EQ(CachedImage(1), handler_.GetState(1).image());
}

TEST_F(EventHandlerTest, ForcedRequestIsAnsweredWithAFreshTree) {
  SetTree(1, "Window[10,20,100,50]");  // empty: built on every pass
  handler_.Start();
  for (int round = 1; round <= 3; ++round) {
    const int before = Builds(1);
    const std::shared_ptr<const StateChange_Tree> tree =
        handler_.GetStateForced(1).tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_GT(Builds(1), before);
  }
}

// Changing the tree modes while a getTree waited dropped the states during
// the pass that was to answer it: the pass stored into the dropped state and
// the request read the new, empty one ("No tree found" for a live window).
TEST_F(EventHandlerTest, ForcedRequestOverlappingDiscardedStatesGetsATree) {
  std::atomic<EventHandler*> self{nullptr};
  std::atomic<int> discards{0};
  EventHandler::TreeBuilder inner = Builder();
  EventHandler handler(
      sim_,
      [&](platform::WindowHandle window, std::shared_ptr<const Image> cached) {
        if (discards.fetch_add(1) == 0) self.load()->DiscardStates();
        return inner(window, std::move(cached));
      },
      [] {});
  self = &handler;
  handler.Start();
  auto answer = std::async(std::launch::async,
                           [&] { return handler.GetStateForced(1).tree(); });
  ASSERT_EQ(answer.wait_for(kBound), std::future_status::ready);
  const std::shared_ptr<const StateChange_Tree> tree = answer.get();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->component().children_size(), 2);
  EXPECT_GE(discards.load(), 2);
  handler.Stop();
}

TEST_F(EventHandlerTest, ForcedRequestForAClosedWindowGetsAnEmptyState) {
  handler_.Start();
  {
    ApplicationState state = handler_.GetStateForced(77);
    EXPECT_EQ(state.tree(), nullptr);
    EXPECT_EQ(state.image(), nullptr);
  }
  // A closed window's forced request got its last tree, which the pass
  // dropped only after answering.
  ASSERT_NE(handler_.GetStateForced(1).tree(), nullptr);
  LoadWindows({TestWindow().Handle(2)});
  ApplicationState state = handler_.GetStateForced(1);
  EXPECT_EQ(state.tree(), nullptr);
  EXPECT_EQ(state.image(), nullptr);
}

TEST_F(EventHandlerTest, StopAnswersWaitingAndLaterRequests) {
  // Never started: only Stop() can answer.
  auto waiting = std::async(std::launch::async,
                            [this] { handler_.RequestStateAndWait(1); });
  handler_.Stop();
  EXPECT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  handler_.RequestStateAndWait(1);  // returns at once
}

TEST_F(EventHandlerTest, FailingBuildIsLoggedAndTheRequestIsStillAnswered) {
  SetBuilderThrows(true);
  ScopedLogCapture log(LoggerLevel::kError);
  handler_.Start();
  EXPECT_EQ(handler_.GetStateForced(1).tree(), nullptr);
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "walk failed"));
  SetBuilderThrows(false);
  EXPECT_NE(handler_.GetStateForced(1).tree(), nullptr);
}

TEST_F(EventHandlerTest, ManyThreadsWaitingForOneWindowAreAllAnswered) {
  handler_.Start();
  std::vector<std::future<bool>> waiters;
  for (int i = 0; i < 16; ++i) {
    waiters.push_back(std::async(std::launch::async, [this] {
      return handler_.GetStateForced(1).tree() != nullptr;
    }));
  }
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
  }
}

// A button renamed by its application without a pixel changing was never
// seen: trees were rebuilt only when the picture changed.
TEST_F(EventHandlerTest, ElementChangeWithoutAPixelChangeRebuildsTheTree) {
  auto named = [](const char* name) {
    return TestWindow().Element(
        {{"children", {{{"controlType", "button"}, {"name", name}}}}});
  };
  LoadWindows({named("Cancel")});
  handler_.AddListener(1, kImageUpdateEvent);
  handler_.AddListener(1, kTreeUpdateEvent);
  Pass();
  ASSERT_EQ(Builds(1), 1);

  SetTree(1,
          "Window[10,20,100,50]{title=A}(Button[15,25,20,10]{n=OK} "
          "Button[40,25,20,10]{n=Stop})");
  LoadWindows({named("Stop")});  // the same pixels
  const std::vector<Event> events = Pass();
  ASSERT_EQ(Types(events), (std::vector<EventType>{EventType::kTreeUpdate}));
  EXPECT_EQ(events[0].location, (std::vector<int32_t>{1}));
  EXPECT_EQ(Builds(1), 2);
  // Read at the new stamp: current until the next change.
  EXPECT_NE(handler_.CurrentTree(1), nullptr);
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(Builds(1), 2);
  LoadWindows({named("Cancel")});
  EXPECT_EQ(handler_.CurrentTree(1), nullptr);
}

// Where changes may go untold, a forced request (getTree, find, extract) is
// answered with a tree no older than the bound; the loop's own passes keep
// the pixel rule. Where every change is told, age alone rebuilds nothing.
TEST_F(EventHandlerTest, ForcedRequestRebuildsATreeOlderThanTheBound) {
  struct Case {
    bool element_events;
    int first_wait_ms;   // then a forced request
    int second_wait_ms;  // then another
    int builds_after_first, builds_after_second;
  };
  const Case cases[] = {
      {false, 600, 600, 1, 2},  // 0.6 s old, then 1.2 s: rebuilt
      {false, 1001, 0, 2, 2},   // just past the bound; then fresh
      {true, 5000, 5000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "events " << c.element_events
                                    << ", waits " << c.first_wait_ms);
    std::atomic<int64_t> now_ms{0};
    const auto origin = std::chrono::steady_clock::now();
    EventHandler::Options options;
    options.tree_max_age = std::chrono::milliseconds(1000);
    options.clock = [&] {
      return origin + std::chrono::milliseconds(now_ms.load());
    };
    const int before = Builds(1);
    EventHandler handler(
        sim_, Builder(), [] {}, options);
    LoadWindows({TestWindow()}, c.element_events);
    handler.Start();
    ASSERT_NE(handler.GetStateForced(1).tree(), nullptr);
    ASSERT_EQ(Builds(1) - before, 1);
    EXPECT_NE(handler.CurrentTree(1), nullptr);

    now_ms += c.first_wait_ms;
    EXPECT_EQ(handler.CurrentTree(1) == nullptr, c.builds_after_first == 2);
    handler.GetStateForced(1).Release();
    EXPECT_EQ(Builds(1) - before, c.builds_after_first);
    now_ms += c.second_wait_ms;
    handler.GetStateForced(1).Release();
    EXPECT_EQ(Builds(1) - before, c.builds_after_second);

    // A pass without a waiting request keeps an old tree.
    handler.Stop();
    handler.AddListener(1, kTreeUpdateEvent);
    now_ms += 60000;
    const int kept = Builds(1);
    handler.RunPass();
    EXPECT_EQ(Builds(1), kept);
  }
}

TEST_F(EventHandlerTest, FailedCaptureCountsAsUnchanged) {
  // Larger than any capture may be: refused, so there is no picture.
  LoadWindows({TestWindow().At({0, 0, 100000, 100000})});
  handler_.AddListener(1, kNewImageEvent);
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(handler_.GetState(1).image(), nullptr);
}

}  // namespace
}  // namespace velmo
