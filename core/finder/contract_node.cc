/*
 * Reads the name, box and attributes of contract tree nodes, and turns a node and its path into a
 * hit record. FindAttribute chooses among three sources: plain attributes, the box numbers (which
 * it formats into the caller's buffer), and derived attributes. The first CreateResult reads the
 * box and hands on to the second.
 */
#include "core/finder/contract_node.h"

#include <charconv>

#include "core/common/logging.h"

namespace velmo::contract_node {
namespace {

// Walks from the end, so the first match met is the last one written; an empty list or an absent
// key gives nullopt.
std::optional<std::string_view> FindLast(
    const google::protobuf::RepeatedPtrField<Attribute>& attributes,
    std::string_view key) {
  // From the end: a repeated key keeps its last value.
  for (int i = attributes.size() - 1; i >= 0; --i) {
    if (attributes[i].key() == key) return attributes[i].value();
  }
  return std::nullopt;
}

}  // namespace

std::string_view Name(const StateChange_Tree& node) {
  if (node.has_component()) return node.component().name();
  if (node.has_text()) return node.text().name();
  return {};
}

Rectangle Box(const StateChange_Tree& node) {
  if (!node.has_component()) return {};
  const BoundingBox& box = node.component().derivedattributes().boundingbox();
  return {box.x(), box.y(), box.width(), box.height()};
}

std::optional<std::string_view> FindAttribute(const StateChange_Tree& node,
                                              std::string_view key,
                                              bool derived,
                                              NumberBuffer* buffer) {
  // A text node has no plain attributes. For derived keys it reaches the box, which Box gives as
  // zeros, so derived "x" on a text node reads "0"; any other derived key gives nothing at the
  // check further down.
  if (node.has_text()) {
    if (!derived) return std::nullopt;
  } else if (!derived) {
    return FindLast(node.component().attributes(), key);
  }
  const Rectangle box = Box(node);
  int32_t number;
  if (key == "x") {
    number = box.x;
  } else if (key == "y") {
    number = box.y;
  } else if (key == "width") {
    number = box.width;
  } else if (key == "height") {
    number = box.height;
  } else {
    if (node.has_text()) return std::nullopt;
    return FindLast(node.component().derivedattributes().attributes(), key);
  }
  // Sixteen chars hold any int32_t in decimal: the longest, -2147483648, takes eleven.
  char* end =
      std::to_chars(buffer->text, buffer->text + sizeof(buffer->text), number)
          .ptr;
  // The view points into the caller's buffer and changes when that buffer is reused.
  return std::string_view(buffer->text, end - buffer->text);
}

TreeSearchResult CreateResult(std::shared_ptr<const StateChange_Tree> node,
                              NodePath path) {
  const Rectangle box = Box(*node);
  return CreateResult(std::move(node), box, std::move(path));
}

TreeSearchResult CreateResult(std::shared_ptr<const StateChange_Tree> node,
                              const Rectangle& box, NodePath path) {
  BOX_LOG_TRACE(log::kFinder) << "CreateResult";
  BOX_LOG_DEBUG(log::kFinder) << "Tree: x" << box.x << ", y" << box.y << ", w"
                              << box.width << ", h" << box.height;
  TreeSearchResult result;
  if (node->has_text()) result.text = node->text().value();
  result.location.rectangle = box;
  result.location.node = std::move(node);
  result.location.path = std::move(path);
  return result;
}

}  // namespace velmo::contract_node
