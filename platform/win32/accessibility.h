// The seam's accessibility over UI Automation's client (IUIAutomation).
//
// One cache request holds every property and pattern the tree needs, so
// fetching an element — by handle, the desktop, a set of children
// (FindAllBuildCache with children scope) or one tree-walker step (the
// ...BuildCache methods) — is one call, and an Element's properties are read
// from that cache when it is wrapped. Only the document text and the toggle
// state are read live, through the cached pattern objects.
//
// Conditions: every element is a control element (IsControlElement = true);
// ElementCondition adds IsOffscreen = false and ControlType = Window. One
// condition and one tree walker per kind of ElementCondition, made on first
// use.
//
// Ownership: a Win32Automation holds references on its IUIAutomation, cache
// request, conditions and walkers; a Win32Element on its
// IUIAutomationElement and pattern objects. All are released on destruction.
// Thread safety: the COM apartment of the creating thread only.
#ifndef BOX_PLATFORM_WIN32_ACCESSIBILITY_H_
#define BOX_PLATFORM_WIN32_ACCESSIBILITY_H_

#include <array>
#include <memory>

#include "platform/accessibility.h"

namespace velmo::platform::win32 {

namespace uia {
struct IUIAutomation;
struct IUIAutomationCacheRequest;
struct IUIAutomationCondition;
struct IUIAutomationTreeWalker;
struct IUIAutomationElement;
}  // namespace uia

class Win32Automation : public Automation {
 public:
  // Takes a reference of its own on `automation`. A failure to build the
  // cache request leaves every call failing with its HRESULT.
  // REQUIRES: automation != nullptr.
  explicit Win32Automation(uia::IUIAutomation* automation);
  ~Win32Automation() override;
  Win32Automation(const Win32Automation&) = delete;
  Win32Automation& operator=(const Win32Automation&) = delete;

  HResult ElementFromHandle(WindowHandle window, ElementPtr* out) override;
  HResult GetRootElement(ElementPtr* out) override;
  HResult FindAllChildren(const Element& parent,
                          const ElementCondition& condition,
                          std::vector<ElementPtr>* out) override;
  HResult GetFirstChild(const Element& parent,
                        const ElementCondition& condition,
                        ElementPtr* out) override;
  HResult GetNextSibling(const Element& element,
                         const ElementCondition& condition,
                         ElementPtr* out) override;

 private:
  static constexpr size_t kConditionKinds = 4;
  // The condition (and walker) for `condition`, made on first use.
  HResult Condition(const ElementCondition& condition,
                    uia::IUIAutomationCondition** out);
  HResult Walker(const ElementCondition& condition,
                 uia::IUIAutomationTreeWalker** out);
  // One move of the condition's tree walker from `from`, with the cache.
  enum class Move { kFirstChild, kNextSibling };
  HResult Step(const Element& from, const ElementCondition& condition,
               Move move, ElementPtr* out);

  uia::IUIAutomation* automation_;
  uia::IUIAutomationCacheRequest* cache_ = nullptr;
  HResult cache_status_ = kSOk;
  std::array<uia::IUIAutomationCondition*, kConditionKinds> conditions_{};
  std::array<uia::IUIAutomationTreeWalker*, kConditionKinds> walkers_{};
};

class Win32Accessibility : public Accessibility {
 public:
  HResult InitializeThread() override;
  void UninitializeThread() override;
  // CUIAutomation, in-process.
  HResult CreateAutomation(std::unique_ptr<Automation>* out) override;
};

// The element behind an IUIAutomationElement fetched with the cache request
// (exposed for tests).
ElementPtr WrapElement(uia::IUIAutomationElement* element);

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_ACCESSIBILITY_H_
