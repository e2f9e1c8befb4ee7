/*
 * Encodes the update loop's events as StateChange messages. EventName maps a type to its listener
 * name. EventPng encodes a kept picture lazily when the loop did not. MakeStateChange uses
 * EventPng for image events and copies tree updates.
 */
#include "driver/events/event.h"

#include "core/image/png.h"
#include "core/tree/tree_functions.h"

namespace velmo {

const char* EventName(EventType type) {
  switch (type) {
    case EventType::kNewImage:
      return kNewImageEvent;
    case EventType::kImageUpdate:
      return kImageUpdateEvent;
    case EventType::kTreeUpdate:
      return kTreeUpdateEvent;
  }
  // Reached only for a value outside the enum, since the switch has no default.
  return "";
}

std::vector<uint8_t> EventPng(const Event& event) {
  // Bytes already encoded are returned as they are; without a picture, the stored and possibly
  // empty bytes are returned.
  if (!event.png.empty() || !event.picture) return event.png;
  if (event.type == EventType::kImageUpdate) {
    // Only the region is encoded; an empty sub-image gives no bytes instead of a call to WritePng.
    const Image region = event.picture->GetSubImage(event.region);
    return region.IsEmpty() ? std::vector<uint8_t>() : WritePng(region);
  }
  return event.picture->IsEmpty() ? std::vector<uint8_t>()
                                  : WritePng(*event.picture);
}

StateChange MakeStateChange(const Event& event) {
  StateChange message;
  message.set_driver("win32");
  message.set_applicationid(event.window);
  switch (event.type) {
    case EventType::kNewImage: {
      message.set_type(contract::StateChange_Type_IMAGE);
      const std::vector<uint8_t> png = EventPng(event);
      message.mutable_image()->set_pngimage(png.data(), png.size());
      break;
    }
    case EventType::kImageUpdate: {
      message.set_type(contract::StateChange_Type_IMAGE_UPDATE);
      auto* update = message.mutable_imageupdate();
      update->set_format(contract::StateChange_ImageFormat_PNG);
      const std::vector<uint8_t> png = EventPng(event);
      update->set_image(png.data(), png.size());
      update->mutable_boundingbox()->set_x(event.position.x);
      update->mutable_boundingbox()->set_y(event.position.y);
      break;
    }
    case EventType::kTreeUpdate: {
      message.set_type(contract::StateChange_Type_TREE_UPDATE);
      auto* update = message.mutable_treeupdate();
      for (int32_t index : event.location) update->add_location(index);
      if (event.tree) {
        // Copied because the event's tree is shared and const, so the translation changes only
        // this message.
        StateChange_Tree* tree = update->mutable_updatedtree();
        *tree = *event.tree;
        tree_utils::TranslateTree(tree, event.position.x, event.position.y);
      }
      break;
    }
  }
  return message;
}

}  // namespace velmo
