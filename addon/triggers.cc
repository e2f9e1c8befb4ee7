#include "addon/triggers.h"

#include <exception>
#include <memory>
#include <utility>

#include "addon/addon_state.h"
#include "addon/node_helper.h"
#include "core/common/logging.h"
#include "driver/input/input.h"
#include "driver/triggers/triggers.h"

namespace velmo {
namespace {

// A trigger's JavaScript function, kept alive for as long as a trigger or an
// evaluation may call it. Created and destroyed on the main thread.
class JsTriggerCallback final : public TriggerCallback {
 public:
  JsTriggerCallback(Napi::Env env, Napi::Function function)
      : function_(Napi::Persistent(function)), context_(env, "box.trigger") {}

  void Call(const TriggerIds* ids) override {
    Napi::Env env = function_.Env();
    Napi::HandleScope scope(env);
    Napi::Value application = env.Undefined();
    Napi::Value component = env.Undefined();
    if (ids) {
      application = Napi::String::New(env, ids->applicationId);
      component = Napi::String::New(env, ids->componentId);
    }
    // Hot keys arrive from the pump, outside any JavaScript call: a new
    // callback scope runs the microtasks the function queues.
    function_.MakeCallback(env.Global(), {application, component}, context_);
  }

 private:
  Napi::FunctionReference function_;
  Napi::AsyncContext context_;
};

TriggerManager& Manager(Napi::Env env);

// One click's evaluation on a pool thread; the held click is settled on the
// main thread whatever happened there.
class ClickTriggerWorker final : public Napi::AsyncWorker {
 public:
  ClickTriggerWorker(Napi::Env env, std::shared_ptr<ClickEvaluation> evaluation)
      : Napi::AsyncWorker(env, "box.clickTrigger"),
        evaluation_(std::move(evaluation)) {}

  void Execute() override {
    try {
      evaluation_->Execute(Platform());
    } catch (const std::exception& e) {
      SetError(std::string("Click trigger evaluation failed: ") + e.what());
    } catch (...) {
      SetError("Click trigger evaluation failed");
    }
  }
  void OnOK() override { Manager(Env()).FinishClick(*evaluation_); }
  void OnError(const Napi::Error& error) override {
    BOX_LOG_ERROR(log::kDriver) << error.Message();
    Manager(Env()).FinishClick(*evaluation_);
  }

 private:
  std::shared_ptr<ClickEvaluation> evaluation_;
};

class NodeClickRunner final : public ClickEvaluationRunner {
 public:
  explicit NodeClickRunner(Napi::Env env) : env_(env) {}
  void Run(std::shared_ptr<ClickEvaluation> evaluation) override {
    (new ClickTriggerWorker(env_, std::move(evaluation)))->Queue();
  }

 private:
  Napi::Env env_;
};

// Process-wide, made on the first use and never destroyed: the hook and hot
// keys it holds belong to the process's one environment.
TriggerManager& Manager(Napi::Env env) {
  static NodeClickRunner* const runner = new NodeClickRunner(env);
  static TriggerManager* const manager = new TriggerManager(
      Platform(), Driver().loop, Input::ForProcess(Platform()), *runner);
  return *manager;
}

}  // namespace

Napi::Value AddTriggerFunction(const Napi::CallbackInfo& info) {
  BOX_LOG_TRACE(log::kDriver) << "Add trigger";
  Napi::Env env = info.Env();
  contract::Request_Trigger trigger;
  if (!ReadMessageArgument(info, &trigger)) {
    // An empty trigger would be accepted and never fire.
    throw Napi::TypeError::New(
        env, "addTrigger expects a buffer holding a complete Request.Trigger");
  }
  if (info.Length() < 2 || !info[1].IsFunction()) {
    throw Napi::TypeError::New(env, "addTrigger expects a callback function");
  }
  const FinderResult<bool> added = Manager(env).AddTrigger(
      trigger,
      std::make_shared<JsTriggerCallback>(env, info[1].As<Napi::Function>()));
  if (!added.success) throw Napi::Error::New(env, added.message);
  return info[1];
}

Napi::Value ClearTriggersFunction(const Napi::CallbackInfo& info) {
  BOX_LOG_TRACE(log::kDriver) << "Clear triggers";
  Manager(info.Env()).ClearTriggers();
  return info.Env().Undefined();
}

}  // namespace velmo
