// Heap held by one generated tree of N components (1,000,000 by default) in
// the two forms the driver can keep: the protobuf tree the walk builds today
// (heap-allocated message by message, as the walks do) and its snapshot.
// Prints bytes in use per form (glibc's count of allocated heap bytes, so
// allocator overhead per block is included) and the time to build the
// snapshot. bench/tree/run.sh runs it after the diff benchmark.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/finder/tree_generator.h"
#include "core/tree/tree_snapshot.h"

namespace {

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double MiB(size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  const int components = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (components < 1) {
    std::fprintf(stderr, "usage: tree_memory [components >= 1]\n");
    return 2;
  }
  const size_t base = HeapInUse();
  auto tree = std::make_unique<velmo::StateChange_Tree>(
      velmo::bench::GenerateTree(components));
  const size_t proto = HeapInUse() - base;

  const auto start = std::chrono::steady_clock::now();
  auto snapshot = std::make_unique<velmo::tree_utils::TreeSnapshot>(
      velmo::tree_utils::TreeSnapshot::FromProto(*tree));
  const double build_ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  const size_t both = HeapInUse() - base;
  tree.reset();
  const size_t snap = HeapInUse() - base;

  std::printf("%d components, %zu nodes\n", components, snapshot->size());
  std::printf("protobuf tree: %8.1f MiB  (%.0f bytes a node)\n", MiB(proto),
              static_cast<double>(proto) / snapshot->size());
  std::printf(
      "snapshot:      %8.1f MiB  (%.0f bytes a node; arrays %.1f MiB)\n",
      MiB(snap), static_cast<double>(snap) / snapshot->size(),
      MiB(snapshot->MemoryBytes()));
  std::printf("snapshot / protobuf: %.2f\n",
              static_cast<double>(snap) / static_cast<double>(proto));
  std::printf("both at once while building from protobuf: %.1f MiB\n",
              MiB(both));
  std::printf("snapshot built from protobuf in %.0f ms\n", build_ms);
  return 0;
}
