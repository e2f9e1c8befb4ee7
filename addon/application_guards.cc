// extract, extractSubTree, addGuards and clearGuards of Win32Application.
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/application_methods.h"
#include "addon/events.h"
#include "addon/node_helper.h"
#include "driver/events/application_queries.h"
#include "driver/events/window_guard_manager.h"

namespace velmo {
namespace {

// Runs the finder against the window's tree on the libuv pool, then turns the outcome into a
// serialized message on the main thread. One class serves both extract and extractSubTree, told
// apart by kind_.
class ExtractLocationsWorker : public ResultWorker {
 public:
  ExtractLocationsWorker(const Napi::Function& callback,
                         platform::WindowHandle window,
                         std::shared_ptr<const Finder> finder, ExtractKind kind)
      : ResultWorker(callback, "box:extract"),
        window_(window),
        finder_(std::move(finder)),
        kind_(kind) {}

 private:
  void Execute() override {
    // The finder is shared and immutable, and holding the shared_ptr keeps it alive until the
    // worker deletes itself after the callback.
    outcome_ = ExtractLocations(Events(), Platform(), window_, *finder_, kind_);
  }

  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    BOX_TRACE_FUNCTION(log::kDriver, "ExtractTree Callback");
    // The message is serialized even when the outcome failed, so the callback gets the failure
    // text together with a buffer of whatever MakeExtractMessage built from that outcome.
    const std::string bytes =
        MakeExtractMessage(outcome_, kind_).SerializeAsString();
    return {outcome_.success ? "" : outcome_.message,
            CopyToBuffer(env, bytes.data(), bytes.size())};
  }

  platform::WindowHandle window_;
  std::shared_ptr<const Finder> finder_;
  ExtractKind kind_;
  ExtractOutcome outcome_;
};

Napi::Value QueueExtract(const Napi::CallbackInfo& info, ExtractKind kind) {
  // The receiver is checked before the arguments are read, so a wrong receiver throws "Illegal
  // invocation" even when the arguments are bad as well.
  const platform::WindowHandle window = ReceiverHandle(info);
  FinderArguments arguments = ReadFinderArguments(info);
  (new ExtractLocationsWorker(arguments.callback, window,
                              std::move(arguments.finder), kind))
      ->Queue();
  return info.Env().Undefined();
}

// Reports reach the callback as ("", buffer of the Response).
WindowGuardManager::Reporter MakeReporter(Napi::Env env,
                                          const Napi::Function& callback) {
  // Every copy of the reporter shares one persistent reference, so the callback stays alive for as
  // long as the guard manager keeps any copy.
  auto reference =
      std::make_shared<Napi::FunctionReference>(Napi::Persistent(callback));
  return [env, reference](const Response& report) {
    // Each report gets its own handle scope, so the string and buffer it creates are released when
    // the report returns.
    Napi::HandleScope scope(env);
    const std::string bytes = report.SerializeAsString();
    InvokeCallback(env, reference->Value(),
                   {Napi::String::New(env, ""),
                    CopyToBuffer(env, bytes.data(), bytes.size())});
  };
}

}  // namespace

Napi::Value Extract(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "Extract (startup)");
  return QueueExtract(info, ExtractKind::kExtract);
}

Napi::Value ExtractSubTree(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ExtractSubTree (startup)");
  return QueueExtract(info, ExtractKind::kSubTree);
}

Napi::Value AddGuards(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "AddGuards");
  Napi::Env env = info.Env();
  const platform::WindowHandle window = ReceiverHandle(info);
  const std::optional<ByteRange> bytes = GetBytes(info[0], false);
  if (!bytes) {
    throw Napi::TypeError::New(
        env, "Expected an ArrayBuffer holding a Request.Guards");
  }
  // The size is passed on as an int, so anything above INT_MAX is refused before the cast could
  // wrap it to a negative length.
  if (bytes->size > static_cast<size_t>(INT_MAX)) {
    throw Napi::RangeError::New(env, "Guards message is too large");
  }
  if (!info[1].IsFunction()) {
    throw Napi::TypeError::New(env, "Expected a callback function");
  }
  // An empty buffer is passed as a null pointer with size zero, so no pointer into zero-length
  // storage is handed on.
  const FinderResult<std::shared_ptr<Guard>> added = velmo::AddGuards(
      GuardManagers(), Events(), Platform(), window,
      bytes->size ? bytes->data : nullptr, static_cast<int>(bytes->size),
      MakeReporter(env, info[1].As<Napi::Function>()), GuardTimerFactory());
  if (!added.success) throw Napi::Error::New(env, added.message);
  return env.Undefined();
}

Napi::Value ClearGuards(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ClearGuards");
  // Takes no callback and no arguments beyond the receiver, and answers nothing.
  velmo::ClearGuards(GuardManagers(), Events(), ReceiverHandle(info));
  return info.Env().Undefined();
}

}  // namespace velmo
