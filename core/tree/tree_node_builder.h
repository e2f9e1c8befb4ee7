// The writer through which every tree backend produces component trees.
//
// A TreeNodeBuilder wraps one StateChange.Tree node under construction. It
// enforces the extraction's depth and sibling limits (CanAddChild) and, when
// asked, gives every node the attributes "depth" and "index" before anything
// else.
//
// Invariants:
//  1. The root's path is [0]; a child's path is its parent's path plus the
//     parent's child count at the time it was added.
//  2. Every operation except SetTextValue() makes the node a component.
//  3. An attribute with an empty value is never written.
//
// Ownership: the builder neither owns the node nor the settings; both must
// outlive it. A child builder points into its parent's node: adding further
// children to the parent may move earlier children, so finish one child's
// builder before the next child is added where references are kept.
// Thread safety: none; one extraction uses its builders on one thread.
#ifndef BOX_CORE_TREE_TREE_NODE_BUILDER_H_
#define BOX_CORE_TREE_TREE_NODE_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract.h"

namespace velmo::tree_utils {

// The tree settings of one extraction.
struct ExtractSettings {
  int32_t maxDepth = 0;     // > 0: nodes at this depth (root = 1) get no children
  int32_t maxSiblings = 0;  // > 0: a node gets at most this many children
  bool enableSap = false;
  bool enableInternetExplorer = false;
  bool enableJava = false;
  bool enableExcel = false;
  bool enableHidden = false;
  bool enableDepthAndIndexAttributes = false;
};

class TreeNodeBuilder {
 public:
  // A builder on the root `tree`.
  TreeNodeBuilder(const ExtractSettings& settings, StateChange_Tree* tree);

  // Appends a child component and returns a builder on it.
  TreeNodeBuilder AddChild();
  // False when the sibling or depth limit forbids another child.
  bool CanAddChild() const;

  void SetName(std::string_view name);
  // Turns the node into a text node with `value`; its name stays empty.
  void SetTextValue(std::string_view value);
  void SetBoundingBox(int32_t x, int32_t y, int32_t width, int32_t height);
  void AddAttribute(std::string_view key, std::string_view value);
  void AddIntAttribute(std::string_view key, int64_t value);
  void AddDerivedAttribute(std::string_view key, std::string_view value);
  void SetMouseInput(bool value);
  void SetKeyInput(bool value);
  void SetEnumerable(bool value);

  const std::vector<int32_t>& path() const { return path_; }
  int32_t child_count() const { return child_count_; }
  const ExtractSettings& settings() const { return *settings_; }
  StateChange_Tree* node() const { return node_; }

 private:
  TreeNodeBuilder(const ExtractSettings& settings, StateChange_Tree* node,
                  std::vector<int32_t> path);
  StateChange_Tree_Component* Component();

  const ExtractSettings* settings_;
  StateChange_Tree* node_;
  std::vector<int32_t> path_;
  int32_t child_count_ = 0;
};

}  // namespace velmo::tree_utils

#endif  // BOX_CORE_TREE_TREE_NODE_BUILDER_H_
