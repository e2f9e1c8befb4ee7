// The seam's AutomationObject over IDispatch: QueryInterface by id,
// GetIDsOfNames, Invoke with DISPPARAMS built from Variants, and VARIANTs
// (SAFEARRAYs included) turned back into Variants.
//
// Every failure is a CallStatus from platform/win32/errors.h; an exception
// the object raises (DISP_E_EXCEPTION) carries the object's own text.
//
// Ownership: a DispatchObject holds one reference on its IDispatch and
// releases it when destroyed.
// Thread safety: the object belongs to the apartment it was obtained in.
#ifndef BOX_PLATFORM_WIN32_AUTOMATION_OBJECT_H_
#define BOX_PLATFORM_WIN32_AUTOMATION_OBJECT_H_

#include "platform/automation_object.h"

struct IDispatch;
struct tagVARIANT;

namespace velmo::platform::win32 {

class DispatchObject : public AutomationObject {
 public:
  // Takes a reference of its own on `dispatch`.
  // REQUIRES: dispatch != nullptr.
  explicit DispatchObject(IDispatch* dispatch);
  ~DispatchObject() override;
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  // REQUIRES: `iid` names an interface derived from IDispatch (a dual
  // interface), as the object models the driver reaches are.
  CallStatus QueryInterface(std::string_view iid,
                            AutomationObjectPtr* out) override;
  CallStatus GetIdOfName(std::string_view name, DispatchId* id) override;
  CallStatus Invoke(DispatchId id, InvokeKind kind,
                    const std::vector<Variant>& arguments,
                    Variant* result) override;

  IDispatch* dispatch() const { return dispatch_; }

 private:
  IDispatch* dispatch_;
};

// A shared object for `dispatch` (null gives null).
AutomationObjectPtr WrapDispatch(IDispatch* dispatch);

// VARIANT <-> Variant. ToVariant's result must be cleared by the caller
// (VariantClear). FromVariant never fails: kinds it does not know become
// kEmpty.
void ToVariant(const Variant& value, tagVARIANT* out);
Variant FromVariant(const tagVARIANT& value);

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_AUTOMATION_OBJECT_H_
