// An automation object for tests: members answered from values or handlers,
// interfaces from a list, and a log of what was called.
//
// A member is answered, in this order, by a handler set for its dispatch id,
// by a failure set for it, or by its value (a property put replaces the
// value). An unknown member fails with DISP_E_MEMBERNOTFOUND. After Kill()
// every call fails, as calls on the object of a closed program do.
//
// Thread safety: none; one test thread.
#ifndef BOX_PLATFORM_FAKES_FAKE_AUTOMATION_OBJECT_H_
#define BOX_PLATFORM_FAKES_FAKE_AUTOMATION_OBJECT_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/automation_object.h"

namespace velmo::automation {

class FakeAutomationObject
    : public platform::AutomationObject,
      public std::enable_shared_from_this<FakeAutomationObject> {
 public:
  using Handler = std::function<platform::CallStatus(
      platform::InvokeKind, const std::vector<platform::Variant>&,
      platform::Variant*)>;

  static std::shared_ptr<FakeAutomationObject> Make() {
    return std::make_shared<FakeAutomationObject>();
  }

  // Interfaces QueryInterface answers with this object; "*" answers all.
  FakeAutomationObject& Offer(std::string iid);
  FakeAutomationObject& Name(std::string name, platform::DispatchId id);
  FakeAutomationObject& Set(platform::DispatchId id, platform::Variant value);
  FakeAutomationObject& On(platform::DispatchId id, Handler handler);
  FakeAutomationObject& Fail(platform::DispatchId id, platform::HResult hr,
                             std::string message = {});
  void Kill(platform::HResult hr);

  // The value of a member as last set or put.
  const platform::Variant& value(platform::DispatchId id) {
    return values_[id];
  }
  // "get 6", "put 99", "call 304", in order.
  const std::vector<std::string>& log() const { return log_; }

  platform::CallStatus QueryInterface(
      std::string_view iid, platform::AutomationObjectPtr* out) override;
  platform::CallStatus GetIdOfName(std::string_view name,
                                   platform::DispatchId* id) override;
  platform::CallStatus Invoke(platform::DispatchId id,
                              platform::InvokeKind kind,
                              const std::vector<platform::Variant>& arguments,
                              platform::Variant* result) override;

 private:
  std::set<std::string, std::less<>> interfaces_;
  std::map<std::string, platform::DispatchId, std::less<>> names_;
  std::map<platform::DispatchId, platform::Variant> values_;
  std::map<platform::DispatchId, Handler> handlers_;
  std::map<platform::DispatchId, platform::CallStatus> failures_;
  std::vector<std::string> log_;
  platform::HResult dead_ = 0;
};

using FakeObjectPtr = std::shared_ptr<FakeAutomationObject>;

}  // namespace velmo::automation

#endif  // BOX_PLATFORM_FAKES_FAKE_AUTOMATION_OBJECT_H_
