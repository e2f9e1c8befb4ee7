// Calling automation objects (platform/automation_object.h) from the SAP GUI
// and Excel code.
//
// The seam reports failures as values; the SAP and Excel walks are written
// around the places where a failure is caught (a failing call deep inside a
// component ends the walk at a named level), so inside them a failing call
// throws ScriptingError, the counterpart of the COM support library's
// _com_error. It never leaves the entry points of those walks.
//
// Thread safety: plain functions; objects as their owners allow.
#ifndef BOX_DRIVER_AUTOMATION_AUTOMATION_CALL_H_
#define BOX_DRIVER_AUTOMATION_AUTOMATION_CALL_H_

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation_object.h"

namespace velmo::automation {

using platform::AutomationObject;
using platform::AutomationObjectPtr;
using platform::DispatchId;
using platform::HResult;
using platform::Variant;

// "0x80004005".
std::string HexHResult(HResult hr);

// The text of a failing HRESULT: the system's message without its trailing
// line break; when there is none, "IDispatch error #N" (N: the low 16 bits
// less 512) for 0x80040200 to 0x8004FFFF, else "Unknown error 0x8XXXXXXX".
std::string ComErrorText(HResult hr, std::string_view system_message);

// A failing automation call.
class ScriptingError : public std::exception {
 public:
  ScriptingError(HResult hr, std::string_view system_message)
      : hr_(hr), text_(ComErrorText(hr, system_message)) {}
  explicit ScriptingError(const platform::CallStatus& status)
      : ScriptingError(status.hr, status.message) {}

  HResult hr() const { return hr_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  HResult hr_;
  std::string text_;
};

// REQUIRES of all: a non-null object. Each throws ScriptingError on failure.
Variant Get(AutomationObject& object, DispatchId id,
            const std::vector<Variant>& arguments = {});
void Put(AutomationObject& object, DispatchId id, const Variant& value,
         std::vector<Variant> arguments = {});
Variant Call(AutomationObject& object, DispatchId id,
             const std::vector<Variant>& arguments = {});

// The object a property or method gives; a null or non-object result throws
// ScriptingError(E_POINTER), as a smart pointer used for a call would.
AutomationObjectPtr GetObject(AutomationObject& object, DispatchId id,
                              const std::vector<Variant>& arguments = {});
AutomationObjectPtr CallObject(AutomationObject& object, DispatchId id,
                               const std::vector<Variant>& arguments = {});

// The object seen through `iid`, or null when it does not offer it.
AutomationObjectPtr QueryInterface(AutomationObject& object,
                                   std::string_view iid);
// The same, throwing ScriptingError when it does not.
AutomationObjectPtr RequireInterface(AutomationObject& object,
                                     std::string_view iid);

// Conversions as VariantChangeType makes them; a value that does not convert
// throws ScriptingError(DISP_E_TYPEMISMATCH), one out of range
// ScriptingError(DISP_E_OVERFLOW).
//  - text: platform::VariantText (platform/variant_text.h).
//  - 32-bit integer: integers in range; doubles rounded half to even; bool
//    -1/0; decimal text.
//  - bool: bool; numbers non-zero.
std::string ToText(const Variant& value);
int32_t ToInt32(const Variant& value);
bool ToBool(const Variant& value);

}  // namespace velmo::automation

#endif  // BOX_DRIVER_AUTOMATION_AUTOMATION_CALL_H_
