/*
 * Converts a Variant to text by switching on its type. Doubles are formatted with %.15G into a
 * 40-byte buffer, and any type the switch does not name yields nullopt.
 */
#include "platform/variant_text.h"

#include <cstdio>

namespace velmo::platform {

std::optional<std::string> VariantText(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kEmpty:
      return std::string();
    case Variant::Type::kBool:
      return value.bool_value() ? "True" : "False";
    case Variant::Type::kInt:
      return std::to_string(value.int_value());
    case Variant::Type::kDouble: {
      char text[40];
      std::snprintf(text, sizeof(text), "%.15G", value.double_value());
      return text;
    }
    case Variant::Type::kString:
      return value.string_value();
    default:
      return std::nullopt;
  }
}

}  // namespace velmo::platform
