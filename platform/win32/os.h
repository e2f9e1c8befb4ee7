// The one include of the Windows headers for this backend's sources.
//
// <windows.h> defines function-like names as macros (GetClassName becomes
// GetClassNameW, GetObject GetObjectW); the seam has members of those names,
// so the macros are removed here and the backend calls the W functions by
// their full names. Include this after every header of our own.
#ifndef BOX_PLATFORM_WIN32_OS_H_
#define BOX_PLATFORM_WIN32_OS_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <shellapi.h>
#include <psapi.h>
// clang-format on

#undef GetClassName
#undef GetObject
#undef MapVirtualKey

#endif  // BOX_PLATFORM_WIN32_OS_H_
