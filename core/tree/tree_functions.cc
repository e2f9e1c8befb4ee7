#include "core/tree/tree_functions.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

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
  // The queue is never popped: each entry stays so that a difference can
  // rebuild its location through the parent links, instead of every visited
  // pair carrying a copy of its location.
  struct Pair {
    const StateChange_Tree* new_node;
    const StateChange_Tree* old_node;
    size_t parent;  // index into `queue`; unused for the roots
    int32_t child_index;
    int32_t level;  // root = 1
  };
  std::vector<Pair> queue;
  queue.push_back({&new_tree, &old_tree, 0, 0, 1});
  std::vector<size_t> differing;  // indexes into `queue`, in order found
  for (size_t head = 0; head < queue.size(); ++head) {
    const Pair pair = queue[head];
    if (!NodesEqual(*pair.new_node, *pair.old_node)) {
      if (ReachesTooDeep(*pair.new_node, pair.level)) {
        return {false, kTreeTooDeepMessage, {}};
      }
      differing.push_back(head);
      continue;
    }
    if (!pair.new_node->has_component()) continue;
    const auto& new_children = pair.new_node->component().children();
    if (new_children.empty()) continue;
    if (pair.level >= kMaxTreeDepth) return {false, kTreeTooDeepMessage, {}};
    const auto& old_children = pair.old_node->component().children();
    for (int i = 0; i < new_children.size(); ++i) {
      queue.push_back(
          {&new_children[i], &old_children[i], head, i, pair.level + 1});
    }
  }

  TreeDiff diff;
  diff.differences.reserve(differing.size());
  for (size_t index : differing) {
    TreeDifference& difference = diff.differences.emplace_back();
    difference.location.resize(queue[index].level - 1);
    for (size_t i = index; queue[i].level > 1; i = queue[i].parent) {
      difference.location[queue[i].level - 2] = queue[i].child_index;
    }
    difference.tree = *queue[index].new_node;
  }
  return diff;
}

}  // namespace velmo::tree_utils
