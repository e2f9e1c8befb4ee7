// The UI Automation client interfaces this backend calls, declared from
// their published definitions (UIAutomationClient.idl) because the mingw-w64
// headers lack them. Only a prefix of each vtable is declared — the methods
// up to the last one we call, in the published order, which is what makes a
// call land in the right slot. Do not reorder.
//
// Include after platform/win32/os.h.
#ifndef BOX_PLATFORM_WIN32_UIA_CLIENT_H_
#define BOX_PLATFORM_WIN32_UIA_CLIENT_H_

#include "platform/win32/os.h"

namespace velmo::platform::win32::uia {

// {FF48DBA4-60EF-4201-AA87-54103EEF594E}
inline constexpr CLSID kClsidCUIAutomation = {
    0xFF48DBA4,
    0x60EF,
    0x4201,
    {0xAA, 0x87, 0x54, 0x10, 0x3E, 0xEF, 0x59, 0x4E}};
// {30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}
inline constexpr IID kIidIUIAutomation = {
    0x30CBE57D,
    0xD9D0,
    0x452A,
    {0xAB, 0x13, 0x7A, 0xC5, 0xAC, 0x48, 0x25, 0xEE}};
// {32EBA289-3583-42C9-9C59-3B6D9A1E9B6A}
inline constexpr IID kIidTextPattern = {
    0x32EBA289,
    0x3583,
    0x42C9,
    {0x9C, 0x59, 0x3B, 0x6D, 0x9A, 0x1E, 0x9B, 0x6A}};
// {94CF8058-9B8D-4AB9-8BFD-4CD0A33C8C70}
inline constexpr IID kIidTogglePattern = {
    0x94CF8058,
    0x9B8D,
    0x4AB9,
    {0x8B, 0xFD, 0x4C, 0xD0, 0xA3, 0x3C, 0x8C, 0x70}};

using PropertyId = int;
using PatternId = int;
using TreeScope = int;
// TreeScope flag that limits a search to the element's direct children.
inline constexpr TreeScope kTreeScopeChildren = 2;

// Property ids passed to GetCurrentPropertyValue, GetCachedPropertyValue, AddProperty and
// CreatePropertyCondition; each names one published UI Automation property.
inline constexpr PropertyId kBoundingRectangle = 30001;
inline constexpr PropertyId kControlType = 30003;
inline constexpr PropertyId kLocalizedControlType = 30004;
inline constexpr PropertyId kName = 30005;
inline constexpr PropertyId kHasKeyboardFocus = 30008;
inline constexpr PropertyId kIsKeyboardFocusable = 30009;
inline constexpr PropertyId kIsEnabled = 30010;
inline constexpr PropertyId kAutomationId = 30011;
inline constexpr PropertyId kClassName = 30012;
inline constexpr PropertyId kHelpText = 30013;
inline constexpr PropertyId kIsControlElement = 30016;
inline constexpr PropertyId kIsPassword = 30019;
inline constexpr PropertyId kNativeWindowHandle = 30020;
inline constexpr PropertyId kIsOffscreen = 30022;
inline constexpr PropertyId kItemStatus = 30026;
inline constexpr PropertyId kValueValue = 30045;
inline constexpr PropertyId kSelectionItemIsSelected = 30079;
inline constexpr PropertyId kLegacyIAccessibleValue = 30093;

// Pattern ids for GetCurrentPatternAs, GetCachedPatternAs and AddPattern; each pairs with the IID
// above of the interface that the call returns.
inline constexpr PatternId kTextPattern = 10014;
inline constexpr PatternId kTogglePattern = 10015;

// Forward declarations let the element, array and text range interfaces name each other before
// they are defined.
struct IUIAutomationElement;
struct IUIAutomationElementArray;
struct IUIAutomationTextRange;

// Conditions are only passed around as pointers, so no methods are declared.
struct IUIAutomationCondition : public IUnknown {};

// Properties and patterns added to a cache request are fetched together with the element in one
// call, then read through the Cached getters without asking the provider again.
struct IUIAutomationCacheRequest : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(PropertyId id) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPattern(PatternId id) = 0;
};

// Read Length first, then GetElement for each index below it; each element returned carries a
// reference that the caller must release.
struct IUIAutomationElementArray : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index,
                                               IUIAutomationElement** out) = 0;
};

// Element methods in published order up to GetCachedPatternAs; every one before that keeps the
// later ones in their slots, so none may be removed or moved.
struct IUIAutomationElement : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  // The runtime id comes back as a SAFEARRAY that the caller must destroy; CompareRuntimeIds
  // compares two of them.
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(TreeScope,
                                              IUIAutomationCondition*,
                                              IUIAutomationElement**) = 0;
  // With kTreeScopeChildren and a condition, FindAll returns the matching direct children as an
  // element array.
  virtual HRESULT STDMETHODCALLTYPE FindAll(TreeScope, IUIAutomationCondition*,
                                            IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  FindFirstBuildCache(TreeScope, IUIAutomationCondition*,
                      IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(
      TreeScope scope, IUIAutomationCondition* condition,
      IUIAutomationCacheRequest* cache, IUIAutomationElementArray** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  BuildUpdatedCache(IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  // Current getters ask the provider on every call, whereas Cached getters read only what the
  // element's cache request fetched.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PropertyId,
                                                            VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PropertyId, BOOL,
                                                              VARIANT*) = 0;
  // Reads only properties that were added to the cache request the element was built with.
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PropertyId id,
                                                           VARIANT* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PropertyId, BOOL,
                                                             VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PatternId, REFIID,
                                                        void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(PatternId id, REFIID iid,
                                                       void** out) = 0;
};

// Walker prefix up to GetNextSiblingElementBuildCache. Children can be walked as first child, then
// next sibling until none is left, each fetched with a cache request.
struct IUIAutomationTreeWalker : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  GetParentElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetFirstChildElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetLastChildElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetNextSiblingElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetPreviousSiblingElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  NormalizeElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetParentElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*,
                             IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElementBuildCache(
      IUIAutomationElement* element, IUIAutomationCacheRequest* cache,
      IUIAutomationElement** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElementBuildCache(
      IUIAutomationElement*, IUIAutomationCacheRequest*,
      IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElementBuildCache(
      IUIAutomationElement* element, IUIAutomationCacheRequest* cache,
      IUIAutomationElement** out) = 0;
};

// get_CurrentToggleState yields a ToggleState: 0 off, 1 on, 2 indeterminate; Toggle moves the
// control to its next state.
struct IUIAutomationTogglePattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentToggleState(int* state) = 0;
};

// Text range methods in published order up to GetText; the earlier ones keep GetText in its slot.
struct IUIAutomationTextRange : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int,
                                                     IUIAutomationTextRange*,
                                                     int, int*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(int, VARIANT, BOOL,
                                                  IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR, BOOL, BOOL,
                                             IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetEnclosingElement(IUIAutomationElement**) = 0;
  // A max_length of -1 asks for the whole text; the BSTR returned belongs to the caller, who frees
  // it with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
};

// Text pattern prefix up to get_DocumentRange; GetSelection and GetVisibleRanges are typed
// IUnknown here because no range array interface is declared, and only their positions matter.
struct IUIAutomationTextPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  RangeFromPoint(POINT, IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  RangeFromChild(IUIAutomationElement*, IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUnknown**) = 0;
  // Yields a range over the whole text of the element; the caller releases it.
  virtual HRESULT STDMETHODCALLTYPE
  get_DocumentRange(IUIAutomationTextRange** range) = 0;
};

// Automation root, created with CoCreateInstance from kClsidCUIAutomation as kIidIUIAutomation;
// its methods are declared in published order up to CreateAndCondition.
struct IUIAutomation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement*,
                                                    IUIAutomationElement*,
                                                    BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*,
                                                      BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement**) = 0;
  // Maps a window handle to the element for that window.
  virtual HRESULT STDMETHODCALLTYPE
  ElementFromHandle(HWND, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  ElementFromPoint(POINT, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetFocusedElement(IUIAutomationElement**) = 0;
  // The BuildCache variants return the element with the cache request's properties and patterns
  // already fetched.
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(
      IUIAutomationCacheRequest* cache, IUIAutomationElement** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  ElementFromHandleBuildCache(HWND window, IUIAutomationCacheRequest* cache,
                              IUIAutomationElement** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(
      POINT, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(
      IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  // The walker returns only elements that match the condition; the view walkers and conditions
  // below give the predefined ones.
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(
      IUIAutomationCondition* condition, IUIAutomationTreeWalker** out) = 0;
  // The control view leaves out elements whose kIsControlElement is false, while the raw view
  // shows every element.
  virtual HRESULT STDMETHODCALLTYPE
  get_ControlViewWalker(IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ContentViewWalker(IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RawViewWalker(IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RawViewCondition(IUIAutomationCondition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ControlViewCondition(IUIAutomationCondition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ContentViewCondition(IUIAutomationCondition**) = 0;
  // Returns a new, empty cache request that AddProperty and AddPattern fill.
  virtual HRESULT STDMETHODCALLTYPE
  CreateCacheRequest(IUIAutomationCacheRequest** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CreateTrueCondition(IUIAutomationCondition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CreateFalseCondition(IUIAutomationCondition**) = 0;
  // The VARIANT is passed by value, so the caller keeps ownership and clears it afterwards.
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(
      PropertyId id, VARIANT value, IUIAutomationCondition** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyConditionEx(
      PropertyId, VARIANT, int, IUIAutomationCondition**) = 0;
  // The combined condition matches only elements for which both conditions hold.
  virtual HRESULT STDMETHODCALLTYPE CreateAndCondition(
      IUIAutomationCondition* first, IUIAutomationCondition* second,
      IUIAutomationCondition** out) = 0;
};

}  // namespace velmo::platform::win32::uia

#endif  // BOX_PLATFORM_WIN32_UIA_CLIENT_H_
