#include "addon/events.h"

#include <uv.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/node_helper.h"
#include "addon/node_timer.h"
#include "core/common/logging.h"
#include "driver/tree_modes/tree_modes.h"

namespace velmo {
namespace {

// BOX_TREE_MAX_AGE_MS: how old (in milliseconds) a tree may be and still
// answer getTree, find or extract where element changes may go untold.
std::chrono::milliseconds TreeMaxAge(std::chrono::milliseconds fallback) {
  const char* text = std::getenv("BOX_TREE_MAX_AGE_MS");
  if (!text || !*text) return fallback;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0) {
    BOX_LOG_WARNING(log::kDriver)
        << "BOX_TREE_MAX_AGE_MS=" << text << " is no count of milliseconds; "
        << fallback.count() << " it is";
    return fallback;
  }
  return std::chrono::milliseconds(value);
}

struct Listener {
  ListenerId id = 0;
  Napi::FunctionReference callback;
};

// Process-wide; the JavaScript parts are the main thread's and are dropped
// at the environment's cleanup.
struct EventsRuntime {
  std::unique_ptr<EventHandler> handler;
  uv_loop_t* loop = nullptr;
  napi_threadsafe_function wake = nullptr;
  // Set by the loop when it asks for a dispatch, cleared by the dispatcher:
  // one pending wake-up at a time, however many passes queue events.
  std::atomic<bool> dispatch_pending{false};
  napi_async_context async_context = nullptr;
  bool shut_down = false;
  // Main thread only.
  GuardManagerTable guards;
  std::map<std::pair<platform::WindowHandle, std::string>, Listener> listeners;
};

EventsRuntime& Runtime() {
  // Never destroyed: the loop thread may still be running while static
  // destructors run at exit.
  static EventsRuntime* const runtime = new EventsRuntime;
  return *runtime;
}

// Drops the callbacks whose registration the handler no longer holds
// (replaced, removed, or of a window that closed).
void PruneListeners() {
  EventsRuntime& runtime = Runtime();
  const std::set<ListenerId> live = runtime.handler->ListenerIds();
  std::erase_if(runtime.listeners, [&live](const auto& entry) {
    return live.count(entry.second.id) == 0;
  });
}

void DeliverEvent(Napi::Env env, const Event& event) {
  EventsRuntime& runtime = Runtime();
  if (std::shared_ptr<WindowGuardManager> manager =
          runtime.guards.Find(event.window)) {
    manager->NotifyStateChange(3);
  }
  const char* name = EventName(event.type);
  const std::optional<ListenerId> id =
      runtime.handler->GetListener(event.window, name);
  if (!id) return;
  auto found = runtime.listeners.find({event.window, name});
  if (found == runtime.listeners.end() || found->second.id != *id) return;
  std::string bytes;
  if (event.type == EventType::kTreeUpdate || !event.png.empty()) {
    bytes = MakeStateChange(event).SerializeAsString();
  } else {
    // Made while nobody listened: encoded now, once.
    Event encoded = event;
    encoded.png = EventPng(event);
    if (encoded.png.empty()) return;
    bytes = MakeStateChange(encoded).SerializeAsString();
  }
  // The listener may replace itself: call the function, not the entry.
  const Napi::Function callback = found->second.callback.Value();
  InvokeCallback(env, callback,
                 {Napi::String::New(env, ""),
                  CopyToBuffer(env, bytes.data(), bytes.size())});
}

void Dispatch(napi_env raw_env, napi_value, void*, void*) {
  if (raw_env == nullptr) return;  // the environment is going away
  EventsRuntime& runtime = Runtime();
  runtime.dispatch_pending.store(false);
  if (runtime.shut_down) return;
  Napi::Env env(raw_env);
  for (const Event& event : runtime.handler->TakeEvents()) {
    Napi::HandleScope scope(env);
    try {
      DeliverEvent(env, event);
    } catch (const std::exception& e) {
      BOX_LOG_ERROR(log::kDriver) << "Delivering an event of window "
                                  << event.window << " failed: " << e.what();
    }
  }
  PruneListeners();
}

// Called on the loop thread after a pass that left events queued.
void WakeDispatcher() {
  EventsRuntime& runtime = Runtime();
  if (runtime.dispatch_pending.exchange(true)) return;
  if (napi_call_threadsafe_function(runtime.wake, nullptr,
                                    napi_tsfn_nonblocking) != napi_ok) {
    runtime.dispatch_pending.store(false);
  }
}

void StopEvents(void*) {
  BOX_TRACE_FUNCTION(log::kDriver, "StopEventLoop");
  EventsRuntime& runtime = Runtime();
  runtime.handler->Stop();
  runtime.shut_down = true;
  SetTreeModesChangedCallback(nullptr);
  if (runtime.wake) {
    napi_release_threadsafe_function(runtime.wake, napi_tsfn_release);
    runtime.wake = nullptr;
  }
  // Callbacks and guard timers belong to this environment: release them
  // while it is still there.
  runtime.listeners.clear();
  runtime.guards.TakeAll();
}

void DestroyAsyncContext(void* data) {
  napi_env env = static_cast<napi_env>(data);
  EventsRuntime& runtime = Runtime();
  if (runtime.async_context) {
    napi_async_destroy(env, runtime.async_context);
    runtime.async_context = nullptr;
  }
}

std::string NameArgument(const Napi::CallbackInfo& info) {
  return (info.Length() > 0 ? info[0] : info.Env().Undefined())
      .ToString()
      .Utf8Value();
}

}  // namespace

EventHandler& Events() { return *Runtime().handler; }

GuardManagerTable& GuardManagers() { return Runtime().guards; }

TimerFactory GuardTimerFactory() {
  return MakeNodeTimerFactory(Runtime().loop);
}

void StartEvents(Napi::Env env) {
  EventsRuntime& runtime = Runtime();
  if (runtime.handler) return;
  BOX_TRACE_FUNCTION(log::kDriver, "StartEventLoop");
  NAPI_THROW_IF_FAILED_VOID(env, napi_get_uv_event_loop(env, &runtime.loop));

  napi_value name = Napi::String::New(env, "box:events");
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1,
                                           nullptr, nullptr, nullptr, Dispatch,
                                           &runtime.wake));
  // Events alone do not keep Node running.
  NAPI_THROW_IF_FAILED_VOID(env,
                            napi_unref_threadsafe_function(env, runtime.wake));
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_async_init(env, nullptr, Napi::String::New(env, "box:callback"),
                           &runtime.async_context));

  EventHandler::Options options;
  options.tree_max_age = TreeMaxAge(options.tree_max_age);
  runtime.handler = std::make_unique<EventHandler>(
      Platform(),
      [](platform::WindowHandle window, std::shared_ptr<const Image> cached) {
        return BuildTree(Platform(), window, std::move(cached));
      },
      WakeDispatcher, options);
  SetTreeModesChangedCallback([] { Runtime().handler->DiscardStates(); });

  // Cleanup hooks run in reverse order: the loop stops before the async
  // context goes.
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_add_env_cleanup_hook(env, DestroyAsyncContext, env));
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_add_env_cleanup_hook(env, StopEvents, nullptr));
  runtime.handler->Start();
}

void InvokeCallback(Napi::Env env, const Napi::Function& function,
                    std::initializer_list<napi_value> arguments) {
  const std::vector<napi_value> argv(arguments);
  napi_value result;
  const napi_status status =
      napi_make_callback(env, Runtime().async_context, env.Global(), function,
                         argv.size(), argv.data(), &result);
  if (status == napi_ok) return;
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) {
    BOX_LOG_ERROR(log::kDriver) << "Unable to call a callback: " << status;
    return;
  }
  napi_value error;
  napi_get_and_clear_last_exception(env, &error);
  napi_fatal_exception(env, error);
}

Napi::Value AddEventListener(const Napi::CallbackInfo& info) {
  const platform::WindowHandle window = ReceiverHandle(info);
  const std::string name = NameArgument(info);
  if (info.Length() < 2 || !info[1].IsFunction()) {
    throw Napi::TypeError::New(info.Env(), "Expected a callback function");
  }
  EventsRuntime& runtime = Runtime();
  Listener listener;
  listener.callback = Napi::Persistent(info[1].As<Napi::Function>());
  listener.id = runtime.handler->AddListener(window, name);
  runtime.listeners[{window, name}] = std::move(listener);
  return info.Env().Undefined();
}

Napi::Value RemoveEventListener(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "RemoveEventListener");
  const platform::WindowHandle window = ReceiverHandle(info);
  const std::string name = NameArgument(info);
  Runtime().handler->RemoveListener(window, name);
  Runtime().listeners.erase({window, name});
  return info.Env().Undefined();
}

Napi::Value RemoveAllEventListeners(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "RemoveAllEventListeners");
  Runtime().handler->RemoveAllListeners(ReceiverHandle(info));
  PruneListeners();
  return info.Env().Undefined();
}

Napi::Value SuspendTreeUpdates(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "SuspendTreeUpdates");
  Runtime().handler->Suspend(ReceiverHandle(info));
  return info.Env().Undefined();
}

Napi::Value ResumeTreeUpdates(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ResumeTreeUpdates");
  Runtime().handler->Resume(ReceiverHandle(info));
  return info.Env().Undefined();
}

Napi::Value ClearAllGuardsFunction(const Napi::CallbackInfo& info) {
  ClearAllGuards(Runtime().guards, *Runtime().handler);
  PruneListeners();
  return info.Env().Undefined();
}

}  // namespace velmo
