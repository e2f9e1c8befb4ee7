// One application window's cached state: its last picture, the bounds of its
// last tree and the tree itself, as the update loop (event_handler.h) last
// computed them.
//
// WindowStateData is shared by the event handler's state table and by every
// ApplicationState handle to it. Its fields are written only by the update
// loop; everyone else reads them through an ApplicationState, which holds the
// state's lock while it lives (or until Release()). The loop takes the lock
// only to read the previous state and to store the next one, never while it
// captures or builds, so a reader waits at most for a few pointer copies.
//
// Invariants:
//  1. `image` and `tree` are replaced, never changed in place: a reader may
//     keep the shared pointers after releasing the lock.
//  2. `bounds`, `snapshot`, `tree_time` and `tree_stamp` belong to `tree`:
//     all are stored together.
//
// Thread safety: fields only under `mu`.
#ifndef BOX_DRIVER_EVENTS_APPLICATION_STATE_H_
#define BOX_DRIVER_EVENTS_APPLICATION_STATE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/image/image.h"
#include "core/tree/tree_snapshot.h"

namespace velmo {

struct WindowStateData {
  std::mutex mu;
  // The last capture; null before the first.
  std::shared_ptr<const Image> image;
  // Where on the screen the last capture was taken (its top-left pixel).
  Point image_origin;
  // The extent of `tree` one level deep: x, y of its top-left pixel, width
  // and height in pixels.
  Rectangle bounds;
  // The last tree in screen coordinates; null before the first.
  std::shared_ptr<const StateChange_Tree> tree;
  // When `tree` was begun, and the window's element change stamp then.
  std::chrono::steady_clock::time_point tree_time;
  uint64_t tree_stamp = 0;
  // `tree` as a snapshot, for the next pass's diff; null when `tree` was not
  // stored by the update loop.
  std::shared_ptr<const tree_utils::TreeSnapshot> snapshot;
};

// A locked view of one window's state.
class ApplicationState {
 public:
  // Locks `data`.
  // REQUIRES: data != nullptr.
  explicit ApplicationState(std::shared_ptr<WindowStateData> data)
      : data_(std::move(data)), lock_(data_->mu) {}

  ApplicationState(ApplicationState&&) = default;
  ApplicationState& operator=(ApplicationState&&) = default;

  // REQUIRES: held().
  std::shared_ptr<const Image> image() const { return data_->image; }
  Rectangle bounds() const { return data_->bounds; }
  std::shared_ptr<const StateChange_Tree> tree() const { return data_->tree; }
  std::shared_ptr<const tree_utils::TreeSnapshot> snapshot() const {
    return data_->snapshot;
  }

  bool held() const { return lock_.owns_lock(); }
  // Unlocks before the handle goes away; the accessors may not be used after.
  void Release() {
    if (lock_.owns_lock()) lock_.unlock();
  }

 private:
  std::shared_ptr<WindowStateData> data_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace velmo

#endif  // BOX_DRIVER_EVENTS_APPLICATION_STATE_H_
