// The event handler in the addon: the process's update loop, the delivery of
// its events to JavaScript listeners, the guard-manager table, and the
// JavaScript entry points that register listeners and guards' windows.
//
// Delivery: the loop (its own thread) wakes the main thread through an
// unreferenced thread-safe function; the dispatcher there takes every queued
// event, notifies the window's guard manager first, then calls the window's
// listener for the event's name with ("", buffer of the StateChange). An
// exception thrown by a listener or a guard callback goes to Node's
// uncaught-exception handling, and the remaining events are still delivered.
//
// Lifecycle: StartEvents (from the module's start-up) starts the loop;
// the environment's cleanup stops and joins it, releases the thread-safe
// function and drops every callback. Nothing here keeps Node running: a
// script that only listens ends when its other work ends.
//
// Thread safety: Events() may be used from any thread once StartEvents ran;
// everything else belongs to the Node main thread.
#ifndef BOX_ADDON_EVENTS_H_
#define BOX_ADDON_EVENTS_H_

#include <napi.h>

#include <initializer_list>

#include "driver/events/event_handler.h"
#include "driver/events/window_guard_manager.h"

namespace velmo {

// REQUIRES: StartEvents ran.
EventHandler& Events();
// The guard-manager table (main thread only).
GuardManagerTable& GuardManagers();
// A new guard manager's timers, on the Node event loop.
TimerFactory GuardTimerFactory();

// Starts the update loop and the dispatcher. Called once per process.
void StartEvents(Napi::Env env);

// Calls `function` (receiver: the global object) as a callback from the
// event loop: microtasks run after it, and an exception it throws is handed
// to Node's uncaught-exception handling instead of to the caller.
void InvokeCallback(Napi::Env env, const Napi::Function& function,
                    std::initializer_list<napi_value> arguments);

// Win32Application methods. addEventListener(name, callback) throws a
// TypeError when callback is not a function; the name is converted as
// String() does. suspendTreeUpdates() waits on the main thread until the loop
// has refreshed the window (one pass, at most its wait plus the window's
// capture and walk), so that the state it suspends is current.
Napi::Value AddEventListener(const Napi::CallbackInfo& info);
Napi::Value RemoveEventListener(const Napi::CallbackInfo& info);
Napi::Value RemoveAllEventListeners(const Napi::CallbackInfo& info);
Napi::Value SuspendTreeUpdates(const Napi::CallbackInfo& info);
Napi::Value ResumeTreeUpdates(const Napi::CallbackInfo& info);

// The driver-level clearGuards(): every window's guards, and its listeners.
Napi::Value ClearAllGuardsFunction(const Napi::CallbackInfo& info);

}  // namespace velmo

#endif  // BOX_ADDON_EVENTS_H_
