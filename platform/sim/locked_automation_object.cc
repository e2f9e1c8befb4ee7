/*
 * Wraps automation objects so that every call on them runs under one shared recursive mutex, and
 * applies the same wrapping to everything those calls hand back. LockObject wraps a single object,
 * and never wraps one twice. LockVariant and UnlockVariant use MapObjects to add or remove the
 * wrapping on each object inside a variant. Invoke unwraps its arguments before it takes the lock
 * and wraps its answer afterwards, and QueryInterface wraps the interface it finds.
 */
#include "platform/sim/locked_automation_object.h"

#include <utility>

namespace velmo::platform::sim {
namespace {

// Rebuilds `value` with `map` applied to every object in it; other values
// are returned as they are.
template <typename Map>
Variant MapObjects(const Variant& value, const Map& map) {
  if (value.type() == Variant::Type::kObject) {
    return Variant::Object(map(value.object_value()));
  }
  // A value that is neither an object nor an array comes back unchanged.
  if (value.type() != Variant::Type::kArray) return value;
  const std::vector<int32_t>& extents = value.extents();
  size_t count = 1;
  for (int32_t extent : extents) count *= static_cast<size_t>(extent);
  // Only two-dimensional arrays with at least one element are walked. For extents {3, 2}, count is
  // 6, while any zero extent gives 0 and the array is returned as it is.
  if (extents.size() != 2 || count == 0) return value;
  std::vector<Variant> elements;
  elements.reserve(count);
  bool changed = false;
  // At is indexed from 1, row first. Elements are collected row by row, so for {2, 3} the order is
  // (1,1), (1,2), (1,3), (2,1) and so on, and Variant::Array is given them in that order.
  for (int32_t row = 1; row <= extents[0]; ++row) {
    for (int32_t column = 1; column <= extents[1]; ++column) {
      const Variant& element = *value.At(row, column);
      changed = changed || element.type() == Variant::Type::kObject ||
                element.type() == Variant::Type::kArray;
      elements.push_back(MapObjects(element, map));
    }
  }
  // When no element was an object or a nested array, nothing could have changed, so the original
  // value is returned instead of the rebuilt copy.
  if (!changed) return value;
  return Variant::Array(extents, std::move(elements));
}

}  // namespace

AutomationObjectPtr LockObject(AutomationObjectPtr object,
                               const AutomationLock& lock) {
  if (!object) return object;
  // An object that is already a wrapper is returned as it is, so wrapping it again never stacks
  // one wrapper inside another.
  if (std::dynamic_pointer_cast<LockedAutomationObject>(object)) return object;
  return std::make_shared<LockedAutomationObject>(std::move(object), lock);
}

Variant LockVariant(const Variant& value, const AutomationLock& lock) {
  return MapObjects(value, [&lock](const AutomationObjectPtr& object) {
    return LockObject(object, lock);
  });
}

Variant UnlockVariant(const Variant& value) {
  return MapObjects(value, [](const AutomationObjectPtr& object) {
    // Only wrappers are replaced, each by the object it holds; any other object passes through
    // unchanged.
    auto locked = std::dynamic_pointer_cast<LockedAutomationObject>(object);
    return locked ? locked->inner() : object;
  });
}

CallStatus LockedAutomationObject::QueryInterface(std::string_view iid,
                                                  AutomationObjectPtr* out) {
  // The interface found is wrapped while the lock is still held. A null answer stays null because
  // LockObject returns null for null.
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  AutomationObjectPtr found;
  CallStatus status = inner_->QueryInterface(iid, &found);
  *out = LockObject(std::move(found), lock_);
  return status;
}

CallStatus LockedAutomationObject::GetIdOfName(std::string_view name,
                                               DispatchId* id) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  return inner_->GetIdOfName(name, id);
}

CallStatus LockedAutomationObject::Invoke(DispatchId id, InvokeKind kind,
                                          const std::vector<Variant>& arguments,
                                          Variant* result) {
  // Arguments are unwrapped before the lock is taken, so the inner object receives its own objects
  // rather than wrappers around them.
  std::vector<Variant> inner_arguments;
  inner_arguments.reserve(arguments.size());
  for (const Variant& argument : arguments) {
    inner_arguments.push_back(UnlockVariant(argument));
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  Variant answer;
  // The inner call writes into a local variant, which is wrapped into *result only when the caller
  // asked for a result. A null result pointer is passed on to the inner call as null.
  CallStatus status =
      inner_->Invoke(id, kind, inner_arguments, result ? &answer : nullptr);
  if (result) *result = LockVariant(answer, lock_);
  return status;
}

}  // namespace velmo::platform::sim
