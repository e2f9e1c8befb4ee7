// The order of synthetic input asked for from JavaScript: one process-wide
// InputQueue (driver/input/input_queue.h) whose thread types long text and
// moves to components, so the main thread goes on turning the event loop,
// and a channel that brings each queued call's answer back to the main
// thread.
//
// Rules the input methods follow (application_input.cc):
//  1. Work that may take long (text beyond one slice, moveMouse) is posted;
//     the call returns at once and its callback, if any, is called once on
//     a later turn with (error, result).
//  2. A call that answers nothing (click without a callback, toggleMouse,
//     scrollMouse, bringToFront, short text) runs at once when the queue is
//     idle, as it always did, and is posted behind the queue otherwise.
//  3. A call whose answer is synchronous (pressKey, toggleKey, click with a
//     callback, which runs before the call returns) waits for the queue
//     only when it is not idle, then runs on the main thread.
//  4. Queued work keeps Node running until it was sent. At the environment's
//     cleanup the queue stops: the text being typed ends after its current
//     slice (which leaves no key pressed), what waits is dropped, and no
//     callback is called any more.
//
// Thread safety: the Node main thread, except where noted.
#ifndef BOX_ADDON_INPUT_ORDER_H_
#define BOX_ADDON_INPUT_ORDER_H_

#include <napi.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "driver/input/input_queue.h"

namespace velmo {

// What a queued call answers: an error ("" on success) and, for calls that
// give one, the bytes of the result's buffer.
struct InputOutcome {
  std::string error;
  std::optional<std::string> bytes;
};
using InputWork = std::function<InputOutcome(const std::atomic<bool>& stop)>;

// The process's queue. Any thread.
InputQueue& ProcessInputQueue();

// Makes the answer channel and registers the cleanup that stops the queue.
// Called once per process, from start-up, after StartEvents (cleanup hooks
// run in reverse order: the queue stops while the update loop still answers
// a queued move's tree request).
void StartInputQueue(Napi::Env env);

// Posts `work`; `callback` (a function, or any other value for none) gets
// (error, buffer of the bytes or "") on a later turn.
void PostInput(Napi::Env env, const Napi::Value& callback, InputWork work);

// Calls `callback` (when a function) with `outcome` on a later turn: for
// calls done on the main thread whose callback must not run inside the
// call.
void AnswerLater(Napi::Env env, const Napi::Value& callback,
                 InputOutcome outcome);

// Rule 2: runs `work` now when the queue is idle, else posts it.
void RunNowOrPost(Napi::Env env, std::function<void()> work);

}  // namespace velmo

#endif  // BOX_ADDON_INPUT_ORDER_H_
