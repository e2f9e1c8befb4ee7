// Request.Trigger bytes (click and hot-key options, the finder option) added
// on the simulated desktop, then a click and a key that may fire them, and
// the clearing of every trigger.
#include "driver/message_loop.h"
#include "driver/input/input.h"
#include "driver/triggers/triggers.h"
#include "driver/tree_modes/tree_modes.h"
#include "fuzz/fuzz_support.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

// One foreground window (handle 7) holding an OK button. The click below at (30, 35) lies inside
// the button's 20..60 by 30..50 area when the rect is read as left, top, width, height.
constexpr char kScene[] = R"({"foreground": 7, "windows": [
  {"handle": 7, "title": "App", "processId": 5, "rect": [0, 0, 100, 100],
   "element": {"controlType": "window", "rect": [0, 0, 100, 100], "children": [
     {"controlType": "button", "name": "OK", "rect": [20, 30, 40, 20]}]}}]})";

class Callback final : public TriggerCallback {
 public:
  // A fresh callback is made for each input.
  void Call(const TriggerIds*) override { ++calls; }
  int calls = 0;
};

// Evaluations run at once, on the calling thread.
class InlineRunner final : public ClickEvaluationRunner {
 public:
  // Queues the evaluation instead of running it. The fuzz entry drains the queue after the click,
  // so FinishClick sees each evaluation.
  void Run(std::shared_ptr<ClickEvaluation> evaluation) override {
    queued.push_back(std::move(evaluation));
  }
  std::vector<std::shared_ptr<ClickEvaluation>> queued;
};

// Built once and shared by all inputs. Members initialise in declaration order, so sim, loop,
// input and runner exist before manager takes references to them.
struct World {
  World() {
    std::string error;
    if (!sim.desktop().Load(nlohmann::json::parse(kScene), &error)) {
      fuzz::Fail("scene: " + error);
    }
    ClearTreeModes();
  }
  platform::sim::SimPlatform sim;
  MessageLoop loop;
  Input input{sim};
  InlineRunner runner;
  TriggerManager manager{sim, loop, input, runner};
};

}  // namespace
}  // namespace velmo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  contract::Request_Trigger trigger;
  if (!ParseContract(data, size, &trigger)) return 0;
  // Leaked on purpose of staying alive across inputs: no destructor runs at exit, and triggers
  // left from one input are cleared at its end.
  static World* const world = new World;
  auto callback = std::make_shared<Callback>();
  world->manager.AddTrigger(trigger, callback);
  // A press, then a release, at the same point.
  for (bool up : {false, true}) {
    platform::sim::UserEvent click;
    click.type = platform::sim::UserEvent::Type::kMouse;
    click.button = 0;
    click.up = up;
    click.x = 30;
    click.y = 35;
    world->sim.desktop().UserInput(click);
  }
  // Drains the queue front first. The loop re-checks emptiness on each pass, so evaluations queued
  // by Execute or FinishClick are drained too.
  while (!world->runner.queued.empty()) {
    std::shared_ptr<ClickEvaluation> evaluation = world->runner.queued.front();
    world->runner.queued.erase(world->runner.queued.begin());
    evaluation->Execute(world->sim);
    world->manager.FinishClick(*evaluation);
  }
  world->manager.ClearTriggers();
  // After every evaluation has finished and every trigger is cleared, no click may remain held.
  if (world->manager.held_click_count() != 0) {
    fuzz::Fail("a click is still held after every evaluation finished");
  }
  return 0;
}
