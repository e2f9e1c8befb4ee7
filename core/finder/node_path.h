// The address of a found node: the names and positions of the nodes from the
// root of the searched tree down to it, and the textual node id made from it.
//
// Node id format (the only way callers outside the driver address a node):
//   ":root" then, per path entry from the top down,
//   ">" + EscapeTagName(name) + ":nth-child(" + index + ")", without spaces.
// An empty path is the root itself, ":root".
//
// Invariants:
//  1. `index` is the 1-based position of the node among all children of its
//     parent, text nodes included.
//  2. Entries run from the top down; the first entry is a child of the root.
//
// NodePath and NodeReference are plain values; copy and share them freely
// (a NodePath's copies share their entries until one changes, so a copy is
// cheap and copies may be read from several threads at once). A path can
// also be deferred: its entries are made when first read, for the hits of a
// search, most of which are never reported.
#ifndef BOX_CORE_FINDER_NODE_PATH_H_
#define BOX_CORE_FINDER_NODE_PATH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/geometry.h"

namespace velmo {

struct NodePathEntry {
  std::string name;
  int32_t index = 0;

  friend bool operator==(const NodePathEntry&, const NodePathEntry&) = default;
};

// What a location becomes when it is reported to JavaScript, a guard or a
// trigger. A default reference (no component to report) is valid, with an
// empty node id and a rectangle of zeros.
struct NodeReference {
  bool valid = true;
  std::string nodeId;
  Rectangle rectangle;

  friend bool operator==(const NodeReference&, const NodeReference&) = default;
};

// The entries of a deferred path: made once, by the first reader, whichever
// threads read at the same time. Implementations keep what Make() reads
// alive and unchanged.
class DeferredPathEntries {
 public:
  explicit DeferredPathEntries(size_t size = 0) : size_(size) {}
  DeferredPathEntries(const DeferredPathEntries&) = delete;
  DeferredPathEntries& operator=(const DeferredPathEntries&) = delete;
  virtual ~DeferredPathEntries() = default;

  // How many entries Make() gives.
  size_t size() const { return size_; }
  const std::vector<NodePathEntry>& Get() const {
    std::call_once(once_, [this] { entries_ = Make(); });
    return entries_;
  }

 protected:
  void set_size(size_t size) { size_ = size; }
  // REQUIRES: gives size() entries.
  virtual std::vector<NodePathEntry> Make() const = 0;

 private:
  size_t size_;
  mutable std::once_flag once_;
  mutable std::vector<NodePathEntry> entries_;
};

class NodePath {
 public:
  NodePath() = default;
  // A path whose entries `deferred` makes when the path is first read; its
  // size is known before. REQUIRES: deferred != nullptr.
  explicit NodePath(std::shared_ptr<const DeferredPathEntries> deferred)
      : deferred_(std::move(deferred)) {}
  explicit NodePath(std::vector<NodePathEntry> entries)
      : entries_(entries.empty() ? nullptr
                                 : std::make_shared<std::vector<NodePathEntry>>(
                                       std::move(entries))) {}

  void Append(std::string name, int32_t index) {
    Own().push_back({std::move(name), index});
  }
  // REQUIRES: !empty().
  void RemoveLast() { Own().pop_back(); }
  // Adds `delta` (negative to subtract) to the index of the last entry.
  // REQUIRES: !empty().
  void AddToLastIndex(int32_t delta) { Own().back().index += delta; }

  bool empty() const { return size() == 0; }
  size_t size() const {
    if (deferred_) return deferred_->size();
    return entries_ ? entries_->size() : 0;
  }
  const NodePathEntry& back() const { return entries().back(); }
  const std::vector<NodePathEntry>& entries() const {
    if (deferred_) return deferred_->Get();
    return entries_ ? *entries_ : Empty();
  }

  // ":root>Pane:nth-child(2)>Edit:nth-child(1)" style id of this path.
  std::string ToNodeId() const;
  // A valid reference with this path's node id and `rectangle` unchanged.
  NodeReference MakeReference(const Rectangle& rectangle) const;

  friend bool operator==(const NodePath& a, const NodePath& b) {
    return (a.entries_ == b.entries_ && a.deferred_ == b.deferred_) ||
           a.entries() == b.entries();
  }

 private:
  static const std::vector<NodePathEntry>& Empty();
  // The entries, unshared before they change.
  std::vector<NodePathEntry>& Own();

  // Copies share their entries until one of them changes: a search hands
  // out the same node's path once per way it reaches the node, and those
  // copies cost a pointer each. Null when empty; always created as a
  // mutable vector, so Own() may change it once it is the only holder.
  std::shared_ptr<const std::vector<NodePathEntry>> entries_;
  // Set instead of entries_ for a deferred path until it changes.
  std::shared_ptr<const DeferredPathEntries> deferred_;
};

}  // namespace velmo

#endif  // BOX_CORE_FINDER_NODE_PATH_H_
