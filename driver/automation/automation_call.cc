/*
 * Turns the status-returning automation seam into throwing calls, and converts result variants to
 * text, 32-bit integers and booleans. Get, Put and Call all go through the private Invoke. Invoke
 * turns a failed CallStatus into a ScriptingError that holds its HRESULT and message. GetObject
 * and CallObject add ObjectOf, which demands a non-null object result. The ScriptingError
 * constructor calls ComErrorText, so a thrown error carries text even when the platform gives no
 * message.
 */
#include "driver/automation/automation_call.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "platform/variant_text.h"

namespace velmo::automation {

using platform::CallStatus;
using platform::InvokeKind;

std::string HexHResult(HResult hr) {
  char text[16];
  // %08X pads to eight uppercase hex digits. "0x", eight digits and the terminator fit the 16-byte
  // buffer, e.g. 0x8002000B.
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

std::string ComErrorText(HResult hr, std::string_view system_message) {
  // Strips any run of trailing CR and LF, so "Unspecified error\r\n" becomes "Unspecified error".
  // A message made only of line breaks counts as no message.
  while (!system_message.empty() &&
         (system_message.back() == '\n' || system_message.back() == '\r')) {
    system_message.remove_suffix(1);
  }
  if (!system_message.empty()) return std::string(system_message);
  const uint32_t code = static_cast<uint32_t>(hr);
  char text[48];
  // The number is the low 16 bits less 0x200: 0x80040201 gives 1, and 0x8004FFFF gives 65535 - 512
  // = 65023.
  if (code >= 0x80040200u && code <= 0x8004FFFFu) {
    std::snprintf(text, sizeof(text), "IDispatch error #%d",
                  static_cast<int>(code & 0xFFFF) - 0x200);
  } else {
    std::snprintf(text, sizeof(text), "Unknown error 0x%0X", code);
  }
  return text;
}

namespace {

Variant Invoke(AutomationObject& object, DispatchId id, InvokeKind kind,
               const std::vector<Variant>& arguments) {
  Variant result;
  CallStatus status = object.Invoke(id, kind, arguments, &result);
  if (!status.ok()) throw ScriptingError(status);
  return result;
}

AutomationObjectPtr ObjectOf(const Variant& value) {
  // A non-object result or a null object throws E_POINTER with no message, so its text comes from
  // ComErrorText's fallback.
  if (value.type() != Variant::Type::kObject || !value.object_value()) {
    throw ScriptingError(platform::kEPointer, "");
  }
  return value.object_value();
}

}  // namespace

Variant Get(AutomationObject& object, DispatchId id,
            const std::vector<Variant>& arguments) {
  return Invoke(object, id, InvokeKind::kPropertyGet, arguments);
}

void Put(AutomationObject& object, DispatchId id, const Variant& value,
         std::vector<Variant> arguments) {
  // The new value goes after any index arguments. The vector is taken by value, so the caller's
  // list is not changed.
  arguments.push_back(value);
  Invoke(object, id, InvokeKind::kPropertyPut, arguments);
}

Variant Call(AutomationObject& object, DispatchId id,
             const std::vector<Variant>& arguments) {
  return Invoke(object, id, InvokeKind::kMethod, arguments);
}

AutomationObjectPtr GetObject(AutomationObject& object, DispatchId id,
                              const std::vector<Variant>& arguments) {
  return ObjectOf(Get(object, id, arguments));
}

AutomationObjectPtr CallObject(AutomationObject& object, DispatchId id,
                               const std::vector<Variant>& arguments) {
  return ObjectOf(Call(object, id, arguments));
}

AutomationObjectPtr QueryInterface(AutomationObject& object,
                                   std::string_view iid) {
  AutomationObjectPtr out;
  // A failing status and a successful query that yields null both give null here.
  if (!object.QueryInterface(iid, &out).ok()) return nullptr;
  return out;
}

AutomationObjectPtr RequireInterface(AutomationObject& object,
                                     std::string_view iid) {
  AutomationObjectPtr out;
  CallStatus status = object.QueryInterface(iid, &out);
  if (!status.ok()) throw ScriptingError(status);
  // A successful query that still gives no object throws E_NOINTERFACE instead of returning null.
  if (!out) throw ScriptingError(platform::kENoInterface, "");
  return out;
}

std::string ToText(const Variant& value) {
  std::optional<std::string> text = platform::VariantText(value);
  // VariantText gives no text for some variants, such as an Excel error value; these count as a
  // type mismatch.
  if (!text) throw ScriptingError(platform::kDispETypeMismatch, "");
  return *std::move(text);
}

int32_t ToInt32(const Variant& value) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  switch (value.type()) {
    case Variant::Type::kEmpty:
      return 0;
    case Variant::Type::kBool:
      // True becomes -1, as VARIANT_TRUE is.
      return value.bool_value() ? -1 : 0;
    case Variant::Type::kInt:
      // Integers are held in 64 bits, so values outside the int32 range, such as 2^40, throw
      // overflow instead of wrapping.
      if (value.int_value() < kMin || value.int_value() > kMax) {
        throw ScriptingError(platform::kDispEOverflow, "");
      }
      return static_cast<int32_t>(value.int_value());
    case Variant::Type::kDouble: {
      // Round half to even, as the automation conversion does.
      const double rounded = std::nearbyint(value.double_value());
      // The test is written negated so that NaN, which fails every comparison, also throws
      // overflow. 3e9 exceeds 2147483647 and throws as well.
      if (!(rounded >= kMin && rounded <= kMax)) {
        throw ScriptingError(platform::kDispEOverflow, "");
      }
      return static_cast<int32_t>(rounded);
    }
    case Variant::Type::kString: {
      const std::string& s = value.string_value();
      int32_t out = 0;
      // from_chars accepts an optional minus sign followed by decimal digits. It takes no leading
      // space and no plus sign.
      auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
      // This is checked first because "99999999999" parses as digits but does not fit, so it is an
      // overflow and not a mismatch.
      if (error == std::errc::result_out_of_range) {
        throw ScriptingError(platform::kDispEOverflow, "");
      }
      // Trailing characters make the text a mismatch: for "12x", parsing stops at x, short of the
      // end.
      if (error != std::errc() || end != s.data() + s.size() || s.empty()) {
        throw ScriptingError(platform::kDispETypeMismatch, "");
      }
      return out;
    }
    default:
      // Objects, errors and other unlisted types do not convert.
      throw ScriptingError(platform::kDispETypeMismatch, "");
  }
}

bool ToBool(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kEmpty:
      return false;
    case Variant::Type::kBool:
    case Variant::Type::kInt:
      // Any non-zero value is true, e.g. 2 gives true.
      return value.int_value() != 0;
    case Variant::Type::kDouble:
      return value.double_value() != 0;
    default:
      // Unlike ToInt32, strings are not parsed here; they throw a mismatch.
      throw ScriptingError(platform::kDispETypeMismatch, "");
  }
}

}  // namespace velmo::automation
