/*
 * Tests the SAP scripting adapter. A FakeDispatch subclass answers GetROTEntry so name lookup and
 * reference counts can be checked. A real apartment checks that creation fails and leaves the
 * output empty on a machine without SAP GUI.
 */
#include "platform/win32/sap_scripting.h"

#include <gtest/gtest.h>

#include "platform/win32/automation_object.h"
#include "platform/win32/fake_dispatch.h"

namespace velmo::platform::win32 {
namespace {

// A running-object-table wrapper that knows one entry, "SAPGUI".
class FakeRot : public testing::FakeDispatch {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names,
                                          UINT count, LCID lcid,
                                          DISPID* ids) override {
    // The name is matched case-insensitively, as IDispatch names are; any other name goes to the
    // base class.
    if (count == 1 && _wcsicmp(names[0], L"GetROTEntry") == 0) {
      ids[0] = 100;
      return S_OK;
    }
    return FakeDispatch::GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* arg) override {
    if (id != 100) {
      return FakeDispatch::Invoke(id, iid, lcid, flags, params, result,
                                  exception, arg);
    }
    if (params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_BSTR) {
      return DISP_E_TYPEMISMATCH;
    }
    // Only "SAPGUI" yields an object. Any other string leaves result unset and still returns S_OK,
    // which GetObject reads as nothing registered.
    if (_wcsicmp(V_BSTR(&params->rgvarg[0]), L"SAPGUI") == 0) {
      V_VT(result) = VT_DISPATCH;
      V_DISPATCH(result) = new FakeDispatch();
    }
    return S_OK;
  }
};

TEST(RotWrapperTest, FindsTheRunningObjectByName) {
  auto* rot = new FakeRot();
  {
    Win32RotWrapper wrapper(WrapDispatch(rot));
    AutomationObjectPtr found;
    ASSERT_TRUE(wrapper.GetObject("SAPGUI", &found).ok());
    ASSERT_NE(found, nullptr);
    Variant value;
    // Relies on the FakeDispatch base answering property 1 with 42.
    EXPECT_TRUE(found->Invoke(1, InvokeKind::kPropertyGet, {}, &value).ok());
    EXPECT_EQ(value.int_value(), 42);

    // Not running: no object, yet no failure.
    ASSERT_TRUE(wrapper.GetObject("OTHER", &found).ok());
    EXPECT_EQ(found, nullptr);
  }
  // With the wrapper gone and found reset, only the reference from construction remains, so
  // wrapping kept no reference of its own.
  EXPECT_EQ(rot->refs(), 1u);
  rot->Release();
}

TEST(SapScriptingHostTest, WithoutSapGuiTheWrapperCannotBeCreated) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  Win32SapScriptingHost host;
  std::unique_ptr<RotWrapper> wrapper;
  const CallStatus status = host.CreateRotWrapper(&wrapper);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(wrapper, nullptr);
  CoUninitialize();
}

}  // namespace
}  // namespace velmo::platform::win32
