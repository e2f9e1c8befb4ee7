// Test support: a UI Automation client of the tests' own — IUIAutomation,
// elements, cache request, conditions, tree walkers and the Text and Toggle
// patterns as COM objects over a small in-memory tree — since Wine cannot
// create the real one. Header-only, so the backend library stays free of it.
//
// The fake holds the rules the adapter must keep: properties and patterns
// are served only from the cache request an element was fetched with (the
// live property calls fail), conditions are evaluated as UI Automation does,
// and every call is counted so tests can check the number of round trips.
// Every object counts itself in live_objects() so tests catch leaked
// references.
#ifndef BOX_PLATFORM_WIN32_FAKE_UIA_H_
#define BOX_PLATFORM_WIN32_FAKE_UIA_H_

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/os.h"
#include "platform/win32/uia_client.h"

namespace velmo::platform::win32::testing {

// One counter for the whole process, shared by every class built with BOX_FAKE_UNKNOWN: each
// constructor adds one through the Counted member and each destructor takes one away, so a count
// above its starting value after a test means some reference was never released. As a
// function-local static in an inline function, it is a single object across all translation units.
inline std::atomic<int>& live_objects() {
  static std::atomic<int> count{0};
  return count;
}

// Expands to IUnknown for one fake class. QueryInterface answers IID_IUnknown only, so asking even
// for the class's own interface gives E_NOINTERFACE and a null pointer. The count starts at 1, so
// an object made with new is handed out holding exactly the caller's reference, and the Release
// that brings it to 0 deletes it. The macro ends in public:, so whatever follows it in the class
// stays public.
#define BOX_FAKE_UNKNOWN(Interface)                                           \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { \
    if (iid == IID_IUnknown) {                                                \
      *out = static_cast<Interface*>(this);                                   \
      AddRef();                                                               \
      return S_OK;                                                            \
    }                                                                         \
    *out = nullptr;                                                           \
    return E_NOINTERFACE;                                                     \
  }                                                                           \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }               \
  ULONG STDMETHODCALLTYPE Release() override {                                \
    const ULONG left = --refs_;                                               \
    if (left == 0) delete this;                                               \
    return left;                                                              \
  }                                                                           \
                                                                              \
 private:                                                                     \
  std::atomic<ULONG> refs_{1};                                                \
  struct Counted {                                                            \
    Counted() { ++live_objects(); }                                           \
    ~Counted() { --live_objects(); }                                          \
  } counted_;                                                                 \
                                                                              \
 public:

// A method body that returns E_NOTIMPL; each use is followed directly by the next method's
// declaration, which is why those declarations wrap oddly.
#define BOX_NOT_IMPLEMENTED(...) \
  { return E_NOTIMPL; }

// Declared ahead because Predicate and FakeCondition test elements before FakeElement is defined.
class FakeElement;

using Predicate = std::function<bool(const FakeElement&)>;

// Wraps a predicate over elements. FindAllBuildCache, FakeWalker and CreateAndCondition cast every
// condition they receive to FakeCondition, so only conditions this fake created may be passed to
// them.
class FakeCondition final : public uia::IUIAutomationCondition {
 public:
  explicit FakeCondition(Predicate test) : test(std::move(test)) {}
  BOX_FAKE_UNKNOWN(uia::IUIAutomationCondition)
  Predicate test;
};

// Records which properties and patterns were requested; elements fetched with it serve cached
// values only for ids in these sets.
class FakeCacheRequest final : public uia::IUIAutomationCacheRequest {
 public:
  BOX_FAKE_UNKNOWN(uia::IUIAutomationCacheRequest)
  HRESULT STDMETHODCALLTYPE AddProperty(uia::PropertyId id) override {
    properties.insert(id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPattern(uia::PatternId id) override {
    patterns.insert(id);
    return S_OK;
  }
  std::set<uia::PropertyId> properties;
  std::set<uia::PatternId> patterns;
};

// The state of the fake desktop the COM objects read.
struct FakeNode {
  std::map<uia::PropertyId, VARIANT> properties;  // owned, cleared on death
  // Children are owned: the destructor deletes them, so deleting the root frees the whole tree,
  // and every node added must come from new.
  std::vector<FakeNode*> children;
  FakeNode* parent = nullptr;
  std::wstring text;  // Text pattern content
  bool has_text = false;
  int toggle = -1;  // -1: no Toggle pattern
  // A failing code here makes FindAllBuildCache on this node return it before looking at any
  // child.
  HRESULT find_all_fails = S_OK;
  // A failing code here is what a cached BoundingRectangle read on this node returns, once that
  // property was requested.
  HRESULT bounding_fails = S_OK;

  ~FakeNode() {
    for (auto& [id, v] : properties) VariantClear(&v);
    for (FakeNode* c : children) delete c;
  }
  // Sets the back link the walker climbs through and takes ownership of child; returning it lets a
  // test configure the new node in the same expression.
  FakeNode* Add(FakeNode* child) {
    child->parent = this;
    children.push_back(child);
    return child;
  }
  // Each setter replaces the VARIANT stored for id. operator[] creates a zeroed VARIANT, which is
  // VT_EMPTY, on first use, so the VariantClear is harmless then; on an overwrite it frees the old
  // value, such as an earlier BSTR.
  void SetString(uia::PropertyId id, const wchar_t* value) {
    VARIANT& v = properties[id];
    VariantClear(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(value);
  }
  void SetBool(uia::PropertyId id, bool value) {
    VARIANT& v = properties[id];
    VariantClear(&v);
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void SetInt(uia::PropertyId id, int value) {
    VARIANT& v = properties[id];
    VariantClear(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
  }
  // Stores the rectangle under kBoundingRectangle as a zero-based VT_R8 vector of four doubles, in
  // the order left, top, width, height.
  void SetRect(double l, double t, double w, double h) {
    VARIANT& v = properties[uia::kBoundingRectangle];
    VariantClear(&v);
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 4);
    const double values[] = {l, t, w, h};
    for (LONG i = 0; i < 4; ++i)
      SafeArrayPutElement(array, &i, (void*)&values[i]);
    V_VT(&v) = VT_ARRAY | VT_R8;
    V_ARRAY(&v) = array;
  }
  // An absent property, or one of another type, gives fallback; any VT_BOOL other than
  // VARIANT_FALSE counts as true.
  bool BoolOf(uia::PropertyId id, bool fallback) const {
    auto it = properties.find(id);
    if (it == properties.end() || V_VT(&it->second) != VT_BOOL) return fallback;
    return V_BOOL(&it->second) != VARIANT_FALSE;
  }
  // The same rule for VT_I4: a missing or differently typed property yields fallback.
  int IntOf(uia::PropertyId id, int fallback) const {
    auto it = properties.find(id);
    if (it == properties.end() || V_VT(&it->second) != VT_I4) return fallback;
    return V_I4(&it->second);
  }
};

// Round-trip counters. The automation owns one instance and passes its address to every element
// and walker it makes, so all of them add to the same totals.
struct CallCounts {
  int find_all = 0;
  int first_child = 0;
  int next_sibling = 0;
  int live_property_reads = 0;
};

class FakeTextRange final : public uia::IUIAutomationTextRange {
 public:
  explicit FakeTextRange(const FakeNode* node) : node_(node) {}
  BOX_FAKE_UNKNOWN(uia::IUIAutomationTextRange)
  HRESULT STDMETHODCALLTYPE Clone(uia::IUIAutomationTextRange**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      Compare(uia::IUIAutomationTextRange*, BOOL*) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CompareEndpoints(int, uia::IUIAutomationTextRange*, int, int*) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      ExpandToEnclosingUnit(int) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      FindAttribute(int, VARIANT, BOOL, uia::IUIAutomationTextRange**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      FindText(BSTR, BOOL, BOOL, uia::IUIAutomationTextRange**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetAttributeValue(int, VARIANT*) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetBoundingRectangles(SAFEARRAY**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetEnclosingElement(uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetText(int max_length, BSTR* text) override {
    // With -1 the result is a fresh BSTR of the node's text, its length passed explicitly so
    // embedded null characters survive; any other length fails.
    if (max_length != -1) return E_INVALIDARG;  // the whole text is asked for
    *text = SysAllocStringLen(node_->text.data(),
                              static_cast<UINT>(node_->text.size()));
    return S_OK;
  }

 private:
  // Not owned: the node must outlive the range, and the same holds for the pattern classes below.
  const FakeNode* node_;
};

class FakeTextPattern final : public uia::IUIAutomationTextPattern {
 public:
  explicit FakeTextPattern(const FakeNode* node) : node_(node) {}
  BOX_FAKE_UNKNOWN(uia::IUIAutomationTextPattern)
  HRESULT STDMETHODCALLTYPE
  RangeFromPoint(POINT, uia::IUIAutomationTextRange**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      RangeFromChild(uia::IUIAutomationElement*,
                     uia::IUIAutomationTextRange**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetSelection(IUnknown**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetVisibleRanges(IUnknown**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_DocumentRange(uia::IUIAutomationTextRange** range) override {
    *range = new FakeTextRange(node_);
    return S_OK;
  }

 private:
  const FakeNode* node_;
};

class FakeTogglePattern final : public uia::IUIAutomationTogglePattern {
 public:
  explicit FakeTogglePattern(const FakeNode* node) : node_(node) {}
  BOX_FAKE_UNKNOWN(uia::IUIAutomationTogglePattern)
  HRESULT STDMETHODCALLTYPE Toggle() override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_CurrentToggleState(int* state) override {
    *state = node_->toggle;
    // Reports the node's raw toggle value; this pattern is only created for nodes whose toggle is
    // 0 or more.
    return S_OK;
  }

 private:
  const FakeNode* node_;
};

class FakeElement final : public uia::IUIAutomationElement {
 public:
  // Holds its own reference to the cache request and releases it in the destructor, so cached
  // reads keep working after the caller drops the request. A null cache, as in the temporaries
  // that conditions are tested on, makes every cached read fail with E_INVALIDARG.
  FakeElement(const FakeNode* node, FakeCacheRequest* cache, CallCounts* counts)
      : node(node), cache_(cache), counts_(counts) {
    if (cache_) cache_->AddRef();
  }
  ~FakeElement() {
    if (cache_) cache_->Release();
  }
  BOX_FAKE_UNKNOWN(uia::IUIAutomationElement)

  HRESULT STDMETHODCALLTYPE SetFocus() override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetRuntimeId(SAFEARRAY**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      FindFirst(uia::TreeScope, uia::IUIAutomationCondition*,
                uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      FindAll(uia::TreeScope, uia::IUIAutomationCondition*,
              uia::IUIAutomationElementArray**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      FindFirstBuildCache(uia::TreeScope, uia::IUIAutomationCondition*,
                          uia::IUIAutomationCacheRequest*,
                          uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      FindAllBuildCache(uia::TreeScope scope,
                        uia::IUIAutomationCondition* condition,
                        uia::IUIAutomationCacheRequest* cache,
                        uia::IUIAutomationElementArray** out) override;
  HRESULT STDMETHODCALLTYPE BuildUpdatedCache(
      uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetCurrentPropertyValue(uia::PropertyId, VARIANT*) override {
    // Live reads are counted and always fail, so any adapter path that bypasses the cache shows up
    // both as an error and in live_property_reads.
    ++counts_->live_property_reads;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(uia::PropertyId, BOOL,
                                                      VARIANT*) override {
    ++counts_->live_property_reads;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(uia::PropertyId id,
                                                   VARIANT* out) override {
    // Initialised first, so out is a valid VT_EMPTY on every failure return.
    VariantInit(out);
    // Not in the cache request: UI Automation refuses.
    if (!cache_ || !cache_->properties.count(id)) return E_INVALIDARG;
    // Checked after the cache test, so an unrequested rectangle still fails with E_INVALIDARG and
    // not with the configured code.
    if (id == uia::kBoundingRectangle && FAILED(node->bounding_fails)) {
      return node->bounding_fails;
    }
    auto it = node->properties.find(id);
    // A requested property the node lacks succeeds with an empty value, not an error.
    if (it == node->properties.end()) return S_OK;  // VT_EMPTY
    // The caller gets its own copy, so clearing out never touches the node's stored value.
    return VariantCopy(out, const_cast<VARIANT*>(&it->second));
  }
  HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(uia::PropertyId id, BOOL,
                                                     VARIANT* out) override {
    // The BOOL argument is ignored; both forms behave alike.
    return GetCachedPropertyValue(id, out);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(uia::PatternId, REFIID,
                                                void**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetCachedPatternAs(uia::PatternId id, REFIID iid, void** out) override {
    *out = nullptr;
    // Three outcomes: a pattern absent from the cache request fails with E_INVALIDARG; a pattern
    // that was requested but is missing on the node, or is asked for under another interface id,
    // succeeds with a null out; otherwise out gets a new pattern object holding one reference. For
    // example, a Toggle request on a node whose toggle is -1 returns S_OK and null.
    if (!cache_ || !cache_->patterns.count(id)) return E_INVALIDARG;
    if (id == uia::kTextPattern && node->has_text &&
        iid == uia::kIidTextPattern) {
      *out = static_cast<uia::IUIAutomationTextPattern*>(
          new FakeTextPattern(node));
    } else if (id == uia::kTogglePattern && node->toggle >= 0 &&
               iid == uia::kIidTogglePattern) {
      *out = static_cast<uia::IUIAutomationTogglePattern*>(
          new FakeTogglePattern(node));
    }
    return S_OK;
  }

  // Public so that conditions and the walker can read the node behind an element.
  const FakeNode* node;

 private:
  FakeCacheRequest* cache_;
  CallCounts* counts_;
};

class FakeElementArray final : public uia::IUIAutomationElementArray {
 public:
  // Takes over one reference per element and releases each in the destructor.
  explicit FakeElementArray(std::vector<FakeElement*> elements)
      : elements_(std::move(elements)) {}
  ~FakeElementArray() {
    for (FakeElement* e : elements_) e->Release();
  }
  BOX_FAKE_UNKNOWN(uia::IUIAutomationElementArray)
  HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
    *length = static_cast<int>(elements_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  GetElement(int index, uia::IUIAutomationElement** out) override {
    // An out-of-range index fails and leaves *out untouched; a valid one hands out an extra
    // reference that the caller must release.
    if (index < 0 || index >= static_cast<int>(elements_.size())) {
      return E_INVALIDARG;
    }
    *out = elements_[index];
    (*out)->AddRef();
    return S_OK;
  }

 private:
  std::vector<FakeElement*> elements_;
};

inline HRESULT STDMETHODCALLTYPE FakeElement::FindAllBuildCache(
    uia::TreeScope scope, uia::IUIAutomationCondition* condition,
    uia::IUIAutomationCacheRequest* cache,
    uia::IUIAutomationElementArray** out) {
  // Counted before any check, so failing calls are counted too.
  ++counts_->find_all;
  *out = nullptr;
  // Only kTreeScopeChildren is supported: matches are direct children and never deeper
  // descendants, unlike the walker's view.
  if (scope != uia::kTreeScopeChildren) return E_INVALIDARG;
  if (FAILED(node->find_all_fails)) return node->find_all_fails;
  auto* test = static_cast<FakeCondition*>(condition);
  std::vector<FakeElement*> found;
  for (const FakeNode* child : node->children) {
    // The condition sees a temporary element without a cache, so it can only judge the node
    // itself; each match gets a new element bound to the caller's cache request.
    if (test->test(FakeElement(child, nullptr, counts_))) {
      found.push_back(new FakeElement(
          child, static_cast<FakeCacheRequest*>(cache), counts_));
    }
  }
  *out = new FakeElementArray(std::move(found));
  return S_OK;
}

class FakeWalker final : public uia::IUIAutomationTreeWalker {
 public:
  FakeWalker(FakeCondition* condition, CallCounts* counts)
      : condition_(condition), counts_(counts) {
    condition_->AddRef();
  }
  ~FakeWalker() { condition_->Release(); }
  BOX_FAKE_UNKNOWN(uia::IUIAutomationTreeWalker)

  HRESULT STDMETHODCALLTYPE GetParentElement(
      uia::IUIAutomationElement*, uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetFirstChildElement(uia::IUIAutomationElement*,
                           uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetLastChildElement(uia::IUIAutomationElement*,
                          uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetNextSiblingElement(uia::IUIAutomationElement*,
                            uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetPreviousSiblingElement(uia::IUIAutomationElement*,
                                uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      NormalizeElement(uia::IUIAutomationElement*,
                       uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetParentElementBuildCache(uia::IUIAutomationElement*,
                                 uia::IUIAutomationCacheRequest*,
                                 uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetFirstChildElementBuildCache(uia::IUIAutomationElement* element,
                                     uia::IUIAutomationCacheRequest* cache,
                                     uia::IUIAutomationElement** out) override {
    // The first child in the walker's view is the first passing node of a depth-first flattening.
    // Example: root has A, which fails and has children B and C that pass, then D, which passes;
    // view(root) is [B, C, D], so the first child of root is B.
    ++counts_->first_child;
    const FakeNode* node = static_cast<FakeElement*>(element)->node;
    std::vector<const FakeNode*> view;
    View(node, &view);
    return Hand(view.empty() ? nullptr : view.front(), cache, out);
  }
  HRESULT STDMETHODCALLTYPE GetLastChildElementBuildCache(
      uia::IUIAutomationElement*, uia::IUIAutomationCacheRequest*,
      uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetNextSiblingElementBuildCache(
          uia::IUIAutomationElement* element,
          uia::IUIAutomationCacheRequest* cache,
          uia::IUIAutomationElement** out) override {
    ++counts_->next_sibling;
    const FakeNode* node = static_cast<FakeElement*>(element)->node;
    // The parent in this view: the nearest ancestor that passes.
    const FakeNode* parent = node->parent;
    while (parent && parent->parent && !Passes(parent)) parent = parent->parent;
    // This is null only when node is the root, which has no sibling. The climb above stops at the
    // root even when the root fails the condition, so the root's view is the last one tried.
    if (parent == nullptr) return Hand(nullptr, cache, out);
    std::vector<const FakeNode*> view;
    View(parent, &view);
    // Finds node in the parent's view and hands out the entry after it. In the example above, the
    // next sibling of C is D, because A fails and the climb reaches the root; after D the result
    // is S_OK with a null element.
    for (size_t i = 0; i + 1 < view.size(); ++i) {
      if (view[i] == node) return Hand(view[i + 1], cache, out);
    }
    return Hand(nullptr, cache, out);
  }

 private:
  bool Passes(const FakeNode* node) const {
    return condition_->test(FakeElement(node, nullptr, counts_));
  }
  // A child that fails the condition is replaced by its own view.
  void View(const FakeNode* node, std::vector<const FakeNode*>* out) const {
    // Depth-first: a failing child is left out, but its subtree is still searched, so passing
    // grandchildren take its place in order.
    for (const FakeNode* child : node->children) {
      if (Passes(child)) {
        out->push_back(child);
      } else {
        View(child, out);
      }
    }
  }
  // A null node ends the walk with S_OK and a null element; otherwise the new element holds the
  // caller's cache request and one reference for the caller.
  HRESULT Hand(const FakeNode* node, uia::IUIAutomationCacheRequest* cache,
               uia::IUIAutomationElement** out) {
    *out = node ? new FakeElement(node, static_cast<FakeCacheRequest*>(cache),
                                  counts_)
                : nullptr;
    return S_OK;
  }

  // Held by one reference, taken in the constructor and released in the destructor.
  FakeCondition* condition_;
  CallCounts* counts_;
};

// The fake's entry point: elements come from the root or from handles registered in windows, and
// walkers and conditions come from the create methods; all of them share counts.
class FakeAutomation final : public uia::IUIAutomation {
 public:
  // REQUIRES: root outlives the automation and every element.
  explicit FakeAutomation(const FakeNode* root) : root_(root) {}
  BOX_FAKE_UNKNOWN(uia::IUIAutomation)

  CallCounts counts;
  // When set to a failing code, CreateCacheRequest returns it with a null request.
  HRESULT cache_request_fails = S_OK;
  // Points at the most recent request so that tests can inspect what was added; it stays valid
  // only while some reference to that request remains.
  FakeCacheRequest* last_cache = nullptr;  // not owned
  std::map<HWND, const FakeNode*> windows;

  HRESULT STDMETHODCALLTYPE CompareElements(uia::IUIAutomationElement*,
                                            uia::IUIAutomationElement*,
                                            BOOL*) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetRootElement(uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      ElementFromHandle(HWND, uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      ElementFromPoint(POINT, uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetFocusedElement(uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetRootElementBuildCache(uia::IUIAutomationCacheRequest* cache,
                               uia::IUIAutomationElement** out) override {
    *out =
        new FakeElement(root_, static_cast<FakeCacheRequest*>(cache), &counts);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(
      HWND window, uia::IUIAutomationCacheRequest* cache,
      uia::IUIAutomationElement** out) override {
    *out = nullptr;
    auto it = windows.find(window);
    // A handle not registered in windows fails with this fixed HRESULT and a null element.
    if (it == windows.end()) return static_cast<HRESULT>(0x80040201);
    *out = new FakeElement(it->second, static_cast<FakeCacheRequest*>(cache),
                           &counts);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ElementFromPointBuildCache(POINT, uia::IUIAutomationCacheRequest*,
                             uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      GetFocusedElementBuildCache(uia::IUIAutomationCacheRequest*,
                                  uia::IUIAutomationElement**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CreateTreeWalker(uia::IUIAutomationCondition* condition,
                       uia::IUIAutomationTreeWalker** out) override {
    *out = new FakeWalker(static_cast<FakeCondition*>(condition), &counts);
    // The walker takes its own reference to the condition, so the caller may release its reference
    // right away.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ControlViewWalker(uia::IUIAutomationTreeWalker**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_ContentViewWalker(uia::IUIAutomationTreeWalker**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_RawViewWalker(uia::IUIAutomationTreeWalker**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_RawViewCondition(uia::IUIAutomationCondition**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_ControlViewCondition(uia::IUIAutomationCondition**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      get_ContentViewCondition(uia::IUIAutomationCondition**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CreateCacheRequest(uia::IUIAutomationCacheRequest** out) override {
    *out = nullptr;
    if (FAILED(cache_request_fails)) return cache_request_fails;
    // The new request's single reference goes to the caller; last_cache adds none.
    last_cache = new FakeCacheRequest();
    *out = last_cache;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateTrueCondition(uia::IUIAutomationCondition**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CreateFalseCondition(uia::IUIAutomationCondition**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CreatePropertyCondition(uia::PropertyId id, VARIANT value,
                              uia::IUIAutomationCondition** out) override {
    // Only IsControlElement, IsOffscreen and ControlType are understood; any other property, or a
    // value of the wrong VARIANT type, gives E_INVALIDARG.
    if (id == uia::kIsControlElement || id == uia::kIsOffscreen) {
      if (V_VT(&value) != VT_BOOL) return E_INVALIDARG;
      const bool want = V_BOOL(&value) != VARIANT_FALSE;
      // Elements are control elements unless they say otherwise.
      const bool fallback = id == uia::kIsControlElement;
      *out = new FakeCondition([id, want, fallback](const FakeElement& e) {
        // A node without the property compares as fallback: true for IsControlElement and false
        // for IsOffscreen, so a bare node counts as an on-screen control element.
        return e.node->BoolOf(id, fallback) == want;
      });
      return S_OK;
    }
    if (id == uia::kControlType) {
      if (V_VT(&value) != VT_I4) return E_INVALIDARG;
      const int want = V_I4(&value);
      *out = new FakeCondition([want](const FakeElement& e) {
        // A node without a ControlType property compares as 50033.
        return e.node->IntOf(uia::kControlType, 50033) == want;
      });
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE CreatePropertyConditionEx(
      uia::PropertyId, VARIANT, int, uia::IUIAutomationCondition**) override
      BOX_NOT_IMPLEMENTED() HRESULT STDMETHODCALLTYPE
      CreateAndCondition(uia::IUIAutomationCondition* first,
                         uia::IUIAutomationCondition* second,
                         uia::IUIAutomationCondition** out) override {
    // Both inputs get an extra reference, handed to shared_ptr holders whose deleters release it.
    // The holders live in the new condition's predicate, so the inputs stay alive until the last
    // copy of that predicate is destroyed with the condition, and the caller may release its own
    // references right away.
    auto* a = static_cast<FakeCondition*>(first);
    auto* b = static_cast<FakeCondition*>(second);
    a->AddRef();
    b->AddRef();
    // The new condition keeps both alive through shared holders.
    auto hold = [](FakeCondition* c) {
      return std::shared_ptr<FakeCondition>(
          c, [](FakeCondition* p) { p->Release(); });
    };
    auto left = hold(a);
    auto right = hold(b);
    *out = new FakeCondition([left, right](const FakeElement& e) {
      // The second condition runs only when the first one passes.
      return left->test(e) && right->test(e);
    });
    return S_OK;
  }

 private:
  const FakeNode* root_;
};

#undef BOX_NOT_IMPLEMENTED
#undef BOX_FAKE_UNKNOWN

}  // namespace velmo::platform::win32::testing

#endif  // BOX_PLATFORM_WIN32_FAKE_UIA_H_
