// Node-facing helpers shared by the addon's JavaScript entry points:
// guarded entry, argument readers, reading a protobuf message out of a
// buffer argument, and calling a JavaScript function with a serialized
// message.
//
// Argument rules (for every entry point): nothing a JavaScript caller passes
// may crash the process. Where the system defines what happens to a value
// (a missing argument reads as undefined; numbers convert as JavaScript's
// ToInt32 does), that happens; where it does not, the call throws a
// TypeError or RangeError naming what was expected.
//
// Thread safety: the Node main thread only, as every V8 value.
#ifndef BOX_ADDON_NODE_HELPER_H_
#define BOX_ADDON_NODE_HELPER_H_

#include <napi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/contract.h"

namespace velmo {

class Finder;

// A JavaScript-callable native function. Exceptions escaping it become
// JavaScript exceptions: Napi::Error as itself, anything else logged and
// thrown as an Error with its text.
using Handler = Napi::Value (*)(const Napi::CallbackInfo& info);
struct Entry {
  const char* name;
  Handler handler;
};
// The C callback for napi functions whose data is a static Entry.
napi_value CallEntry(napi_env env, napi_callback_info info);
// Defines `entry` as a function property of `target`.
// REQUIRES: entry has static storage duration.
void RegisterDriverFunction(Napi::Env env, Napi::Object target,
                            const Entry& entry);

// Throws a TypeError unless at least `count` arguments were passed.
void RequireArguments(const Napi::CallbackInfo& info, size_t count,
                      const char* what);

// The string's text, or no value when `value` is not a string. Lone
// surrogates survive the UTF-16 form; the UTF-8 form replaces them.
std::optional<std::u16string> StringUtf16(const Napi::Value& value);
std::optional<std::string> StringUtf8(const Napi::Value& value);

// Bytes of an ArrayBuffer, or also of a Node buffer (any typed array or
// DataView) when `allow_views`. No value for other values and for detached
// buffers.
struct ByteRange {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
std::optional<ByteRange> GetBytes(const Napi::Value& value, bool allow_views);

// Parses argument 0 (a Node buffer or an ArrayBuffer) into `message`.
// Another kind of value logs "Unable to extract tree mode data" and leaves
// the message untouched; bytes that do not parse are refused (logged,
// message cleared). Returns whether the message was read.
bool ReadMessageArgument(const Napi::CallbackInfo& info,
                         google::protobuf::MessageLite* message);

// A new Node buffer holding a copy of the bytes.
Napi::Buffer<uint8_t> CopyToBuffer(Napi::Env env, const void* data,
                                   size_t size);

// Calls `function` with (null receiver) "" and a buffer of the serialized
// message; returns its result. Does nothing for an empty function.
Napi::Value CallbackWithMessage(Napi::Env env, const Napi::Function& function,
                                const google::protobuf::MessageLite& message);

struct ClickArguments {
  int32_t button = 0;
  int32_t count = 1;
};
// More clicks than anyone means, and each one a pair of input events.
inline constexpr int32_t kMaxClickCount = 100;
// Argument 0 is the button, argument 1 (when given) the count; both with
// ToInt32. Throws without argument 0, and a RangeError for a count outside
// 0 to kMaxClickCount (NaN counts as 0, as ToInt32 makes it).
ClickArguments ReadClickArguments(const Napi::CallbackInfo& info);

struct FinderArguments {
  std::shared_ptr<const Finder> finder;
  Napi::Function callback;
};
// Argument 0 is an ArrayBuffer holding a Request.Finder, argument 1 the
// callback. Throws a TypeError for another kind of value, a missing
// argument or bytes that are not a complete Request.Finder.
FinderArguments ReadFinderArguments(const Napi::CallbackInfo& info);

struct OcrArguments {
  std::shared_ptr<const Finder> finder;
  int32_t fontSize = 0;
  bool mode = false;
  int32_t thresholdDelta = 0;
  Napi::Function callback;
};
// The finder as above, then fontSize (ToInt32), mode (truthiness),
// thresholdDelta (ToInt32) and the callback (argument 4).
OcrArguments ReadOcrArguments(const Napi::CallbackInfo& info);

// ToInt32 of a value (coercing it as JavaScript does).
int32_t ToInt32(const Napi::Value& value);

}  // namespace velmo

#endif  // BOX_ADDON_NODE_HELPER_H_
