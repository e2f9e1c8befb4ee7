// Test support: an IDispatch object of the tests, with a few members that
// exercise what the adapter must translate, and a reference count the tests
// read to catch leaks. Header-only, so the backend library stays free of it.
//
// Members (name, dispatch id):
//   "Value"  1  property: get returns the last value put (initially 42)
//   "Fail"   2  method: raises DISP_E_EXCEPTION with "Zelle gesperrt"
//   "Minus"  3  method: first argument minus the second (order matters)
//   "Grid"   4  property: a 2 x 3 SAFEARRAY of VARIANTs, bounds from 1,
//               element (r, c) = r * 10 + c
//   "Child"  5  property: another FakeDispatch
//   "Date"   6  property: VT_DATE 2.5 (1900-01-01 12:00)
//   "Bad"    7  method: fails with E_FAIL, no exception information
#ifndef BOX_PLATFORM_WIN32_FAKE_DISPATCH_H_
#define BOX_PLATFORM_WIN32_FAKE_DISPATCH_H_

#include <atomic>
#include <cwchar>

#include "platform/win32/os.h"

namespace velmo::platform::win32::testing {

// {6A3F5C10-0B1E-4C2B-9C55-2D7E0F1A9B01}: an interface the fake answers to.
inline constexpr IID kFakeInterface = {
    0x6A3F5C10,
    0x0B1E,
    0x4C2B,
    {0x9C, 0x55, 0x2D, 0x7E, 0x0F, 0x1A, 0x9B, 0x01}};

class FakeDispatch : public IDispatch {
 public:
  FakeDispatch() {
    VariantInit(&value_), V_VT(&value_) = VT_I4, V_I4(&value_) = 42;
  }
  virtual ~FakeDispatch() { VariantClear(&value_); }

  ULONG refs() const { return refs_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kFakeInterface) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count,
                                          LCID, DISPID* ids) override {
    static const wchar_t* const kNames[] = {
        L"Value", L"Fail", L"Minus", L"Grid", L"Child", L"Date", L"Bad"};
    if (count != 1) return E_INVALIDARG;
    for (DISPID i = 0; i < 7; ++i) {
      if (_wcsicmp(names[0], kNames[i]) == 0) {
        ids[0] = i + 1;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT*) override {
    last_flags = flags;
    switch (id) {
      case 1:
        if (flags & DISPATCH_PROPERTYPUT) {
          if (params->cNamedArgs != 1 ||
              params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            return DISP_E_PARAMNOTOPTIONAL;
          }
          return VariantCopy(&value_, &params->rgvarg[0]);
        }
        return VariantCopy(result, &value_);
      case 2:
        exception->wCode = 0;
        exception->scode = static_cast<SCODE>(0x800A03EC);
        exception->bstrDescription = SysAllocString(L"Zelle gesperrt");
        exception->bstrSource = SysAllocString(L"Fake");
        return DISP_E_EXCEPTION;
      case 3: {
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        // rgvarg holds the last argument first.
        V_VT(result) = VT_I4;
        V_I4(result) = V_I4(&params->rgvarg[1]) - V_I4(&params->rgvarg[0]);
        return S_OK;
      }
      case 4: {
        SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}};
        SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
        for (LONG r = 1; r <= 2; ++r) {
          for (LONG c = 1; c <= 3; ++c) {
            LONG index[2] = {r, c};
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = VT_I4;
            V_I4(&v) = r * 10 + c;
            SafeArrayPutElement(array, index, &v);
          }
        }
        V_VT(result) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(result) = array;
        return S_OK;
      }
      case 5:
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = new FakeDispatch();
        return S_OK;
      case 6:
        V_VT(result) = VT_DATE;
        V_DATE(result) = 2.5;
        return S_OK;
      case 7:
        return E_FAIL;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

  WORD last_flags = 0;

 private:
  std::atomic<ULONG> refs_{1};
  VARIANT value_;
};

}  // namespace velmo::platform::win32::testing

#endif  // BOX_PLATFORM_WIN32_FAKE_DISPATCH_H_
