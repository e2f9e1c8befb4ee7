// What building an application's tree costs in the driver's own code: the
// accessibility walk of a 10,000-element window (children fetched at once,
// or one by one when a sibling limit is set), the tree-mode matching that
// precedes every build, and a click trigger's evaluation. The sim answers
// from memory, so the figures are the driver's share of a real walk, whose
// cross-process calls come on top.
//
//   cmake --build build/release --target walk_benchmark
//   build/release/bench/walk/walk_benchmark
#include <benchmark/benchmark.h>

#include <string>

#include "driver/accessibility/accessibility_tree.h"
#include "driver/tree_modes/tree_modes.h"
#include "driver/triggers/triggers.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

using nlohmann::json;

constexpr platform::WindowHandle kWindow = 1;

// A window of `groups` groups of `per_group` buttons each, plus the root and
// the groups themselves.
void LoadWindow(platform::sim::SimPlatform& sim, int groups, int per_group) {
  json children = json::array();
  for (int g = 0; g < groups; ++g) {
    json buttons = json::array();
    for (int b = 0; b < per_group; ++b) {
      buttons.push_back(
          {{"controlType", "button"},
           {"name", "Button " + std::to_string(b)},
           {"automationId", "b" + std::to_string(g * per_group + b)},
           {"rect", {b * 19, g * 10, 18, 9}}});
    }
    children.push_back({{"controlType", "group"},
                        {"name", "Group " + std::to_string(g)},
                        {"rect", {0, g * 10, 1900, 10}},
                        {"children", buttons}});
  }
  json scene = {{"windows",
                 {{{"handle", kWindow},
                   {"title", "Big"},
                   {"processId", 7},
                   {"rect", {0, 0, 1900, 1000}},
                   {"image", {{"fill", "#FFFFFF"}}},
                   {"element",
                    {{"controlType", "window"},
                     {"rect", {0, 0, 1900, 1000}},
                     {"children", children}}}}}}};
  std::string error;
  if (!sim.desktop().Load(scene, &error)) std::abort();
}

int CountNodes(const StateChange_Tree& tree) {
  int count = 1;
  for (const auto& child : tree.component().children())
    count += CountNodes(child);
  return count;
}

// Arg: 0 children at once (no sibling limit), 1 one by one (a limit that
// is never reached).
void BM_Walk(benchmark::State& state) {
  platform::sim::SimPlatform sim;
  LoadWindow(sim, 100, 99);
  tree_utils::ExtractSettings settings = DefaultTreeSettings();
  settings.maxSiblings = state.range(0) ? 1000 : -1;
  int nodes = 0;
  for (auto _ : state) {
    auto tree = GetAccessibilityTree(sim, kWindow, settings);
    nodes = CountNodes(*tree);
    benchmark::DoNotOptimize(tree.get());
  }
  state.counters["nodes"] = nodes;
  state.SetItemsProcessed(state.iterations() * nodes);
  state.SetLabel(state.range(0) ? "one by one" : "at once");
}
BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

Request ModesFor(int count) {
  Request request;
  for (int i = 0; i < count; ++i) {
    contract::Request_TreeMode* mode = request.add_treemodes();
    mode->set_treemodetype(contract::TreeModeSupported_TreeModeType_WINDOWS);
    Request_SelectorTokenAttribute* a = mode->mutable_finder()
                                            ->mutable_applicationselector()
                                            ->add_token()
                                            ->add_attributes();
    a->set_attribute("title");
    a->set_attributematchrule(contract::Request_AttributeSelector_EQUALS);
    a->set_attributevalue(i + 1 == count ? "Big" : "App " + std::to_string(i));
  }
  return request;
}

// Arg: the number of modes; only the last one matches.
void BM_MatchTreeModes(benchmark::State& state) {
  platform::sim::SimPlatform sim;
  LoadWindow(sim, 1, 1);
  ClearTreeModes();
  AddTreeModes(ModesFor(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(MatchTreeModes(sim, kWindow));
  }
  ClearTreeModes();
}
BENCHMARK(BM_MatchTreeModes)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// A click trigger's evaluation on the big window: application only, or a
// component (capture, build, mark, find).
void BM_ClickEvaluation(benchmark::State& state) {
  platform::sim::SimPlatform sim;
  LoadWindow(sim, 100, 99);
  ClearTreeModes();
  auto trigger = std::make_shared<MouseClickTrigger>();
  Request_Finder finder;
  finder.mutable_applicationselector()->add_token();
  if (state.range(0)) {
    Request_SelectorToken* token =
        finder.mutable_componentselector()->add_token();
    token->set_name("button");
    Request_SelectorTokenAttribute* clicked = token->add_attributes();
    clicked->set_attribute("velmo_clicked");
    clicked->set_attributematchrule(contract::Request_AttributeSelector_EQUALS);
    clicked->set_attributevalue("true");
    clicked->set_isderivedattribute(true);
  }
  trigger->finder = Finder::create(finder);
  int fired = 0;
  for (auto _ : state) {
    ClickEvaluation evaluation(1, 0, Point{500, 505}, false, {trigger});
    evaluation.Execute(sim);
    fired = static_cast<int>(evaluation.fired().size());
  }
  if (fired != 1) state.SkipWithError("the trigger did not fire");
  state.SetLabel(state.range(0) ? "component" : "application only");
}
BENCHMARK(BM_ClickEvaluation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();
