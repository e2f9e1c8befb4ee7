// The driver functions addTrigger and clearTriggers, over the process's
// TriggerManager (driver/triggers/triggers.h).
//
// addTrigger(trigger, callback): argument 0 is a Node buffer or an
// ArrayBuffer holding a serialized Request.Trigger (another kind of value
// reads as an empty trigger, which adds nothing); argument 1 the callback,
// kept until clearTriggers and the last evaluation that may call it. Throws
// a TypeError when argument 1 is not a function, and an Error with the
// parser's message when "mouse_button" or "modifiers" is not a decimal
// integer. Returns argument 1.
//
// Callbacks: a click trigger's gets (applicationId, componentId), a hot
// key's (undefined, undefined), always on the main thread and as a new
// asynchronous callback (microtasks run after it). An exception thrown by a
// callback is logged and does not reach the caller of the event.
//
// clearTriggers() removes every trigger, unregisters every hot key and
// returns undefined.
//
// Thread safety: the Node main thread only.
#ifndef BOX_ADDON_TRIGGERS_H_
#define BOX_ADDON_TRIGGERS_H_

#include <napi.h>

namespace velmo {

Napi::Value AddTriggerFunction(const Napi::CallbackInfo& info);
Napi::Value ClearTriggersFunction(const Napi::CallbackInfo& info);

}  // namespace velmo

#endif  // BOX_ADDON_TRIGGERS_H_
