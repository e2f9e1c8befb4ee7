// A minimal addon that proves the chain the Windows addon stands on: built
// with mingw-w64, linked against node.exe's exports through an import
// library, loaded by Node for Windows. It reaches both halves of what node.exe
// exports: N-API, and libuv on Node's own loop, woken from another thread.
#include <node_api.h>
#include <uv.h>

#include <string>
#include <thread>

namespace {

// One wake-up of Node's loop from a thread of ours: the callback given to
// ping() is called on the loop thread with the name of the waking thread.
struct Ping {
  uv_async_t async;
  napi_env env;
  napi_ref callback;
  std::thread thread;
  std::string from;
};

void OnClosed(uv_handle_t* handle) {
  delete static_cast<Ping*>(handle->data);
}

void OnWoken(uv_async_t* async) {
  auto* ping = static_cast<Ping*>(async->data);
  ping->thread.join();
  napi_handle_scope scope;
  napi_open_handle_scope(ping->env, &scope);
  napi_value callback, global, text, result;
  napi_get_reference_value(ping->env, ping->callback, &callback);
  napi_get_global(ping->env, &global);
  napi_create_string_utf8(ping->env, ping->from.c_str(), ping->from.size(),
                          &text);
  napi_call_function(ping->env, global, callback, 1, &text, &result);
  napi_delete_reference(ping->env, ping->callback);
  napi_close_handle_scope(ping->env, scope);
  uv_close(reinterpret_cast<uv_handle_t*>(&ping->async), OnClosed);
}

napi_value StartPing(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value callback;
  napi_get_cb_info(env, info, &argc, &callback, nullptr, nullptr);
  uv_loop_t* loop = nullptr;
  if (argc != 1 || napi_get_uv_event_loop(env, &loop) != napi_ok) {
    napi_throw_error(env, nullptr, "ping(callback) needs Node's loop");
    return nullptr;
  }
  auto* ping = new Ping{};
  ping->env = env;
  ping->async.data = ping;
  napi_create_reference(env, callback, 1, &ping->callback);
  uv_async_init(loop, &ping->async, OnWoken);
  ping->thread = std::thread([ping] {
    ping->from = "worker thread";
    uv_async_send(&ping->async);
  });
  return nullptr;
}

napi_value Versions(napi_env env, napi_callback_info) {
  uint32_t napi_version = 0;
  napi_get_version(env, &napi_version);
  napi_value result, napi, uv;
  napi_create_object(env, &result);
  napi_create_uint32(env, napi_version, &napi);
  napi_create_string_utf8(env, uv_version_string(), NAPI_AUTO_LENGTH, &uv);
  napi_set_named_property(env, result, "napi", napi);
  napi_set_named_property(env, result, "uv", uv);
  return result;
}

napi_value Init(napi_env env, napi_value exports) {
  napi_property_descriptor properties[] = {
      {"ping", nullptr, StartPing, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"versions", nullptr, Versions, nullptr, nullptr, nullptr, napi_default,
       nullptr},
  };
  napi_define_properties(env, exports, 2, properties);
  return exports;
}

}  // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, Init)
