// Automation objects: the late-bound object models that SAP GUI Scripting and
// Excel offer (IDispatch on Windows).
//
// An object is reached by interface id (QueryInterface) and used by member
// number (dispatch id): property get, property put, method call, each with
// positional arguments in their natural order (a backend reverses them for
// DISPPARAMS) and the system's default locale. Values travel as Variants, a
// VARIANT reduced to the kinds the driver reads and writes.
//
// Failures are values: every call answers a CallStatus with the failing
// HRESULT and the system's text for it (empty when the system has none; the
// driver then words it itself). No call throws.
//
// Texts are UTF-8 (a backend converts BSTRs).
//
// Ownership: objects are shared; a Variant holding an object keeps it alive.
// Thread safety: an object belongs to the thread (COM apartment) it was
// obtained on; use it there only.
#ifndef BOX_PLATFORM_AUTOMATION_OBJECT_H_
#define BOX_PLATFORM_AUTOMATION_OBJECT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace velmo::platform {

using DispatchId = int32_t;

inline constexpr HResult kSFalse = 1;
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kEPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kDispEMemberNotFound =
    static_cast<HResult>(0x80020003);
inline constexpr HResult kDispEUnknownName = static_cast<HResult>(0x80020006);
inline constexpr HResult kDispEException = static_cast<HResult>(0x80020009);
inline constexpr HResult kDispEOverflow = static_cast<HResult>(0x8002000A);
inline constexpr HResult kDispEBadIndex = static_cast<HResult>(0x8002000B);
inline constexpr HResult kDispETypeMismatch = static_cast<HResult>(0x80020005);
// The error value Excel puts in a cell that shows #VALUE!.
inline constexpr HResult kExcelErrorValue = static_cast<HResult>(0x800A07DF);

// The outcome of one call: `hr` < 0 is a failure; `message` is the system's
// text for it, or empty when the system has none.
struct CallStatus {
  HResult hr = kSOk;
  std::string message;

  bool ok() const { return hr >= 0; }
  static CallStatus Ok() { return {}; }
  static CallStatus Failed(HResult hr, std::string message = {}) {
    return {hr, std::move(message)};
  }
};

enum class InvokeKind {
  kMethod = 1,       // DISPATCH_METHOD
  kPropertyGet = 2,  // DISPATCH_PROPERTYGET
  kPropertyPut = 4,  // DISPATCH_PROPERTYPUT
};

class AutomationObject;
using AutomationObjectPtr = std::shared_ptr<AutomationObject>;

// A VARIANT as the driver sees it. Integers of every width read as kInt,
// VT_R4/VT_R8 as kDouble; dates, currency and decimals are handed over as
// kString in the backend's text form. Arrays are SAFEARRAYs of VARIANTs with
// their extents; indexes start at 1, as Excel's do.
class Variant {
 public:
  enum class Type {
    kEmpty,
    kBool,
    kInt,
    kDouble,
    kString,
    kObject,  // may hold a null object ("Nothing")
    kError,   // VT_ERROR with its code
    kArray,
  };

  Variant() = default;
  static Variant Bool(bool value) {
    Variant v(Type::kBool);
    v.int_ = value ? 1 : 0;
    return v;
  }
  static Variant Int(int64_t value) {
    Variant v(Type::kInt);
    v.int_ = value;
    return v;
  }
  static Variant Double(double value) {
    Variant v(Type::kDouble);
    v.double_ = value;
    return v;
  }
  static Variant String(std::string value) {
    Variant v(Type::kString);
    v.string_ = std::move(value);
    return v;
  }
  static Variant Object(AutomationObjectPtr value) {
    Variant v(Type::kObject);
    v.object_ = std::move(value);
    return v;
  }
  static Variant Error(HResult code) {
    Variant v(Type::kError);
    v.int_ = code;
    return v;
  }
  // REQUIRES: the product of `extents` equals elements.size(). Elements are
  // stored with the last index varying fastest (row by row for two
  // dimensions).
  static Variant Array(std::vector<int32_t> extents,
                       std::vector<Variant> elements) {
    Variant v(Type::kArray);
    v.array_ = std::make_shared<const ArrayData>(
        ArrayData{std::move(extents), std::move(elements)});
    return v;
  }

  Type type() const { return type_; }
  bool bool_value() const { return int_ != 0; }
  int64_t int_value() const { return int_; }
  double double_value() const { return double_; }
  const std::string& string_value() const { return string_; }
  const AutomationObjectPtr& object_value() const { return object_; }
  HResult error_value() const { return static_cast<HResult>(int_); }

  // Array access; empty extents for a non-array.
  const std::vector<int32_t>& extents() const {
    static const std::vector<int32_t> kNone;
    return array_ ? array_->extents : kNone;
  }
  // The element at 1-based (row, column) of a two-dimensional array, or
  // nullptr when the indexes lie outside.
  // REQUIRES: extents().size() == 2.
  const Variant* At(int64_t row, int64_t column) const {
    const std::vector<int32_t>& e = array_->extents;
    if (row < 1 || column < 1 || row > e[0] || column > e[1]) return nullptr;
    return &array_->elements[static_cast<size_t>((row - 1) * e[1] +
                                                 (column - 1))];
  }

 private:
  struct ArrayData {
    std::vector<int32_t> extents;
    std::vector<Variant> elements;
  };

  explicit Variant(Type type) : type_(type) {}

  Type type_ = Type::kEmpty;
  int64_t int_ = 0;
  double double_ = 0;
  std::string string_;
  AutomationObjectPtr object_;
  std::shared_ptr<const ArrayData> array_;
};

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;

  // The object seen through interface `iid` ("{XXXXXXXX-XXXX-...}", upper
  // case). Not supported: kENoInterface and a null `out`.
  virtual CallStatus QueryInterface(std::string_view iid,
                                    AutomationObjectPtr* out) = 0;
  // The dispatch id of a member name (GetIDsOfNames).
  virtual CallStatus GetIdOfName(std::string_view name, DispatchId* id) = 0;
  // Invokes member `id`. For kPropertyPut the last argument is the value.
  // `result` may be null when the caller wants none.
  virtual CallStatus Invoke(DispatchId id, InvokeKind kind,
                            const std::vector<Variant>& arguments,
                            Variant* result) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_AUTOMATION_OBJECT_H_
