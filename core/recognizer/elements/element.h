// The element tree that every recognition stage works on: containers that
// hold other elements, and widgets that hold text.
//
// Ownership: a container owns its children through `children` (shared
// pointers). The back pointers `parent`, `label` and `labeled_widget` are
// raw and never own; they point into the same tree and never outlive it.
//
// Invariants:
//  1. A child's `parent` is the container whose `children` holds it (set by
//     AddChild() and ReplaceChild()); the root has none.
//  2. `vertical_lines` are stored transposed (x and y exchanged), so every
//     line list reads as horizontal lines.
//  3. A widget's `label` and the label's `labeled_widget` point at each other
//     or are both null.
//
// Thread safety: none. A tree is built and changed by one thread; the label
// stage reads it from several threads while nothing changes it.
#ifndef BOX_CORE_RECOGNIZER_ELEMENTS_ELEMENT_H_
#define BOX_CORE_RECOGNIZER_ELEMENTS_ELEMENT_H_

#include <memory>
#include <string>
#include <vector>

#include "core/common/geometry.h"

namespace velmo::recognizer {

// Numbered as the contract's Request.ElementType.
enum class ElementType : int {
  PANEL = 0,
  FORM = 1,
  MENU = 2,
  GROUPBOX = 3,
  LISTBOX = 4,
  COMBOBOX = 5,
  TABLE = 6,
  ROW = 7,
  COLUMN = 8,
  TABFORM = 9,
  BUTTON = 10,
  CHECKBOX = 11,
  ICON = 12,
  SCROLLBAR = 13,
  IMAGE = 14,
  LABEL = 15,
  LINKLABEL = 16,
  ITEM = 17,
  RADIOBUTTON = 18,
  TEXTAREA = 19,
  TEXTBOX = 20,
  TABCONTROL = 21,
  DEFAULT_WIDGET = 22,
  DEFAULT_CONTAINER = 23,
};

inline constexpr int kElementTypeCount = 24;

// The component name of a type in the output tree ("checkbox", "element"),
// or "" for a value outside the table.
const std::string& ElementTypeName(ElementType type);

class Container;

class Element {
 public:
  Element(ElementType type, const Rectangle& location)
      : type(type), location(location) {}
  virtual ~Element() = default;

  virtual bool IsWidget() const { return false; }
  virtual bool IsContainer() const { return false; }

  std::vector<Line> horizontal_lines;
  std::vector<Line> vertical_lines;  // transposed
  // Candidates placed here by a stage, not yet turned into elements.
  std::vector<Rectangle> regions;
  // Candidates moved out of `regions` for a later decision (icons).
  std::vector<Rectangle> set_aside_regions;
  ElementType type;
  Rectangle location;
  Container* parent = nullptr;
};

class Container : public Element {
 public:
  using Element::Element;
  bool IsContainer() const override { return true; }

  // Appends `child` and makes this its parent.
  void AddChild(std::shared_ptr<Element> child);
  // Erases `child` when it is one of the children; the rest keep their order.
  void RemoveChild(const Element* child);
  // Puts `replacement` where `old` was, and makes this its parent. Does
  // nothing when `old` is not a child.
  void ReplaceChild(const Element* old, std::shared_ptr<Element> replacement);

  std::vector<std::shared_ptr<Element>> children;
};

class Widget : public Element {
 public:
  using Element::Element;
  bool IsWidget() const override { return true; }

  const std::string& GetText() const { return text; }

  std::string text;
  // The part that holds the text; invalid (see IsValidRectangle) when none.
  Rectangle text_location{-1, -1, 0, 0};
  Widget* label = nullptr;
  Widget* labeled_widget = nullptr;
};

// x >= 0, y >= 0, width >= 1 and height >= 1.
inline bool IsValidRectangle(const Rectangle& r) {
  return r.x >= 0 && r.y >= 0 && r.width >= 1 && r.height >= 1;
}

// Logs "Assertion failed: <text>" at error level when `condition` is false,
// and returns it. The recognizer's internal conditions can be broken by odd
// screenshots or configuration values; a broken one must cost a smaller
// tree, never the host process.
bool IsaCheck(bool condition, const char* text);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_ELEMENTS_ELEMENT_H_
