// Making, copying and converting elements.
//
// Every function works on trees of one thread (see element.h). Failures of
// the documented conditions are logged (category zad.uvarodid.isa) and give
// a smaller result instead of ending the process.
#ifndef BOX_CORE_RECOGNIZER_ELEMENTS_ELEMENT_FACTORY_H_
#define BOX_CORE_RECOGNIZER_ELEMENTS_ELEMENT_FACTORY_H_

#include <memory>

#include "core/common/geometry.h"
#include "core/recognizer/elements/element.h"

namespace velmo::recognizer {

// A Widget for types 10-16 and 18-22, a Container for 0-9, 17 and 23. Any
// other value logs "Unknown element type" (fatal level) and gives null.
std::shared_ptr<Element> CreateElement(ElementType type,
                                       const Rectangle& location);
// DEFAULT_CONTAINER and DEFAULT_WIDGET.
std::shared_ptr<Container> CreateContainer(const Rectangle& location);
std::shared_ptr<Widget> CreateWidget(const Rectangle& location);

// Same type and location, copies of the line lists and both region lists,
// and for a widget its text location and text. Children, parent and label
// links are not copied.
std::shared_ptr<Element> CloneElement(const Element& element);

// A deep copy. Label links between widgets of the copied tree are made again
// between their copies; a link that leaves the copied tree is logged and
// dropped.
std::shared_ptr<Element> CloneTree(const Element& element);

// Turns every region of `element` and, for a container, of its descendants
// (children first) into a new element of `type`, added to the container that
// held the region. A DEFAULT_WIDGET that holds regions is first replaced in
// its parent by a DEFAULT_CONTAINER of the same location that takes its
// regions. Regions of other widgets are dropped. Afterwards no visited
// element has regions.
void CreateElementsFromRegions(Element& element, ElementType type);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_ELEMENTS_ELEMENT_FACTORY_H_
