// Automation objects of the sim's fakes made safe to share between threads.
//
// The fakes of SAP GUI and Excel (driver/sap, driver/excel) are written for
// one test thread; on the sim the update loop, getTree workers and click
// evaluations may walk the same scene at once. Every object a sim host hands
// out is therefore a LockedAutomationObject: each call takes the host's
// mutex, runs on the fake, and wraps the objects it answers (out parameters
// and variants, arrays included) in the same way. Objects passed in as
// arguments are unwrapped first, so a fake that recognises its own objects
// (Excel's Intersect) still does.
//
// Ownership: a wrapper keeps the fake object alive and, through `keep_alive`,
// whatever that object relies on (the fake it came from), so objects outlive
// a scene change safely; the mutex is shared by the host and its wrappers.
// Thread safety: any thread.
#ifndef BOX_PLATFORM_SIM_LOCKED_AUTOMATION_OBJECT_H_
#define BOX_PLATFORM_SIM_LOCKED_AUTOMATION_OBJECT_H_

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/automation_object.h"

namespace velmo::platform::sim {

struct AutomationLock {
  std::shared_ptr<std::recursive_mutex> mutex =
      std::make_shared<std::recursive_mutex>();
  std::shared_ptr<const void> keep_alive;
};

class LockedAutomationObject : public AutomationObject {
 public:
  LockedAutomationObject(AutomationObjectPtr inner, AutomationLock lock)
      : inner_(std::move(inner)), lock_(std::move(lock)) {}

  CallStatus QueryInterface(std::string_view iid,
                            AutomationObjectPtr* out) override;
  CallStatus GetIdOfName(std::string_view name, DispatchId* id) override;
  CallStatus Invoke(DispatchId id, InvokeKind kind,
                    const std::vector<Variant>& arguments,
                    Variant* result) override;

  const AutomationObjectPtr& inner() const { return inner_; }

 private:
  AutomationObjectPtr inner_;
  AutomationLock lock_;
};

// `object` wrapped (null stays null).
AutomationObjectPtr LockObject(AutomationObjectPtr object,
                               const AutomationLock& lock);
// `value` with every object in it wrapped, or unwrapped.
Variant LockVariant(const Variant& value, const AutomationLock& lock);
Variant UnlockVariant(const Variant& value);

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_LOCKED_AUTOMATION_OBJECT_H_
