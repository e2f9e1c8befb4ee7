#include "addon/triggers.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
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

// Evaluations run on threads of the runner's own, never on the main thread
// nor the libuv pool (whose work is queued from the main thread only): a
// hook on the backend's thread may be waiting for the decision while the
// main thread is busy. Their results go to the main thread through a
// thread-safe function, where FinishClick calls the callbacks back.
class NodeClickRunner final : public ClickEvaluationRunner {
 public:
  explicit NodeClickRunner(Napi::Env env) {
    napi_value name = Napi::String::New(env, "box:clickTrigger");
    NAPI_THROW_IF_FAILED_VOID(
        env, napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1,
                                             nullptr, nullptr, nullptr, &Finish,
                                             &finish_));
    // Evaluations alone do not keep Node running.
    NAPI_THROW_IF_FAILED_VOID(env,
                              napi_unref_threadsafe_function(env, finish_));
    for (int i = 0; i < kThreads; ++i) {
      std::thread([this] { Work(); }).detach();
    }
  }

  // Any thread.
  void Run(std::shared_ptr<ClickEvaluation> evaluation) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(evaluation));
    }
    queued_.notify_one();
  }

 private:
  // Two, so that one slow evaluation (a large tree) does not keep the next
  // click waiting past the hold timeout.
  static constexpr int kThreads = 2;

  void Work() {
    for (;;) {
      std::shared_ptr<ClickEvaluation> evaluation;
      {
        std::unique_lock<std::mutex> lock(mu_);
        queued_.wait(lock, [this] { return !queue_.empty(); });
        evaluation = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        evaluation->Execute(Platform());
      } catch (const std::exception& e) {
        BOX_LOG_ERROR(log::kDriver)
            << "Click trigger evaluation failed: " << e.what();
      } catch (...) {
        BOX_LOG_ERROR(log::kDriver) << "Click trigger evaluation failed";
      }
      auto* data = new std::shared_ptr<ClickEvaluation>(std::move(evaluation));
      if (napi_call_threadsafe_function(finish_, data, napi_tsfn_nonblocking) !=
          napi_ok) {
        // The environment is going away: its callbacks with it. Released
        // here they would be released off the main thread.
        BOX_LOG_DEBUG(log::kDriver) << "A click evaluation ended after exit";
      }
    }
  }

  static void Finish(napi_env env, napi_value, void*, void* data) {
    auto* evaluation = static_cast<std::shared_ptr<ClickEvaluation>*>(data);
    // Without an environment (teardown) the evaluation is kept: it holds
    // JavaScript callbacks that only the main thread may release.
    if (env == nullptr) return;
    Napi::HandleScope scope(env);
    Manager(env).FinishClick(**evaluation);
    delete evaluation;
  }

  napi_threadsafe_function finish_ = nullptr;
  std::mutex mu_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<ClickEvaluation>> queue_;  // guarded by mu_
};

// Process-wide, made on the first use and never destroyed: the hook and hot
// keys it holds belong to the process's one environment.
TriggerManager& Manager(Napi::Env env) {
  static NodeClickRunner* const runner = new NodeClickRunner(env);
  static TriggerManager* const manager = new TriggerManager(
      Platform(), Driver().loop, Input::ForProcess(Platform()), *runner,
      HoldTimeoutSetting(std::getenv(kHoldTimeoutVariable)));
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
