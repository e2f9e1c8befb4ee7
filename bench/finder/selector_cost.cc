// The cost of selectors whose walk reaches nodes in very many ways: a chain
// of `levels` components searched with `tokens` descendant tokens "*", as a
// find (the element selector, inside the root scope) or as a guard (a
// location-found guard evaluated on the tree). Prints the time and the
// growth of the process's peak resident memory, and the answer.
//
// Usage: selector_cost <levels> <tokens> find|guard
// (bench/finder/selector_cost.sh runs the table of cases, one process each,
// so that every peak is the case's own.)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "contract/contract.h"
#include "core/finder/finder.h"
#include "core/guards/guard_manager.h"

namespace {

using velmo::Finder;
using velmo::FinderResult;

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

velmo::StateChange_Tree Chain(int levels) {
  velmo::StateChange_Tree root;
  velmo::StateChange_Tree* node = &root;
  for (int i = 0; i < levels; ++i) {
    if (i > 0) node = node->mutable_component()->add_children();
    node->mutable_component()->set_name("P");
  }
  return root;
}

velmo::Request_Selector Stars(int tokens) {
  velmo::Request_Selector selector;
  for (int i = 0; i < tokens; ++i) {
    velmo::Request_SelectorToken* t = selector.add_token();
    t->set_combinator(velmo::contract::Request_SelectorCombinator_DESCENDANT);
    t->set_name("*");
  }
  return selector;
}

class NoImage : public velmo::ImageProxy {
 public:
  std::shared_ptr<const velmo::Image> GetImage() override { return nullptr; }
  velmo::Point GetOrigin() override { return {}; }
};

class IdleTimer : public velmo::Timer {
 public:
  using Timer::Start;
  void Start(uint64_t, uint64_t) override {}
  void Stop() override {}
};

// A manager that evaluates its guards on one fixed tree.
class FixedTreeManager : public velmo::GuardManager {
 public:
  explicit FixedTreeManager(std::shared_ptr<const velmo::StateChange_Tree> tree)
      : GuardManager([](velmo::TimerCallback) {
          return std::make_unique<IdleTimer>();
        }),
        tree_(std::move(tree)) {}
  std::shared_ptr<const velmo::Image> GetImage() override { return nullptr; }
  velmo::Point GetOrigin() override { return {}; }
  void EvaluateGuard(std::weak_ptr<velmo::Guard> guard, bool) override {
    if (auto g = guard.lock()) {
      g->FullTree(std::make_shared<velmo::StateChangeTreeAdapter>(tree_));
    }
  }
  void GuardSatisfied(velmo::Guard&) override { satisfied = true; }
  bool satisfied = false;

 private:
  std::shared_ptr<const velmo::StateChange_Tree> tree_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <levels> <tokens> find|guard\n", argv[0]);
    return 2;
  }
  const int levels = std::atoi(argv[1]);
  const int tokens = std::atoi(argv[2]);
  const std::string form = argv[3];
  auto tree = std::make_shared<const velmo::StateChange_Tree>(Chain(levels));
  const long before = PeakKiB();
  const auto start = std::chrono::steady_clock::now();
  std::string answer;
  if (form == "find") {
    NoImage image;
    FinderResult<std::string> r = Finder::create(velmo::Request_Finder())->find(
        tree, image, velmo::Selector(),
        velmo::Selector::Create(Stars(tokens)));
    answer = r.success ? "found " + r.values.front() : "error: " + r.message;
  } else {
    velmo::contract::Request_Guards request;
    velmo::contract::Request_Guard* guard = request.add_guard();
    guard->set_type(velmo::contract::Request_GuardType_LOCATION_FOUND);
    guard->set_id(1);
    velmo::Request_Finder finder;
    *finder.mutable_componentselector() = Stars(tokens);
    guard->add_argument()->set_argument(finder.SerializeAsString());
    const std::string bytes = request.SerializeAsString();
    auto manager = std::make_shared<FixedTreeManager>(tree);
    FinderResult<std::shared_ptr<velmo::Guard>> added =
        manager->Add(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    answer = !added.success      ? "error: " + added.message
             : manager->satisfied || !manager->IsActive()
                 ? "guard satisfied"
                 : "guard not satisfied (query failed or found nothing)";
  }
  const double ms = std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  std::printf("%-5s levels=%d tokens=%d: %.1f ms, peak memory +%.1f MB; %s\n",
              form.c_str(), levels, tokens, ms, (PeakKiB() - before) / 1024.0,
              answer.substr(0, 100).c_str());
  return 0;
}
