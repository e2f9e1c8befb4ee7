// The input actions of Win32Application: moveMouse (a worker, since it may
// need the tree), click, toggleMouse, scrollMouse, bringToFront, sendText,
// toggleKey and pressKey.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/application_methods.h"
#include "addon/events.h"
#include "addon/node_helper.h"
#include "core/finder/finder.h"
#include "driver/events/application_queries.h"
#include "driver/input/input.h"

namespace velmo {
namespace {

Input& ProcessInput() { return Input::ForProcess(Platform()); }

class MoveMouseWorker : public ResultWorker {
 public:
  MoveMouseWorker(const Napi::Function& callback, platform::WindowHandle window,
                  std::shared_ptr<const Finder> finder,
                  std::vector<MovePoint> points)
      : ResultWorker(callback, "box:moveMouse"),
        window_(window),
        finder_(std::move(finder)),
        points_(std::move(points)) {}

 private:
  void Execute() override {
    outcome_ = MoveMouseInWindow(Events(), Platform(), ProcessInput(), window_,
                                 finder_, points_);
  }

  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    const std::string bytes =
        MakeMouseMessage(window_, outcome_.position).SerializeAsString();
    return {outcome_.message, CopyToBuffer(env, bytes.data(), bytes.size())};
  }

  platform::WindowHandle window_;
  std::shared_ptr<const Finder> finder_;
  std::vector<MovePoint> points_;
  MoveMouseOutcome outcome_;
};

// A worker that only calls back with `message` as the error, from a later
// turn of the loop like every other answer of the call.
class RefusalWorker : public ResultWorker {
 public:
  RefusalWorker(const Napi::Function& callback, std::string message)
      : ResultWorker(callback, "box:refusal"), message_(std::move(message)) {}

 private:
  void Execute() override { SetError(message_); }
  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    return {message_, env.Undefined()};
  }

  std::string message_;
};

std::shared_ptr<const Finder> ReadOptionFinder(const Napi::Object& options) {
  Napi::Env env = options.Env();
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
  if (!finder) throw Napi::TypeError::New(env, error);
  return finder;
}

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
  if (!info[1].IsObject()) {
    BOX_LOG_ERROR(log::kDriver) << "Move mouse callback is null.";
    return env.Undefined();
  }
  if (!info[1].IsFunction()) {
    throw Napi::TypeError::New(env, "Expected a callback function");
  }
  const Napi::Object options = info[0].As<Napi::Object>();
  std::shared_ptr<const Finder> finder = ReadOptionFinder(options);
  std::vector<MovePoint> points = ReadOptionPoints(options);
  (new MoveMouseWorker(info[1].As<Napi::Function>(), window, std::move(finder),
                       std::move(points)))
      ->Queue();
  return env.Undefined();
}

Napi::Value ScrollMouse(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ScrollMouse");
  ReceiverHandle(info);
  const bool horizontal =
      info[1].IsBoolean() && info[1].As<Napi::Boolean>().Value();
  ProcessInput().Scroll(ToInt32(info[0]), horizontal);
  return info.Env().Undefined();
}

Napi::Value ToggleMouse(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ToggleMouse");
  ReceiverHandle(info);
  ProcessInput().ToggleButton(ToInt32(info[0]), info[1].ToBoolean().Value());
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
  if (click.button >= 0 && click.button <= 2) {
    ProcessInput().ClickButton(click.button, click.count);
  }
  if (callback.IsFunction()) {
    CallbackWithMessage(env, callback.As<Napi::Function>(),
                        MakeClickMessage(window));
  }
  return env.Undefined();
}

Napi::Value BringToFront(const Napi::CallbackInfo& info) {
  ProcessInput().BringToFront(ReceiverHandle(info));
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
  napi_get_value_string_utf16(env, info[0], nullptr, 0, &units);
  std::string text;
  if (units <= kMaxSendTextBytes) text = info[0].As<Napi::String>().Utf8Value();
  if (units > kMaxSendTextBytes || text.size() > kMaxSendTextBytes) {
    throw Napi::RangeError::New(env, kSendTextTooLongMessage);
  }
  ProcessInput().SendText(window, text);
  return env.Undefined();
}

Napi::Value ToggleKey(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ToggleKey");
  const platform::WindowHandle window = ReceiverHandle(info);
  const bool known = ProcessInput().ToggleKey(
      window, info[0].ToString().Utf8Value(), info[1].ToBoolean().Value());
  return Napi::Boolean::New(info.Env(), known);
}

Napi::Value PressKey(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "PressKey");
  const platform::WindowHandle window = ReceiverHandle(info);
  const FinderResult<platform::InputRecord> sent = ProcessInput().PressKey(
      window, info[0].ToString().Utf8Value(), ToInt32(info[1]));
  return Napi::Boolean::New(info.Env(), sent.success);
}

}  // namespace velmo
