// Helpers shared by the recognition stages: where regions land in the tree,
// position hashes, rectangle orderings, tree building and visiting, and the
// pixel path between two rectangles.
//
// Thread safety: every function works on the arguments it is given; trees
// follow the rules of elements/element.h.
#ifndef BOX_CORE_RECOGNIZER_WIDGET_HELPER_H_
#define BOX_CORE_RECOGNIZER_WIDGET_HELPER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/geometry.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"

namespace velmo::recognizer {

// Appends `region` to the regions of the innermost element that includes it:
// from `element`, descend into the first child that includes it as long as
// there is one.
void PlaceRegion(Element& element, const Rectangle& region);

// "0x" and six lower-case hex digits of (y / y_div) | ((x / x_div) << 12):
// positions in the same x_div by y_div grid cell share a hash.
// REQUIRES: x >= 0, y >= 0, 0 < x_div <= config.max_x_hash_divisor,
// 0 < y_div <= config.max_y_hash_divisor. A broken condition is logged with
// its text ("x >= 0") and gives "".
std::string PositionHash(int x, int y, int x_div, int y_div,
                         const Config& config);
// With Config::Get().
std::string PositionHash(int x, int y, int x_div, int y_div);

// Sorting types of SortRectangles(); all sorts are stable.
enum SortingType : int {
  kLargestAreaFirst = 0,
  kSmallestAreaFirst = 1,
  kByXThenY = 2,
  kByYThenXThenSize = 3,
  kByCenterXThenY = 4,
};
// Any other type logs "Unknown sorting type" and leaves `rectangles` alone.
void SortRectangles(std::vector<Rectangle>& rectangles, int sorting_type);

// Stable sort of the children by location y, then x, in every container of
// the tree.
void SortChildren(Container& container);

// The largest element (cloned) becomes the root; each later element, from
// the largest down, that the root includes is cloned into it, a container
// first receiving the later elements that it includes.
// REQUIRES: !elements.empty() (else logged, and null is returned).
std::shared_ptr<Element> BuildTree(
    std::vector<std::shared_ptr<Element>> elements);

// Calls `visit` for every element of the tree, children before their
// container. `visit` may change the element's own lists but not the
// `children` of its container.
void VisitChildrenFirst(Element& root,
                        const std::function<void(Element&)>& visit);
// Every widget of the tree, in child order.
void CollectWidgets(Element& root, std::vector<Widget*>& out);

// The standard string-to-number conversions (leading blanks skipped, text
// after the number ignored) without exceptions: a failure logs "invalid stoi
// argument" / "stoi argument out of range" (stod for doubles), leaves
// `value` alone and returns false.
bool StringToInt(const std::string& text, int& value);
bool StringToDouble(const std::string& text, double& value);

// The pixels of the straight path between the centres (x + width / 2,
// y + height / 2) of `a` and `b`, both ends included.
std::vector<Point> GetLinePoints(const Rectangle& a, const Rectangle& b);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_WIDGET_HELPER_H_
