// The driver-level JavaScript functions on the module's exports.
//
// Argument handling (beyond node_helper.h's rules):
//  - getClipboard() returns { value, type: "text" } or undefined.
//  - setClipboard(text): a non-string sets nothing (the clipboard is still
//    opened and closed); blocks up to 300 ms while another program holds
//    the clipboard.
//  - open(target, parameters?): a non-string target does nothing; a
//    non-string parameters argument means none.
//  - getApplication(id): id as the Win32Application constructor reads it
//    (application.h); undefined when the window is not an application.
//  - getApplications(): throws an Error with the parser's text when
//    DERAZARI_APPLIST_VERSION is set but not a decimal integer.
//  - setDefaultOcrLanguage(language): any value, converted to a string as
//    JavaScript's String() does (a Symbol throws a TypeError).
//
// Thread safety: the Node main thread only.
#ifndef BOX_ADDON_DRIVER_FUNCTIONS_H_
#define BOX_ADDON_DRIVER_FUNCTIONS_H_

#include <napi.h>

namespace velmo {

// The functions before the input hooks are installed, in registration order.
void RegisterClipboardFunctions(Napi::Env env, Napi::Object exports);
// blockInput and unblockInput.
void RegisterInputFunctions(Napi::Env env, Napi::Object exports);
// getApplication ... clearTreeModes.
void RegisterApplicationFunctions(Napi::Env env, Napi::Object exports);

}  // namespace velmo

#endif  // BOX_ADDON_DRIVER_FUNCTIONS_H_
