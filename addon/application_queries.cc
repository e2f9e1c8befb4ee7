// find and getTree, and the shared result worker.
#include "driver/events/application_queries.h"

#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/application_methods.h"
#include "addon/events.h"
#include "addon/node_helper.h"

namespace velmo {

// Deliver may throw while building its result. The catch turns that into an error string, so the
// callback is still called exactly once.
void ResultWorker::OnOK() {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  std::string error;
  Napi::Value result;
  try {
    auto delivered = Deliver(env);
    error = std::move(delivered.first);
    result = delivered.second;
  } catch (const std::exception& e) {
    error = std::string("Exception invoking callback. Message ") + e.what();
    BOX_LOG_ERROR(log::kDriver) << error;
    result = Napi::String::New(env, "");
  }
  // The callback is invoked with the global object as this, and receives a string error first and
  // the result second.
  Callback().Call(env.Global(), {Napi::String::New(env, error), result});
}

// Reached when Execute called SetError or let an exception escape. The empty-string result matches
// the failure shape that OnOK uses.
void ResultWorker::OnError(const Napi::Error& error) {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  const std::string message = error.Message();
  BOX_LOG_ERROR(log::kDriver) << message;
  Callback().Call(env.Global(), {Napi::String::New(env, message),
                                 Napi::String::New(env, "")});
}

namespace {

// Created with new because AsyncWorker deletes itself after its callback has run; nothing keeps a
// pointer to it.
class FindWorker : public ResultWorker {
 public:
  FindWorker(const Napi::Function& callback, platform::WindowHandle window,
             Request_Find request)
      : ResultWorker(callback, "box:find"),
        window_(window),
        request_(std::move(request)) {}

 private:
  void Execute() override {
    result_ = FindInWindow(Events(), Platform(), window_, request_);
  }

  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    // A successful find with no values gives ("", ""), which is the same as a match whose first
    // value is an empty string.
    if (!result_.success) {
      return {result_.message, Napi::String::New(env, "")};
    }
    return {"", Napi::String::New(
                    env, result_.values.empty() ? "" : result_.values[0])};
  }

  platform::WindowHandle window_;
  Request_Find request_;
  FinderResult<std::string> result_;
};

class GetTreeWorker : public ResultWorker {
 public:
  GetTreeWorker(const Napi::Function& callback, platform::WindowHandle window)
      : ResultWorker(callback, "box:getTree"), window_(window) {}
  ~GetTreeWorker() override {
    BOX_LOG_DEBUG(log::kDriver) << "Destroying tree worker";
  }

 private:
  void Execute() override {
    // Exceptions are caught here rather than left to AsyncWorker, so a failure reaches the
    // callback as kNoTreeMessage instead of the exception's own text.
    try {
      message_ = GetTreeMessage(Events(), window_);
    } catch (const std::exception& e) {
      BOX_LOG_ERROR(log::kDriver) << "Exception getting tree from " << window_
                                  << ". Message " << e.what();
      message_.reset();
    }
  }

  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    BOX_TRACE_FUNCTION(log::kDriver, "HandleOkCallback for GetTree");
    // An empty message_ covers both a failed build and a caught exception.
    if (!message_) return {kNoTreeMessage, Napi::String::New(env, "")};
    const std::string bytes = message_->SerializeAsString();
    return {"", CopyToBuffer(env, bytes.data(), bytes.size())};
  }

  platform::WindowHandle window_;
  std::optional<StateChange> message_;
};

Napi::Function CallbackArgument(const Napi::CallbackInfo& info, size_t index) {
  // Used after the object check in find, so this TypeError is reached only for an object that is
  // not a function.
  if (!info[index].IsFunction()) {
    throw Napi::TypeError::New(info.Env(), "Expected a callback function");
  }
  return info[index].As<Napi::Function>();
}

}  // namespace

Napi::Value Find(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "Find");
  Napi::Env env = info.Env();
  const platform::WindowHandle window = ReceiverHandle(info);
  // Both arguments are checked for being objects before either is parsed, so a missing callback
  // fails even when the request is valid. Functions and ArrayBuffers both count as objects here.
  for (const auto& [index, text] :
       {std::pair<size_t, const char*>{0, "Find argument is null"},
        {1, "Find callback is null"}}) {
    if (!info[index].IsObject()) {
      BOX_LOG_ERROR(log::kDriver) << text;
      throw Napi::Error::New(env, text);
    }
  }
  const std::optional<ByteRange> bytes = GetBytes(info[0], false);
  if (!bytes) {
    throw Napi::TypeError::New(
        env, "Expected an ArrayBuffer holding a Request.Find");
  }
  Request_Find request;
  // An empty buffer is passed as a null pointer with size zero; whether that parses as a complete
  // Request.Find is up to ParseContract.
  if (!ParseContract(bytes->size ? bytes->data : nullptr, bytes->size,
                     &request)) {
    throw Napi::TypeError::New(
        env, "Invalid find request: the bytes are not a complete Request.Find");
  }
  (new FindWorker(CallbackArgument(info, 1), window, std::move(request)))
      ->Queue();
  return env.Undefined();
}

Napi::Value GetTree(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "GetTree (Queue worker)");
  const platform::WindowHandle window = ReceiverHandle(info);
  (new GetTreeWorker(CallbackArgument(info, 0), window))->Queue();
  return info.Env().Undefined();
}

}  // namespace velmo
