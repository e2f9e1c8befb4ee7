/*
 * Builds the sim object that a script uses to drive the simulated desktop: load a scene, feed it
 * user or SendInput-style input, and read back its state and counters. Every function comes from
 * the kSimFunctions table through RegisterDriverFunction, so each call passes CallEntry's
 * lost-desktop check and exception translation. All of them act on the desktop reached through
 * Driver().sim. IntegerField checks input arguments field by field and, unlike ToInt32, refuses
 * non-numbers and non-integers instead of coercing them.
 */
#include "addon/sim_bindings.h"

#include <cmath>
#include <limits>
#include <string>

#include "addon/addon_state.h"
#include "addon/node_helper.h"
#include "platform/sim/platform.h"

namespace velmo {
namespace {

using platform::sim::Desktop;
using platform::sim::InputLogEntry;
using platform::sim::UserEvent;

Desktop& SimDesktop() { return Driver().sim->desktop(); }

Napi::Value Load(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // Functions are objects to N-API too, so they are refused by name; arrays pass this check and go
  // on to SimDesktop().Load.
  if (!info[0].IsObject() || info[0].IsFunction()) {
    throw Napi::TypeError::New(env, "Expected a scene object");
  }
  Napi::Object json = env.Global().Get("JSON").As<Napi::Object>();
  // The scene goes through the script's own JSON.stringify, so it arrives as the JSON text
  // stringify would write; a cyclic scene makes stringify throw, and that exception reaches the
  // caller.
  Napi::Value text =
      json.Get("stringify").As<Napi::Function>().Call(json, {info[0]});
  // stringify can return undefined instead of a string, e.g. when a toJSON method yields
  // undefined, hence this second check.
  if (!text.IsString())
    throw Napi::TypeError::New(env, "Expected a scene object");
  const nlohmann::json scene = nlohmann::json::parse(
      text.As<Napi::String>().Utf8Value(), nullptr, false);
  if (scene.is_discarded()) {
    throw Napi::Error::New(env, "scene: not representable as JSON");
  }
  std::string error;
  if (!SimDesktop().Load(scene, &error)) throw Napi::Error::New(env, error);
  return env.Undefined();
}

Napi::Array Pair(Napi::Env env, int32_t a, int32_t b) {
  Napi::Array pair = Napi::Array::New(env, 2);
  pair.Set(0u, Napi::Number::New(env, a));
  pair.Set(1u, Napi::Number::New(env, b));
  return pair;
}

Napi::Value State(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const platform::sim::DesktopState state = SimDesktop().State();
  Napi::Object result = Napi::Object::New(env);
  // clipboard is null when the desktop has none; an image is reported only as image: true, with no
  // pixel data.
  if (state.clipboard) {
    Napi::Object clipboard = Napi::Object::New(env);
    if (state.clipboard->text) {
      clipboard.Set(
          "text", Napi::Value(Napi::String::New(env, *state.clipboard->text)));
    }
    if (state.clipboard->image) clipboard.Set("image", true);
    result.Set("clipboard", clipboard);
  } else {
    result.Set("clipboard", env.Null());
  }
  result.Set("foreground", state.foreground);
  result.Set("cursor", Pair(env, state.cursor.x, state.cursor.y));

  // Each log entry becomes a record whose fields depend on its type, plus call, which every record
  // carries.
  Napi::Array input = Napi::Array::New(env, state.input.size());
  for (size_t i = 0; i < state.input.size(); ++i) {
    const InputLogEntry& e = state.input[i];
    Napi::Object record = Napi::Object::New(env);
    switch (e.type) {
      case InputLogEntry::Type::kKey:
        record.Set("type", "key");
        record.Set("vk", e.vk);
        record.Set("scan", e.scan);
        record.Set("flags", e.flags);
        break;
      case InputLogEntry::Type::kMouse:
        record.Set("type", "mouse");
        record.Set("flags", e.flags);
        record.Set("dx", e.dx);
        record.Set("dy", e.dy);
        record.Set("data", e.data);
        break;
      case InputLogEntry::Type::kCursor:
        record.Set("type", "cursor");
        record.Set("x", e.x);
        record.Set("y", e.y);
        break;
    }
    // JavaScript numbers are doubles, so call stays exact only up to 2^53.
    record.Set("call", static_cast<double>(e.call));
    input.Set(static_cast<uint32_t>(i), record);
  }
  result.Set("input", input);

  Napi::Array opened = Napi::Array::New(env, state.opened.size());
  for (size_t i = 0; i < state.opened.size(); ++i) {
    Napi::Object request = Napi::Object::New(env);
    request.Set("target", state.opened[i].target);
    if (state.opened[i].parameters) {
      request.Set("parameters", *state.opened[i].parameters);
    } else {
      request.Set("parameters", env.Null());
    }
    opened.Set(static_cast<uint32_t>(i), request);
  }
  result.Set("opened", opened);

  Napi::Array hot_keys = Napi::Array::New(env, state.hot_keys.size());
  for (size_t i = 0; i < state.hot_keys.size(); ++i) {
    Napi::Object hot_key = Napi::Object::New(env);
    hot_key.Set("id", state.hot_keys[i].id);
    hot_key.Set("modifiers", state.hot_keys[i].modifiers);
    hot_key.Set("vk", state.hot_keys[i].vk);
    hot_keys.Set(static_cast<uint32_t>(i), hot_key);
  }
  result.Set("hotKeys", hot_keys);
  return result;
}

Napi::Value ClearInput(const Napi::CallbackInfo& info) {
  SimDesktop().ClearInput();
  return info.Env().Undefined();
}

Napi::Value Stats(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const platform::sim::DesktopStats stats = SimDesktop().Stats();
  const auto counts = [&](const std::map<platform::WindowHandle, int64_t>& m) {
    Napi::Object object = Napi::Object::New(env);
    for (const auto& [handle, count] : m) {
      // Window handles become decimal string keys, since object keys are strings; e.g. handle 42
      // with 3 captures gives { "42": 3 }.
      object.Set(std::to_string(handle), static_cast<double>(count));
    }
    return object;
  };
  Napi::Object result = Napi::Object::New(env);
  result.Set("captures", counts(stats.captures));
  result.Set("walks", counts(stats.walks));
  return result;
}

// An integer property within [min, max], or a thrown error naming it.
int32_t IntegerField(const Napi::Object& event, const char* key, double min,
                     double max) {
  const Napi::Value value = event.Get(key);
  if (!value.IsNumber()) {
    throw Napi::TypeError::New(event.Env(),
                               std::string("Expected a number for ") + key);
  }
  const double number = value.As<Napi::Number>().DoubleValue();
  // The bounds are doubles so the final cast is exact; e.g. 1.5 and NaN throw a RangeError, while
  // the string "3" has already thrown a TypeError above, as nothing is coerced.
  if (!std::isfinite(number) || std::trunc(number) != number || number < min ||
      number > max) {
    throw Napi::RangeError::New(event.Env(),
                                std::string("Out of range: ") + key);
  }
  return static_cast<int32_t>(number);
}

Napi::Value UserInput(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsObject()) throw Napi::TypeError::New(env, "Expected an event");
  const Napi::Object event = info[0].As<Napi::Object>();
  const std::optional<std::string> type = StringUtf8(event.Get("type"));
  UserEvent user;
  // up uses truthiness, so a missing up reads as false.
  user.up = event.Get("up").ToBoolean().Value();
  // type is empty for a non-string, which matches neither branch and gets the TypeError below.
  if (type == "key") {
    user.type = UserEvent::Type::kKey;
    user.vk = static_cast<uint32_t>(IntegerField(event, "vk", 1, 254));
  } else if (type == "mouse") {
    user.type = UserEvent::Type::kMouse;
    const Napi::Value button = event.Get("button");
    // A missing or null button reads as -1; any value given must be 0, 1 or 2.
    user.button = button.IsUndefined() || button.IsNull()
                      ? -1
                      : IntegerField(event, "button", 0, 2);
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    // x and y may be any int32, negatives included.
    user.x = IntegerField(event, "x", kMin, kMax);
    user.y = IntegerField(event, "y", kMin, kMax);
  } else {
    throw Napi::TypeError::New(env,
                               "Expected an event of type 'key' or 'mouse'");
  }
  return Napi::Boolean::New(env, SimDesktop().UserInput(user));
}

Napi::Value SendInput(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsArray()) {
    throw Napi::TypeError::New(env, "Expected an array of input records");
  }
  const Napi::Array list = info[0].As<Napi::Array>();
  std::vector<platform::InputRecord> records;
  for (uint32_t i = 0; i < list.Length(); ++i) {
    if (!list.Get(i).IsObject()) {
      throw Napi::TypeError::New(env, "Expected an input record object");
    }
    const Napi::Object r = list.Get(i).As<Napi::Object>();
    const std::optional<std::string> type = StringUtf8(r.Get("type"));
    const auto optional_field = [&](const char* key, double min, double max) {
      // Only undefined defaults to 0; null is not a number, so it throws the TypeError.
      return r.Get(key).IsUndefined() ? 0 : IntegerField(r, key, min, max);
    };
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (type == "key") {
      // vk and scan are bounded to 16 bits and flags to the non-negative int32 range, so none of
      // these casts wraps.
      records.push_back(platform::InputRecord::Key(
          static_cast<uint16_t>(optional_field("vk", 0, 0xFFFF)),
          static_cast<uint16_t>(optional_field("scan", 0, 0xFFFF)),
          static_cast<uint32_t>(optional_field("flags", 0, kMax))));
    } else if (type == "mouse") {
      records.push_back(platform::InputRecord::Mouse(
          optional_field("dx", kMin, kMax), optional_field("dy", kMin, kMax),
          optional_field("data", kMin, kMax),
          static_cast<uint32_t>(optional_field("flags", 0, kMax))));
    } else {
      throw Napi::TypeError::New(env,
                                 "Expected a record of type 'key' or 'mouse'");
    }
  }
  // Every record is checked before this call, so one bad record throws and nothing is sent; the
  // result is SendInput's return value as a number.
  return Napi::Number::New(env, SimDesktop().SendInput(records));
}

// Static storage, as RegisterDriverFunction requires: the address of each Entry is the data of its
// function for as long as that function lives.
constexpr Entry kSimFunctions[] = {
    {"sendInput", SendInput},   {"load", Load},   {"state", State},
    {"clearInput", ClearInput}, {"stats", Stats}, {"userInput", UserInput},
};

}  // namespace

Napi::Object MakeSimObject(Napi::Env env) {
  Napi::Object sim = Napi::Object::New(env);
  // Each entry becomes a property of the returned object, named by its name field.
  for (const Entry& e : kSimFunctions) RegisterDriverFunction(env, sim, e);
  return sim;
}

}  // namespace velmo
