// box-find: runs a Request.Finder or a Request.Find against a component tree
// read from files, and prints what the driver would answer. See --help.
#include <google/protobuf/arena.h>
#include <google/protobuf/util/json_util.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "contract/contract.h"
#include "core/finder/finder.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/snapshot_tree.h"
#include "core/tree/tree_snapshot.h"

namespace {

// Printed whole to standard output by --help, and after a one-line problem to standard error by
// Usage.
constexpr char kUsage[] = R"(Usage:
  box-find --tree TREE --finder FINDER [--bench N]
  box-find --tree TREE --find FIND [--bench N]

Runs a finder query against a component tree and prints the driver's answer.

  --tree TREE      a StateChange.Tree: its serialized protobuf bytes, or its
                   protobuf JSON form (a file starting with '{'). Binary trees
                   may be up to 1000 levels deep; JSON trees only as deep as
                   protobuf's JSON reader allows (about 50 levels).
  --finder FINDER  a Request.Finder (binary or JSON). Prints every location,
                   one per line: the node id and the rectangle
                   (x, y, width, height), in hit order.
  --find FIND      a Request.Find (binary or JSON). Prints the node id of the
                   element found after the after node inside the first scope
                   (an empty line when there is none).
  --bench N        instead of printing results, runs the query N times after
                   one warm-up run, on the tree, on an index of it
                   (IndexedTree), and the driver's way: on a heap-held copy
                   (as a walk leaves it) through its snapshot (as the update
                   loop keeps it). Prints one JSON line: the time to read and
                   parse the tree (parse_ms), to index it (index_ms), to build
                   the snapshot (snapshot_ms), the median query times
                   (query_ms, indexed_query_ms, driver_query_ms), the first
                   query on the snapshot (driver_first_ms), and the number of
                   results and of distinct nodes found.
  --help           this text.

A query that fails (no scope, no after node, a tree too deep) prints its
message on standard error and exits with status 1; unreadable input exits
with status 2. Trees have no pictures here, so image selectors fail.

Example (from the repository root):
  box-find --tree examples/finder/login-form.json \
           --finder examples/finder/ok-button.json
)";

// Copies the whole file through its stream buffer in binary mode, so bytes reach the parsers
// unchanged. Only a file that cannot be opened returns false; an empty file gives empty bytes.
bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *bytes = out.str();
  return true;
}

// Skips leading blanks and looks only at the first other byte. An empty or all-blank file counts
// as binary and goes to the contract parser.
bool LooksLikeJson(const std::string& bytes) {
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string::npos && bytes[first] == '{';
}

// Reads a contract message from a file in binary or JSON form.
bool ReadMessage(const std::string& path, google::protobuf::Message* message,
                 std::string* error) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) {
    *error = "cannot read " + path;
    return false;
  }
  // The form is chosen once, by that first byte. A file starting with '{' that is not valid JSON
  // fails here with protobuf's JSON error; it is never retried as binary.
  if (LooksLikeJson(bytes)) {
    const auto status =
        google::protobuf::util::JsonStringToMessage(bytes, message);
    if (!status.ok()) {
      *error = path + ": not a " + message->GetTypeName() +
               " in JSON: " + std::string(status.message());
      return false;
    }
    return true;
  }
  // The binary path uses the contract's own parser. Its single false covers a file cut short,
  // malformed bytes and nesting past the 1000-level limit alike, so the message names all three.
  if (!velmo::ParseContract(bytes.data(), bytes.size(), message)) {
    *error = path + ": not a complete " + message->GetTypeName() +
             " (truncated, malformed or deeper than 1000 levels)";
    return false;
  }
  return true;
}

// Arena blocks in whole huge pages where the system offers them: a big
// tree then needs few pages, which keeps a search's address translations
// cheap.
void* AllocateBlock(size_t size) {
  // 2 MiB. Sizes are rounded up to whole multiples of it because aligned_alloc takes a size that
  // is a multiple of the alignment. For example, a 3 MiB request becomes (3 + 2 - 1) / 2 * 2 = 4
  // MiB.
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  // Only advice to the kernel; its result is ignored, so a system without huge pages still gets an
  // ordinary block.
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

// The size is not needed: every block comes from aligned_alloc, which free releases.
void FreeBlock(void* block, size_t) { std::free(block); }

// The first block is one huge page, and later blocks grow to at most 64 MiB, both whole multiples
// of 2 MiB, so rounding in AllocateBlock wastes nothing for them.
google::protobuf::ArenaOptions TreeArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = size_t{2} << 20;
  options.max_block_size = size_t{64} << 20;
  options.block_alloc = AllocateBlock;
  options.block_dealloc = FreeBlock;
  return options;
}

// Fractional milliseconds, so sub-millisecond query times keep their precision.
double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// An empty path means the option was not given; a bench of 0 means print results instead of
// timing.
struct Options {
  std::string tree;
  std::string finder;
  std::string find;
  int bench = 0;
};

// Status 2 is shared with unreadable input, keeping 1 for a query that fails.
int Usage(const std::string& problem) {
  std::cerr << "box-find: " << problem << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last with no value falls through to the unknown-option branch below.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--tree" && has_value) {
      options.tree = argv[++i];
    } else if (arg == "--finder" && has_value) {
      options.finder = argv[++i];
    } else if (arg == "--find" && has_value) {
      options.find = argv[++i];
    } else if (arg == "--bench" && has_value) {
      // atoi gives 0 for text that is not a number, so "--bench x" is rejected by the check that
      // follows.
      options.bench = std::atoi(argv[++i]);
      if (options.bench < 1) return Usage("--bench needs a count of 1 or more");
    } else {
      return Usage("unknown or incomplete option " + arg);
    }
  }
  if (options.tree.empty()) return Usage("--tree is required");
  // True when both or neither are empty.
  if (options.finder.empty() == options.find.empty()) {
    return Usage("give exactly one of --finder and --find");
  }

  std::string error;
  // The parse time includes reading the file from disk.
  const auto parse_start = std::chrono::steady_clock::now();
  // The tree lives on an arena: its nodes end up next to each other in
  // reading order, which is also the order in which searches visit them.
  auto arena = std::make_shared<google::protobuf::Arena>(TreeArenaOptions());
  // The tree belongs to the arena and is never deleted on its own; the aliasing pointer below
  // keeps the arena alive for as long as the tree is used.
  auto* tree = google::protobuf::Arena::CreateMessage<velmo::StateChange_Tree>(
      arena.get());
  if (!ReadMessage(options.tree, tree, &error)) {
    std::cerr << "box-find: " << error << "\n";
    return 2;
  }
  const double parse_ms =
      Milliseconds(std::chrono::steady_clock::now() - parse_start);

  // With --finder, the Finder is read into the scope of an otherwise empty Find, so both modes
  // build the Finder from request.scope().
  velmo::Request_Find request;
  if (!options.finder.empty()) {
    if (!ReadMessage(options.finder, request.mutable_scope(), &error)) {
      std::cerr << "box-find: " << error << "\n";
      return 2;
    }
  } else if (!ReadMessage(options.find, &request, &error)) {
    std::cerr << "box-find: " << error << "\n";
    return 2;
  }
  const auto finder = velmo::Finder::create(request.scope());
  // Built in both modes. In --finder mode, from an empty request, these selectors are left unused.
  const velmo::Selector after =
      velmo::Selector::Create(request.afterselector());
  const velmo::Selector element =
      velmo::Selector::Create(request.elementselector());
  // Aliasing constructor: it shares ownership of the arena but points at the tree, so the arena
  // lives as long as any copy of this pointer.
  const std::shared_ptr<const velmo::StateChange_Tree> shared(arena, tree);
  // Answers no image lookups, which is why image selectors fail in this tool.
  velmo::NoImageProxy image;

  // With --bench, find mode passes this block and reaches the benchmark below.
  if (!options.find.empty()) {
    const auto run = [&] {
      return finder->find(shared, image, after, element);
    };
    if (options.bench == 0) {
      const velmo::FinderResult<std::string> result = run();
      if (!result.success) {
        std::cerr << "box-find: " << result.message << "\n";
        return 1;
      }
      std::cout << result.values.front() << "\n";
      return 0;
    }
  }

  const auto locate = [&] { return finder->findLocations(shared, image); };
  // Reached with bench 0 only in --finder mode, since find mode has already returned.
  if (options.bench == 0) {
    const velmo::FinderResult<velmo::Location> result = locate();
    if (!result.success) {
      std::cerr << "box-find: " << result.message << "\n";
      return 1;
    }
    for (const velmo::Location& location : result.values) {
      std::cout << location.path.ToNodeId() << " "
                << location.GetNodeReference().rectangle.ToString() << "\n";
    }
    return 0;
  }

  // Benchmark: the query as a caller with a shared tree runs it, then over
  // an index of the same tree.
  const auto index_start = std::chrono::steady_clock::now();
  // The index reads the same arena tree. Its build time is kept out of the query times and
  // reported as index_ms.
  const std::shared_ptr<const velmo::Tree> indexed =
      velmo::IndexedTree::Create(shared);
  const double index_ms =
      Milliseconds(std::chrono::steady_clock::now() - index_start);
  // The driver's way: the walk leaves heap-allocated messages, and the
  // update loop keeps a snapshot beside them. The snapshot is built in the
  // loop, not in a query, so its time is reported apart.
  const auto heap = std::make_shared<const velmo::StateChange_Tree>(*tree);
  // The clock starts after the heap copy, so copying the tree is counted in no reported figure.
  const auto snapshot_start = std::chrono::steady_clock::now();
  // Built from the heap copy, not the arena tree, so the snapshot refers to the same messages the
  // SnapshotTree searches.
  auto snapshot = std::make_shared<const velmo::tree_utils::TreeSnapshot>(
      velmo::tree_utils::TreeSnapshot::FromProto(*heap));
  const double snapshot_ms =
      Milliseconds(std::chrono::steady_clock::now() - snapshot_start);
  const std::shared_ptr<const velmo::Tree> searched =
      std::make_shared<velmo::SnapshotTree>(heap, std::move(snapshot));
  // Shared by every measure call. results and unique are overwritten on each run, so they end up
  // describing the last run of the last query measured; ok accumulates over all runs.
  size_t results = 0;
  size_t unique = 0;
  bool ok = true;
  double first_ms = 0;
  // Runs the query bench + 1 times. Run 0 is the warm-up: it is kept only in first_ms and left out
  // of the median.
  const auto measure = [&](const auto& query) {
    std::vector<double> times;
    for (int i = 0; i <= options.bench; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto result = query();
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (i == 0) first_ms = Milliseconds(elapsed);
      if (i > 0) times.push_back(Milliseconds(elapsed));
      ok = ok && result.success;
      results = result.values.size();
      // Chosen at compile time from the result type. Location results count distinct node
      // pointers, so a node found through several paths counts once; string results from find
      // count each value as distinct.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(result.values)>,
                                   std::vector<velmo::Location>>) {
        std::unordered_set<const velmo::StateChange_Tree*> nodes;
        for (const auto& location : result.values) {
          nodes.insert(location.node.get());
        }
        unique = nodes.size();
      } else {
        unique = results;
      }
    }
    // The median is the element at size / 2. With bench 4, the sorted times hold four entries and
    // index 2 picks the upper of the two middle values; with bench 1 it is the single timed run.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  double query_ms = 0;
  double indexed_ms = 0;
  double driver_ms = 0;
  double driver_first_ms = 0;
  if (!options.find.empty()) {
    driver_ms =
        measure([&] { return finder->find(searched, image, after, element); });
    // Read at once, because the next measure call overwrites first_ms.
    driver_first_ms = first_ms;
    query_ms =
        measure([&] { return finder->find(shared, image, after, element); });
    indexed_ms =
        measure([&] { return finder->find(indexed, image, after, element); });
  } else {
    // First, so that its first call is the process's first query.
    driver_ms = measure([&] { return finder->findLocations(searched, image); });
    driver_first_ms = first_ms;
    query_ms = measure([&] { return finder->findLocations(shared, image); });
    indexed_ms = measure([&] { return finder->findLocations(indexed, image); });
  }
  // runs is the timed count and excludes the warm-up run.
  std::printf(
      "{\"parse_ms\": %.3f, \"index_ms\": %.3f, \"snapshot_ms\": %.3f, "
      "\"query_ms\": %.4f, \"indexed_query_ms\": %.4f, "
      "\"driver_query_ms\": %.4f, \"driver_first_ms\": %.4f, "
      "\"runs\": %d, \"results\": %zu, \"unique\": %zu, "
      "\"success\": %s}\n",
      parse_ms, index_ms, snapshot_ms, query_ms, indexed_ms, driver_ms,
      driver_first_ms, options.bench, results, unique, ok ? "true" : "false");
  // Exits with 1 if any run of any of the three queries failed.
  return ok ? 0 : 1;
}
