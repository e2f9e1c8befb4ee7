// Where two successive pictures of a window differ: the event loop sends the
// sub-image of each changed region instead of the whole picture.
//
// Stateless functions; safe on any thread.
#ifndef BOX_CORE_IMAGE_CHANGED_REGIONS_H_
#define BOX_CORE_IMAGE_CHANGED_REGIONS_H_

#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"

namespace velmo {

// Appends to `regions` the bounding rectangle of every outer contour of the
// pixels whose 32-bit words differ (alpha counts), in the order OpenCV's
// findContours gives them for the whole mask, then merges them as
// MergeNearbyRegions() does.
//
// Returns false, adding nothing, when either image is empty or their sizes
// differ (or, logged, when OpenCV fails); true otherwise, also when nothing
// changed.
//
// Rows that are equal in both images cost one memcmp; the mask is built and
// traced only over the bands of consecutive changed rows.
bool FindChangedRegions(const Image& previous, const Image& current,
                        int merge_distance, std::vector<Rectangle>& regions);

// When merge_distance > 1: takes the regions in order; whenever region p,
// grown by merge_distance on every side, meets a later region q, p becomes
// the rectangle enclosing p and q (not the grown p), q is removed, and the
// work starts again from the first region. Ends when nothing merges.
void MergeNearbyRegions(int merge_distance, std::vector<Rectangle>& regions);

}  // namespace velmo

#endif  // BOX_CORE_IMAGE_CHANGED_REGIONS_H_
