/*
 * Tests Win32Automation and its elements against the FakeAutomation and FakeNode UIA fakes. The
 * fixture builds a small tree under a desktop root, registers the main window under kWindow and
 * wraps the fake in a Win32Automation. TearDown compares the fake's live object count with the
 * count taken before setup, so any reference the adapter leaks fails every test. The tests cover
 * properties read only from the cache, the cache request's contents, filtering by FindAll versus
 * by walker, live text and toggle reads, and failures that hand nothing out.
 */
#include "platform/win32/accessibility.h"

#include <gtest/gtest.h>

#include "platform/win32/fake_uia.h"

namespace velmo::platform::win32 {
namespace {

using testing::FakeAutomation;
using testing::FakeNode;

// The same value is set as the window's native handle and passed to ElementFromHandle.
const HWND kWindow = reinterpret_cast<HWND>(0x1234);

// desktop
//   window "Main" (Window, handle 0x1234), text "hello"
//     button "OK" (toggle on)
//     group (not a control element)
//       edit "inner"
//     label "hidden" (offscreen)
//     button "Last"
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before any fake is made, so TearDown can check that every fake object is gone.
    baseline_ = testing::live_objects();
    root_ = new FakeNode();
    window_ = root_->Add(new FakeNode());
    window_->SetInt(uia::kControlType, kWindowControlType);
    window_->SetString(uia::kLocalizedControlType, L"window");
    window_->SetString(uia::kName, L"Main \u00e9");
    window_->SetString(uia::kClassName, L"MainClass");
    window_->SetString(uia::kValueValue, L"v");
    window_->SetString(uia::kHelpText, L"help");
    window_->SetString(uia::kItemStatus, L"busy");
    window_->SetString(uia::kAutomationId, L"main");
    window_->SetString(uia::kLegacyIAccessibleValue, L"legacy");
    window_->SetBool(uia::kIsPassword, true);
    window_->SetInt(uia::kNativeWindowHandle, 0x1234);
    // Fractional values check that the doubles pass through unchanged.
    window_->SetRect(10.9, 20, 300, 200.5);
    window_->SetBool(uia::kHasKeyboardFocus, true);
    window_->SetBool(uia::kIsEnabled, true);
    window_->SetBool(uia::kIsKeyboardFocusable, true);
    window_->SetBool(uia::kSelectionItemIsSelected, true);
    window_->has_text = true;
    window_->text = L"hello";
    FakeNode* ok = Named(window_, L"OK");
    ok->toggle = 1;
    FakeNode* group = Named(window_, L"group");
    // FindAll skips this node together with its child; the walker skips only the node and yields
    // "inner" in its place.
    group->SetBool(uia::kIsControlElement, false);
    Named(group, L"inner");
    Named(window_, L"hidden")->SetBool(uia::kIsOffscreen, true);
    Named(window_, L"Last");

    fake_ = new FakeAutomation(root_);
    fake_->windows[kWindow] = window_;
    // The adapter takes its own reference on the fake.
    automation_ = std::make_unique<Win32Automation>(fake_);
  }
  void TearDown() override {
    // The adapter goes first so its references drop before the fake's own reference and the tree
    // are released.
    automation_.reset();
    fake_->Release();
    delete root_;
    // Every reference the adapter took is given back.
    EXPECT_EQ(testing::live_objects(), baseline_);
  }
  static FakeNode* Named(FakeNode* parent, const wchar_t* name) {
    FakeNode* node = parent->Add(new FakeNode());
    node->SetString(uia::kName, name);
    return node;
  }
  static std::vector<std::string> Names(const std::vector<ElementPtr>& list) {
    std::vector<std::string> names;
    // Dereferences the name, so every element listed must have one.
    for (const ElementPtr& e : list) names.push_back(*e->cached().name);
    return names;
  }
  ElementPtr Window() {
    ElementPtr window;
    EXPECT_EQ(automation_->ElementFromHandle(0x1234, &window), kSOk);
    return window;
  }
  // Follows first child, then siblings until a step returns a null element with kSOk, which is how
  // Adopt reports the end.
  std::vector<std::string> Walk(const ElementCondition& condition) {
    std::vector<std::string> names;
    ElementPtr parent = Window();
    ElementPtr child;
    EXPECT_EQ(automation_->GetFirstChild(*parent, condition, &child), kSOk);
    while (child) {
      names.push_back(*child->cached().name);
      ElementPtr next;
      EXPECT_EQ(automation_->GetNextSibling(*child, condition, &next), kSOk);
      child = next;
    }
    return names;
  }

  int baseline_ = 0;
  FakeNode* root_ = nullptr;
  FakeNode* window_ = nullptr;
  FakeAutomation* fake_ = nullptr;
  std::unique_ptr<Win32Automation> automation_;
};

TEST_F(AccessibilityTest, AnElementComesWithItsCachedProperties) {
  const ElementPtr window = Window();
  ASSERT_NE(window, nullptr);
  const ElementProperties& p = window->cached();
  EXPECT_EQ(p.control_type, kWindowControlType);
  EXPECT_EQ(p.localized_control_type, "window");
  EXPECT_EQ(p.name, "Main \u00e9");
  EXPECT_EQ(p.class_name, "MainClass");
  EXPECT_EQ(p.value, "v");
  EXPECT_EQ(p.help_text, "help");
  EXPECT_EQ(p.item_status, "busy");
  EXPECT_EQ(p.automation_id, "main");
  EXPECT_EQ(p.legacy_value, "legacy");
  EXPECT_TRUE(p.is_password);
  EXPECT_EQ(p.native_window_handle, 0x1234);
  EXPECT_EQ(p.bounding_rectangle_status, kSOk);
  ASSERT_TRUE(p.bounding_rectangle.has_value());
  EXPECT_EQ(*p.bounding_rectangle,
            (std::array<double, 4>{10.9, 20, 300, 200.5}));
  EXPECT_TRUE(p.has_keyboard_focus);
  EXPECT_TRUE(p.is_enabled);
  EXPECT_FALSE(p.is_offscreen);
  EXPECT_TRUE(p.is_keyboard_focusable);
  EXPECT_TRUE(p.is_selected);
  EXPECT_TRUE(p.has_text_pattern);
  // The window has text but no toggle pattern.
  EXPECT_FALSE(p.has_toggle_pattern);
  // Nothing was read past the cache.
  EXPECT_EQ(fake_->counts.live_property_reads, 0);
}

TEST_F(AccessibilityTest, OneCacheRequestHoldsEveryPropertyAndPattern) {
  ASSERT_NE(fake_->last_cache, nullptr);
  // Compared as sets, so the order of the constructor's list does not matter.
  EXPECT_EQ(fake_->last_cache->properties,
            (std::set<uia::PropertyId>{
                uia::kBoundingRectangle, uia::kControlType,
                uia::kLocalizedControlType, uia::kName, uia::kHasKeyboardFocus,
                uia::kIsKeyboardFocusable, uia::kIsEnabled, uia::kAutomationId,
                uia::kClassName, uia::kHelpText, uia::kIsPassword,
                uia::kNativeWindowHandle, uia::kIsOffscreen, uia::kItemStatus,
                uia::kValueValue, uia::kSelectionItemIsSelected,
                uia::kLegacyIAccessibleValue}));
  EXPECT_EQ(fake_->last_cache->patterns,
            (std::set<uia::PatternId>{uia::kTextPattern, uia::kTogglePattern}));
}

// The first child, "OK", has only a name and a toggle, so each getter falls back: pane control
// type, empty localized type, nullopt strings and kNoWindow.
TEST_F(AccessibilityTest, PropertiesAnElementLacksStayEmpty) {
  std::vector<ElementPtr> children;
  ASSERT_EQ(automation_->FindAllChildren(*Window(), {}, &children), kSOk);
  const ElementProperties& ok = children[0]->cached();
  EXPECT_EQ(ok.control_type, kPaneControlType);
  EXPECT_EQ(ok.localized_control_type, "");
  EXPECT_EQ(ok.class_name, std::nullopt);
  EXPECT_EQ(ok.native_window_handle, kNoWindow);
  // The bounding read succeeds but yields no four-double array, so a kSOk status does not promise
  // a rectangle.
  EXPECT_EQ(ok.bounding_rectangle_status, kSOk);
  EXPECT_EQ(ok.bounding_rectangle, std::nullopt);
  EXPECT_FALSE(ok.is_enabled);
  EXPECT_TRUE(ok.has_toggle_pattern);
}

// A failing bounding read is recorded without affecting the other properties.
TEST_F(AccessibilityTest, AFailedBoundingRectangleKeepsItsResult) {
  window_->bounding_fails = E_ACCESSDENIED;
  const ElementPtr window = Window();
  const ElementProperties& p = window->cached();
  EXPECT_EQ(p.bounding_rectangle_status, E_ACCESSDENIED);
  EXPECT_EQ(p.bounding_rectangle, std::nullopt);
  EXPECT_EQ(p.name, "Main \u00e9");
}

// Cases are {include_offscreen, window_control_type_only}: the window's children are not windows,
// so the last case is empty, and each call makes exactly one FindAll.
TEST_F(AccessibilityTest, ChildrenComeInOneCallFilteredByTheCondition) {
  const ElementPtr window = Window();
  const struct {
    ElementCondition condition;
    std::vector<std::string> names;
  } cases[] = {
      {{true, false}, {"OK", "hidden", "Last"}},
      {{false, false}, {"OK", "Last"}},
      {{true, true}, {}},
  };
  for (const auto& c : cases) {
    const int before = fake_->counts.find_all;
    std::vector<ElementPtr> children;
    ASSERT_EQ(automation_->FindAllChildren(*window, c.condition, &children),
              kSOk);
    EXPECT_EQ(Names(children), c.names);
    EXPECT_EQ(fake_->counts.find_all, before + 1);
  }
}

// The same children as with FindAll, except that the skipped group is replaced by its child.
TEST_F(AccessibilityTest, TheWalkerReplacesSkippedElementsByTheirChildren) {
  EXPECT_EQ(Walk({true, false}),
            (std::vector<std::string>{"OK", "inner", "hidden", "Last"}));
  EXPECT_EQ(Walk({false, false}),
            (std::vector<std::string>{"OK", "inner", "Last"}));
  // One walker step per element: a caller can stop early.
  EXPECT_EQ(fake_->counts.first_child, 2);
}

// The window-only condition on the root yields the registered top-level window.
TEST_F(AccessibilityTest, TheRootsChildrenAreTheWindows) {
  ElementPtr root;
  ASSERT_EQ(automation_->GetRootElement(&root), kSOk);
  std::vector<ElementPtr> windows;
  ASSERT_EQ(automation_->FindAllChildren(*root, {true, true}, &windows), kSOk);
  EXPECT_EQ(Names(windows), std::vector<std::string>{"Main \u00e9"});
}

TEST_F(AccessibilityTest, TextAndToggleStateAreReadLive) {
  const ElementPtr window = Window();
  // Changed after wrapping, so only a live read through the pattern sees the new text.
  window_->text = L"changed \u2713";
  std::string text;
  ASSERT_EQ(window->GetDocumentText(&text), kSOk);
  EXPECT_EQ(text, "changed \u2713");

  std::vector<ElementPtr> children;
  ASSERT_EQ(automation_->FindAllChildren(*window, {}, &children), kSOk);
  // Toggle value 2 is set after wrapping and must come back unchanged.
  window_->children[0]->toggle = 2;
  int32_t state = -1;
  ASSERT_EQ(children[0]->GetToggleState(&state), kSOk);
  EXPECT_EQ(state, 2);
  // Without the pattern the live reads fail rather than crash.
  EXPECT_LT(children[1]->GetDocumentText(&text), 0);
  EXPECT_LT(window->GetToggleState(&state), 0);
}

TEST_F(AccessibilityTest, FailuresAreResultsWithNothingHandedOut) {
  ElementPtr element = Window();
  // The element already holding a window shows that a failed lookup resets *out.
  EXPECT_EQ(automation_->ElementFromHandle(0x999, &element),
            kUiaElementNotAvailable);
  EXPECT_EQ(element, nullptr);

  window_->find_all_fails = E_ACCESSDENIED;
  // Prefilled so the test can check that the failure clears it.
  std::vector<ElementPtr> children{nullptr};
  EXPECT_EQ(automation_->FindAllChildren(*Window(), {}, &children),
            E_ACCESSDENIED);
  EXPECT_TRUE(children.empty());

  // An element of another backend is refused.
  class Foreign : public Element {
   public:
    const ElementProperties& cached() const override { return p_; }
    HResult GetDocumentText(std::string*) override { return kEFail; }
    HResult GetToggleState(int32_t*) override { return kEFail; }

   private:
    ElementProperties p_;
  } foreign;
  // A foreign Element has no UIA element behind it, so both calls reject it.
  EXPECT_EQ(automation_->GetFirstChild(foreign, {}, &element), kEInvalidArg);
  EXPECT_EQ(automation_->FindAllChildren(foreign, {}, &children), kEInvalidArg);
}

TEST_F(AccessibilityTest, WithoutACacheRequestEveryFetchFails) {
  // Makes the constructor's CreateCacheRequest fail, so every fetch returns that HRESULT.
  fake_->cache_request_fails = E_OUTOFMEMORY;
  Win32Automation broken(fake_);
  ElementPtr element;
  EXPECT_EQ(broken.ElementFromHandle(0x1234, &element), E_OUTOFMEMORY);
  EXPECT_EQ(broken.GetRootElement(&element), E_OUTOFMEMORY);
  EXPECT_EQ(element, nullptr);
}

TEST(Win32AccessibilityTest, CreatingTheClientNeverCrashes) {
  Win32Accessibility accessibility;
  ASSERT_GE(accessibility.InitializeThread(), 0);
  // The second initialisation returns S_FALSE, so two uninitialise calls keep COM balanced.
  EXPECT_EQ(accessibility.InitializeThread(), S_FALSE);
  std::unique_ptr<Automation> automation;
  const HResult hr = accessibility.CreateAutomation(&automation);
  // Wine 8 has no UI Automation client to create; Windows has.
  EXPECT_EQ(hr >= 0, automation != nullptr);
  automation.reset();
  accessibility.UninitializeThread();
  accessibility.UninitializeThread();
}

}  // namespace
}  // namespace velmo::platform::win32
