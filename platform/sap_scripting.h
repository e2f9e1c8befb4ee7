// SAP GUI Scripting's entry point: the Running Object Table wrapper that a
// SAP GUI installation registers, through which the running SAP GUI's
// automation object is found by name ("SAPGUI").
//
// Without SAP GUI installed the wrapper cannot be created; without SAP GUI
// running the lookup succeeds but yields no object.
//
// Thread safety: as automation objects (platform/automation_object.h): the
// wrapper and what it yields belong to the creating thread's apartment.
#ifndef BOX_PLATFORM_SAP_SCRIPTING_H_
#define BOX_PLATFORM_SAP_SCRIPTING_H_

#include <memory>
#include <string_view>

#include "platform/automation_object.h"

namespace velmo::platform {

class RotWrapper {
 public:
  virtual ~RotWrapper() = default;

  // The object registered under `name`; a null `out` with a successful status
  // when none is. A failing call is a scripting error.
  virtual CallStatus GetObject(std::string_view name,
                               AutomationObjectPtr* out) = 0;
};

class SapScriptingHost {
 public:
  virtual ~SapScriptingHost() = default;

  // Creates the wrapper object (any server context), runs it and queries its
  // interface. A failure means SAP GUI is not installed.
  virtual CallStatus CreateRotWrapper(std::unique_ptr<RotWrapper>* out) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_SAP_SCRIPTING_H_
