// SAP GUI Scripting's entry through COM: the "SapROTWr.SapROTWrapper"
// object, created from its ProgID and run, whose GetROTEntry method yields
// the running SAP GUI's object by name.
//
// Thread safety: the calling thread's apartment, which must be initialized.
#ifndef BOX_PLATFORM_WIN32_SAP_SCRIPTING_H_
#define BOX_PLATFORM_WIN32_SAP_SCRIPTING_H_

#include "platform/sap_scripting.h"

namespace velmo::platform::win32 {

// The wrapper over its automation object.
class Win32RotWrapper : public RotWrapper {
 public:
  // REQUIRES: wrapper != nullptr.
  explicit Win32RotWrapper(AutomationObjectPtr wrapper)
      : wrapper_(std::move(wrapper)) {}

  CallStatus GetObject(std::string_view name,
                       AutomationObjectPtr* out) override;

 private:
  AutomationObjectPtr wrapper_;
};

class Win32SapScriptingHost : public SapScriptingHost {
 public:
  CallStatus CreateRotWrapper(std::unique_ptr<RotWrapper>* out) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_SAP_SCRIPTING_H_
