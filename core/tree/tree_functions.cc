#include "core/tree/tree_functions.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace velmo::tree_utils {
namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

TreeExtent OwnExtent(const StateChange_Tree_Component& component) {
  const BoundingBox& box = component.derivedattributes().boundingbox();
  return {box.x(), box.y(), Clamp32(int64_t{box.x()} + box.width()),
          Clamp32(int64_t{box.y()} + box.height())};
}

void Extend(TreeExtent* extent, const TreeExtent& other) {
  extent->left = std::min(extent->left, other.left);
  extent->top = std::min(extent->top, other.top);
  extent->right = std::max(extent->right, other.right);
  extent->bottom = std::max(extent->bottom, other.bottom);
}

bool AttributesEqual(const google::protobuf::RepeatedPtrField<Attribute>& a,
                     const google::protobuf::RepeatedPtrField<Attribute>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (a[i].key() != b[i].key() || a[i].value() != b[i].value()) return false;
  }
  return true;
}

// True when `node`, `level` levels below the top (root = 1), has descendants
// beyond kMaxTreeDepth levels.
bool ReachesTooDeep(const StateChange_Tree& node, int level) {
  std::vector<std::pair<const StateChange_Tree*, int>> stack = {{&node, level}};
  while (!stack.empty()) {
    auto [n, l] = stack.back();
    stack.pop_back();
    if (!n->has_component()) continue;
    const auto& children = n->component().children();
    if (children.empty()) continue;
    if (l >= kMaxTreeDepth) return true;
    for (const StateChange_Tree& child : children)
      stack.push_back({&child, l + 1});
  }
  return false;
}

}  // namespace

TreeExtent TreeBounds(const StateChange_Tree& tree, int depth) {
  if (!tree.has_component()) return {};
  // A post-order walk: a child's extent is complete, and can be tested for
  // all zeros, only after its own children were folded into it.
  struct Frame {
    const StateChange_Tree_Component* component;
    int depth;
    int next_child;
    TreeExtent extent;
  };
  std::vector<Frame> stack;
  stack.push_back({&tree.component(), depth, 0, OwnExtent(tree.component())});
  while (true) {
    Frame& top = stack.back();
    if (top.depth > 0 && top.next_child < top.component->children_size()) {
      const StateChange_Tree& child = top.component->children(top.next_child++);
      // Text nodes and empty nodes give zeros, which are skipped anyway.
      if (child.has_component()) {
        const int child_depth = top.depth - 1;
        stack.push_back(
            {&child.component(), child_depth, 0, OwnExtent(child.component())});
      }
      continue;
    }
    const TreeExtent done = top.extent;
    stack.pop_back();
    if (stack.empty()) return done;
    if (!done.IsZero()) Extend(&stack.back().extent, done);
  }
}

void TranslateTree(StateChange_Tree* tree, int32_t dx, int32_t dy) {
  std::vector<StateChange_Tree*> stack = {tree};
  while (!stack.empty()) {
    StateChange_Tree* node = stack.back();
    stack.pop_back();
    if (!node->has_component()) continue;
    StateChange_Tree_Component* component = node->mutable_component();
    BoundingBox* box =
        component->mutable_derivedattributes()->mutable_boundingbox();
    box->set_x(Clamp32(int64_t{box->x()} - dx));
    box->set_y(Clamp32(int64_t{box->y()} - dy));
    for (StateChange_Tree& child : *component->mutable_children()) {
      stack.push_back(&child);
    }
  }
}

bool NodesEqual(const StateChange_Tree& a, const StateChange_Tree& b) {
  if (a.Node_case() != b.Node_case()) return false;
  switch (a.Node_case()) {
    case StateChange_Tree::kText:
      return a.text().value() == b.text().value();
    case StateChange_Tree::kComponent: {
      const StateChange_Tree_Component& ca = a.component();
      const StateChange_Tree_Component& cb = b.component();
      const BoundingBox& ba = ca.derivedattributes().boundingbox();
      const BoundingBox& bb = cb.derivedattributes().boundingbox();
      return ca.children_size() == cb.children_size() && ba.x() == bb.x() &&
             ba.y() == bb.y() && ba.width() == bb.width() &&
             ba.height() == bb.height() && ca.name() == cb.name() &&
             AttributesEqual(ca.attributes(), cb.attributes());
    }
    case StateChange_Tree::NODE_NOT_SET:
      return true;
  }
  return false;
}

TreeDiff DiffTrees(const StateChange_Tree& old_tree,
                   const StateChange_Tree& new_tree) {
  // Depth first, because trees are built depth first and so lie in memory in
  // that order, and the walk then needs only a stack as deep as the tree.
  // Restricted to one level, depth-first order is breadth-first order, so a
  // stable sort by level gives the breadth-first order of the differences.
  struct Found {
    std::vector<int32_t> location;
    const StateChange_Tree* node;
  };
  std::vector<Found> found;
  auto differ = [&found](const StateChange_Tree& node,
                         const std::vector<int32_t>& location) {
    // `location` holds the node's own index already: its level is one more.
    if (ReachesTooDeep(node, static_cast<int>(location.size()) + 1)) {
      return false;
    }
    found.push_back({location, &node});
    return true;
  };

  std::vector<int32_t> location;
  if (!NodesEqual(new_tree, old_tree)) {
    if (!differ(new_tree, location)) return {false, kTreeTooDeepMessage, {}};
  } else if (new_tree.has_component()) {
    struct Frame {
      const StateChange_Tree_Component* new_component;
      const StateChange_Tree_Component* old_component;
      int next_child;
    };
    std::vector<Frame> stack;
    stack.push_back({&new_tree.component(), &old_tree.component(), 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next_child == top.new_component->children_size()) {
        stack.pop_back();
        if (!stack.empty()) location.pop_back();
        continue;
      }
      const int i = top.next_child++;
      const StateChange_Tree& new_child = top.new_component->children(i);
      const StateChange_Tree& old_child = top.old_component->children(i);
      location.push_back(i);
      if (!NodesEqual(new_child, old_child)) {
        if (!differ(new_child, location)) {
          return {false, kTreeTooDeepMessage, {}};
        }
      } else if (new_child.has_component() &&
                 new_child.component().children_size() > 0) {
        // The child sits at level stack.size() + 1; its children one deeper.
        if (static_cast<int>(stack.size()) + 1 >= kMaxTreeDepth) {
          return {false, kTreeTooDeepMessage, {}};
        }
        stack.push_back({&new_child.component(), &old_child.component(), 0});
        continue;  // keeps `i` in `location` while the child is walked
      }
      location.pop_back();
    }
  }

  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) {
                     return a.location.size() < b.location.size();
                   });
  TreeDiff diff;
  diff.differences.reserve(found.size());
  for (Found& f : found) {
    diff.differences.push_back({std::move(f.location), *f.node});
  }
  return diff;
}

TreeDiff DiffSnapshots(const TreeSnapshot& old_tree,
                       const TreeSnapshot& new_tree) {
  // Every node of the new tree is either walked or inside a handed-out
  // sub-tree, and DiffTrees refuses both beyond the limit: its refusal is
  // exactly "more levels than kMaxTreeDepth".
  if (new_tree.levels() > static_cast<uint32_t>(kMaxTreeDepth)) {
    return {false, kTreeTooDeepMessage, {}};
  }
  if (old_tree.empty() || new_tree.empty()) {
    // A snapshot of nothing stands for the empty message.
    static const TreeSnapshot* const kEmpty =
        new TreeSnapshot(TreeSnapshot::FromProto(StateChange_Tree()));
    return DiffSnapshots(old_tree.empty() ? *kEmpty : old_tree,
                         new_tree.empty() ? *kEmpty : new_tree);
  }
  // Depth first in document order; a stable sort by depth then gives the
  // breadth-first order DiffTrees reports in.
  std::vector<uint32_t> found;
  std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, 0}};
  while (!stack.empty()) {
    const auto [o, n] = stack.back();
    stack.pop_back();
    const TreeSnapshot::Node& new_node = new_tree.node(n);
    if (new_node.hash == old_tree.node(o).hash) continue;
    if (!TreeSnapshot::OwnEqual(old_tree, o, new_tree, n)) {
      found.push_back(n);
      continue;
    }
    // Equal nodes have as many children; pushed last first so that they
    // come off the stack in order.
    const size_t first = stack.size();
    uint32_t old_child = o + 1;
    uint32_t new_child = n + 1;
    for (uint32_t k = 0; k < new_node.child_count; ++k) {
      stack.push_back({old_child, new_child});
      old_child += old_tree.node(old_child).subtree_size;
      new_child += new_tree.node(new_child).subtree_size;
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first),
                 stack.end());
  }
  TreeDiff diff;
  diff.differences.resize(found.size());
  for (size_t k = 0; k < found.size(); ++k) {
    diff.differences[k].location = new_tree.Location(found[k]);
    new_tree.ToProto(found[k], &diff.differences[k].tree);
  }
  std::stable_sort(diff.differences.begin(), diff.differences.end(),
                   [](const TreeDifference& a, const TreeDifference& b) {
                     return a.location.size() < b.location.size();
                   });
  return diff;
}

}  // namespace velmo::tree_utils
