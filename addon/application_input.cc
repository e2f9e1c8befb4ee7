// The input actions of Win32Application: moveMouse, click, toggleMouse,
// scrollMouse, bringToFront, sendText, toggleKey and pressKey, all in the
// one order of the process's input queue (input_order.h says which call
// waits, runs at once or is queued).
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/application_methods.h"
#include "addon/events.h"
#include "addon/input_order.h"
#include "addon/node_helper.h"
#include "core/common/utf.h"
#include "core/finder/finder.h"
#include "driver/events/application_queries.h"
#include "driver/input/input.h"

namespace velmo {
namespace {

// Every action in this file reaches keyboard and mouse through this one accessor, built on the
// current platform backend.
Input& ProcessInput() { return Input::ForProcess(Platform()); }

// A worker that only calls back with `message` as the error, from a later
// turn of the loop like every other answer of the call.
class RefusalWorker : public ResultWorker {
 public:
  RefusalWorker(const Napi::Function& callback, std::string message)
      : ResultWorker(callback, "box:refusal"), message_(std::move(message)) {}

 private:
  // Because Execute sets an error, AsyncWorker calls OnError instead of OnOK. The callback
  // therefore gets (message_, "") through ResultWorker::OnError, and Deliver is not reached on
  // this path.
  void Execute() override { SetError(message_); }
  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    return {message_, env.Undefined()};
  }

  std::string message_;
};

std::shared_ptr<const Finder> ReadOptionFinder(const Napi::Object& options) {
  Napi::Env env = options.Env();
  // A key that is present but undefined still counts as present, so {finder: undefined} throws the
  // TypeError below instead of meaning no finder.
  if (!options.Has("finder")) return nullptr;
  const std::optional<ByteRange> bytes = GetBytes(options.Get("finder"), false);
  if (!bytes) {
    throw Napi::TypeError::New(
        env,
        "Expected options.finder to be an ArrayBuffer holding a "
        "Request.Finder");
  }
  if (bytes->size > static_cast<size_t>(INT_MAX)) {
    throw Napi::RangeError::New(env, "Finder message is too large");
  }
  std::string error;
  std::shared_ptr<const Finder> finder =
      Finder::create(bytes->size ? bytes->data : nullptr,
                     static_cast<int>(bytes->size), &error);
  // Finder::create reports its reason in error, which becomes the TypeError's text.
  if (!finder) throw Napi::TypeError::New(env, error);
  return finder;
}

// Each element becomes one MovePoint, in array order. For example, [[4, 10, -5]] gives one point
// built from 4, 10 and -5. Elements past the third are ignored, and the three values go through
// ToInt32 unchecked.
std::vector<MovePoint> ReadOptionPoints(const Napi::Object& options) {
  Napi::Env env = options.Env();
  std::vector<MovePoint> points;
  if (!options.Has("xy")) return points;
  const Napi::Value xy = options.Get("xy");
  if (!xy.IsArray()) {
    throw Napi::TypeError::New(env, "Expected options.xy to be an array");
  }
  const Napi::Array list = xy.As<Napi::Array>();
  for (uint32_t i = 0; i < list.Length(); ++i) {
    const Napi::Value item = list.Get(i);
    if (!item.IsArray()) {
      throw Napi::TypeError::New(
          env, "Expected each element of options.xy to be [anchor, dx, dy]");
    }
    const Napi::Array triple = item.As<Napi::Array>();
    points.push_back(MovePoint{ToInt32(triple.Get(0u)), ToInt32(triple.Get(1u)),
                               ToInt32(triple.Get(2u))});
  }
  return points;
}

}  // namespace

Napi::Value MoveMouse(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "MoveMouse");
  Napi::Env env = info.Env();
  const platform::WindowHandle window = ReceiverHandle(info);
  if (!info[0].IsObject()) {
    BOX_LOG_ERROR(log::kDriver) << "Move mouse data is null.";
    // A caller that waits on its callback would wait for ever.
    if (info[1].IsFunction()) {
      (new RefusalWorker(info[1].As<Napi::Function>(),
                         kMoveMouseOptionsMessage))
          ->Queue();
    }
    return env.Undefined();
  }
  // Functions are objects, so this branch catches only primitives such as undefined. An object
  // that is not a function falls through to the TypeError below.
  if (!info[1].IsObject()) {
    BOX_LOG_ERROR(log::kDriver) << "Move mouse callback is null.";
    return env.Undefined();
  }
  if (!info[1].IsFunction()) {
    throw Napi::TypeError::New(env, "Expected a callback function");
  }
  const Napi::Object options = info[0].As<Napi::Object>();
  std::shared_ptr<const Finder> finder = ReadOptionFinder(options);
  // Both options are read and validated on the main thread before anything is posted, so a bad
  // finder or xy throws without queuing any input.
  std::vector<MovePoint> points = ReadOptionPoints(options);
  // The tree the finder needs may take a while: on the input thread, in
  // order with the input around it.
  PostInput(
      env, info[1],
      [window, finder = std::move(finder),
       points = std::move(points)](const std::atomic<bool>&) {
        // The stop flag is not consulted: the move runs to its end once started.
        const MoveMouseOutcome outcome = MoveMouseInWindow(
            Events(), Platform(), ProcessInput(), window, finder, points);
        // The callback gets outcome.message as its error and the serialized mouse message as its
        // result, in both success and failure.
        return InputOutcome{
            outcome.message,
            MakeMouseMessage(window, outcome.position).SerializeAsString()};
      });
  return env.Undefined();
}

Napi::Value ScrollMouse(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ScrollMouse");
  // Called only for its receiver check; the scroll itself is not directed at the window.
  ReceiverHandle(info);
  // Only a real true scrolls horizontally. A truthy non-boolean such as 1 scrolls vertically.
  const bool horizontal =
      info[1].IsBoolean() && info[1].As<Napi::Boolean>().Value();
  const int32_t amount = ToInt32(info[0]);
  RunNowOrPost(info.Env(), [=] { ProcessInput().Scroll(amount, horizontal); });
  return info.Env().Undefined();
}

Napi::Value ToggleMouse(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ToggleMouse");
  ReceiverHandle(info);
  const int32_t button = ToInt32(info[0]);
  // Unlike scrollMouse, down follows JavaScript truthiness, so 1 or "x" presses the button and 0
  // or "" releases it.
  const bool down = info[1].ToBoolean().Value();
  RunNowOrPost(info.Env(), [=] { ProcessInput().ToggleButton(button, down); });
  return info.Env().Undefined();
}

Napi::Value ClickMouse(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ClickMouse");
  Napi::Env env = info.Env();
  const platform::WindowHandle window = ReceiverHandle(info);
  const ClickArguments click = ReadClickArguments(info);
  const Napi::Value callback = info[2];
  if (!callback.IsFunction() && !callback.IsUndefined() && !callback.IsNull()) {
    throw Napi::TypeError::New(env, "Expected a callback function");
  }
  const auto send = [click] {
    // A button outside 0 to 2 sends nothing and raises no error. When a callback is given, it is
    // still called with the click message.
    if (click.button >= 0 && click.button <= 2) {
      ProcessInput().ClickButton(click.button, click.count);
    }
  };
  if (!callback.IsFunction()) {
    // With no callback, RunNowOrPost decides whether the click is sent at once or after input
    // already queued.
    RunNowOrPost(env, send);
    return env.Undefined();
  }
  // The callback runs before the call returns, after the click was sent.
  ProcessInputQueue().RunInOrder(send);
  CallbackWithMessage(env, callback.As<Napi::Function>(),
                      MakeClickMessage(window));
  return env.Undefined();
}

Napi::Value BringToFront(const Napi::CallbackInfo& info) {
  const platform::WindowHandle window = ReceiverHandle(info);
  RunNowOrPost(info.Env(), [window] { ProcessInput().BringToFront(window); });
  return info.Env().Undefined();
}

Napi::Value SendText(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "SendText");
  Napi::Env env = info.Env();
  const platform::WindowHandle window = ReceiverHandle(info);
  if (!info[0].IsString()) {
    // Typing "undefined" or "[object Object]" is never what was meant.
    throw Napi::TypeError::New(env, "Expected the text to send as a string");
  }
  // Every UTF-16 unit is at least one UTF-8 byte: a string longer than the
  // bound in units is refused before it is copied.
  size_t units = 0;
  // A null buffer returns only the UTF-16 length, so a string of 2,000,000 units is refused
  // without ever building its UTF-8 copy.
  napi_get_value_string_utf16(env, info[0], nullptr, 0, &units);
  std::string text;
  if (units <= kMaxSendTextBytes) text = info[0].As<Napi::String>().Utf8Value();
  // Both tests are needed. For example, 600,000 CJK characters pass the unit bound but become
  // 1,800,000 UTF-8 bytes, which is over the byte bound.
  if (units > kMaxSendTextBytes || text.size() > kMaxSendTextBytes) {
    throw Napi::RangeError::New(env, kSendTextTooLongMessage);
  }
  const Napi::Value callback = info[1];
  if (!callback.IsFunction() && !callback.IsUndefined() && !callback.IsNull()) {
    throw Napi::TypeError::New(env, "Expected a callback function");
  }
  InputQueue& queue = ProcessInputQueue();
  // The fast path needs both a short text and an empty queue; typing at once while input is queued
  // would let this text overtake it.
  if (text.size() <= kTextSliceUnits && queue.Idle()) {
    // A few milliseconds of typing: at once, in one call, as ever.
    const bool sent =
        queue.RunInOrder([&] { return ProcessInput().SendText(window, text); });
    // The answer goes through AnswerLater rather than being called here: an empty error on
    // success, otherwise kSendTextRefusedMessage.
    AnswerLater(env, callback,
                InputOutcome{sent ? "" : kSendTextRefusedMessage, {}});
    return env.Undefined();
  }
  PostInput(env, callback,
            [window, text = std::move(text)](const std::atomic<bool>& stop) {
              // The text becomes UTF-16 on the input thread, and the stop flag is passed on to
              // SendTextInSlices. The error text the callback gets is whatever that call returns.
              return InputOutcome{ProcessInput().keyboard().SendTextInSlices(
                                      window, Utf8ToUtf16(text), stop),
                                  {}};
            });
  return env.Undefined();
}

Napi::Value ToggleKey(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ToggleKey");
  const platform::WindowHandle window = ReceiverHandle(info);
  // Arguments are coerced, not checked: a missing name becomes the string "undefined" and is
  // looked up like any other key name.
  const std::string name = info[0].ToString().Utf8Value();
  const bool down = info[1].ToBoolean().Value();
  // RunInOrder hands back the lambda's result. The key event is ordered with queued input, yet the
  // boolean is returned synchronously.
  const bool known = ProcessInputQueue().RunInOrder(
      [&] { return ProcessInput().ToggleKey(window, name, down); });
  return Napi::Boolean::New(info.Env(), known);
}

Napi::Value PressKey(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "PressKey");
  const platform::WindowHandle window = ReceiverHandle(info);
  const std::string spec = info[0].ToString().Utf8Value();
  const int32_t modifiers = ToInt32(info[1]);
  const bool sent = ProcessInputQueue().RunInOrder(
      [&] { return ProcessInput().PressKey(window, spec, modifiers).success; });
  return Napi::Boolean::New(info.Env(), sent);
}

}  // namespace velmo
