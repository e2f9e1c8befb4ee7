// GDI pictures as velmo::Images: a rectangle of a device context and an
// icon, both read through a 32-bit top-down DIB section.
//
// Thread safety: pure functions over the handles given.
#ifndef BOX_PLATFORM_WIN32_GDI_H_
#define BOX_PLATFORM_WIN32_GDI_H_

#include <cstdint>
#include <optional>

#include "core/image/image.h"
#include "platform/types.h"

namespace velmo::platform::win32 {

// The icon behind an HICON (given as an integer) with its alpha: the colour
// bitmap's own alpha, or, for icons without one, opaque where the mask is
// clear. No value when the handle is not an icon.
std::optional<Image> IconToImage(intptr_t icon);

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_GDI_H_
