// Finder queries on generated trees of 10,000 to 1,000,000 components, per
// selector shape. Run with bench/finder/run.sh, which also runs css-select on
// the same trees for comparison.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/finder/bench_cases.h"
#include "bench/finder/tree_generator.h"
#include "core/finder/finder.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/test_support.h"

namespace velmo::bench {
namespace {

std::shared_ptr<const StateChange_Tree> TreeOf(int components) {
  static std::map<int, std::shared_ptr<const StateChange_Tree>> trees;
  auto& tree = trees[components];
  if (!tree) {
    tree = std::make_shared<const StateChange_Tree>(GenerateTree(components));
  }
  return tree;
}

// The query as callers with a shared tree run it: no copies.
void BM_FindLocations(benchmark::State& state) {
  const BenchCase& c = kCases[state.range(0)];
  const auto tree = TreeOf(static_cast<int>(state.range(1)));
  const auto finder = Finder::create(test_tree::FinderFromText(c.selector));
  NoImageProxy image;
  size_t hits = 0;
  for (auto _ : state) {
    FinderResult<Location> result = finder->findLocations(tree, image);
    hits = result.values.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(c.name);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["components/s"] = benchmark::Counter(
      static_cast<double>(state.range(1)), benchmark::Counter::kIsRate);
}

// The same query on an index of the tree (built once, outside the loop).
void BM_FindLocationsIndexed(benchmark::State& state) {
  const BenchCase& c = kCases[state.range(0)];
  const auto tree =
      IndexedTree::Create(TreeOf(static_cast<int>(state.range(1))));
  const auto finder = Finder::create(test_tree::FinderFromText(c.selector));
  NoImageProxy image;
  size_t hits = 0;
  for (auto _ : state) {
    FinderResult<Location> result = finder->findLocations(tree, image);
    hits = result.values.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(c.name);
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_IndexBuild(benchmark::State& state) {
  const auto tree = TreeOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(IndexedTree::Create(tree));
  }
}

// The overload for callers that keep the tree themselves: hits are copied.
void BM_FindLocationsCopying(benchmark::State& state) {
  const BenchCase& c = kCases[state.range(0)];
  const auto tree = TreeOf(static_cast<int>(state.range(1)));
  const auto finder = Finder::create(test_tree::FinderFromText(c.selector));
  NoImageProxy image;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finder->findLocations(*tree, image));
  }
  state.SetLabel(c.name);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int size : kSizes) {
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
      b->Args({i, size});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FindLocations)->Apply(Cases);
BENCHMARK(BM_FindLocationsIndexed)->Apply(Cases);
BENCHMARK(BM_FindLocationsCopying)->Apply(Cases);
BENCHMARK(BM_IndexBuild)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo::bench

BENCHMARK_MAIN();
