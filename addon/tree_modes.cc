/*
 * Binds the JavaScript addTreeModes and clearTreeModes calls to the driver's process-wide tree
 * mode list. The add call passes on the Request that ReadMessageArgument filled from argument 0.
 */
#include "addon/tree_modes.h"

#include "addon/node_helper.h"
#include "core/common/logging.h"
#include "driver/tree_modes/tree_modes.h"

namespace velmo {

Napi::Value AddTreeModesFunction(const Napi::CallbackInfo& info) {
  BOX_LOG_TRACE(log::kDriver) << "Add TreeMode";
  Request request;
  ReadMessageArgument(info, &request);
  AddTreeModes(request);
  return info.Env().Undefined();
}

Napi::Value ClearTreeModesFunction(const Napi::CallbackInfo& info) {
  ClearTreeModes();
  return info.Env().Undefined();
}

}  // namespace velmo
