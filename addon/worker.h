// The base of the addon's asynchronous workers: Execute() runs on a libuv
// pool thread with plain C++ data only; the result reaches the JavaScript
// callback on the main thread as callback(error, result), where error is a
// string, empty on success, and result a value built from that data (the
// empty string when there is none).
//
// Rules for derived workers:
//  1. Fields are plain C++ data (strings, byte vectors, shared pointers to
//     immutable core objects), copied or moved in on the main thread before
//     Queue(). Execute() never touches a JavaScript value.
//  2. Execute() reports an expected failure with SetError(message); the
//     callback then gets the message and an empty string.
//  3. The callback reference is released when the worker is destroyed, right
//     after the callback returned (node-addon-api deletes the worker).
//
// Thread safety: construction, Queue(), OnOK/OnError on the main thread;
// Execute() on one pool thread.
#ifndef BOX_ADDON_WORKER_H_
#define BOX_ADDON_WORKER_H_

#include <napi.h>

#include <string>

#include "core/common/logging.h"

namespace velmo {

class CallbackWorker : public Napi::AsyncWorker {
 public:
  CallbackWorker(const Napi::Function& callback, const char* name)
      : Napi::AsyncWorker(callback, name) {}

 protected:
  // The result on success (main thread). The default is the empty string.
  virtual Napi::Value Result(Napi::Env env) {
    return Napi::String::New(env, "");
  }

 private:
  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Callback().Call({Napi::String::New(env, ""), Result(env)});
  }

  void OnError(const Napi::Error& error) override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    const std::string message = error.Message();
    BOX_LOG_ERROR(log::kDriver) << message;
    Callback().Call(
        {Napi::String::New(env, message), Napi::String::New(env, "")});
  }
};

}  // namespace velmo

#endif  // BOX_ADDON_WORKER_H_
