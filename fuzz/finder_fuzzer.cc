// Request.Find bytes, decoded and queried on fixed trees in each form a tree
// takes: the contract message, its adapter, the index and the snapshot the
// driver searches. Every form must give the same answer; a difference stops
// the fuzzer.
#include <sstream>

#include "core/finder/finder.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/snapshot_tree.h"
#include "core/tree/tree_snapshot.h"
#include "fuzz/fuzz_support.h"

namespace velmo {
namespace {

class PictureProxy final : public ImageProxy {
 public:
  std::shared_ptr<const Image> GetImage() override { return fuzz::Picture(); }
  Point GetOrigin() override { return {}; }
};

std::string Describe(const FinderResult<std::string>& r) {
  std::ostringstream out;
  out << (r.success ? "ok" : "failed") << " [" << r.message << "]";
  for (const std::string& v : r.values) out << " " << v;
  return out.str();
}

std::string Describe(const FinderResult<Location>& r) {
  std::ostringstream out;
  out << (r.success ? "ok" : "failed") << " [" << r.message << "]";
  for (const Location& l : r.values) {
    out << " " << l.path.ToNodeId() << "@" << l.rectangle.ToString() << "+"
        << l.offset.x << "," << l.offset.y;
  }
  return out.str();
}

void Check(const std::string& form, const std::string& expected,
           const std::string& got) {
  if (expected != got) {
    fuzz::Fail("the " + form + " answered\n  " + got +
               "\nwhere the contract tree answered\n  " + expected);
  }
}

}  // namespace
}  // namespace velmo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  fuzz::QuietLogs();
  Request_Find request;
  if (!ParseContract(data, size, &request)) return 0;
  // The scope's bytes go through the finder's own decoding.
  const std::string scope_bytes = request.scope().SerializeAsString();
  const std::shared_ptr<const Finder> finder = Finder::create(
      reinterpret_cast<const unsigned char*>(scope_bytes.data()),
      static_cast<int>(scope_bytes.size()));
  // Refused (a content pattern that does not compile): nothing to query.
  if (finder == nullptr) return 0;
  const Selector element = Selector::Create(request.elementselector());
  const Selector after = Selector::Create(request.afterselector());
  for (const auto& tree : fuzz::Trees()) {
    PictureProxy proxy;
    const std::string found =
        Describe(finder->find(*tree, proxy, after, element));
    // The overload taking a plain message copies its hits, and refuses a
    // hit too deep to copy: the shared message is the form compared.
    const std::string located = Describe(finder->findLocations(tree, proxy));
    const std::shared_ptr<const Tree> adapter =
        std::make_shared<StateChangeTreeAdapter>(tree);
    Check("adapter", found,
          Describe(finder->find(adapter, proxy, after, element)));
    Check("adapter", located, Describe(finder->findLocations(adapter, proxy)));
    const std::shared_ptr<const Tree> indexed = IndexedTree::Create(tree);
    Check("indexed tree", found,
          Describe(finder->find(indexed, proxy, after, element)));
    Check("indexed tree", located,
          Describe(finder->findLocations(indexed, proxy)));
    const std::shared_ptr<const Tree> snapshot = std::make_shared<SnapshotTree>(
        tree, std::make_shared<const tree_utils::TreeSnapshot>(
                  tree_utils::TreeSnapshot::FromProto(*tree)));
    Check("snapshot", found,
          Describe(finder->find(snapshot, proxy, after, element)));
    Check("snapshot", located, Describe(finder->findLocations(snapshot, proxy)));
    Check("shared contract tree", found,
          Describe(finder->find(tree, proxy, after, element)));
  }
  return 0;
}
