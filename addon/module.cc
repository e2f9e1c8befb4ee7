// The module's entry: velmo::Init registers the driver functions and the
// Win32Application class, installs the input-blocking hooks and starts the
// process-wide services; velmo::Shutdown undoes what must be undone when the
// Node environment ends.
//
// The message pump is a libuv timer that does not keep the event loop alive
// (a script that only loads the addon ends by itself), and Shutdown runs as
// an asynchronous environment cleanup hook that closes it.
#include <napi.h>
#include <uv.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/driver_functions.h"
#include "addon/events.h"
#include "addon/input_order.h"
#include "addon/node_helper.h"
#include "addon/platform_choice.h"
#include "addon/sim_bindings.h"
#include "core/common/logging.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

DriverState* g_driver = nullptr;
// The event loop of the environment that owns the process-wide services.
std::atomic<uv_loop_t*> g_owner_loop{nullptr};

struct PumpTimer {
  uv_timer_t handle;
  napi_env env = nullptr;
  napi_async_cleanup_hook_handle hook = nullptr;
};

void PumpTick(uv_timer_t* handle) {
  PumpTimer* pump = static_cast<PumpTimer*>(handle->data);
  napi_handle_scope scope;
  if (napi_open_handle_scope(pump->env, &scope) != napi_ok) return;
  try {
    Driver().loop.Pump(Platform().pump());
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kDriver)
        << "Exception in the message pump: " << e.what();
  } catch (...) {
    BOX_LOG_ERROR(log::kDriver) << "Unknown exception in the message pump";
  }
  napi_close_handle_scope(pump->env, scope);
}

void Shutdown(napi_async_cleanup_hook_handle hook, void* data) {
  BOX_TRACE_FUNCTION(log::kDriver, "win32 shutdown");
  PumpTimer* pump = static_cast<PumpTimer*>(data);
  pump->hook = hook;
  uv_timer_stop(&pump->handle);
  uv_close(reinterpret_cast<uv_handle_t*>(&pump->handle),
           [](uv_handle_t* handle) {
             PumpTimer* closed = static_cast<PumpTimer*>(handle->data);
             napi_remove_async_cleanup_hook(closed->hook);
             delete closed;
           });
  Platform().Shutdown();
}

void StartPump(Napi::Env env, uv_loop_t* loop) {
  auto* pump = new PumpTimer;
  pump->env = env;
  uv_timer_init(loop, &pump->handle);
  pump->handle.data = pump;
  uv_timer_start(&pump->handle, PumpTick, kPumpFirstDelayMs, kPumpIntervalMs);
  uv_unref(reinterpret_cast<uv_handle_t*>(&pump->handle));
  napi_async_cleanup_hook_handle hook;
  if (napi_add_async_cleanup_hook(env, Shutdown, pump, &hook) != napi_ok) {
    BOX_LOG_ERROR(log::kDriver) << "Unable to register the shutdown hook";
  }
}

void Startup(Napi::Env env, uv_loop_t* loop) {
  BOX_TRACE_FUNCTION(log::kDriver, "win32 startup");
  Platform().Startup();
  StartPump(env, loop);
  StartEvents(env);
  StartInputQueue(env);
  if (!Platform().java().ExistsOnDesktop()) {
    BOX_LOG_INFO(log::kDriver) << "No Java access bridge on this desktop: Java "
                                  "applications are read as any other";
  } else if (Platform().java().Initialize()) {
    BOX_LOG_INFO(log::kDriver) << "Java access bridge successfully initialized";
  } else {
    BOX_LOG_ERROR(log::kDriver) << "Java access bridge failed to initialize";
  }
}

Napi::Object InitOrThrow(Napi::Env env, Napi::Object exports) {
  LoggerWorker::Get().OverrideName(log::kDriver);
  BOX_LOG_INFO(log::kDriver) << "Initialization";
  BOX_TRACE_FUNCTION(log::kDriver, "Init Win32 Driver");

  uv_loop_t* loop = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_get_uv_event_loop(env, &loop), exports);
  uv_loop_t* expected = nullptr;
  const bool first = g_owner_loop.compare_exchange_strong(expected, loop);
  if (!first && expected != loop) {
    throw Napi::Error::New(env,
                           "automationnative is already loaded by another "
                           "Node environment of this process; hooks, hot keys "
                           "and the message pump belong to one thread");
  }
  if (first) {
    const char* name = std::getenv("BOX_PLATFORM");
    std::string error;
    auto backend = CreatePlatform(name ? name : "", &error);
    if (!backend) {
      g_owner_loop.store(nullptr);
      throw Napi::Error::New(env, error);
    }
    g_driver = new DriverState;
    g_driver->sim = dynamic_cast<platform::sim::SimPlatform*>(backend.get());
    g_driver->platform = std::move(backend);
  }
  // A second load in the same environment (a cleared require cache) gets
  // its own functions over the same services.
  env.SetInstanceData(new EnvState);

  RegisterClipboardFunctions(env, exports);
  if (first) g_driver->blocker.Install(Platform().hooks());
  RegisterInputFunctions(env, exports);
  RegisterApplicationClass(env);
  RegisterApplicationFunctions(env, exports);
  if (Driver().sim) exports.Set("sim", MakeSimObject(env));
  if (first) Startup(env, loop);
  return exports;
}

}  // namespace

DriverState& Driver() { return *g_driver; }

EnvState& GetEnvState(Napi::Env env) {
  return *env.GetInstanceData<EnvState>();
}

Napi::Object Init(Napi::Env env, Napi::Object exports);

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  try {
    return InitOrThrow(env, exports);
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Napi::Error::New(env, std::string("automationnative: ") + e.what());
  }
}

}  // namespace velmo

namespace {
Napi::Object InitBox(Napi::Env env, Napi::Object exports) {
  return velmo::Init(env, exports);
}
}  // namespace

NODE_API_MODULE(box, InitBox)
