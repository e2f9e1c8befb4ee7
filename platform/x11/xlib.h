// The Xlib headers the backend uses, with Xlib's lower-case-hostile macros
// (Bool, Status, None) turned into ordinary names, so that these headers mix
// with ours and with GoogleTest in any order.
#ifndef BOX_PLATFORM_X11_XLIB_H_
#define BOX_PLATFORM_X11_XLIB_H_

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/XInput2.h>
// clang-format on

#undef Bool
#undef Status
#undef None
using Bool = int;
using Status = int;
inline constexpr long None = 0L;

#endif  // BOX_PLATFORM_X11_XLIB_H_
