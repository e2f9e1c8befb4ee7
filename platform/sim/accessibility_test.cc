/*
 * Checks the sim's element tree against one fixed scene: lookups by window handle with walk
 * counting, cached properties and rectangle states, direct-child searches, condition-filtered tree
 * walks that descend through hidden elements, the desktop's children, and live reads after a
 * reload. Each test loads kScene into a fresh SimPlatform and creates one automation from it. The
 * helpers Root and Walk drive ElementFromHandle and GetFirstChild/GetNextSibling on top of it.
 */
#include "platform/sim/accessibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/platform.h"

namespace velmo::platform::sim {
namespace {

using json = nlohmann::json;

// Window 1's tree, by name; "hidden" is offscreen:
//   root
//   ├─ a
//   ├─ hidden ─┬─ h1
//   │          └─ hidden2 ── h2
//   └─ b (handle 77)
constexpr char kScene[] = R"({"windows": [
  {"handle": 1, "element": {"name": "root", "controlType": "window",
    "rect": [0, 0, 100, 100], "text": "doc", "toggle": 1, "children": [
      {"name": "a", "rect": null},
      {"name": "hidden", "offscreen": true, "children": [
        {"name": "h1"},
        {"name": "hidden2", "offscreen": true, "children": [{"name": "h2"}]}]},
      {"name": "b", "handle": 77, "controlType": "dialog"}]}},
  {"handle": 2},
  {"handle": 3, "visible": false, "element": {"name": "invisible"}},
  {"handle": 4, "element": {"name": "second", "handle": 4}}]})";

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Load also resets the desktop's stats, so counts in the tests start from zero.
    ASSERT_TRUE(sim_.desktop().Load(json::parse(kScene), &error)) << error;
    ASSERT_EQ(sim_.accessibility().CreateAutomation(&automation_), kSOk);
  }

  static std::string Name(const ElementPtr& e) {
    // "none" for a null element, "?" for one without a name.
    return e ? e->cached().name.value_or("?") : "none";
  }

  // Walks one level in the condition's view: the first child, then next siblings until an empty
  // result; every call must still return kSOk.
  std::vector<std::string> Walk(const ElementPtr& parent,
                                const ElementCondition& condition) {
    std::vector<std::string> names;
    ElementPtr child;
    EXPECT_EQ(automation_->GetFirstChild(*parent, condition, &child), kSOk);
    while (child) {
      names.push_back(Name(child));
      ElementPtr next;
      EXPECT_EQ(automation_->GetNextSibling(*child, condition, &next), kSOk);
      child = next;
    }
    return names;
  }

  // Each call also counts as a walk for that handle.
  ElementPtr Root(WindowHandle window) {
    ElementPtr e;
    EXPECT_EQ(automation_->ElementFromHandle(window, &e), kSOk);
    return e;
  }

  SimPlatform sim_;
  std::unique_ptr<Automation> automation_;
};

TEST_F(AccessibilityTest, ElementFromHandleFindsWindowsAndChildWindows) {
  EXPECT_EQ(Name(Root(1)), "root");
  EXPECT_EQ(Name(Root(77)), "b");
  ElementPtr none;
  // Window 2 has no element tree.
  EXPECT_EQ(automation_->ElementFromHandle(2, &none), kUiaElementNotAvailable);
  EXPECT_EQ(automation_->ElementFromHandle(0, &none), kEInvalidArg);
  // A failed lookup leaves out reset.
  EXPECT_EQ(none, nullptr);
  // The found lookup of 1 and the failed one of 2 each count once.
  EXPECT_EQ(sim_.desktop().Stats().walks.at(1), 1);
  EXPECT_EQ(sim_.desktop().Stats().walks.at(2), 1);
}

TEST_F(AccessibilityTest, CachedPropertiesFollowTheScene) {
  const ElementPtr root = Root(1);
  const ElementProperties& p = root->cached();
  EXPECT_EQ(p.control_type, kWindowControlType);
  EXPECT_EQ(p.localized_control_type, "window");
  // The root names no handle of its own, so it takes its window's.
  EXPECT_EQ(p.native_window_handle, 1);  // a window's element: its handle
  EXPECT_FALSE(p.value.has_value());
  EXPECT_TRUE(p.is_enabled);
  ASSERT_TRUE(p.bounding_rectangle.has_value());
  // From "rect": [0, 0, 100, 100], index 2 is the right edge.
  EXPECT_EQ((*p.bounding_rectangle)[2], 100);
  EXPECT_TRUE(p.has_text_pattern);
  std::string text;
  EXPECT_EQ(root->GetDocumentText(&text), kSOk);
  EXPECT_EQ(text, "doc");
  int32_t toggle = -1;
  EXPECT_EQ(root->GetToggleState(&toggle), kSOk);
  EXPECT_EQ(toggle, 1);

  std::vector<ElementPtr> children;
  automation_->FindAllChildren(*root, {}, &children);
  // The default condition keeps a, hidden and b.
  ASSERT_EQ(children.size(), 3u);
  // "a" has "rect": null: a success status with no rectangle.
  EXPECT_EQ(children[0]->cached().bounding_rectangle_status, kSOk);
  EXPECT_FALSE(children[0]->cached().bounding_rectangle.has_value());
  // "hidden" has no rect key at all, so its status is a failure.
  EXPECT_LT(children[1]->cached().bounding_rectangle_status, 0);
  EXPECT_EQ(children[0]->cached().native_window_handle, kNoWindow);
  // "b" is a "dialog", which maps to the window control type.
  EXPECT_EQ(children[2]->cached().control_type, kWindowControlType);
}

TEST_F(AccessibilityTest, FindAllGivesDirectChildrenThatSatisfyTheCondition) {
  const ElementPtr root = Root(1);
  std::vector<ElementPtr> children;
  ElementCondition visible_only;
  visible_only.include_offscreen = false;
  // "hidden" is dropped with its subtree, so h1 and h2 do not appear.
  automation_->FindAllChildren(*root, visible_only, &children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(Name(children[0]), "a");
  EXPECT_EQ(Name(children[1]), "b");
  ElementCondition windows_only;
  windows_only.window_control_type_only = true;
  automation_->FindAllChildren(*root, windows_only, &children);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(Name(children[0]), "b");
}

TEST_F(AccessibilityTest, TreeWalkerDescendsIntoElementsThatFailTheCondition) {
  const ElementPtr root = Root(1);
  // With the default condition "hidden" passes, so its children are not reached at this level.
  EXPECT_EQ(Walk(root, {}), (std::vector<std::string>{"a", "hidden", "b"}));
  ElementCondition visible_only;
  visible_only.include_offscreen = false;
  // Offscreen "hidden" and "hidden2" are replaced by their onscreen descendants, in tree order.
  EXPECT_EQ(Walk(root, visible_only),
            (std::vector<std::string>{"a", "h1", "h2", "b"}));
}

TEST_F(AccessibilityTest, DesktopChildrenAreTheVisibleWindowsElements) {
  ElementPtr desktop;
  ASSERT_EQ(automation_->GetRootElement(&desktop), kSOk);
  std::vector<ElementPtr> children;
  automation_->FindAllChildren(*desktop, {}, &children);
  // Windows 2 and 3 are not shown on the desktop.
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->cached().native_window_handle, 1);
  // Window 4's root names handle 4 itself.
  EXPECT_EQ(children[1]->cached().native_window_handle, 4);
  EXPECT_EQ(Walk(desktop, {}), (std::vector<std::string>{"root", "second"}));
}

TEST_F(AccessibilityTest, LiveReadsFailOnceTheWindowIsReplaced) {
  const ElementPtr root = Root(1);
  std::string error;
  // Reloading even the same scene makes new window content, so the old element is no longer alive.
  ASSERT_TRUE(sim_.desktop().Load(json::parse(kScene), &error));
  std::string text;
  EXPECT_EQ(root->GetDocumentText(&text), kUiaElementNotAvailable);
  EXPECT_EQ(root->cached().name, "root");  // the cache stays readable
}

}  // namespace
}  // namespace velmo::platform::sim
