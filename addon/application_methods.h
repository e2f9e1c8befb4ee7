// The Win32Application methods that read the application's tree, act on it
// with the mouse and the keyboard, cut components out of it and install
// guards on it (the picture and icon methods are application.cc's, the
// listener methods events.h's).
//
// Arguments beyond what the methods define (see node_helper.h's rules):
//  - find(request, callback): argument 0 must be an ArrayBuffer holding a
//    complete Request.Find and argument 1 a function; a value that is not an
//    object throws an Error "Find argument is null" / "Find callback is
//    null", another object a TypeError.
//  - moveMouse(options, callback): a non-object argument logs "Move mouse
//    data is null." / "Move mouse callback is null." and moves nothing; a
//    callback function given with non-object options is called back (once,
//    later) with kMoveMouseOptionsMessage. An object callback that is not a
//    function, an options.finder that is not an ArrayBuffer holding a
//    complete Request.Finder, or an options.xy that is not an array of
//    arrays throws a TypeError. Anchors outside 0 to 8: see AnchorPoint
//    (driver/events/application_queries.h).
//  - click(button, count, callback): a callback that is neither a function
//    nor undefined/null throws a TypeError, and a count outside 0 to
//    kMaxClickCount a RangeError (node_helper.h), before anything is sent.
//  - sendText(text, callback): a text that is not a string throws a
//    TypeError; one of more than kMaxSendTextBytes UTF-8 bytes a RangeError
//    (kSendTextTooLongMessage), and a callback that is neither a function
//    nor undefined/null a TypeError, before anything is sent. Text of at most
//    kTextSliceUnits bytes is typed before the call returns when no earlier
//    input is still queued; longer text is typed on the input thread in
//    slices (input_order.h), and the call returns at once. The callback gets
//    ("", "") once the text was typed, or why not (the desktop refused part
//    of it: kSendTextRefusedMessage, or what the slices report).
//  - pressKey(spec, modifiers): true when the keys were sent, false (nothing
//    sent, logged) for a keystroke list that does not parse.
//  - extractOcr(finder, fontSize, mode, thresholdDelta, callback): the
//    callback gets the error ("" on success) and a buffer of the text's
//    UTF-8 bytes; a fontSize outside 0 to 2 gives "Error: invalid font size"
//    as both.
//  - addGuards(guards, callback): argument 0 must be an ArrayBuffer and
//    argument 1 a function (TypeError otherwise); a request the guard
//    manager refuses throws an Error with its message, and the window's
//    earlier guards and callback stay installed. The callback of the latest
//    successful addGuards receives the window's reports; a guard that holds
//    already is reported on a later turn of the event loop, never inside
//    addGuards (so a callback that adds its guard again does not nest).
//
// Callbacks: asynchronous results arrive as callback(error, result) on the
// main thread, exactly once per call, also when the window closed, its tree
// could not be built ("No tree found") or delivering failed. An exception
// thrown by a callback goes to Node's uncaught-exception handling.
//
// Thread safety: the Node main thread; the workers' Execute on the libuv
// pool.
#ifndef BOX_ADDON_APPLICATION_METHODS_H_
#define BOX_ADDON_APPLICATION_METHODS_H_

#include <napi.h>

#include <cstddef>
#include <string>
#include <utility>

#include "core/common/logging.h"

namespace velmo {

inline constexpr char kMoveMouseOptionsMessage[] =
    "moveMouse expects an options object";
// The longest text sendText types, in UTF-8 bytes. Typing is a keystroke
// pair per character: a megabyte already takes seconds (on the input
// thread, a slice at a time).
inline constexpr size_t kMaxSendTextBytes = 1 << 20;
inline constexpr char kSendTextRefusedMessage[] =
    "The desktop refused part of the text";
inline constexpr char kSendTextTooLongMessage[] =
    "sendText takes at most 1048576 bytes of UTF-8 text; send longer text in "
    "parts";

// Queries.
Napi::Value Find(const Napi::CallbackInfo& info);
Napi::Value GetTree(const Napi::CallbackInfo& info);

// Input actions.
Napi::Value MoveMouse(const Napi::CallbackInfo& info);
Napi::Value ScrollMouse(const Napi::CallbackInfo& info);
Napi::Value ToggleMouse(const Napi::CallbackInfo& info);
Napi::Value ClickMouse(const Napi::CallbackInfo& info);
Napi::Value BringToFront(const Napi::CallbackInfo& info);
Napi::Value SendText(const Napi::CallbackInfo& info);
Napi::Value ToggleKey(const Napi::CallbackInfo& info);
Napi::Value PressKey(const Napi::CallbackInfo& info);

// Extraction and guards.
Napi::Value Extract(const Napi::CallbackInfo& info);
Napi::Value ExtractSubTree(const Napi::CallbackInfo& info);
Napi::Value ExtractOcr(const Napi::CallbackInfo& info);
Napi::Value AddGuards(const Napi::CallbackInfo& info);
Napi::Value ClearGuards(const Napi::CallbackInfo& info);

// A worker whose callback gets an error text and a result, both decided on
// the main thread by Deliver(). A native exception while delivering gives
// ("Exception invoking callback. Message " + its text, "") instead; an
// error set in Execute (SetError, or an exception Execute let escape) gives
// (the message, ""), logged.
class ResultWorker : public Napi::AsyncWorker {
 public:
  ResultWorker(const Napi::Function& callback, const char* name)
      : Napi::AsyncWorker(callback, name) {}

 protected:
  virtual std::pair<std::string, Napi::Value> Deliver(Napi::Env env) = 0;

 private:
  void OnOK() override;
  void OnError(const Napi::Error& error) override;
};

}  // namespace velmo

#endif  // BOX_ADDON_APPLICATION_METHODS_H_
