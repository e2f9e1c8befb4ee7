#include "bench/finder/tree_generator.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace velmo::bench {
namespace {

// SplitMix64: small, fast and identical everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % n); }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {"alpha", "beta",  "gamma", "delta", "open",
                                  "save",  "close", "print", "ok",    "cancel"};

void FillComponent(Random& random, int serial, bool root,
                   StateChange_Tree_Component* c) {
  c->set_name(root ? "Window" : kNames[1 + random.Below(7)]);
  const auto add = [c](const char* key, std::string value) {
    Attribute* a = c->add_attributes();
    a->set_key(key);
    a->set_value(std::move(value));
  };
  // Built step by step: the draws must happen in a fixed order (and GCC 12
  // warns wrongly about "n" + std::to_string()).
  std::string id = "n";
  id += std::to_string(serial);
  add("id", std::move(id));
  std::string class_name = "c";
  class_name += std::to_string(random.Below(10));
  add("class", std::move(class_name));
  std::string title = kWords[random.Below(10)];
  title += " ";
  title += kWords[random.Below(10)];
  add("title", std::move(title));
  BoundingBox* box = c->mutable_derivedattributes()->mutable_boundingbox();
  box->set_x(random.Below(1920));
  box->set_y(random.Below(1080));
  box->set_width(1 + random.Below(400));
  box->set_height(1 + random.Below(100));
  if (random.Below(4) == 0) {
    c->add_children()->mutable_text()->set_value(kWords[random.Below(10)]);
  }
}

}  // namespace

StateChange_Tree GenerateTree(int components, uint64_t seed) {
  Random random(seed);
  StateChange_Tree root;
  FillComponent(random, 0, true, root.mutable_component());
  int made = 1;
  // Children are added level by level; a node is done before the next one
  // gets children, so pointers into finished nodes stay valid.
  std::deque<StateChange_Tree_Component*> open = {root.mutable_component()};
  while (made < components && !open.empty()) {
    StateChange_Tree_Component* parent = open.front();
    open.pop_front();
    // A leaf now and then, but never let the tree stop growing early.
    if (open.size() > 8 && random.Below(10) < 3) continue;
    const int fan_out = std::min(1 + random.Below(8), components - made);
    for (int i = 0; i < fan_out; ++i) {
      StateChange_Tree_Component* child =
          parent->add_children()->mutable_component();
      FillComponent(random, made++, false, child);
      // Repeated fields hold their elements by pointer: later additions to
      // `parent` leave `child` where it is.
      open.push_back(child);
    }
  }
  return root;
}

void WriteFlatTree(const StateChange_Tree& tree, std::ostream& out) {
  std::vector<std::pair<const StateChange_Tree*, int>> pending = {{&tree, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (node->has_text()) {
      out << depth << "\tT\t" << node->text().value() << "\n";
      continue;
    }
    const StateChange_Tree_Component& c = node->component();
    out << depth << "\tE\t" << c.name();
    for (const Attribute& a : c.attributes()) out << "\t" << a.value();
    const BoundingBox& b = c.derivedattributes().boundingbox();
    out << "\t" << b.x() << "\t" << b.y() << "\t" << b.width() << "\t"
        << b.height() << "\n";
    for (int i = c.children_size() - 1; i >= 0; --i) {
      pending.push_back({&c.children(i), depth + 1});
    }
  }
}

}  // namespace velmo::bench
