// Shared-memory segments attached to the X server, lent to images: the
// server renders a capture straight into a segment, and the image that is
// the capture then owns that memory until it goes, with no copy in between.
//
// Invariants:
//  1. A segment is either free (in the pool), lent (to exactly one image, or
//     acquired by a capture in progress) or retired (free beyond the budget,
//     waiting to be detached from the server).
//  2. Free segments add up to at most `free_budget` bytes, lent ones to at
//     most `lent_budget`; past the latter Acquire refuses, so that images
//     kept in great numbers cannot exhaust the system's shared memory.
//
// Touching new memory is what a segment costs (far more than a capture into
// one already touched), so a segment is reused by any capture that fits it
// without wasting more than half of it.
//
// Thread safety: Acquire and Close talk to the server and REQUIRE the X
// connection's lock; everything else takes only the pool's own mutex, so
// the deleters of lent memory run on any thread, the connection's lock held
// or not.
//
// Ownership: the pool lives in a shared_ptr; lent memory keeps a weak
// reference, so images may outlive the pool. A segment given back after
// Close is only unmapped here: the server drops its side of every segment
// with the connection.
#ifndef BOX_PLATFORM_X11_SHARED_SEGMENTS_H_
#define BOX_PLATFORM_X11_SHARED_SEGMENTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace velmo::platform::x11 {

class SharedSegmentPool
    : public std::enable_shared_from_this<SharedSegmentPool> {
 public:
  struct Segment {
    XShmSegmentInfo info{};
    size_t capacity = 0;
  };

  // REQUIRES: `connection` outlives every call of Acquire and Close.
  static std::shared_ptr<SharedSegmentPool> Create(X11Connection& connection,
                                                   size_t free_budget,
                                                   size_t lent_budget);
  SharedSegmentPool(const SharedSegmentPool&) = delete;
  SharedSegmentPool& operator=(const SharedSegmentPool&) = delete;

  // A segment of at least `bytes`, attached to the server: a free one at most
  // twice as large, else a new one. Nothing when the lent budget is spent,
  // the pool is closed, or the system or the server refuses. Detaches the
  // retired segments on the way.
  // REQUIRES: the connection's lock is held; bytes > 0.
  std::optional<Segment> Acquire(size_t bytes);

  // The memory of an acquired segment, for an image; the deleter gives the
  // segment back.
  std::shared_ptr<uint8_t[]> Lend(const Segment& segment);

  // Gives back an acquired segment that was not lent (a capture that
  // failed).
  void GiveBack(const Segment& segment);

  // Detaches every free and retired segment from the server; later
  // give-backs only unmap.
  // REQUIRES: the connection's lock is held.
  void Close();

  size_t free_bytes() const;
  size_t lent_bytes() const;

 private:
  SharedSegmentPool(X11Connection& connection, size_t free_budget,
                    size_t lent_budget);
  std::optional<Segment> CreateSegment(size_t capacity);
  // REQUIRES: the connection's lock is held.
  void Detach(const Segment& segment);

  X11Connection& connection_;
  const size_t free_budget_;
  const size_t lent_budget_;

  mutable std::mutex mu_;
  std::vector<Segment> free_;     // guarded by mu_
  std::vector<Segment> retired_;  // guarded by mu_
  size_t free_bytes_ = 0;         // guarded by mu_
  size_t lent_bytes_ = 0;         // guarded by mu_
  bool closed_ = false;           // guarded by mu_
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_SHARED_SEGMENTS_H_
