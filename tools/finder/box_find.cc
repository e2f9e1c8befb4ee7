// box-find: runs a Request.Finder or a Request.Find against a component tree
// read from files, and prints what the driver would answer. See --help.
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "contract/contract.h"
#include "core/finder/finder.h"

namespace {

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
                   one warm-up run and prints one JSON line: the time to read
                   and parse the tree (parse_ms), the median query time
                   (query_ms), the number of results and of distinct nodes.
  --help           this text.

A query that fails (no scope, no after node, a tree too deep) prints its
message on standard error and exits with status 1; unreadable input exits
with status 2. Trees have no pictures here, so image selectors fail.

Example (from the repository root):
  box-find --tree examples/finder/login-form.json \
           --finder examples/finder/ok-button.json
)";

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *bytes = out.str();
  return true;
}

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
  if (!velmo::ParseContract(bytes.data(), bytes.size(), message)) {
    *error = path + ": not a complete " + message->GetTypeName() +
             " (truncated, malformed or deeper than 1000 levels)";
    return false;
  }
  return true;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Options {
  std::string tree;
  std::string finder;
  std::string find;
  int bench = 0;
};

int Usage(const std::string& problem) {
  std::cerr << "box-find: " << problem << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
      options.bench = std::atoi(argv[++i]);
      if (options.bench < 1) return Usage("--bench needs a count of 1 or more");
    } else {
      return Usage("unknown or incomplete option " + arg);
    }
  }
  if (options.tree.empty()) return Usage("--tree is required");
  if (options.finder.empty() == options.find.empty()) {
    return Usage("give exactly one of --finder and --find");
  }

  std::string error;
  const auto parse_start = std::chrono::steady_clock::now();
  auto tree = std::make_shared<velmo::StateChange_Tree>();
  if (!ReadMessage(options.tree, tree.get(), &error)) {
    std::cerr << "box-find: " << error << "\n";
    return 2;
  }
  const double parse_ms =
      Milliseconds(std::chrono::steady_clock::now() - parse_start);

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
  const velmo::Selector after =
      velmo::Selector::Create(request.afterselector());
  const velmo::Selector element =
      velmo::Selector::Create(request.elementselector());
  const std::shared_ptr<const velmo::StateChange_Tree> shared = tree;
  velmo::NoImageProxy image;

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

  // Benchmark: the query as a caller with a shared tree runs it.
  size_t results = 0;
  size_t unique = 0;
  bool ok = true;
  std::vector<double> times;
  for (int i = 0; i <= options.bench; ++i) {
    std::unordered_set<const velmo::StateChange_Tree*> nodes;
    std::chrono::steady_clock::duration elapsed;
    if (!options.find.empty()) {
      const auto start = std::chrono::steady_clock::now();
      const auto result = finder->find(shared, image, after, element);
      elapsed = std::chrono::steady_clock::now() - start;
      ok = result.success;
      results = unique = result.values.size();
    } else {
      const auto start = std::chrono::steady_clock::now();
      const auto result = locate();
      elapsed = std::chrono::steady_clock::now() - start;
      ok = result.success;
      results = result.values.size();
      for (const auto& location : result.values) {
        nodes.insert(location.node.get());
      }
      unique = nodes.size();
    }
    if (i > 0) times.push_back(Milliseconds(elapsed));
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "{\"parse_ms\": %.3f, \"query_ms\": %.4f, \"runs\": %d, "
      "\"results\": %zu, \"unique\": %zu, \"success\": %s}\n",
      parse_ms, times[times.size() / 2], options.bench, results, unique,
      ok ? "true" : "false");
  return ok ? 0 : 1;
}
