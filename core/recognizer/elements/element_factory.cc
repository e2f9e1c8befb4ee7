/*
 * Creates elements by type, copies single elements or whole trees, and turns region lists into
 * child elements. CloneTree works in two passes. CloneInto first copies the structure and records
 * each source element's copy by address. RelinkLabels then uses that map to restore the label
 * links, once every copy exists. CreateElementsFromRegions walks the tree children first and may
 * swap a widget for a container in its parent.
 */
#include "core/recognizer/elements/element_factory.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/logging.h"

namespace velmo::recognizer {
namespace {

using CopyMap = std::unordered_map<const Element*, Element*>;

// The copy is recursive. When an element's copy fails, AddChild gets null and ignores it, so that
// element and its whole subtree are left out of the copy.
std::shared_ptr<Element> CloneInto(const Element& source, CopyMap& copies) {
  std::shared_ptr<Element> copy = CloneElement(source);
  if (!copy) return nullptr;
  copies[&source] = copy.get();
  if (source.IsContainer() && copy->IsContainer()) {
    auto& to = static_cast<Container&>(*copy);
    for (const auto& child : static_cast<const Container&>(source).children) {
      to.AddChild(CloneInto(*child, copies));
    }
  }
  return copy;
}

// Only the widget-to-label direction is followed; the label's back link is set from it. A label
// outside the copied tree has no map entry, so IsaCheck logs it and the link is dropped.
void RelinkLabels(const Element& source, const CopyMap& copies) {
  if (source.IsWidget()) {
    const auto& widget = static_cast<const Widget&>(source);
    if (widget.label != nullptr) {
      auto new_widget = copies.find(&widget);
      auto new_label = copies.find(widget.label);
      if (IsaCheck(new_widget != copies.end(), "new_widget") &&
          IsaCheck(new_label != copies.end(), "new_label")) {
        auto* w = static_cast<Widget*>(new_widget->second);
        auto* l = static_cast<Widget*>(new_label->second);
        w->label = l;
        l->labeled_widget = w;
      }
    }
    return;
  }
  if (source.IsContainer()) {
    for (const auto& child : static_cast<const Container&>(source).children) {
      RelinkLabels(*child, copies);
    }
  }
}

}  // namespace

std::shared_ptr<Element> CreateElement(ElementType type,
                                       const Rectangle& location) {
  const int value = static_cast<int>(type);
  // ITEM (17) lies between the two widget ranges but is made a container.
  if ((value >= 10 && value <= 16) || (value >= 18 && value <= 22)) {
    return std::make_shared<Widget>(type, location);
  }
  if ((value >= 0 && value <= 9) || value == 17 || value == 23) {
    return std::make_shared<Container>(type, location);
  }
  // The message is logged at fatal level, but the function still returns null, as the unknown-type
  // test expects.
  BOX_LOG_FATAL(log::kIsa) << "Unknown element type";
  IsaCheck(false, "false");
  return nullptr;
}

std::shared_ptr<Container> CreateContainer(const Rectangle& location) {
  return std::make_shared<Container>(ElementType::DEFAULT_CONTAINER, location);
}

std::shared_ptr<Widget> CreateWidget(const Rectangle& location) {
  return std::make_shared<Widget>(ElementType::DEFAULT_WIDGET, location);
}

std::shared_ptr<Element> CloneElement(const Element& element) {
  std::shared_ptr<Element> copy = CreateElement(element.type, element.location);
  if (!copy) return nullptr;
  copy->horizontal_lines = element.horizontal_lines;
  copy->vertical_lines = element.vertical_lines;
  copy->regions = element.regions;
  copy->set_aside_regions = element.set_aside_regions;
  if (element.IsWidget() && copy->IsWidget()) {
    const auto& from = static_cast<const Widget&>(element);
    auto& to = static_cast<Widget&>(*copy);
    to.text_location = from.text_location;
    to.text = from.text;
  }
  return copy;
}

std::shared_ptr<Element> CloneTree(const Element& element) {
  // Copies are matched to their sources by identity rather than by location:
  // two widgets may share a location (a text filling a frame), and a match by
  // location would hang the label on the wrong one.
  CopyMap copies;
  std::shared_ptr<Element> copy = CloneInto(element, copies);
  // Links are relinked only after the whole copy exists, because a label may be copied after the
  // widget that points to it.
  if (copy) RelinkLabels(element, copies);
  return copy;
}

void CreateElementsFromRegions(Element& element, ElementType type) {
  if (element.IsContainer()) {
    auto& container = static_cast<Container&>(element);
    // A child may replace itself in `children` while it is processed; the
    // copy keeps it alive, and indices stay valid since replacement is in
    // place.
    for (size_t i = 0; i < container.children.size(); ++i) {
      // The local shared_ptr keeps the child alive if it replaces itself in the vector during the
      // call.
      std::shared_ptr<Element> child = container.children[i];
      CreateElementsFromRegions(*child, type);
    }
    // The moved-from vector is cleared to a known empty state. The new children are added after
    // the recursion, so they are never visited and keep no regions.
    std::vector<Rectangle> regions = std::move(container.regions);
    container.regions.clear();
    for (const Rectangle& r : regions)
      container.AddChild(CreateElement(type, r));
    return;
  }
  // For example, a DEFAULT_WIDGET at {10,10,80,30} with two regions becomes a DEFAULT_CONTAINER at
  // the same location that holds two new elements.
  if (element.type == ElementType::DEFAULT_WIDGET && !element.regions.empty()) {
    Container* parent = element.parent;
    if (!IsaCheck(parent != nullptr, "parent") ||
        !IsaCheck(parent->IsContainer(), "parent->IsContainer()")) {
      // Without a usable parent there is nowhere to put the replacement, so the regions are
      // dropped.
      element.regions.clear();
      return;
    }
    std::shared_ptr<Container> replacement = CreateContainer(element.location);
    replacement->regions = std::move(element.regions);
    element.regions.clear();
    // `element` may be destroyed by the replacement; nothing below uses it.
    parent->ReplaceChild(&element, replacement);
    CreateElementsFromRegions(*replacement, type);
    return;
  }
  // Regions on any other widget type are discarded and become no elements.
  element.regions.clear();
}

}  // namespace velmo::recognizer
