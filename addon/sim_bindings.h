// box.sim: the simulated desktop's JavaScript interface, present on the
// exports when the sim backend is active.
//
//   load(scene)      replaces the scene; throws an Error naming the bad field
//   state()          { clipboard, foreground, cursor, input, opened, hotKeys }
//   clearInput()     empties input and opened
//   stats()          { captures: { <handle>: n }, walks: { <handle>: n } }
//   userInput(event) a physical event; true when a hook swallowed it
//   sendInput(records)  synthetic input from another program (injected, as
//                    the driver's own): records as state().input lists them,
//                    without `call`; returns how many were inserted
//
// userInput takes { type: 'key', vk, up } or { type: 'mouse', button, up,
// x, y }; a mouse event without a button (undefined or null) is a plain
// move. A vk outside 1-254, a button outside 0-2 or coordinates that are not
// numbers throw.
//
// Thread safety: the Node main thread only.
#ifndef BOX_ADDON_SIM_BINDINGS_H_
#define BOX_ADDON_SIM_BINDINGS_H_

#include <napi.h>

namespace velmo {

namespace platform::sim {
class SimPlatform;
}

Napi::Object MakeSimObject(Napi::Env env);

}  // namespace velmo

#endif  // BOX_ADDON_SIM_BINDINGS_H_
