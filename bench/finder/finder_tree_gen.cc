// Writes the benchmark inputs for the side-by-side comparison:
//   PREFIX.pb    the generated StateChange.Tree, serialized
//   PREFIX.txt   the same tree in the flat text form (tree_generator.h)
//   PREFIX.cases one line per case: name TAB selector text TAB finder file
//   PREFIX.<case>.json  the case's Request.Finder in protobuf JSON
// Usage: finder_tree_gen COMPONENTS PREFIX [SEED]
#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/finder/bench_cases.h"
#include "bench/finder/tree_generator.h"
#include "core/finder/test_support.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: finder_tree_gen COMPONENTS PREFIX [SEED]\n";
    return 2;
  }
  const int components = std::atoi(argv[1]);
  const std::string prefix = argv[2];
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (components < 1) {
    std::cerr << "finder_tree_gen: COMPONENTS must be at least 1\n";
    return 2;
  }
  const velmo::StateChange_Tree tree =
      velmo::bench::GenerateTree(components, seed);
  {
    std::ofstream out(prefix + ".pb", std::ios::binary);
    if (!tree.SerializeToOstream(&out)) {
      std::cerr << "finder_tree_gen: cannot write " << prefix << ".pb\n";
      return 1;
    }
  }
  {
    std::ofstream out(prefix + ".txt");
    velmo::bench::WriteFlatTree(tree, out);
  }
  std::ofstream cases(prefix + ".cases");
  for (const velmo::bench::BenchCase& c : velmo::bench::kCases) {
    const std::string path = prefix + "." + c.name + ".json";
    std::string json;
    (void)google::protobuf::util::MessageToJsonString(
        velmo::test_tree::FinderFromText(c.selector), &json);
    std::ofstream(path) << json << "\n";
    cases << c.name << "\t" << c.selector << "\t" << path << "\n";
  }
  return 0;
}
