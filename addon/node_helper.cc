/*
 * Wraps every native function the addon exposes and reads its JavaScript arguments.
 * RegisterDriverFunction creates a function whose data is a static Entry, and each call then goes
 * through CallEntry. CallEntry refuses work once the desktop is lost, runs the Entry's handler,
 * and turns C++ exceptions into JavaScript ones. The readers throw Napi::TypeError or RangeError,
 * so a handler can call them without checks of its own and the message still reaches the script
 * through CallEntry. GetBytes is the one place that turns buffers into raw bytes, and
 * ReadMessageArgument and the finder readers build on it.
 */
#include "addon/node_helper.h"

#include <climits>
#include <string>
#include <string_view>

#include "addon/addon_state.h"
#include "core/common/logging.h"
#include "core/finder/finder.h"

namespace velmo {
namespace {

// Once the desktop is lost (its X server went away) every call fails with
// why, except those that only let go of what the script holds, so that its
// clean-up does not hide the first error.
void ThrowIfDesktopLost(napi_env env, std::string_view name) {
  // No value means the desktop is still there, so every call goes on.
  const std::optional<std::string> lost = Platform().lost();
  if (!lost) return;
  constexpr std::string_view kReleases[] = {"clearTriggers", "clearGuards",
                                            "clearTreeModes", "unblockInput",
                                            "removeEventListener"};
  // The match is on the whole registered name; any other entry throws its own name and the loss
  // text, e.g. an entry named "state" throws "state: " followed by what lost() holds.
  for (std::string_view release : kReleases) {
    if (name == release) return;
  }
  throw Napi::Error::New(Napi::Env(env), std::string(name) + ": " + *lost);
}

}  // namespace

napi_value CallEntry(napi_env env, napi_callback_info cbinfo) {
  // Declared outside the try so the std::exception handler can name the call; it stays null only
  // if building the CallbackInfo throws, and then the message says "native call".
  const Entry* entry = nullptr;
  try {
    Napi::CallbackInfo info(env, cbinfo);
    entry = static_cast<const Entry*>(info.Data());
    ThrowIfDesktopLost(env, entry->name);
    return entry->handler(info);
  } catch (const Napi::Error& e) {
    e.ThrowAsJavaScriptException();
  } catch (const std::exception& e) {
    const std::string name = entry ? entry->name : "native call";
    BOX_LOG_ERROR(log::kDriver) << "Exception in " << name << ": " << e.what();
    Napi::Error::New(env, name + ": " + e.what()).ThrowAsJavaScriptException();
  } catch (...) {
    BOX_LOG_ERROR(log::kDriver) << "Unknown exception!";
    Napi::Error::New(env, "Unknown exception!").ThrowAsJavaScriptException();
  }
  // Every catch path has set a pending JavaScript exception by now, so the script sees the throw
  // and not this null.
  return nullptr;
}

void RegisterDriverFunction(Napi::Env env, Napi::Object target,
                            const Entry& entry) {
  // The scope releases the local handle to the new function once it is stored on target.
  Napi::HandleScope scope(env);
  napi_value function;
  // The Entry pointer becomes the function's data and is read back in CallEntry on every call,
  // which is why it must live as long as the function; napi takes a void*, so the const is cast
  // away but never written through.
  napi_status status =
      napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, CallEntry,
                           const_cast<Entry*>(&entry), &function);
  NAPI_THROW_IF_FAILED_VOID(env, status);
  target.Set(entry.name, Napi::Value(env, function));
}

void RequireArguments(const Napi::CallbackInfo& info, size_t count,
                      const char* what) {
  if (info.Length() < count) {
    throw Napi::TypeError::New(info.Env(), what);
  }
}

std::optional<std::u16string> StringUtf16(const Napi::Value& value) {
  if (!value.IsString()) return std::nullopt;
  return value.As<Napi::String>().Utf16Value();
}

std::optional<std::string> StringUtf8(const Napi::Value& value) {
  if (!value.IsString()) return std::nullopt;
  return value.As<Napi::String>().Utf8Value();
}

std::optional<ByteRange> GetBytes(const Napi::Value& value, bool allow_views) {
  napi_env env = value.Env();
  // A plain ArrayBuffer is accepted whatever allow_views says; a detached one yields no value
  // rather than an empty range.
  if (value.IsArrayBuffer()) {
    bool detached = false;
    if (napi_is_detached_arraybuffer(env, value, &detached) != napi_ok ||
        detached) {
      return std::nullopt;
    }
    Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
    return ByteRange{static_cast<const uint8_t*>(buffer.Data()),
                     buffer.ByteLength()};
  }
  if (!allow_views) return std::nullopt;
  if (value.IsTypedArray() || value.IsDataView()) {
    napi_value arraybuffer;
    void* data = nullptr;
    size_t length = 0;
    size_t offset = 0;
    if (value.IsTypedArray()) {
      napi_typedarray_type type;
      size_t elements = 0;
      // For a typed array, data already points at the view's first element, so offset is not
      // added; the range size is the byte length, not the element count, e.g. 3 elements of a
      // Float64Array give 24 bytes.
      if (napi_get_typedarray_info(env, value, &type, &elements, &data,
                                   &arraybuffer, &offset) != napi_ok) {
        return std::nullopt;
      }
      length = value.As<Napi::TypedArray>().ByteLength();
    } else if (napi_get_dataview_info(env, value, &length, &data, &arraybuffer,
                                      &offset) != napi_ok) {
      return std::nullopt;
    }
    // A view keeps its buffer object after the buffer is detached, so the underlying ArrayBuffer
    // is checked, not the view.
    bool detached = false;
    if (napi_is_detached_arraybuffer(env, arraybuffer, &detached) != napi_ok ||
        detached) {
      return std::nullopt;
    }
    return ByteRange{static_cast<const uint8_t*>(data), length};
  }
  // Strings, numbers and plain objects end here with no value.
  return std::nullopt;
}

bool ReadMessageArgument(const Napi::CallbackInfo& info,
                         google::protobuf::MessageLite* message) {
  Napi::HandleScope scope(info.Env());
  const std::optional<ByteRange> bytes =
      GetBytes(info.Length() > 0 ? info[0] : info.Env().Undefined(), true);
  if (!bytes) {
    BOX_LOG_ERROR(log::kNodeHelper) << "Unable to extract tree mode data";
    return false;
  }
  // Zero bytes are always handed on as a null pointer with size 0, whatever pointer the empty
  // buffer reported.
  if (!ParseContract(bytes->size ? bytes->data : nullptr, bytes->size,
                     message)) {
    BOX_LOG_ERROR(log::kNodeHelper)
        << "Unable to parse " << message->GetTypeName() << " from "
        << bytes->size << " bytes";
    return false;
  }
  return true;
}

Napi::Buffer<uint8_t> CopyToBuffer(Napi::Env env, const void* data,
                                   size_t size) {
  return Napi::Buffer<uint8_t>::Copy(env, static_cast<const uint8_t*>(data),
                                     size);
}

Napi::Value CallbackWithMessage(Napi::Env env, const Napi::Function& function,
                                const google::protobuf::MessageLite& message) {
  // An empty Napi::Function is skipped and an empty Value returned, so callers may pass on a
  // callback that was never set.
  if (function.IsEmpty()) return Napi::Value();
  const std::string bytes = message.SerializeAsString();
  Napi::Buffer<uint8_t> buffer = CopyToBuffer(env, bytes.data(), bytes.size());
  // A JavaScript exception thrown by the callback comes out of Call as Napi::Error.
  return function.Call(env.Null(), {Napi::String::New(env, ""), buffer});
}

int32_t ToInt32(const Napi::Value& value) {
  return value.ToNumber().Int32Value();
}

ClickArguments ReadClickArguments(const Napi::CallbackInfo& info) {
  RequireArguments(info, 1, "Expected a mouse button");
  ClickArguments arguments;
  arguments.button = ToInt32(info[0]);
  if (info.Length() >= 2) {
    // Checked before the 32-bit conversion, which would make -2^31 - 1 a
    // count of two thousand million clicks.
    const double count = info[1].ToNumber().DoubleValue();
    // Only the bounds are checked here: -0.5 passes (it is not below 0) and becomes 0, 2.7 becomes
    // 2, and Infinity is above the bound and throws.
    if (count < 0 || count > kMaxClickCount) {
      throw Napi::RangeError::New(
          info.Env(), "Expected a click count from 0 to " +
                          std::to_string(kMaxClickCount));
    }
    arguments.count = ToInt32(info[1]);
  }
  return arguments;
}

namespace {

std::shared_ptr<const Finder> ReadFinder(const Napi::CallbackInfo& info) {
  // allow_views is false, so only a bare ArrayBuffer is read; a Node Buffer or Uint8Array gets the
  // TypeError below.
  const std::optional<ByteRange> bytes = GetBytes(info[0], false);
  if (!bytes) {
    throw Napi::TypeError::New(
        info.Env(), "Expected an ArrayBuffer holding a Request.Finder");
  }
  // Finder::create takes the size as an int, so a size above INT_MAX would turn into a wrong
  // length without this check.
  if (bytes->size > static_cast<size_t>(INT_MAX)) {
    throw Napi::RangeError::New(info.Env(), "Finder message is too large");
  }
  std::string error;
  std::shared_ptr<const Finder> finder =
      Finder::create(bytes->size ? bytes->data : nullptr,
                     static_cast<int>(bytes->size), &error);
  // error carries Finder::create's reason, which becomes the TypeError's message.
  if (!finder) throw Napi::TypeError::New(info.Env(), error);
  return finder;
}

Napi::Function ReadCallback(const Napi::CallbackInfo& info, size_t index) {
  // An index past the passed arguments reads as undefined, so a missing callback gets this same
  // TypeError.
  if (!info[index].IsFunction()) {
    throw Napi::TypeError::New(info.Env(), "Expected a callback function");
  }
  return info[index].As<Napi::Function>();
}

}  // namespace

FinderArguments ReadFinderArguments(const Napi::CallbackInfo& info) {
  // Counting first means a missing finder gets the combined message rather than ReadFinder's.
  RequireArguments(info, 2, "Expected a finder and a callback");
  FinderArguments arguments;
  arguments.finder = ReadFinder(info);
  arguments.callback = ReadCallback(info, 1);
  return arguments;
}

OcrArguments ReadOcrArguments(const Napi::CallbackInfo& info) {
  RequireArguments(info, 5,
                   "Expected a finder, fontSize, mode, thresholdDelta and a "
                   "callback");
  OcrArguments arguments;
  // Arguments are read in order, so the first bad one decides the error; ToInt32 keeps the low 32
  // bits of a large number, e.g. 2^32 + 5 reads as 5.
  arguments.finder = ReadFinder(info);
  arguments.fontSize = ToInt32(info[1]);
  arguments.mode = info[2].ToBoolean().Value();
  arguments.thresholdDelta = ToInt32(info[3]);
  arguments.callback = ReadCallback(info, 4);
  return arguments;
}

}  // namespace velmo
