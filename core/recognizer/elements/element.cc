/*
 * Maps element types to their output names and keeps a container's `children` and its children's
 * `parent` pointers in step.
 */
#include "core/recognizer/elements/element.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/common/logging.h"

namespace velmo::recognizer {

const std::string& ElementTypeName(ElementType type) {
  // The table is indexed by the enum's value, so its order must follow the enumerators exactly.
  static const std::array<std::string, kElementTypeCount> kNames = {
      "panel",    "form",       "menu",    "groupbox",    "listbox",
      "combobox", "table",      "row",     "column",      "tabform",
      "button",   "checkbox",   "icon",    "scrollbar",   "image",
      "label",    "linklabel",  "item",    "radiobutton", "textarea",
      "textbox",  "tabcontrol", "element", "container"};
  // A static empty string lets an out-of-range type still return a valid reference.
  static const std::string kNone;
  const int index = static_cast<int>(type);
  if (index < 0 || index >= kElementTypeCount) return kNone;
  return kNames[static_cast<size_t>(index)];
}

void Container::AddChild(std::shared_ptr<Element> child) {
  // A null child is ignored. CloneInto depends on this to drop a subtree whose copy failed.
  if (!child) return;
  child->parent = this;
  children.push_back(std::move(child));
}

void Container::RemoveChild(const Element* child) {
  auto it = std::find_if(children.begin(), children.end(),
                         [child](const auto& c) { return c.get() == child; });
  // Only the first matching pointer is erased, and an unknown pointer leaves the list as it is.
  if (it != children.end()) children.erase(it);
}

void Container::ReplaceChild(const Element* old,
                             std::shared_ptr<Element> replacement) {
  // A null replacement leaves the old child in place.
  if (!replacement) return;
  for (auto& c : children) {
    if (c.get() == old) {
      replacement->parent = this;
      c = std::move(replacement);
      return;
    }
  }
}

// The condition is returned as well as logged, so callers can guard a branch with it and go on
// with a smaller result.
bool IsaCheck(bool condition, const char* text) {
  if (!condition) {
    BOX_LOG_ERROR(log::kIsa) << "Assertion failed: " << text;
  }
  return condition;
}

}  // namespace velmo::recognizer
