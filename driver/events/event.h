// The events of the update loop and the StateChange message each becomes.
//
//   newImage     the whole capture (PNG) of a window, after its first
//                capture or a change of its size
//   imageUpdate  one changed region (PNG) and its position in the capture
//   treeUpdate   one changed sub-tree, where it sits in the tree (the child
//                indexes from the root, empty for the whole tree), and the
//                top-left corner of the tree's bounds
//
// Events are plain data, built on the loop thread and turned into messages
// on the main thread. The loop encodes an image event's PNG only when the
// window had a listener for it at the start of the pass; otherwise the event
// keeps the picture (and the region), and EventPng() encodes it if a
// listener turns up before delivery. Either way the event notifies the
// window's guards.
#ifndef BOX_DRIVER_EVENTS_EVENT_H_
#define BOX_DRIVER_EVENTS_EVENT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/image/image.h"
#include "platform/types.h"

namespace velmo {

enum class EventType { kNewImage, kImageUpdate, kTreeUpdate };

// The listener names.
inline constexpr char kNewImageEvent[] = "newImage";
inline constexpr char kImageUpdateEvent[] = "imageUpdate";
inline constexpr char kTreeUpdateEvent[] = "treeUpdate";
// Names that make the loop build a window's trees without being called:
// every tree event is named treeUpdate.
inline constexpr char kNewTreeEvent[] = "newTree";
inline constexpr char kGuardLoopEvent[] = "guardLoop";

// The listener name of an event of `type`.
const char* EventName(EventType type);

struct Event {
  EventType type = EventType::kNewImage;
  platform::WindowHandle window = platform::kNoWindow;
  // Image events: the PNG bytes, or empty with the picture kept instead.
  std::vector<uint8_t> png;
  std::shared_ptr<const Image> picture;
  // imageUpdate: the region of the capture (its x and y are `position`).
  Rectangle region;
  // imageUpdate: the region's x and y in the capture. treeUpdate: the x and
  // y of the tree's bounds.
  Point position;
  // treeUpdate.
  std::vector<int32_t> location;
  std::shared_ptr<const StateChange_Tree> tree;
};

// The PNG of an image event: `png`, or the encoding of the kept picture
// (the region of it for imageUpdate). Empty when it cannot be encoded.
std::vector<uint8_t> EventPng(const Event& event);

// The message a listener receives for `event`: driver "win32", the window as
// applicationId, and the payload of its type (a treeUpdate's sub-tree moved
// by minus `position`, so that it is relative to the tree's bounds).
StateChange MakeStateChange(const Event& event);

}  // namespace velmo

#endif  // BOX_DRIVER_EVENTS_EVENT_H_
