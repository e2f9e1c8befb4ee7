/*
 * Defines the Win32Application class and how its objects carry a window handle.
 * RegisterApplicationClass builds the class once per environment from a table of name and handler
 * entries, all dispatched through CallEntry. It keeps the constructor in the environment's state,
 * so NewApplication and plain-function calls can reach it. Construct reads a handle with
 * ReadHandleArgument, type-tags the new object and wraps the handle value itself as the object's
 * native pointer. Every method first calls ReceiverHandle, which checks the tag and unwraps that
 * value again, so the handle is the object's only state.
 */
#include "addon/application.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "addon/addon_state.h"
#include "addon/application_methods.h"
#include "addon/events.h"
#include "addon/node_helper.h"
#include "core/common/logging.h"
#include "core/image/png.h"
#include "driver/application_info.h"
#include "driver/capture.h"

namespace velmo {
namespace {

// Marks objects made by our constructor, so that methods can refuse other
// receivers.
constexpr napi_type_tag kApplicationTag = {0x9e3c5a1f0b7d4e21ULL,
                                           0x5f2a8c6e1d3b7a90ULL};

}  // namespace

// The tag check comes before the unwrap, so any other object is refused with the TypeError rather
// than read as a handle, even one wrapped by another class.
platform::WindowHandle ReceiverHandle(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value self = info.This();
  bool tagged = false;
  // A primitive receiver, such as a method called with this bound to a number, is refused before
  // the tag is looked up.
  if (!info.This().IsObject() ||
      napi_check_object_type_tag(env, self, &kApplicationTag, &tagged) !=
          napi_ok ||
      !tagged) {
    throw Napi::TypeError::New(env, "Illegal invocation");
  }
  void* data = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_unwrap(env, self, &data), 0);
  // Reverses Construct's casts from handle to intptr_t to pointer. A handle of -1 is stored as the
  // pointer with all bits set and comes back as -1.
  return static_cast<platform::WindowHandle>(reinterpret_cast<intptr_t>(data));
}

namespace {

Napi::Value Construct(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const Napi::Value argument = info.Length() > 0 ? info[0] : env.Undefined();
  // Without new, the call re-enters through the kept constructor with only argument 0, so
  // Win32Application(5) and new Win32Application(5) give the same kind of object; any further
  // arguments are dropped.
  if (info.NewTarget().IsEmpty()) {
    return GetEnvState(env).application_constructor.New({argument});
  }
  // The handle is read before tagging, so an argument that throws leaves the object neither tagged
  // nor wrapped.
  const platform::WindowHandle handle = ReadHandleArgument(argument);
  napi_value self = info.This();
  NAPI_THROW_IF_FAILED(env, napi_type_tag_object(env, self, &kApplicationTag),
                       Napi::Value());
  // No finalizer is given because nothing is allocated: the pointer slot holds the handle value
  // itself.
  NAPI_THROW_IF_FAILED(
      env,
      napi_wrap(env, self,
                reinterpret_cast<void*>(static_cast<intptr_t>(handle)), nullptr,
                nullptr, nullptr),
      Napi::Value());
  return info.This();
}

Napi::Value GetScreenShot(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "GetScreenShot");
  const platform::WindowHandle handle = ReceiverHandle(info);
  // CaptureApplication returns an empty Image when the capture is refused, and the check below
  // depends on that.
  const Image image = CaptureApplication(Platform(), handle);
  // A refused capture was logged already; it has no PNG form.
  const std::vector<uint8_t> png =
      image.IsEmpty() ? std::vector<uint8_t>() : WritePng(image);
  return CopyToBuffer(info.Env(), png.data(), png.size());
}

Napi::Value GetIcon(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "GetIcon");
  const platform::WindowHandle handle = ReceiverHandle(info);
  const std::vector<uint8_t> png = GetIconPng(Platform(), handle);
  return CopyToBuffer(info.Env(), png.data(), png.size());
}

// CallEntry receives an entry's address as its callback data, so these tables must outlive the
// class; constexpr namespace-scope storage gives them static lifetime.
constexpr Entry kConstructor = {"Win32Application", Construct};
constexpr Entry kMethods[] = {
    {"getImage", GetScreenShot},
    {"moveMouse", MoveMouse},
    {"scrollMouse", ScrollMouse},
    {"toggleMouse", ToggleMouse},
    {"click", ClickMouse},
    {"bringToFront", BringToFront},
    {"extract", Extract},
    {"extractSubTree", ExtractSubTree},
    {"extractOcr", ExtractOcr},
    {"sendText", SendText},
    {"toggleKey", ToggleKey},
    {"pressKey", PressKey},
    {"getTree", GetTree},
    {"addGuards", AddGuards},
    {"clearGuards", ClearGuards},
    {"getIcon", GetIcon},
    {"find", Find},
    {"suspendTreeUpdates", SuspendTreeUpdates},
    {"resumeTreeUpdates", ResumeTreeUpdates},
    {"addEventListener", AddEventListener},
    {"removeEventListener", RemoveEventListener},
    {"removeAllEventListeners", RemoveAllEventListeners},
};

}  // namespace

platform::WindowHandle ReadHandleArgument(const Napi::Value& value) {
  Napi::Env env = value.Env();
  if (value.IsNumber()) {
    const double number = value.As<Napi::Number>().DoubleValue();
    // Truncation comes before the range test, so 2147483647.5 passes as 2147483647. Likewise 3.9
    // becomes 3 and -2.5 becomes -2, while NaN and 2147483648 throw the RangeError.
    const double integer = std::trunc(number);
    if (!std::isfinite(number) ||
        integer < std::numeric_limits<int32_t>::min() ||
        integer > std::numeric_limits<int32_t>::max()) {
      throw Napi::RangeError::New(env,
                                  "Window handle must be a 32-bit integer");
    }
    return static_cast<platform::WindowHandle>(integer);
  }
  if (value.IsString()) {
    const FinderResult<int32_t> parsed =
        ParseDecimalInt(value.As<Napi::String>().Utf8Value());
    // ParseDecimalInt decides what counts as a decimal string and supplies the error text; on
    // success, its first value is the handle.
    if (!parsed.success) throw Napi::Error::New(env, parsed.message);
    return parsed.values.front();
  }
  throw Napi::TypeError::New(
      env, "Window handle must be a number or a decimal string");
}

void RegisterApplicationClass(Napi::Env env) {
  std::vector<napi_property_descriptor> properties;
  // The const_cast exists only to fill napi's void* data field; CallEntry tells the methods apart
  // by that Entry pointer.
  for (const Entry& method : kMethods) {
    properties.push_back({method.name, nullptr, CallEntry, nullptr, nullptr,
                          nullptr, napi_default_method,
                          const_cast<Entry*>(&method)});
  }
  napi_value constructor;
  NAPI_THROW_IF_FAILED_VOID(
      env,
      napi_define_class(env, kConstructor.name, NAPI_AUTO_LENGTH, CallEntry,
                        const_cast<Entry*>(&kConstructor), properties.size(),
                        properties.data(), &constructor));
  // A persistent reference keeps the constructor alive for Construct's plain-call path and for
  // NewApplication, since the class is not placed on the exports.
  GetEnvState(env).application_constructor =
      Napi::Persistent(Napi::Function(env, constructor));
}

Napi::Object NewApplication(Napi::Env env, const Napi::Value& id) {
  // This takes the same path as new Win32Application(id) from JavaScript, so id follows
  // ReadHandleArgument's rules and can throw.
  return GetEnvState(env).application_constructor.New({id});
}

}  // namespace velmo
