#include "driver/events/event.h"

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
  return "";
}

StateChange MakeStateChange(const Event& event) {
  StateChange message;
  message.set_driver("win32");
  message.set_applicationid(event.window);
  switch (event.type) {
    case EventType::kNewImage:
      message.set_type(contract::StateChange_Type_IMAGE);
      message.mutable_image()->set_pngimage(event.png.data(), event.png.size());
      break;
    case EventType::kImageUpdate: {
      message.set_type(contract::StateChange_Type_IMAGE_UPDATE);
      auto* update = message.mutable_imageupdate();
      update->set_format(contract::StateChange_ImageFormat_PNG);
      update->set_image(event.png.data(), event.png.size());
      update->mutable_boundingbox()->set_x(event.position.x);
      update->mutable_boundingbox()->set_y(event.position.y);
      break;
    }
    case EventType::kTreeUpdate: {
      message.set_type(contract::StateChange_Type_TREE_UPDATE);
      auto* update = message.mutable_treeupdate();
      for (int32_t index : event.location) update->add_location(index);
      if (event.tree) {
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
