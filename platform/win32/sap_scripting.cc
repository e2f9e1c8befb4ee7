/*
 * Reaches SAP GUI Scripting through COM. CreateRotWrapper creates the wrapper object from its
 * ProgID, runs it and keeps its IDispatch inside a Win32RotWrapper, whose GetObject resolves
 * GetROTEntry by name and calls it with the entry name.
 */
#include "platform/win32/sap_scripting.h"

#include "platform/win32/automation_object.h"
#include "platform/win32/errors.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {

CallStatus Win32RotWrapper::GetObject(std::string_view name,
                                      AutomationObjectPtr* out) {
  *out = nullptr;
  DispatchId id = 0;
  CallStatus status = wrapper_->GetIdOfName("GetROTEntry", &id);
  if (!status.ok()) return status;
  Variant entry;
  status = wrapper_->Invoke(id, InvokeKind::kMethod,
                            {Variant::String(std::string(name))}, &entry);
  if (!status.ok()) return status;
  // Nothing registered under the name: no object, and no failure.
  if (entry.type() == Variant::Type::kObject) *out = entry.object_value();
  return CallStatus::Ok();
}

CallStatus Win32SapScriptingHost::CreateRotWrapper(
    std::unique_ptr<RotWrapper>* out) {
  out->reset();
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"SapROTWr.SapROTWrapper", &clsid);
  if (FAILED(hr)) return StatusFromHResult(hr);
  IUnknown* unknown = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                        reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return StatusFromHResult(hr);
  // A failure of OleRun stays in hr, which skips QueryInterface and is reported only after the
  // IUnknown is released, so that reference is dropped on every path.
  hr = OleRun(unknown);
  IDispatch* dispatch = nullptr;
  if (SUCCEEDED(hr)) {
    hr = unknown->QueryInterface(IID_IDispatch,
                                 reinterpret_cast<void**>(&dispatch));
  }
  unknown->Release();
  if (FAILED(hr)) return StatusFromHResult(hr);
  *out = std::make_unique<Win32RotWrapper>(WrapDispatch(dispatch));
  // Drops the reference QueryInterface added, leaving the object to the wrapper made from it.
  dispatch->Release();
  return CallStatus::Ok();
}

}  // namespace velmo::platform::win32
