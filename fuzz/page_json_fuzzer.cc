// The JSON a web page's script hands back, turned into components.
#include "core/tree/tree_node_builder.h"
#include "driver/ie/ie_tree.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  // Windows at ordinary places and at the ends of the coordinate range.
  const platform::Rect windows[] = {
      {100, 50, 500, 350},
      {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647},
      {2147483000, 2147483000, 2147483647, 2147483647}};
  tree_utils::ExtractSettings limited;
  limited.maxDepth = 6;
  limited.maxSiblings = 3;
  const tree_utils::ExtractSettings settings[] = {{}, limited};
  for (const platform::Rect& window : windows) {
    for (const tree_utils::ExtractSettings& s : settings) {
      StateChange_Tree tree;
      tree_utils::TreeNodeBuilder node(s, &tree);
      node.SetName("doc");
      BuildPageTree(fuzz::AsText(data, size), window, node);
    }
  }
  return 0;
}
