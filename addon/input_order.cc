#include "addon/input_order.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "addon/events.h"
#include "addon/node_helper.h"
#include "core/common/logging.h"

namespace velmo {
namespace {

constexpr char kStoppedMessage[] =
    "The driver stopped before this input was sent";

struct Reply {
  uint64_t id = 0;
  InputOutcome outcome;
};

// Process-wide, like the queue; the callbacks belong to the main thread.
struct InputRuntime {
  napi_threadsafe_function answers = nullptr;
  uint64_t next_id = 0;
  // Every call whose answer is due, with its callback (empty for none).
  std::map<uint64_t, Napi::FunctionReference> waiting;
};

InputRuntime& Runtime() {
  static InputRuntime* const runtime = new InputRuntime;
  return *runtime;
}

// Any thread; before the queue stops, or from its cleanup.
void Send(uint64_t id, InputOutcome outcome) {
  napi_threadsafe_function answers = Runtime().answers;
  if (answers == nullptr) return;
  auto* reply = new Reply{id, std::move(outcome)};
  if (napi_call_threadsafe_function(answers, reply, napi_tsfn_nonblocking) !=
      napi_ok) {
    delete reply;
  }
}

void Deliver(napi_env raw_env, napi_value, void*, void* data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  if (raw_env == nullptr) return;  // the environment is going away
  InputRuntime& runtime = Runtime();
  const auto found = runtime.waiting.find(reply->id);
  if (found == runtime.waiting.end()) return;
  Napi::FunctionReference callback = std::move(found->second);
  runtime.waiting.erase(found);
  if (runtime.waiting.empty() && runtime.answers) {
    napi_unref_threadsafe_function(raw_env, runtime.answers);
  }
  if (callback.IsEmpty()) return;
  Napi::Env env(raw_env);
  Napi::HandleScope scope(env);
  const InputOutcome& outcome = reply->outcome;
  const Napi::Value result =
      outcome.bytes ? Napi::Value(CopyToBuffer(env, outcome.bytes->data(),
                                               outcome.bytes->size()))
                    : Napi::Value(Napi::String::New(env, ""));
  InvokeCallback(env, callback.Value(),
                 {Napi::String::New(env, outcome.error), result});
}

// Registers a call whose answer is due; the loop stays alive until it came.
uint64_t Expect(Napi::Env env, const Napi::Value& callback) {
  InputRuntime& runtime = Runtime();
  const uint64_t id = ++runtime.next_id;
  Napi::FunctionReference reference;
  if (callback.IsFunction()) {
    reference = Napi::Persistent(callback.As<Napi::Function>());
  }
  if (runtime.waiting.empty() && runtime.answers) {
    napi_ref_threadsafe_function(env, runtime.answers);
  }
  runtime.waiting.emplace(id, std::move(reference));
  return id;
}

void StopInput(void*) {
  BOX_TRACE_FUNCTION(log::kDriver, "StopInputQueue");
  InputRuntime& runtime = Runtime();
  // The text being typed ends after its slice; dropped calls are answered
  // into the channel, which is closed right after without calling them.
  ProcessInputQueue().Stop();
  if (runtime.answers) {
    napi_release_threadsafe_function(runtime.answers, napi_tsfn_abort);
    runtime.answers = nullptr;
  }
  runtime.waiting.clear();
}

}  // namespace

InputQueue& ProcessInputQueue() {
  // Never destroyed: stopped at the environment's cleanup, and kept for
  // whatever still reaches it while the process ends.
  static InputQueue* const queue = new InputQueue;
  return *queue;
}

void StartInputQueue(Napi::Env env) {
  InputRuntime& runtime = Runtime();
  if (runtime.answers) return;
  napi_value name = Napi::String::New(env, "box:input");
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1,
                                           nullptr, nullptr, nullptr, &Deliver,
                                           &runtime.answers));
  // Referenced only while an answer is due.
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_unref_threadsafe_function(env, runtime.answers));
  NAPI_THROW_IF_FAILED_VOID(env,
                            napi_add_env_cleanup_hook(env, StopInput, nullptr));
}

void PostInput(Napi::Env env, const Napi::Value& callback, InputWork work) {
  const uint64_t id = Expect(env, callback);
  // The answer goes once the queue no longer counts the work as running, so
  // input the callback asks for is sent at once when nothing else waits.
  auto outcome = std::make_shared<InputOutcome>();
  ProcessInputQueue().Post(
      [outcome, work = std::move(work)](const std::atomic<bool>& stop) {
        try {
          *outcome = work(stop);
        } catch (const std::exception& e) {
          outcome->error = e.what();
        }
      },
      [id] {
        Send(id, InputOutcome{kStoppedMessage, std::nullopt});
      },
      [id, outcome] { Send(id, std::move(*outcome)); });
}

void AnswerLater(Napi::Env env, const Napi::Value& callback,
                 InputOutcome outcome) {
  if (!callback.IsFunction()) return;
  Send(Expect(env, callback), std::move(outcome));
}

void RunNowOrPost(Napi::Env env, std::function<void()> work) {
  InputQueue& queue = ProcessInputQueue();
  if (queue.Idle()) {
    queue.RunInOrder(work);
    return;
  }
  PostInput(env, env.Undefined(),
            [work = std::move(work)](const std::atomic<bool>&) {
              work();
              return InputOutcome{};
            });
}

}  // namespace velmo
