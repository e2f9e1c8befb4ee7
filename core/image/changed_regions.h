// Where two successive pictures of a window differ: the event loop sends the
// sub-image of each changed region instead of the whole picture.
//
// Threading: the free functions are stateless and safe on any thread. A
// ChangedRegionsFinder is not synchronised: one thread at a time may use a
// given finder (the update loop keeps one for its own thread); distinct
// finders are independent.
// Ownership: a finder owns its working memory, which grows to the largest
// changed band it has traced and is kept until the finder is destroyed.
#ifndef BOX_CORE_IMAGE_CHANGED_REGIONS_H_
#define BOX_CORE_IMAGE_CHANGED_REGIONS_H_

#include <memory>
#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"

namespace velmo {

// Compares picture after picture with working memory kept between calls, so
// that a caller comparing every capture of a window does not fault in a
// fresh mask each time.
class ChangedRegionsFinder {
 public:
  ChangedRegionsFinder();
  ~ChangedRegionsFinder();
  ChangedRegionsFinder(ChangedRegionsFinder&&) noexcept;
  ChangedRegionsFinder& operator=(ChangedRegionsFinder&&) noexcept;

  // Appends to `regions` the bounding rectangle of every outer contour of the
  // pixels whose 32-bit words differ (alpha counts), in the order OpenCV's
  // findContours gives them for the whole mask, then merges them as
  // MergeNearbyRegions() does.
  //
  // Returns false, adding nothing, when either image is empty or their sizes
  // differ (or, logged, when OpenCV fails); true otherwise, also when nothing
  // changed.
  //
  // Rows that are equal in both images cost one memcmp. A band of
  // consecutive changed rows whose changes form one run per row, each run
  // touching the next (a fully changed band, say), is one 8-connected blob
  // and is reported as its bounding rectangle without a mask; only the other
  // bands are masked and traced.
  bool Find(const Image& previous, const Image& current, int merge_distance,
            std::vector<Rectangle>& regions);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

// The same as a fresh ChangedRegionsFinder's Find(): for one-off comparisons.
bool FindChangedRegions(const Image& previous, const Image& current,
                        int merge_distance, std::vector<Rectangle>& regions);

// When merge_distance > 1: takes the regions in order; whenever region p,
// grown by merge_distance on every side, meets a later region q, p becomes
// the rectangle enclosing p and q (not the grown p), q is removed, and the
// work starts again from the first region. Ends when nothing merges.
void MergeNearbyRegions(int merge_distance, std::vector<Rectangle>& regions);

}  // namespace velmo

#endif  // BOX_CORE_IMAGE_CHANGED_REGIONS_H_
