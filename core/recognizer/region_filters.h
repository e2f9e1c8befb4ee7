// Filters over the candidate regions of every element of a tree, shared by
// the checkbox, radio-button, icon and text stages.
//
// Each function visits the whole tree (children before their container) and
// changes only `regions` of the visited elements.
#ifndef BOX_CORE_RECOGNIZER_REGION_FILTERS_H_
#define BOX_CORE_RECOGNIZER_REGION_FILTERS_H_

#include <vector>

#include "core/common/geometry.h"
#include "core/recognizer/elements/element.h"

namespace velmo::recognizer {

// Removes regions that intersect, include or lie inside a child.
void FilterConflictingRegions(Element& root);
// Removes regions whose width / height is below `min` or above `max`.
void FilterByAspectRatio(Element& root, double min, double max);
void FilterTooSmall(Element& root, int min_width, int min_height);
void FilterTooLarge(Element& root, int max_width, int max_height);
// Removes regions that another region of the element includes.
void KeepOuterOnly(Element& root);
// Removes regions that include another region of the element.
void KeepInnerOnly(Element& root);
// Sorted by x, a region absorbs every following one that starts at most
// `distance` + `extra` pixels right of its right edge and intersects it once
// the region is grown by `distance` and the follower by `extra`; the scan
// restarts after each absorption.
void CombineRegions(Element& root, int distance, int extra);

// The list forms of the above, for one element's regions.
void KeepOuterOnly(std::vector<Rectangle>& regions);
void KeepInnerOnly(std::vector<Rectangle>& regions);
void CombineRegions(std::vector<Rectangle>& regions, int distance, int extra);

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_REGION_FILTERS_H_
