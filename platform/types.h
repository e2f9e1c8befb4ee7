// Values shared by every concern of the platform seam.
//
// The seam keeps the semantics of the Windows interfaces the driver was
// designed against: 32-bit window handles, RECTs whose right and bottom edges
// lie outside, error codes as numbers. A backend for another desktop
// translates into these terms; the driver's algorithms never see anything
// else.
//
// All types here are plain values, safe to copy between threads.
#ifndef BOX_PLATFORM_TYPES_H_
#define BOX_PLATFORM_TYPES_H_

#include <cstdint>

namespace velmo::platform {

// A top-level or child window. The value is what the desktop hands out
// (an HWND's low 32 bits, an X window id); it may be negative when read as
// signed. 0 is never a window.
using WindowHandle = int32_t;
inline constexpr WindowHandle kNoWindow = 0;

using ProcessId = uint32_t;

// A keyboard layout (an HKL's low 32 bits: language id in the low word,
// layout id in the high word, such as 0x04090409 for US English).
using LayoutHandle = uint32_t;

// A numeric error code as GetLastError reports it; 0 is no error.
using ErrorCode = uint32_t;

inline constexpr ErrorCode kErrorAccessDenied = 5;
// ERROR_INVALID_PARAMETER, for a hot key on a virtual key that no key of the
// keyboard is (a desktop whose keyboard map may lack keys).
inline constexpr ErrorCode kErrorNoKeyForVirtualKey = 87;
inline constexpr ErrorCode kErrorInvalidWindowHandle = 1400;
inline constexpr ErrorCode kErrorHotKeyAlreadyRegistered = 1409;
inline constexpr ErrorCode kErrorHotKeyNotRegistered = 1419;

// A COM-style result code of the accessibility interfaces: negative values are
// failures.
using HResult = int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057);
inline constexpr HResult kUiaElementNotAvailable =
    static_cast<HResult>(0x80040201);

// A screen rectangle as Windows' RECT: left and top inside, right and bottom
// just outside. Width and height are right - left and bottom - top.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int64_t Width() const { return static_cast<int64_t>(right) - left; }
  int64_t Height() const { return static_cast<int64_t>(bottom) - top; }
  bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
  bool Contains(int32_t x, int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_TYPES_H_
