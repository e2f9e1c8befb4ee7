// The sim's SAP GUI Scripting: one SAP GUI fake (driver/sap) holding the
// scene's windows that carry `sap` (platform/sim/fake_descriptions.h). It
// lives as long as the platform and is reloaded on a scene change, so the
// objects of the previous scene fail every call, as those of closed SAP GUI
// windows do, and the driver's window cache finds the new ones again.
//
// Thread safety: any thread; the fake and every object it hands out are used
// under one mutex (platform/sim/locked_automation_object.h).
#ifndef BOX_PLATFORM_SIM_SAP_SCRIPTING_H_
#define BOX_PLATFORM_SIM_SAP_SCRIPTING_H_

#include <memory>

#include "platform/sap_scripting.h"
#include "platform/sim/desktop.h"
#include "platform/sim/locked_automation_object.h"

namespace velmo {
class FakeSapGui;
}

namespace velmo::platform::sim {

class SimSapScripting : public SapScriptingHost {
 public:
  explicit SimSapScripting(Desktop& desktop);
  ~SimSapScripting() override;

  CallStatus CreateRotWrapper(std::unique_ptr<RotWrapper>* out) override;

 private:
  // REQUIRES: lock_.mutex held.
  void SyncLocked();

  Desktop& desktop_;
  AutomationLock lock_;
  std::shared_ptr<const Scene> scene_;
  std::unique_ptr<FakeSapGui> fake_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_SAP_SCRIPTING_H_
