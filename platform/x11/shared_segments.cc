#include "platform/x11/shared_segments.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace velmo::platform::x11 {
namespace {

// New segments are rounded up to this, so that a window that grows a little
// still fits the segment of its last capture.
constexpr size_t kGranule = 64 * 1024;

void Unmap(const SharedSegmentPool::Segment& segment) {
  shmdt(segment.info.shmaddr);
}

}  // namespace

std::shared_ptr<SharedSegmentPool> SharedSegmentPool::Create(
    X11Connection& connection, size_t free_budget, size_t lent_budget) {
  return std::shared_ptr<SharedSegmentPool>(
      new SharedSegmentPool(connection, free_budget, lent_budget));
}

SharedSegmentPool::SharedSegmentPool(X11Connection& connection,
                                     size_t free_budget, size_t lent_budget)
    : connection_(connection),
      free_budget_(free_budget),
      lent_budget_(lent_budget) {}

std::optional<SharedSegmentPool::Segment> SharedSegmentPool::Acquire(
    size_t bytes) {
  std::vector<Segment> retired;
  std::optional<Segment> found;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return std::nullopt;
    retired.swap(retired_);
    // The smallest free segment that fits without wasting more than half.
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->capacity >= bytes && it->capacity / 2 <= bytes &&
          (best == free_.end() || it->capacity < best->capacity)) {
        best = it;
      }
    }
    if (best != free_.end()) {
      found = *best;
      free_.erase(best);
      free_bytes_ -= found->capacity;
      lent_bytes_ += found->capacity;
    }
  }
  for (const Segment& segment : retired) Detach(segment);
  if (found) return found;

  const size_t capacity = (bytes + kGranule - 1) / kGranule * kGranule;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (lent_bytes_ + capacity > lent_budget_) return std::nullopt;
    // Room for it while it is made; given back below if that fails.
    lent_bytes_ += capacity;
  }
  found = CreateSegment(capacity);
  if (!found) {
    std::lock_guard<std::mutex> lock(mu_);
    lent_bytes_ -= capacity;
  }
  return found;
}

std::optional<SharedSegmentPool::Segment> SharedSegmentPool::CreateSegment(
    size_t capacity) {
  Segment segment;
  segment.capacity = capacity;
  segment.info.shmid = shmget(IPC_PRIVATE, capacity, IPC_CREAT | 0600);
  if (segment.info.shmid < 0) return std::nullopt;
  void* address = shmat(segment.info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(segment.info.shmid, IPC_RMID, nullptr);
    return std::nullopt;
  }
  segment.info.shmaddr = static_cast<char*>(address);
  segment.info.readOnly = False;
  Display* display = connection_.display();
  ErrorTrap trap;
  const bool attached =
      XShmAttach(display, &segment.info) && trap.Sync(display);
  // Marked for removal now that both sides have it (or the server never
  // will): it goes once both detach, even if this process dies.
  shmctl(segment.info.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    return std::nullopt;
  }
  return segment;
}

void SharedSegmentPool::Detach(const Segment& segment) {
  ErrorTrap trap;
  XShmDetach(connection_.display(),
             const_cast<XShmSegmentInfo*>(&segment.info));
  trap.Sync(connection_.display());
  Unmap(segment);
}

std::shared_ptr<uint8_t[]> SharedSegmentPool::Lend(const Segment& segment) {
  std::weak_ptr<SharedSegmentPool> pool = weak_from_this();
  return std::shared_ptr<uint8_t[]>(
      reinterpret_cast<uint8_t*>(segment.info.shmaddr),
      [pool, segment](uint8_t*) {
        if (std::shared_ptr<SharedSegmentPool> alive = pool.lock()) {
          alive->GiveBack(segment);
        } else {
          Unmap(segment);
        }
      });
}

void SharedSegmentPool::GiveBack(const Segment& segment) {
  std::lock_guard<std::mutex> lock(mu_);
  lent_bytes_ -= segment.capacity;
  if (closed_) {
    Unmap(segment);
  } else if (free_bytes_ + segment.capacity <= free_budget_) {
    free_.push_back(segment);
    free_bytes_ += segment.capacity;
  } else {
    retired_.push_back(segment);
  }
}

void SharedSegmentPool::Close() {
  std::vector<Segment> detach;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    detach.swap(free_);
    detach.insert(detach.end(), retired_.begin(), retired_.end());
    retired_.clear();
    free_bytes_ = 0;
  }
  for (const Segment& segment : detach) Detach(segment);
}

size_t SharedSegmentPool::free_bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return free_bytes_;
}

size_t SharedSegmentPool::lent_bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lent_bytes_;
}

}  // namespace velmo::platform::x11
