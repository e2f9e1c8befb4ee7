/*
 * An AutomationObject test double that chained builder calls configure. Offer adds interface ids,
 * Name adds dispatch ids, Set adds stored values, On adds handlers and Fail adds canned failures.
 * Invoke logs each call, then resolves it in a fixed order: a killed object, a handler, a canned
 * failure, a put that stores its value, and finally a stored value. A put therefore changes what a
 * later get of the same id returns.
 */
#include "platform/fakes/fake_automation_object.h"

#include <utility>

namespace velmo::automation {

using platform::CallStatus;
using platform::InvokeKind;
using platform::Variant;

// The iid "*" makes QueryInterface accept any interface.
FakeAutomationObject& FakeAutomationObject::Offer(std::string iid) {
  interfaces_.insert(std::move(iid));
  return *this;
}

FakeAutomationObject& FakeAutomationObject::Name(std::string name,
                                                 platform::DispatchId id) {
  names_[std::move(name)] = id;
  return *this;
}

FakeAutomationObject& FakeAutomationObject::Set(platform::DispatchId id,
                                                Variant value) {
  values_[id] = std::move(value);
  return *this;
}

FakeAutomationObject& FakeAutomationObject::On(platform::DispatchId id,
                                               Handler handler) {
  handlers_[id] = std::move(handler);
  return *this;
}

FakeAutomationObject& FakeAutomationObject::Fail(platform::DispatchId id,
                                                 platform::HResult hr,
                                                 std::string message) {
  failures_[id] = CallStatus::Failed(hr, std::move(message));
  return *this;
}

// Only a negative hr kills the object. Every call checks dead_ < 0, so a non-negative hr leaves it
// answering.
void FakeAutomationObject::Kill(platform::HResult hr) { dead_ = hr; }

CallStatus FakeAutomationObject::QueryInterface(
    std::string_view iid, platform::AutomationObjectPtr* out) {
  *out = nullptr;
  if (dead_ < 0) return CallStatus::Failed(dead_);
  if (interfaces_.count("*") == 0 &&
      interfaces_.find(iid) == interfaces_.end()) {
    return CallStatus::Failed(platform::kENoInterface);
  }
  *out = shared_from_this();
  return CallStatus::Ok();
}

CallStatus FakeAutomationObject::GetIdOfName(std::string_view name,
                                             platform::DispatchId* id) {
  if (dead_ < 0) return CallStatus::Failed(dead_);
  auto it = names_.find(name);
  if (it == names_.end())
    return CallStatus::Failed(platform::kDispEUnknownName);
  *id = it->second;
  return CallStatus::Ok();
}

CallStatus FakeAutomationObject::Invoke(platform::DispatchId id,
                                        InvokeKind kind,
                                        const std::vector<Variant>& arguments,
                                        Variant* result) {
  const char* verb = kind == InvokeKind::kPropertyPut ? "put "
                     : kind == InvokeKind::kMethod    ? "call "
                                                      : "get ";
  // Entries read like "get 6" and are logged before the dead check, so calls on a killed object
  // still appear.
  log_.push_back(verb + std::to_string(id));
  if (dead_ < 0) return CallStatus::Failed(dead_);
  Variant ignored;
  // Handlers and the stored-value path can always write through result, even when the caller
  // passed null.
  if (!result) result = &ignored;
  // A handler takes precedence over a canned failure and over stored values, for every invoke
  // kind.
  if (auto h = handlers_.find(id); h != handlers_.end()) {
    return h->second(kind, arguments, result);
  }
  if (auto f = failures_.find(id); f != failures_.end()) return f->second;
  if (kind == InvokeKind::kPropertyPut) {
    if (arguments.empty()) return CallStatus::Failed(platform::kEInvalidArg);
    // Only the last argument is kept; any index arguments before it are ignored.
    values_[id] = arguments.back();
    return CallStatus::Ok();
  }
  auto v = values_.find(id);
  // Gets and method calls alike return the stored value, and without one they fail as member not
  // found.
  if (v == values_.end()) {
    return CallStatus::Failed(platform::kDispEMemberNotFound);
  }
  *result = v->second;
  return CallStatus::Ok();
}

}  // namespace velmo::automation
