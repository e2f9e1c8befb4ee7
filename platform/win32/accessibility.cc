/*
 * Adapts the UI Automation client to the platform's Automation and Element interfaces.
 * Win32Automation builds one cache request in its constructor and passes it to every fetch. Each
 * fetched element goes through Adopt or WrapElement into a Win32Element, whose constructor copies
 * every property into ElementProperties at once. UIA hands back elements carrying a reference
 * owned by the caller: the wrapper takes its own and the fetching code releases the caller's.
 * Conditions and tree walkers are built lazily, one per ConditionIndex slot, and live as long as
 * the Win32Automation.
 */
#include "platform/win32/accessibility.h"

#include "platform/win32/convert.h"
#include "platform/win32/os.h"
#include "platform/win32/uia_client.h"

namespace velmo::platform::win32 {
namespace {

// Nulls the pointer after releasing it, so a second call on the same member does nothing.
template <typename T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A VARIANT cleared when it goes out of scope.
struct ScopedVariant {
  // VariantInit makes the later VariantClear valid even when the getter fails and never writes v;
  // VariantClear also frees any BSTR or SAFEARRAY the getter stored.
  ScopedVariant() { VariantInit(&v); }
  ~ScopedVariant() { VariantClear(&v); }
  VARIANT v;
};

// Snapshots cached properties at construction; text_ and toggle_ stay null when the element was
// fetched without those patterns, and the live reads then fail with kEFail.
class Win32Element : public Element {
 public:
  explicit Win32Element(uia::IUIAutomationElement* element)
      : element_(element) {
    // This reference is the element's own; Adopt and FindAllChildren release the caller's
    // reference right after wrapping, so the element would be freed without it.
    element_->AddRef();
    ReadCache();
  }
  ~Win32Element() override {
    SafeRelease(text_);
    SafeRelease(toggle_);
    SafeRelease(element_);
  }

  const ElementProperties& cached() const override { return properties_; }

  // On any failure *text is left as it was; a null BSTR on success yields an empty string.
  HResult GetDocumentText(std::string* text) override {
    if (text_ == nullptr) return kEFail;
    uia::IUIAutomationTextRange* range = nullptr;
    HRESULT hr = text_->get_DocumentRange(&range);
    if (FAILED(hr)) return hr;
    if (range == nullptr) return kEFail;
    BSTR value = nullptr;
    // A maximum length of -1 asks UIA for the whole range without truncation; the range is
    // released whether or not GetText succeeded.
    hr = range->GetText(-1, &value);
    range->Release();
    if (FAILED(hr)) return hr;
    *text = value ? FromWide(std::wstring_view(value, SysStringLen(value)))
                  : std::string();
    SysFreeString(value);
    return kSOk;
  }

  // *state is written only on success, with the raw UIA toggle value passed through unchanged.
  HResult GetToggleState(int32_t* state) override {
    if (toggle_ == nullptr) return kEFail;
    int value = 0;
    const HRESULT hr = toggle_->get_CurrentToggleState(&value);
    if (SUCCEEDED(hr)) *state = value;
    return hr;
  }

  uia::IUIAutomationElement* element() const { return element_; }

 private:
  // nullopt when the cached read fails, when the variant holds any type other than a string, or
  // when the BSTR is null; SysStringLen keeps embedded null characters.
  std::optional<std::string> String(uia::PropertyId id) {
    ScopedVariant value;
    if (FAILED(element_->GetCachedPropertyValue(id, &value.v)) ||
        V_VT(&value.v) != VT_BSTR || V_BSTR(&value.v) == nullptr) {
      return std::nullopt;
    }
    return FromWide(
        std::wstring_view(V_BSTR(&value.v), SysStringLen(V_BSTR(&value.v))));
  }
  // A failed read, a non-bool variant and a real false all give false, so callers cannot tell
  // "absent" from "false". Any value other than VARIANT_FALSE counts as true.
  bool Bool(uia::PropertyId id) {
    ScopedVariant value;
    return SUCCEEDED(element_->GetCachedPropertyValue(id, &value.v)) &&
           V_VT(&value.v) == VT_BOOL && V_BOOL(&value.v) != VARIANT_FALSE;
  }
  // Returns `fallback` unless the cached value is a 32-bit integer.
  int32_t Int(uia::PropertyId id, int32_t fallback) {
    ScopedVariant value;
    if (FAILED(element_->GetCachedPropertyValue(id, &value.v)) ||
        V_VT(&value.v) != VT_I4) {
      return fallback;
    }
    return V_I4(&value.v);
  }

  // Reads only from the cache, so every id read here must also be added in Win32Automation's
  // constructor; an id missing there makes its getter fall back.
  void ReadCache() {
    ElementProperties& p = properties_;
    p.control_type = Int(uia::kControlType, kPaneControlType);
    p.localized_control_type = String(uia::kLocalizedControlType).value_or("");
    p.name = String(uia::kName);
    p.value = String(uia::kValueValue);
    p.class_name = String(uia::kClassName);
    p.help_text = String(uia::kHelpText);
    p.item_status = String(uia::kItemStatus);
    p.automation_id = String(uia::kAutomationId);
    p.legacy_value = String(uia::kLegacyIAccessibleValue);
    p.is_password = Bool(uia::kIsPassword);
    p.native_window_handle = Int(uia::kNativeWindowHandle, kNoWindow);
    {
      ScopedVariant rect;
      // The HRESULT is kept even on failure, so callers can tell a failed read apart from a
      // rectangle that is simply absent.
      p.bounding_rectangle_status =
          element_->GetCachedPropertyValue(uia::kBoundingRectangle, &rect.v);
      if (p.bounding_rectangle_status >= 0 &&
          V_VT(&rect.v) == (VT_ARRAY | VT_R8) && V_ARRAY(&rect.v) != nullptr) {
        SAFEARRAY* array = V_ARRAY(&rect.v);
        // With upper = -1 and lower = 0, a failed bounds query gives a count of 0 and nothing is
        // copied.
        LONG lower = 0;
        LONG upper = -1;
        SafeArrayGetLBound(array, 1, &lower);
        SafeArrayGetUBound(array, 1, &upper);
        // Needs a single dimension of exactly four doubles, e.g. lower 0, upper 3 gives 3 - 0 + 1
        // = 4; the values are left, top, width and height in UIA's order.
        if (SafeArrayGetDim(array) == 1 && upper - lower + 1 == 4) {
          std::array<double, 4> values{};
          for (LONG i = 0; i < 4; ++i) {
            LONG index = lower + i;
            // Results are not checked; the zero-initialised array leaves 0 in any slot that fails.
            SafeArrayGetElement(array, &index, &values[i]);
          }
          p.bounding_rectangle = values;
        }
      }
    }
    p.has_keyboard_focus = Bool(uia::kHasKeyboardFocus);
    p.is_enabled = Bool(uia::kIsEnabled);
    p.is_offscreen = Bool(uia::kIsOffscreen);
    p.is_keyboard_focusable = Bool(uia::kIsKeyboardFocusable);
    p.is_selected = Bool(uia::kSelectionItemIsSelected);
    // GetCachedPatternAs returns an object with a reference, which the destructor releases.
    void* pattern = nullptr;
    if (SUCCEEDED(element_->GetCachedPatternAs(
            uia::kTextPattern, uia::kIidTextPattern, &pattern)) &&
        pattern != nullptr) {
      text_ = static_cast<uia::IUIAutomationTextPattern*>(pattern);
    }
    // Cleared so that a failed toggle lookup cannot leave the text pattern's pointer in `pattern`.
    pattern = nullptr;
    if (SUCCEEDED(element_->GetCachedPatternAs(
            uia::kTogglePattern, uia::kIidTogglePattern, &pattern)) &&
        pattern != nullptr) {
      toggle_ = static_cast<uia::IUIAutomationTogglePattern*>(pattern);
    }
    p.has_text_pattern = text_ != nullptr;
    p.has_toggle_pattern = toggle_ != nullptr;
  }

  uia::IUIAutomationElement* element_;
  uia::IUIAutomationTextPattern* text_ = nullptr;
  uia::IUIAutomationTogglePattern* toggle_ = nullptr;
  ElementProperties properties_;
};

// Wraps `element` and gives up the caller's reference on it.
HResult Adopt(HRESULT hr, uia::IUIAutomationElement* element, ElementPtr* out) {
  *out = nullptr;
  // A failing call may still have returned an element, and its reference is dropped here.
  if (FAILED(hr)) {
    if (element) element->Release();
    return hr;
  }
  // Success with a null element leaves *out null and returns kSOk; this is how a walker step
  // reports that no further element exists.
  if (element) {
    *out = WrapElement(element);
    element->Release();
  }
  return kSOk;
}

// Null for elements from any other Element implementation; callers turn that into kEInvalidArg.
uia::IUIAutomationElement* Native(const Element& element) {
  const auto* ours = dynamic_cast<const Win32Element*>(&element);
  return ours ? ours->element() : nullptr;
}

// Maps the two flags to 0..3, matching kConditionKinds: include_offscreen gives 0 and its absence
// 1, and window-only adds 2, so {include_offscreen=false, window_only=true} gives 1 + 2 = 3.
size_t ConditionIndex(const ElementCondition& c) {
  return (c.include_offscreen ? 0 : 1) + (c.window_control_type_only ? 2 : 0);
}

HRESULT PropertyCondition(uia::IUIAutomation* automation, uia::PropertyId id,
                          const VARIANT& value,
                          uia::IUIAutomationCondition** out) {
  return automation->CreatePropertyCondition(id, value, out);
}

// `*combined` becomes `*combined` AND `next`; both references are given up.
HRESULT And(uia::IUIAutomation* automation, uia::IUIAutomationCondition* next,
            uia::IUIAutomationCondition** combined) {
  // On failure *combined becomes null after its release, so a caller must not release it again.
  uia::IUIAutomationCondition* both = nullptr;
  const HRESULT hr = automation->CreateAndCondition(*combined, next, &both);
  (*combined)->Release();
  next->Release();
  *combined = SUCCEEDED(hr) ? both : nullptr;
  return hr;
}

}  // namespace

// Null input gives a null pointer; otherwise the new Win32Element takes its own reference.
ElementPtr WrapElement(uia::IUIAutomationElement* element) {
  if (element == nullptr) return nullptr;
  return std::make_shared<Win32Element>(element);
}

Win32Automation::Win32Automation(uia::IUIAutomation* automation)
    : automation_(automation) {
  // The creator's reference is separate; CreateAutomation releases its own right after this.
  automation_->AddRef();
  cache_status_ = automation_->CreateCacheRequest(&cache_);
  // A success that produces no object is treated as a failure, so later calls never use a null
  // cache_.
  if (SUCCEEDED(cache_status_) && cache_ == nullptr) cache_status_ = kEFail;
  // Leaves cache_status_ failed; every fetch checks it first and returns it.
  if (FAILED(cache_status_)) return;
  static constexpr uia::PropertyId kProperties[] = {
      uia::kClassName,
      uia::kLocalizedControlType,
      uia::kName,
      uia::kValueValue,
      uia::kIsPassword,
      uia::kHelpText,
      uia::kItemStatus,
      uia::kAutomationId,
      uia::kNativeWindowHandle,
      uia::kBoundingRectangle,
      uia::kHasKeyboardFocus,
      uia::kIsEnabled,
      uia::kIsOffscreen,
      uia::kIsKeyboardFocusable,
      uia::kSelectionItemIsSelected,
      uia::kLegacyIAccessibleValue,
      uia::kControlType};
  // A failed add does not stop the loop, but the last failing HRESULT is kept, so a single missing
  // property disables every fetch.
  for (uia::PropertyId id : kProperties) {
    const HRESULT hr = cache_->AddProperty(id);
    if (FAILED(hr)) cache_status_ = hr;
  }
  for (uia::PatternId id : {uia::kTextPattern, uia::kTogglePattern}) {
    const HRESULT hr = cache_->AddPattern(id);
    if (FAILED(hr)) cache_status_ = hr;
  }
}

Win32Automation::~Win32Automation() {
  for (auto*& w : walkers_) SafeRelease(w);
  for (auto*& c : conditions_) SafeRelease(c);
  SafeRelease(cache_);
  SafeRelease(automation_);
}

HResult Win32Automation::Condition(const ElementCondition& condition,
                                   uia::IUIAutomationCondition** out) {
  // A reference into the array, so filling `slot` caches the condition for later calls; the
  // pointer handed out is borrowed and not AddRef'd.
  uia::IUIAutomationCondition*& slot = conditions_[ConditionIndex(condition)];
  if (slot == nullptr) {
    VARIANT yes;
    VariantInit(&yes);
    V_VT(&yes) = VT_BOOL;
    V_BOOL(&yes) = VARIANT_TRUE;
    uia::IUIAutomationCondition* made = nullptr;
    HRESULT hr =
        PropertyCondition(automation_, uia::kIsControlElement, yes, &made);
    if (SUCCEEDED(hr) && !condition.include_offscreen) {
      VARIANT no;
      VariantInit(&no);
      V_VT(&no) = VT_BOOL;
      V_BOOL(&no) = VARIANT_FALSE;
      uia::IUIAutomationCondition* visible = nullptr;
      hr = PropertyCondition(automation_, uia::kIsOffscreen, no, &visible);
      if (SUCCEEDED(hr)) {
        hr = And(automation_, visible, &made);
      } else {
        // The base condition is dropped when the second condition cannot be made, so nothing leaks
        // and the slot stays null for a retry.
        SafeRelease(made);
      }
    }
    if (SUCCEEDED(hr) && condition.window_control_type_only) {
      VARIANT window;
      VariantInit(&window);
      V_VT(&window) = VT_I4;
      V_I4(&window) = kWindowControlType;
      uia::IUIAutomationCondition* type = nullptr;
      hr = PropertyCondition(automation_, uia::kControlType, window, &type);
      if (SUCCEEDED(hr)) {
        hr = And(automation_, type, &made);
      } else {
        SafeRelease(made);
      }
    }
    // Failures leave the slot null, so a later call tries again.
    if (FAILED(hr)) return hr;
    if (made == nullptr) return kEFail;
    slot = made;
  }
  *out = slot;
  return kSOk;
}

HResult Win32Automation::Walker(const ElementCondition& condition,
                                uia::IUIAutomationTreeWalker** out) {
  uia::IUIAutomationTreeWalker*& slot = walkers_[ConditionIndex(condition)];
  if (slot == nullptr) {
    uia::IUIAutomationCondition* made = nullptr;
    HResult hr = Condition(condition, &made);
    if (hr < 0) return hr;
    // CreateTreeWalker writes straight into the cached slot; the condition stays owned by
    // conditions_.
    hr = automation_->CreateTreeWalker(made, &slot);
    if (hr < 0) return hr;
    // A null walker on success is rejected and the slot stays null for a retry.
    if (slot == nullptr) return kEFail;
  }
  *out = slot;
  return kSOk;
}

HResult Win32Automation::ElementFromHandle(WindowHandle window,
                                           ElementPtr* out) {
  *out = nullptr;
  // Checked before any UIA call so a broken cache request never reaches the client.
  if (FAILED(cache_status_)) return cache_status_;
  uia::IUIAutomationElement* element = nullptr;
  const HRESULT hr = automation_->ElementFromHandleBuildCache(
      reinterpret_cast<HWND>(ToNativeHandle(window)), cache_, &element);
  return Adopt(hr, element, out);
}

HResult Win32Automation::GetRootElement(ElementPtr* out) {
  *out = nullptr;
  if (FAILED(cache_status_)) return cache_status_;
  uia::IUIAutomationElement* element = nullptr;
  const HRESULT hr = automation_->GetRootElementBuildCache(cache_, &element);
  return Adopt(hr, element, out);
}

HResult Win32Automation::FindAllChildren(const Element& parent,
                                         const ElementCondition& condition,
                                         std::vector<ElementPtr>* out) {
  // Cleared first so that any failure returns with no elements.
  out->clear();
  if (FAILED(cache_status_)) return cache_status_;
  uia::IUIAutomationElement* native = Native(parent);
  if (native == nullptr) return kEInvalidArg;
  uia::IUIAutomationCondition* made = nullptr;
  HResult hr = Condition(condition, &made);
  if (hr < 0) return hr;
  uia::IUIAutomationElementArray* array = nullptr;
  // Children scope returns only direct children matching the condition; unlike a walker, it does
  // not look inside a non-matching child.
  hr = native->FindAllBuildCache(uia::kTreeScopeChildren, made, cache_, &array);
  if (hr < 0) {
    SafeRelease(array);
    return hr;
  }
  // A successful call with no array counts as an empty result.
  if (array == nullptr) return kSOk;  // no children
  int length = 0;
  hr = array->get_Length(&length);
  // Stops at the first failed get_Length or GetElement; elements already wrapped stay in *out even
  // though the error is returned.
  for (int i = 0; hr >= 0 && i < length; ++i) {
    uia::IUIAutomationElement* element = nullptr;
    hr = array->GetElement(i, &element);
    if (hr >= 0 && element != nullptr) {
      out->push_back(WrapElement(element));
    }
    // Releases the caller's reference; the wrapper holds its own.
    SafeRelease(element);
  }
  array->Release();
  return hr < 0 ? hr : kSOk;
}

HResult Win32Automation::GetFirstChild(const Element& parent,
                                       const ElementCondition& condition,
                                       ElementPtr* out) {
  return Step(parent, condition, Move::kFirstChild, out);
}

HResult Win32Automation::GetNextSibling(const Element& current,
                                        const ElementCondition& condition,
                                        ElementPtr* out) {
  return Step(current, condition, Move::kNextSibling, out);
}

HResult Win32Automation::Step(const Element& from,
                              const ElementCondition& condition, Move move,
                              ElementPtr* out) {
  *out = nullptr;
  if (FAILED(cache_status_)) return cache_status_;
  uia::IUIAutomationElement* native = Native(from);
  if (native == nullptr) return kEInvalidArg;
  uia::IUIAutomationTreeWalker* walker = nullptr;
  const HResult hr = Walker(condition, &walker);
  if (hr < 0) return hr;
  uia::IUIAutomationElement* element = nullptr;
  // The BuildCache variants return the next element already filled from cache_, so Win32Element
  // can read it without live calls.
  const HRESULT fetched =
      move == Move::kFirstChild
          ? walker->GetFirstChildElementBuildCache(native, cache_, &element)
          : walker->GetNextSiblingElementBuildCache(native, cache_, &element);
  return Adopt(fetched, element, out);
}

HResult Win32Accessibility::InitializeThread() {
  // Apartment-threaded COM; a repeated call on the same thread returns S_FALSE and must still be
  // paired with UninitializeThread.
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void Win32Accessibility::UninitializeThread() { CoUninitialize(); }

HResult Win32Accessibility::CreateAutomation(std::unique_ptr<Automation>* out) {
  out->reset();
  uia::IUIAutomation* automation = nullptr;
  const HRESULT hr = CoCreateInstance(
      uia::kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
      uia::kIidIUIAutomation, reinterpret_cast<void**>(&automation));
  if (FAILED(hr)) return hr;
  if (automation == nullptr) return kEFail;
  *out = std::make_unique<Win32Automation>(automation);
  // Win32Automation took its own reference, so the creation reference is given up.
  automation->Release();
  return kSOk;
}

}  // namespace velmo::platform::win32
