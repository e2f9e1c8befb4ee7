/*
 * Adapts a COM IDispatch to the AutomationObject interface and converts values between VARIANT and
 * Variant in both directions. A DispatchObject holds one AddRef'd pointer for its whole life.
 * QueryInterface, GetIdOfName and Invoke each forward to that IDispatch and turn the HRESULT into
 * a CallStatus. Invoke converts its arguments with ToVariant and converts the returned VARIANT
 * with FromVariant, which hands SAFEARRAYs to FromSafeArray and wraps returned interfaces with
 * WrapDispatch. Tables travel row by row in both directions, so a table read and written back
 * keeps its shape.
 */
#include "platform/win32/automation_object.h"

#include <string>

#include "platform/win32/convert.h"
#include "platform/win32/errors.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

// Flattens a one- or two-dimensional SAFEARRAY into a Variant array of its extents and its
// elements in row-major order. An array of any other rank, or one whose element type cannot be
// read, gives an empty Variant rather than a failure.
Variant FromSafeArray(SAFEARRAY* array) {
  const UINT dims = SafeArrayGetDim(array);
  VARTYPE type = VT_EMPTY;
  if (dims == 0 || dims > 2 || FAILED(SafeArrayGetVartype(array, &type))) {
    return Variant();
  }
  std::vector<int32_t> extents;
  std::vector<LONG> lower;
  for (UINT d = 1; d <= dims; ++d) {
    LONG lo = 0;
    // hi starts one below lo, so a failed bound query gives an extent of zero instead of an
    // undefined size.
    LONG hi = -1;
    SafeArrayGetLBound(array, d, &lo);
    SafeArrayGetUBound(array, d, &hi);
    extents.push_back(static_cast<int32_t>(hi >= lo ? hi - lo + 1 : 0));
    lower.push_back(lo);
  }
  // The element count is the product of the extents, so any empty dimension makes it zero and the
  // loop below reads nothing.
  size_t count = 1;
  for (int32_t e : extents) count *= static_cast<size_t>(e);
  std::vector<Variant> elements;
  elements.reserve(count);
  // The leftmost dimension (rows) first, the last one varying fastest; the
  // first index of SafeArrayGetElement is the leftmost dimension's.
  std::vector<LONG> index(lower);
  // Each flat position n is split into one index per dimension, each offset by its lower bound.
  // For extents {2, 3} and lower bounds {1, 1}, n = 4 gives index[1] = 1 + 4 % 3 = 2; the
  // remaining 1 then gives index[0] = 1 + 1 % 2 = 2, which is row 2, column 2.
  for (size_t n = 0; n < count; ++n) {
    size_t rest = n;
    for (size_t d = dims; d-- > 0;) {
      index[d] = lower[d] + static_cast<LONG>(rest % extents[d]);
      rest /= extents[d];
    }
    VARIANT element;
    VariantInit(&element);
    // An array of VARIANTs is read straight into the VARIANT. A failed read still appends an empty
    // element, so the element count stays equal to the product of the extents.
    if (type == VT_VARIANT) {
      if (SUCCEEDED(SafeArrayGetElement(array, index.data(), &element))) {
        elements.push_back(FromVariant(element));
      } else {
        elements.emplace_back();
      }
    } else {
      // An array of a plain type: read each element through a VARIANT of
      // that type (strings and objects are copied by the call).
      V_VT(&element) = type;
      // The element is written into the VARIANT's value union, whose members all start at the same
      // address, so a value of any plain type fits where V_I8 points.
      if (SUCCEEDED(
              SafeArrayGetElement(array, index.data(), &V_I8(&element)))) {
        elements.push_back(FromVariant(element));
      } else {
        // The type tag is reset so that VariantClear below does not free a value that was never
        // written.
        V_VT(&element) = VT_EMPTY;
        elements.emplace_back();
      }
    }
    // Releases whatever copy the read made (a BSTR or an interface reference) after FromVariant
    // has taken what it needs.
    VariantClear(&element);
  }
  return Variant::Array(std::move(extents), std::move(elements));
}

}  // namespace

// Adds the reference this object owns. The destructor gives it back, and copying is deleted so the
// count stays balanced.
DispatchObject::DispatchObject(IDispatch* dispatch) : dispatch_(dispatch) {
  dispatch_->AddRef();
}

DispatchObject::~DispatchObject() { dispatch_->Release(); }

// Null in gives null out, so an empty VT_DISPATCH passes through FromVariant as a null object.
AutomationObjectPtr WrapDispatch(IDispatch* dispatch) {
  if (dispatch == nullptr) return nullptr;
  return std::make_shared<DispatchObject>(dispatch);
}

// Parses iid as a GUID string and asks the wrapped object for that interface; *out is cleared
// first so every failure leaves it null. Text that does not parse gives kEInvalidArg, and a call
// that reports success but returns no pointer is treated as kENoInterface.
CallStatus DispatchObject::QueryInterface(std::string_view iid,
                                          AutomationObjectPtr* out) {
  *out = nullptr;
  std::wstring text = ToWide(iid);
  IID id;
  if (FAILED(IIDFromString(text.c_str(), &id))) {
    return StatusFromHResult(kEInvalidArg);
  }
  void* found = nullptr;
  const HRESULT hr = dispatch_->QueryInterface(id, &found);
  if (FAILED(hr) || found == nullptr) {
    return StatusFromHResult(FAILED(hr) ? hr : kENoInterface);
  }
  // The result is treated as an IDispatch, which holds for the dual interfaces the header
  // requires.
  auto* dispatch = static_cast<IDispatch*>(found);
  *out = WrapDispatch(dispatch);
  // QueryInterface handed back a reference of its own, and the wrapper has taken another. This one
  // is released so that only the wrapper's remains.
  dispatch->Release();
  return CallStatus::Ok();
}

// Looks up one member name in the system default locale; *id is written only on success.
CallStatus DispatchObject::GetIdOfName(std::string_view name, DispatchId* id) {
  std::wstring wide = ToWide(name);
  LPOLESTR names[] = {wide.data()};
  DISPID found = DISPID_UNKNOWN;
  const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1,
                                              LOCALE_SYSTEM_DEFAULT, &found);
  if (FAILED(hr)) return StatusFromHResult(hr);
  *id = found;
  return CallStatus::Ok();
}

// Calls a member by id in four steps: convert the arguments and reverse them into DISPPARAMS, make
// the call, free the temporaries, then map the outcome to a CallStatus. *result, when given, is
// written only on success, so a caller's value survives a failed call.
CallStatus DispatchObject::Invoke(DispatchId id, InvokeKind kind,
                                  const std::vector<Variant>& arguments,
                                  Variant* result) {
  // DISPPARAMS holds the arguments last first.
  std::vector<VARIANT> args(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Reversed so the caller's first argument ends up last: for {10, 3}, args[1] holds 10 and
    // args[0] holds 3.
    ToVariant(arguments[i], &args[arguments.size() - 1 - i]);
  }
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.cArgs = static_cast<UINT>(args.size());
  // A property put must name its value argument DISPID_PROPERTYPUT, or IDispatch::Invoke rejects
  // the call.
  if (kind == InvokeKind::kPropertyPut) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  VARIANT out;
  VariantInit(&out);
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  // The kind is passed straight through as the flags word, and a property put gets no result
  // VARIANT.
  const HRESULT hr = dispatch_->Invoke(
      id, IID_NULL, LOCALE_SYSTEM_DEFAULT, static_cast<WORD>(kind), &params,
      kind == InvokeKind::kPropertyPut ? nullptr : &out, &exception,
      &bad_argument);
  // The converted arguments own BSTRs, arrays and references, which are released here whatever the
  // call returned.
  for (VARIANT& v : args) VariantClear(&v);

  CallStatus status;
  // For a raised exception, the deferred fields are filled in first. The code is then taken from
  // scode, else from wCode added to a fixed base, else the generic kDispEException, and the
  // description becomes the message.
  if (hr == DISP_E_EXCEPTION) {
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    const HResult code =
        exception.scode != 0 ? exception.scode
        : exception.wCode != 0
            ? static_cast<HResult>(0x80040200 + exception.wCode)
            : kDispEException;
    status = ExceptionStatus(
        code, exception.bstrDescription
                  ? std::wstring_view(exception.bstrDescription,
                                      SysStringLen(exception.bstrDescription))
                  : std::wstring_view());
  } else {
    status = StatusFromHResult(hr);
  }
  // All three strings the exception may carry are freed on every path; SysFreeString ignores null,
  // so fields that were never filled cost nothing.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  if (status.ok() && result != nullptr) *result = FromVariant(out);
  VariantClear(&out);
  return status;
}

// Builds a VARIANT that the caller must clear. Integers that fit in 32 bits go as VT_I4 and larger
// ones as VT_I8. An object that is not a DispatchObject becomes a null VT_DISPATCH. An array is
// sent only when it has exactly two extents; otherwise the VARIANT stays VT_EMPTY.
void ToVariant(const Variant& value, VARIANT* out) {
  VariantInit(out);
  switch (value.type()) {
    case Variant::Type::kEmpty:
      break;
    case Variant::Type::kBool:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = value.bool_value() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case Variant::Type::kInt: {
      const int64_t v = value.int_value();
      if (v >= INT32_MIN && v <= INT32_MAX) {
        V_VT(out) = VT_I4;
        V_I4(out) = static_cast<LONG>(v);
      } else {
        V_VT(out) = VT_I8;
        V_I8(out) = v;
      }
      break;
    }
    case Variant::Type::kDouble:
      V_VT(out) = VT_R8;
      V_R8(out) = value.double_value();
      break;
    case Variant::Type::kString: {
      const std::wstring text = ToWide(value.string_value());
      V_VT(out) = VT_BSTR;
      V_BSTR(out) =
          SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      break;
    }
    case Variant::Type::kObject: {
      V_VT(out) = VT_DISPATCH;
      auto* object = dynamic_cast<DispatchObject*>(value.object_value().get());
      V_DISPATCH(out) = object ? object->dispatch() : nullptr;
      // The VARIANT owns a reference of its own, which the caller's VariantClear gives back.
      if (V_DISPATCH(out)) V_DISPATCH(out)->AddRef();
      break;
    }
    case Variant::Type::kError:
      V_VT(out) = VT_ERROR;
      V_ERROR(out) = value.error_value();
      break;
    case Variant::Type::kArray: {
      // The driver writes tables (rows by columns) only.
      const std::vector<int32_t>& extents = value.extents();
      if (extents.size() != 2) break;
      SAFEARRAYBOUND bounds[2] = {};
      size_t count = 1;
      for (size_t d = 0; d < extents.size(); ++d) {
        // Both dimensions are made 1-based, matching the 1-based row and column numbers that At
        // takes.
        bounds[d].cElements = static_cast<ULONG>(extents[d]);
        bounds[d].lLbound = 1;
        count *= static_cast<size_t>(extents[d]);
      }
      SAFEARRAY* array = SafeArrayCreate(
          VT_VARIANT, static_cast<UINT>(extents.size()), bounds);
      if (array == nullptr) break;
      LONG index[2] = {1, 1};
      // Walks the table row-major with 1-based indices: with extents {2, 3}, n = 4 gives row 4 / 3
      // + 1 = 2 and column 4 % 3 + 1 = 2. A missing element goes out as VT_EMPTY.
      for (size_t n = 0; n < count; ++n) {
        index[0] = static_cast<LONG>(n / extents[1]) + 1;
        index[1] = static_cast<LONG>(n % extents[1]) + 1;
        const Variant* element = value.At(index[0], index[1]);
        VARIANT v;
        if (element) {
          ToVariant(*element, &v);
        } else {
          VariantInit(&v);
        }
        // SafeArrayPutElement stores its own copy, so the temporary is cleared right after.
        SafeArrayPutElement(array, index, &v);
        VariantClear(&v);
      }
      V_VT(out) = VT_ARRAY | VT_VARIANT;
      V_ARRAY(out) = array;
      break;
    }
  }
}

// Converts without failing. By-reference values are read through a copy, arrays go to
// FromSafeArray, and integers of every width become Int. Dates, currency and decimals become their
// text, and unknown kinds become an empty Variant. Interfaces are wrapped with a reference of
// their own.
Variant FromVariant(const VARIANT& value) {
  VARTYPE type = V_VT(&value);
  const VARIANT* v = &value;
  if (type & VT_BYREF) {
    // Read through the reference by a copy of the pointed-to value.
    VARIANT copy;
    VariantInit(&copy);
    // VariantCopyInd follows the reference and copies the value, so the recursive call sees a
    // plain VARIANT.
    if (FAILED(VariantCopyInd(&copy, const_cast<VARIANT*>(&value)))) {
      return Variant();
    }
    Variant result = FromVariant(copy);
    VariantClear(&copy);
    return result;
  }
  // VT_ARRAY is a flag combined with the element type, so it is tested before the switch on exact
  // types.
  if (type & VT_ARRAY) return FromSafeArray(V_ARRAY(v));
  switch (type) {
    case VT_BOOL:
      return Variant::Bool(V_BOOL(v) != VARIANT_FALSE);
    case VT_I1:
      return Variant::Int(V_I1(v));
    case VT_UI1:
      return Variant::Int(V_UI1(v));
    case VT_I2:
      return Variant::Int(V_I2(v));
    case VT_UI2:
      return Variant::Int(V_UI2(v));
    case VT_I4:
      return Variant::Int(V_I4(v));
    case VT_UI4:
      return Variant::Int(V_UI4(v));
    case VT_INT:
      return Variant::Int(V_INT(v));
    case VT_UINT:
      return Variant::Int(V_UINT(v));
    case VT_I8:
      return Variant::Int(V_I8(v));
    case VT_UI8:
      return Variant::Int(static_cast<int64_t>(V_UI8(v)));
    case VT_R4:
      return Variant::Double(V_R4(v));
    case VT_R8:
      return Variant::Double(V_R8(v));
    case VT_BSTR:
      return Variant::String(
          V_BSTR(v)
              ? FromWide(std::wstring_view(V_BSTR(v), SysStringLen(V_BSTR(v))))
              : std::string());
    case VT_DISPATCH:
      return Variant::Object(WrapDispatch(V_DISPATCH(v)));
    // A plain IUnknown is asked for IDispatch. One without it, or a null pointer, becomes a null
    // object rather than an error.
    case VT_UNKNOWN: {
      IDispatch* dispatch = nullptr;
      if (V_UNKNOWN(v) &&
          SUCCEEDED(V_UNKNOWN(v)->QueryInterface(
              IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        Variant result = Variant::Object(WrapDispatch(dispatch));
        dispatch->Release();
        return result;
      }
      return Variant::Object(nullptr);
    }
    case VT_ERROR:
      return Variant::Error(V_ERROR(v));
    case VT_DATE:
    case VT_CY:
    // These have no matching Variant kind, so they are converted to text with VariantChangeType;
    // if that fails the result stays empty.
    case VT_DECIMAL: {
      VARIANT text;
      VariantInit(&text);
      Variant result;
      if (SUCCEEDED(
              VariantChangeType(&text, const_cast<VARIANT*>(v), 0, VT_BSTR))) {
        result = FromVariant(text);
      }
      VariantClear(&text);
      return result;
    }
    default:
      return Variant();
  }
}

}  // namespace velmo::platform::win32
