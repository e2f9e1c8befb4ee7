// Win32Application: the JavaScript object through which the JavaScript
// layer acts on one application window. It carries only the window handle;
// two objects for one handle act on the same window.
//
// Construction takes argument 0 as the handle: a number is taken as its
// integer value (truncated), a string is parsed as a decimal integer (white
// space and a sign allowed, parsing stops at the first non-digit). A number
// that is not finite or not a 32-bit value throws a RangeError; a string that
// does not start with a decimal integer throws an Error "invalid stoi
// argument", one too large "stoi argument out of range"; any other value a
// TypeError. Called as a plain function, the constructor constructs.
//
// Methods check their receiver: one that is not a Win32Application throws a
// TypeError ("Illegal invocation"), as a method signature would.
//
// Thread safety: the Node main thread only.
#ifndef BOX_ADDON_APPLICATION_H_
#define BOX_ADDON_APPLICATION_H_

#include <napi.h>

#include "platform/types.h"

namespace velmo {

// Defines the class; the constructor is kept in the environment's state and
// is not placed on the exports.
void RegisterApplicationClass(Napi::Env env);

// Reads a window handle argument by the construction rules above.
platform::WindowHandle ReadHandleArgument(const Napi::Value& value);

// The window handle of a method's receiver; throws the TypeError "Illegal
// invocation" when the receiver is not a Win32Application.
platform::WindowHandle ReceiverHandle(const Napi::CallbackInfo& info);

// A new Win32Application constructed with `id` (the caller's argument).
Napi::Object NewApplication(Napi::Env env, const Napi::Value& id);

}  // namespace velmo

#endif  // BOX_ADDON_APPLICATION_H_
