// The text of an automation value, as VariantChangeType makes it: empty "";
// bool "True"/"False"; integers in decimal; doubles with up to 15
// significant digits ("0.1", "2", "1E+20"). An error value, an object or an
// array has none.
//
// Thread safety: a pure function.
#ifndef BOX_PLATFORM_VARIANT_TEXT_H_
#define BOX_PLATFORM_VARIANT_TEXT_H_

#include <optional>
#include <string>

#include "platform/automation_object.h"

namespace velmo::platform {

// The text of `value`, or nothing when it does not convert (see above).
std::optional<std::string> VariantText(const Variant& value);

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_VARIANT_TEXT_H_
