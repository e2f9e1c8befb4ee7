// The addon's process-wide state and the per-environment state of the one
// Node environment that loaded it.
//
// Process-wide (created by velmo::Init, never destroyed, since hooks and
// worker threads may still reach it while the process ends): the platform
// backend, input blocking and the message loop. Per environment: the kept
// Win32Application constructor and the pump timer, released when the
// environment is torn down.
//
// One environment per process: the hooks, hot keys and the pump belong to
// the main thread, so a second environment (a worker thread) that loads the
// addon gets an Error instead.
//
// Thread safety: Driver() may be read from any thread once Init returned;
// the members say what they allow. EnvState is the main thread's.
#ifndef BOX_ADDON_ADDON_STATE_H_
#define BOX_ADDON_ADDON_STATE_H_

#include <napi.h>

#include <memory>

#include "addon/node_timer.h"
#include "driver/input_block.h"
#include "driver/message_loop.h"
#include "platform/platform.h"

namespace velmo {

namespace platform::sim {
class SimPlatform;
}

struct DriverState {
  std::unique_ptr<platform::Platform> platform;
  // Set when the active backend is the simulated desktop.
  platform::sim::SimPlatform* sim = nullptr;
  InputBlocker blocker;
  MessageLoop loop;  // main thread only
};

// REQUIRES: velmo::Init succeeded.
DriverState& Driver();
inline platform::Platform& Platform() { return *Driver().platform; }

struct EnvState {
  Napi::FunctionReference application_constructor;
  std::unique_ptr<NodeTimer> pump_timer;
};

// REQUIRES: called from a JavaScript entry point of this addon.
EnvState& GetEnvState(Napi::Env env);

}  // namespace velmo

#endif  // BOX_ADDON_ADDON_STATE_H_
