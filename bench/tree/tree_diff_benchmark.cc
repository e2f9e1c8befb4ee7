// DiffSnapshots and DiffTrees against protobuf's MessageDifferencer::Compare
// on the same pairs of generated trees: identical trees, ten leaves changed
// far apart, and a changed root attribute, at 10,000 and 100,000 components.
// DiffSnapshots gets the snapshots of the two trees as the update loop keeps
// them; building a snapshot from the protobuf tree, which the update loop
// pays once a pass while the walk still writes protobuf, is timed apart.
// Every diff is timed warm (the same pair again and again) and cold (caches
// flushed before each call, as for a pass that follows a walk of other
// windows).
//
// Trees: shaped breadth-first, every component with 1 to 8 children until the
// size is reached, a name from a small set, three attributes and a bounding
// box; a fixed seed makes every run diff the same trees. Both trees of a pair
// are copies, laid out in memory depth first as tree backends build them.
//
// Two peers. MessageDifferencer::Compare without a reporter only answers
// "equal or not" and stops at the first difference it meets (depth first).
// With a reporter it goes on and reports every difference, which is the job
// DiffTrees does: find every smallest changed sub-tree and copy it, so it
// always walks all equal nodes.
#include <benchmark/benchmark.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "contract/contract.h"
#include "core/tree/tree_functions.h"
#include "core/tree/tree_snapshot.h"

namespace velmo {
namespace {

enum Change { kIdentical = 0, kTenLeaves = 1, kRootAttribute = 2 };

StateChange_Tree Generate(int components) {
  static const char* const kNames[] = {"Pane", "Button",   "Edit",     "Text",
                                       "List", "ListItem", "CheckBox", "Group"};
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> fan_out(1, 8);
  std::uniform_int_distribution<int> coordinate(0, 1920);
  StateChange_Tree root;
  std::vector<StateChange_Tree*> queue = {&root};
  int created = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    StateChange_Tree_Component* c = queue[head]->mutable_component();
    c->set_name(kNames[random() % 8]);
    for (const char* key : {"id", "name", "class"}) {
      Attribute* a = c->add_attributes();
      a->set_key(key);
      a->set_value(std::string(key) + "-" + std::to_string(head));
    }
    BoundingBox* box = c->mutable_derivedattributes()->mutable_boundingbox();
    box->set_x(coordinate(random));
    box->set_y(coordinate(random));
    box->set_width(coordinate(random) / 4);
    box->set_height(coordinate(random) / 8);
    const int children = std::min(fan_out(random), components - created);
    for (int i = 0; i < children; ++i) queue.push_back(c->add_children());
    created += children;
  }
  return root;
}

// The leaves in depth-first order, as MessageDifferencer meets them.
void CollectLeaves(StateChange_Tree* node,
                   std::vector<StateChange_Tree*>* leaves) {
  std::vector<StateChange_Tree*> stack = {node};
  while (!stack.empty()) {
    StateChange_Tree* n = stack.back();
    stack.pop_back();
    auto* children = n->mutable_component()->mutable_children();
    if (children->empty()) leaves->push_back(n);
    for (int i = children->size() - 1; i >= 0; --i) {
      stack.push_back(&(*children)[i]);
    }
  }
}

struct Pair {
  StateChange_Tree old_tree;
  StateChange_Tree new_tree;
  tree_utils::TreeSnapshot old_snapshot;
  tree_utils::TreeSnapshot new_snapshot;
};

// Generated once per size and change, shared by both sides.
const Pair& GetPair(int components, Change change) {
  static std::map<std::pair<int, int>, std::unique_ptr<Pair>> pairs;
  std::unique_ptr<Pair>& pair = pairs[{components, change}];
  if (pair) return *pair;
  pair = std::make_unique<Pair>();
  const StateChange_Tree generated = Generate(components);
  pair->old_tree.CopyFrom(generated);
  pair->new_tree.CopyFrom(generated);
  if (change == kRootAttribute) {
    pair->new_tree.mutable_component()->mutable_attributes(1)->set_value(
        "renamed");
  } else if (change == kTenLeaves) {
    // The k-th change sits in the middle of the k-th tenth of the leaves.
    std::vector<StateChange_Tree*> leaves;
    CollectLeaves(&pair->new_tree, &leaves);
    for (size_t k = 0; k < 10; ++k) {
      StateChange_Tree* leaf = leaves[(2 * k + 1) * leaves.size() / 20];
      leaf->mutable_component()->mutable_attributes(2)->set_value("changed");
    }
  }
  pair->old_snapshot = tree_utils::TreeSnapshot::FromProto(pair->old_tree);
  pair->new_snapshot = tree_utils::TreeSnapshot::FromProto(pair->new_tree);
  return *pair;
}

// Writes over more memory than the caches hold, so that the next call finds
// none of its data there.
void FlushCaches() {
  static std::vector<char> junk(64 << 20);
  static char round = 0;
  ++round;
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = round;
  benchmark::ClobberMemory();
}

void SetLabel(benchmark::State& state, Change change) {
  static const char* const kLabels[] = {"identical", "10 leaves",
                                        "root attribute"};
  state.SetLabel(kLabels[change]);
  state.counters["components"] = static_cast<double>(state.range(0));
}

void BM_DiffTrees(benchmark::State& state) {
  const Change change = static_cast<Change>(state.range(1));
  const Pair& pair = GetPair(static_cast<int>(state.range(0)), change);
  size_t differences = 0;
  for (auto _ : state) {
    tree_utils::TreeDiff diff =
        tree_utils::DiffTrees(pair.old_tree, pair.new_tree);
    differences = diff.differences.size();
    benchmark::DoNotOptimize(diff);
  }
  state.counters["differences"] = static_cast<double>(differences);
  SetLabel(state, change);
}

void BM_DiffSnapshots(benchmark::State& state) {
  const Change change = static_cast<Change>(state.range(1));
  const Pair& pair = GetPair(static_cast<int>(state.range(0)), change);
  size_t differences = 0;
  for (auto _ : state) {
    tree_utils::TreeDiff diff =
        tree_utils::DiffSnapshots(pair.old_snapshot, pair.new_snapshot);
    differences = diff.differences.size();
    benchmark::DoNotOptimize(diff);
  }
  state.counters["differences"] = static_cast<double>(differences);
  SetLabel(state, change);
}

// `diff` once per iteration on cold caches.
template <typename DiffFunction>
void Cold(benchmark::State& state, DiffFunction diff) {
  const Change change = static_cast<Change>(state.range(1));
  const Pair& pair = GetPair(static_cast<int>(state.range(0)), change);
  for (auto _ : state) {
    state.PauseTiming();
    FlushCaches();
    state.ResumeTiming();
    diff(pair);
  }
  SetLabel(state, change);
}

void BM_DiffSnapshotsCold(benchmark::State& state) {
  Cold(state, [](const Pair& pair) {
    benchmark::DoNotOptimize(
        tree_utils::DiffSnapshots(pair.old_snapshot, pair.new_snapshot));
  });
}

void BM_DiffTreesCold(benchmark::State& state) {
  Cold(state, [](const Pair& pair) {
    benchmark::DoNotOptimize(
        tree_utils::DiffTrees(pair.old_tree, pair.new_tree));
  });
}

void BM_MessageDifferencerCold(benchmark::State& state) {
  Cold(state, [](const Pair& pair) {
    google::protobuf::util::MessageDifferencer differencer;
    benchmark::DoNotOptimize(differencer.Compare(pair.old_tree, pair.new_tree));
  });
}

// What the update loop pays once a pass for a snapshot of the walk's tree.
void BM_SnapshotFromProto(benchmark::State& state) {
  const Pair& pair = GetPair(static_cast<int>(state.range(0)), kIdentical);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tree_utils::TreeSnapshot::FromProto(pair.new_tree));
  }
  state.counters["components"] = static_cast<double>(state.range(0));
}

void BM_MessageDifferencer(benchmark::State& state) {
  const Change change = static_cast<Change>(state.range(1));
  const Pair& pair = GetPair(static_cast<int>(state.range(0)), change);
  bool equal = false;
  for (auto _ : state) {
    google::protobuf::util::MessageDifferencer differencer;
    equal = differencer.Compare(pair.old_tree, pair.new_tree);
    benchmark::DoNotOptimize(equal);
  }
  state.counters["equal"] = equal ? 1 : 0;
  SetLabel(state, change);
}

// Counts differences without formatting them, so that the peer pays only for
// finding them.
class CountingReporter
    : public google::protobuf::util::MessageDifferencer::Reporter {
 public:
  using SpecificField =
      google::protobuf::util::MessageDifferencer::SpecificField;
  void ReportAdded(const google::protobuf::Message&,
                   const google::protobuf::Message&,
                   const std::vector<SpecificField>&) override {
    ++count;
  }
  void ReportDeleted(const google::protobuf::Message&,
                     const google::protobuf::Message&,
                     const std::vector<SpecificField>&) override {
    ++count;
  }
  void ReportModified(const google::protobuf::Message&,
                      const google::protobuf::Message&,
                      const std::vector<SpecificField>&) override {
    ++count;
  }
  int count = 0;
};

void BM_MessageDifferencerAll(benchmark::State& state) {
  const Change change = static_cast<Change>(state.range(1));
  const Pair& pair = GetPair(static_cast<int>(state.range(0)), change);
  int differences = 0;
  for (auto _ : state) {
    google::protobuf::util::MessageDifferencer differencer;
    CountingReporter reporter;
    differencer.ReportDifferencesTo(&reporter);
    benchmark::DoNotOptimize(differencer.Compare(pair.old_tree, pair.new_tree));
    differences = reporter.count;
  }
  state.counters["differences"] = differences;
  SetLabel(state, change);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int components : {10000, 100000}) {
    for (int change : {kIdentical, kTenLeaves, kRootAttribute}) {
      b->Args({components, change});
    }
  }
  b->Unit(benchmark::kMicrosecond);
}

void ColdCases(benchmark::internal::Benchmark* b) {
  Cases(b);
  b->Iterations(20);
}

BENCHMARK(BM_DiffSnapshots)->Apply(Cases);
BENCHMARK(BM_DiffTrees)->Apply(Cases);
BENCHMARK(BM_MessageDifferencer)->Apply(Cases);
BENCHMARK(BM_MessageDifferencerAll)->Apply(Cases);
BENCHMARK(BM_DiffSnapshotsCold)->Apply(ColdCases);
BENCHMARK(BM_DiffTreesCold)->Apply(ColdCases);
BENCHMARK(BM_MessageDifferencerCold)->Apply(ColdCases);
BENCHMARK(BM_SnapshotFromProto)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();
