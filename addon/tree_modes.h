// The driver functions addTreeModes and clearTreeModes.
//
// addTreeModes(message): argument 0 is a Node buffer or an ArrayBuffer
// holding a serialized Request; its treeModes are appended to the list. A
// value of another kind, or bytes that do not parse, add nothing (logged);
// either way the event handler's window states are discarded, so every
// window is built anew. clearTreeModes() empties the list and discards the
// states too. Both return undefined.
//
// Thread safety: the Node main thread only.
#ifndef BOX_ADDON_TREE_MODES_H_
#define BOX_ADDON_TREE_MODES_H_

#include <napi.h>

namespace velmo {

Napi::Value AddTreeModesFunction(const Napi::CallbackInfo& info);
Napi::Value ClearTreeModesFunction(const Napi::CallbackInfo& info);

}  // namespace velmo

#endif  // BOX_ADDON_TREE_MODES_H_
