/*
 * Tests GetAccessibilityTree and GetEmptyTree against the sim platform and scripted fakes,
 * comparing dumped trees with expected strings. AccessibilityTreeTest loads a sim desktop
 * described in JSON and walks one window. ScriptedPlatform swaps in ScriptedAccessibility, which
 * acts as both the accessibility service and the automation; it fails at a chosen step and hands
 * out endless chains of EndlessElement. JavaPlatform adds a fake Java bridge. Log lines are
 * checked with ScopedLogCapture, and the hand-over test records the order in which the
 * WalkHandOvers hooks are called.
 */
#include "driver/accessibility/accessibility_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/log_capture.h"
#include "driver/java/test_support.h"
#include "driver/test_support.h"
#include "platform/fakes/fake_java_bridge.h"

namespace velmo {
namespace {

using testing::DumpTree;
using tree_utils::ExtractSettings;

// Default settings with only enableHidden chosen. Tests set maxDepth and maxSiblings themselves
// where a case needs limits.
ExtractSettings Unlimited(bool hidden = true) {
  ExtractSettings s;
  s.enableHidden = hidden;
  return s;
}

class AccessibilityTreeTest : public SimTest {
 protected:
  // Dumps the tree of `window` as name, [box], {attributes}, <derived attributes> and (children
  // separated by spaces).
  std::string Walk(platform::WindowHandle window,
                   const ExtractSettings& settings = Unlimited()) {
    return DumpTree(*GetAccessibilityTree(sim_, window, settings));
  }
};

TEST_F(AccessibilityTreeTest, WritesEveryPropertyInItsOrder) {
  // A single element with every property set. The rectangle [1.9, -2.9, 30, 40] becomes
  // [1,-2,30,40] by truncation toward zero, toggle 2 becomes "indeterminate", and the text "body"
  // becomes the text child.
  Load(R"({"windows": [{"handle": 7, "title": "App", "processId": 5,
    "element": {"controlType": "list item", "name": "Row", "value": "v",
      "className": "Cls", "isPassword": true, "helpText": "h",
      "itemStatus": "s", "automationId": "a", "legacyValue": "l",
      "role": "list item", "rect": [1.9, -2.9, 30, 40], "focused": true, "focusable": true,
      "selected": true, "offscreen": true, "text": "body", "toggle": 2}}]})");
  // Attributes appear in NodeProperties order, with "handle" first since depth and index are not
  // asked for. The derived "visible" follows the box.
  EXPECT_EQ(Walk(7),
            "list_item[1,-2,30,40]{handle=7,name=Row,text=v,className=Cls,"
            "isPassword=true,helpText=h,status=s,automationId=a,"
            "legacyValue=l,role=list item,hasKeyboardFocus=true,"
            "isEnabled=true,"
            "isOffScreen=true,isKeyboardFocusable=true,selected=true,"
            "toggleState=indeterminate}<visible=true>(\"body\")");
}

TEST_F(AccessibilityTreeTest, LeavesOutWhatIsFalseEmptyOrUnreadable) {
  // An element without a window handle has no "handle"; a disabled control
  // no "isEnabled" at all; empty texts and absent strings nothing.
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": {
    "controlType": "menu item", "handle": 9, "children": [
      {"controlType": "button", "name": "", "enabled": false, "rect": null,
       "toggle": 0},
      {"controlType": "check box", "toggle": 1},
      {"controlType": "edit", "text": ""}]}}]})");
  // The element's own handle 9 is written, not the window's 7. The edit's empty text still gives a
  // text child, and the button's null rectangle gives visible=false.
  EXPECT_EQ(Walk(7),
            "menu_item{handle=9,isEnabled=true}(button{toggleState=off}"
            "<visible=false> check_box{isEnabled=true,toggleState=on} "
            "edit{isEnabled=true}(\"\"))");
}

TEST_F(AccessibilityTreeTest, SaturatesRectanglesBeyondThirtyTwoBits) {
  // A plain conversion of these doubles is undefined behaviour.
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": {
    "controlType": "pane", "rect": [1e12, -1e12, 4294967296.5, -0.5]}}]})");
  // 1e12 and 4294967296.5 clamp to 2147483647, -1e12 clamps to the int32 minimum, and -0.5
  // truncates to 0.
  const auto tree = GetAccessibilityTree(sim_, 7, Unlimited());
  const BoundingBox& box = tree->component().derivedattributes().boundingbox();
  EXPECT_EQ(box.x(), 2147483647);
  EXPECT_EQ(box.y(), -2147483647 - 1);
  EXPECT_EQ(box.width(), 2147483647);
  EXPECT_EQ(box.height(), 0);
}

TEST_F(AccessibilityTreeTest, DepthAndSiblingLimits) {
  // A root with text "t", five children and one grandchild under "a", so each depth or sibling
  // limit cuts off a visible part.
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": {
    "controlType": "pane", "text": "t", "children": [
      {"controlType": "a", "children": [{"controlType": "deep"}]},
      {"controlType": "b"}, {"controlType": "c"}, {"controlType": "d"},
      {"controlType": "e"}]}}]})");
  struct Case {
    int32_t max_depth;
    int32_t max_siblings;
    std::string tree;
  };
  // maxDepth 1 keeps only the root, which then takes no text child either. maxDepth 2 adds the
  // children but drops "deep". Zero and -1 both leave a limit off. maxSiblings 3 also switches
  // NextChild to stepping through siblings.
  const Case cases[] = {
      {1, 0, "pane{handle=7,isEnabled=true}"},
      {2, 0,
       "pane{handle=7,isEnabled=true}(\"t\" a{isEnabled=true} "
       "b{isEnabled=true} c{isEnabled=true} d{isEnabled=true} "
       "e{isEnabled=true})"},
      // The text child is one of the three.
      {0, 3,
       "pane{handle=7,isEnabled=true}(\"t\" a{isEnabled=true}"
       "(deep{isEnabled=true}) b{isEnabled=true})"},
      {-1, -1,
       "pane{handle=7,isEnabled=true}(\"t\" a{isEnabled=true}"
       "(deep{isEnabled=true}) b{isEnabled=true} c{isEnabled=true} "
       "d{isEnabled=true} e{isEnabled=true})"},
  };
  for (const Case& c : cases) {
    ExtractSettings s = Unlimited();
    s.maxDepth = c.max_depth;
    s.maxSiblings = c.max_siblings;
    EXPECT_EQ(Walk(7, s), c.tree) << c.max_depth << "/" << c.max_siblings;
  }
}

TEST_F(AccessibilityTreeTest, DepthAndIndexComeFirst) {
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": {
    "children": [{"controlType": "a"}, {"controlType": "b", "name": "B"}]}}]})");
  ExtractSettings s = Unlimited();
  s.enableDepthAndIndexAttributes = true;
  // Depth counts from 1 at the root and index from 0 among siblings. Both come before every other
  // attribute.
  EXPECT_EQ(Walk(7, s),
            "pane{depth=1,index=0,handle=7,isEnabled=true}("
            "a{depth=2,index=0,isEnabled=true} "
            "b{depth=2,index=1,name=B,isEnabled=true})");
}

TEST_F(AccessibilityTreeTest, HiddenElementsByEnumerationKind) {
  // An offscreen group with a visible button inside. Fetched at once, the
  // group and what it holds are gone; the tree walker puts the group's
  // children in its place.
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": {
    "children": [
      {"controlType": "group", "offscreen": true,
       "children": [{"controlType": "button", "name": "in"}]},
      {"controlType": "button", "name": "out"}]}}]})");
  struct Case {
    bool hidden;
    int32_t max_siblings;
    std::string tree;
  };
  // maxSiblings 0 fetches all children at once, while 5 steps through siblings. With hidden
  // elements left out, only the stepping mode lifts "in" into the group's place.
  const Case cases[] = {
      {true, 0,
       "pane{handle=7,isEnabled=true}(group{isEnabled=true,isOffScreen=true}"
       "(button{name=in,isEnabled=true}) button{name=out,isEnabled=true})"},
      {false, 0,
       "pane{handle=7,isEnabled=true}(button{name=out,isEnabled=true})"},
      {false, 5,
       "pane{handle=7,isEnabled=true}(button{name=in,isEnabled=true} "
       "button{name=out,isEnabled=true})"},
  };
  for (const Case& c : cases) {
    ExtractSettings s = Unlimited(c.hidden);
    s.maxSiblings = c.max_siblings;
    EXPECT_EQ(Walk(7, s), c.tree) << c.hidden << "/" << c.max_siblings;
  }
}

TEST_F(AccessibilityTreeTest, ProcessWindowsSkippedOrAppended) {
  // Process 5 owns the application (7), a titled dialog (8, an application
  // of its own, met inside the tree), an untitled popup menu (6, appended
  // after the window's own children), a hidden untitled window (4) and an
  // untitled window met inside the tree (9, not appended again). Process 3's
  // untitled window is someone else's.
  Load(R"({"windows": [
    {"handle": 8, "title": "Dialog", "processId": 5,
     "element": {"controlType": "dialog"}},
    {"handle": 6, "processId": 5,
     "element": {"controlType": "menu", "children": [{"controlType": "menu item"}]}},
    {"handle": 4, "processId": 5, "visible": false, "element": {}},
    {"handle": 9, "processId": 5, "element": {"controlType": "tool tip"}},
    {"handle": 2, "processId": 3, "element": {}},
    {"handle": 7, "title": "App", "processId": 5, "element": {
      "controlType": "window", "children": [
        {"controlType": "dialog", "handle": 8},
        {"controlType": "tool tip", "handle": 9},
        {"controlType": "button"}]}}]})");
  // Trace level so the "Adding hwnd" lines of BuildProcessWindowMap are captured too.
  ScopedLogCapture log(LoggerLevel::kTrace);
  // Expected order: first the children met inside the walk (9, then the button), then the appended
  // menu 6 with its own child. 8 is absent, 4 is not visible, and 2 belongs to process 3.
  EXPECT_EQ(Walk(7),
            "window{handle=7,isEnabled=true}("
            "tool_tip{handle=9,isEnabled=true} button{isEnabled=true} "
            "menu{handle=6,isEnabled=true}(menu_item{isEnabled=true}))");
  EXPECT_TRUE(log.Contains(LoggerLevel::kDebug,
                           "Skipping HWND 8 - it is top a top-level window"));
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kTrace, "Adding hwnd 6 add to tree yes"));
  // Window 7 is an application of its own, so it is logged with "no" even though it is the walked
  // window.
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kTrace, "Adding hwnd 7 add to tree no"));
}

TEST_F(AccessibilityTreeTest, AppendedWindowsContinueTheRootsChildren) {
  // The walk counted the root's children on a copy of its builder: appended
  // windows ignored the sibling limit and restarted the index at 0.
  Load(R"({"windows": [
    {"handle": 6, "processId": 5, "element": {"controlType": "menu"}},
    {"handle": 5, "processId": 5, "element": {"controlType": "tool tip"}},
    {"handle": 7, "title": "App", "processId": 5, "element": {
      "children": [{"controlType": "a"}, {"controlType": "b"}]}}]})");
  ExtractSettings s = Unlimited();
  s.enableDepthAndIndexAttributes = true;
  // Without a limit, a and b take indexes 0 and 1. The appended windows follow in ascending handle
  // order, 5 at index 2 and 6 at index 3, all at depth 2.
  EXPECT_EQ(Walk(7, s),
            "pane{depth=1,index=0,handle=7,isEnabled=true}("
            "a{depth=2,index=0,isEnabled=true} "
            "b{depth=2,index=1,isEnabled=true} "
            "tool_tip{depth=2,index=2,handle=5,isEnabled=true} "
            "menu{depth=2,index=3,handle=6,isEnabled=true})");
  // With three siblings the root is full after the tool tip, so ProcessWindows stops before the
  // menu.
  s.maxSiblings = 3;
  EXPECT_EQ(Walk(7, s),
            "pane{depth=1,index=0,handle=7,isEnabled=true}("
            "a{depth=2,index=0,isEnabled=true} "
            "b{depth=2,index=1,isEnabled=true} "
            "tool_tip{depth=2,index=2,handle=5,isEnabled=true})");
}

TEST_F(AccessibilityTreeTest, AnUntitledWindowIsNotAppendedToItself) {
  // Walking a window that is not an application (a popup under the cursor)
  // once gave its tree twice: the root, and again as an appended window.
  Load(R"({"windows": [{"handle": 6, "processId": 5,
    "element": {"controlType": "menu"}}]})");
  EXPECT_EQ(Walk(6), "menu{handle=6,isEnabled=true}");
}

TEST_F(AccessibilityTreeTest, DeepTreesAreWalkedWithoutRecursion) {
  // The sim's deepest scene: 1000 levels, fetched at once and by walker.
  std::string element = "{}";
  for (int i = 1; i < kMaxTreeDepth; ++i) {
    element = R"({"controlType": "g", "children": [)" + element + "]}";
  }
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": )" + element +
       "}]}");
  // 0 fetches children at once and 2 steps through them; both must reach the full depth.
  for (int32_t siblings : {0, 2}) {
    ExtractSettings s = Unlimited();
    s.maxSiblings = siblings;
    const auto tree = GetAccessibilityTree(sim_, 7, s);
    // Follows first children from the root, counting the root as 1.
    int depth = 1;
    for (const StateChange_Tree* node = tree.get();
         node->component().children_size() > 0;
         node = &node->component().children(0)) {
      ++depth;
    }
    EXPECT_EQ(depth, kMaxTreeDepth);
  }
}

// An automation whose every element has one child, for ever (a cycle in a
// real application's tree looks the same).
class EndlessElement : public platform::Element {
 public:
  // Disabled and with a failing rectangle read, so its node holds only the name and dumps as
  // "loop".
  EndlessElement() {
    properties_.localized_control_type = "loop";
    properties_.is_enabled = false;
    properties_.bounding_rectangle_status = platform::kEFail;
  }
  const platform::ElementProperties& cached() const override {
    return properties_;
  }
  platform::HResult GetDocumentText(std::string*) override {
    return platform::kEFail;
  }
  platform::HResult GetToggleState(int32_t*) override {
    return platform::kEFail;
  }

 private:
  platform::ElementProperties properties_;
};

// Fails at the step it is told to, and otherwise hands out endless chains.
class ScriptedAccessibility : public platform::Accessibility,
                              public platform::Automation {
 public:
  // The step that fails: preparing the apartment, creating the automation, getting the window's
  // element, or enumerating children in either mode.
  enum class Fail { kNone, kApartment, kAutomation, kElement, kChildren };
  Fail fail = Fail::kNone;
  // Counts UninitializeThread calls, to check that the thread is released exactly when it was
  // prepared.
  int uninitialized = 0;

  platform::HResult InitializeThread() override {
    // ApartmentErrorText turns this code into "Changed appartment mode", which the failure case
    // expects in its log line.
    return fail == Fail::kApartment ? static_cast<platform::HResult>(0x80010106)
                                    : platform::kSOk;
  }
  void UninitializeThread() override { ++uninitialized; }
  platform::HResult CreateAutomation(
      std::unique_ptr<platform::Automation>* out) override {
    if (fail == Fail::kAutomation) return platform::kEFail;
    // GetAccessibilityTree owns and destroys the automation object it creates. This wrapper
    // forwards to the fixture, so the fixture's state outlives that destruction.
    struct Borrowed : platform::Automation {
      explicit Borrowed(Automation& a) : a(a) {}
      platform::HResult ElementFromHandle(platform::WindowHandle w,
                                          platform::ElementPtr* out) override {
        return a.ElementFromHandle(w, out);
      }
      platform::HResult GetRootElement(platform::ElementPtr* out) override {
        return a.GetRootElement(out);
      }
      platform::HResult FindAllChildren(
          const platform::Element& e, const platform::ElementCondition& c,
          std::vector<platform::ElementPtr>* out) override {
        return a.FindAllChildren(e, c, out);
      }
      platform::HResult GetFirstChild(const platform::Element& e,
                                      const platform::ElementCondition& c,
                                      platform::ElementPtr* out) override {
        return a.GetFirstChild(e, c, out);
      }
      platform::HResult GetNextSibling(const platform::Element& e,
                                       const platform::ElementCondition& c,
                                       platform::ElementPtr* out) override {
        return a.GetNextSibling(e, c, out);
      }
      Automation& a;
    };
    *out = std::make_unique<Borrowed>(*this);
    return platform::kSOk;
  }

  platform::HResult ElementFromHandle(platform::WindowHandle,
                                      platform::ElementPtr* out) override {
    if (fail == Fail::kElement) return platform::kUiaElementNotAvailable;
    *out = std::make_shared<EndlessElement>();
    return platform::kSOk;
  }
  platform::HResult GetRootElement(platform::ElementPtr*) override {
    return platform::kEFail;
  }
  platform::HResult FindAllChildren(
      const platform::Element&, const platform::ElementCondition&,
      std::vector<platform::ElementPtr>* out) override {
    if (fail == Fail::kChildren) return platform::kEFail;
    // Exactly one child, so in fetch-all mode each level has one node.
    out->assign(1, std::make_shared<EndlessElement>());
    return platform::kSOk;
  }
  platform::HResult GetFirstChild(const platform::Element&,
                                  const platform::ElementCondition&,
                                  platform::ElementPtr* out) override {
    if (fail == Fail::kChildren) return platform::kEFail;
    *out = std::make_shared<EndlessElement>();
    return platform::kSOk;
  }
  platform::HResult GetNextSibling(const platform::Element&,
                                   const platform::ElementCondition&,
                                   platform::ElementPtr*) override {
    // Always fails, so stepping mode gives each node only its first child and logs the failed
    // sibling step.
    return platform::kEFail;
  }
};

class ScriptedPlatform : public platform::sim::SimPlatform {
 public:
  // Only the accessibility service is scripted; everything else comes from SimPlatform.
  platform::Accessibility& accessibility() override { return accessibility_; }
  ScriptedAccessibility accessibility_;
};

TEST(AccessibilityTreeBoundTest, AnEndlessElementTreeStopsAtTheDepthBound) {
  ScriptedPlatform platform;
  // Nothing ends the chain except MayAddChild, so the measured depth equals kMaxTreeDepth.
  const auto tree = GetAccessibilityTree(platform, 7, Unlimited());
  int depth = 1;
  for (const StateChange_Tree* node = tree.get();
       node->component().children_size() > 0;
       node = &node->component().children(0)) {
    ++depth;
  }
  EXPECT_EQ(depth, kMaxTreeDepth);
  // The tree can cross the JavaScript boundary and come back.
  StateChange_Tree parsed;
  // Serialising and parsing back checks that a tree at the depth bound is still accepted by
  // ParseContract.
  const std::string bytes = tree->SerializeAsString();
  EXPECT_TRUE(ParseContract(bytes.data(), bytes.size(), &parsed));
}

TEST(AccessibilityTreeBoundTest, FailuresGiveSmallerTreesAndTheirLogLines) {
  struct Case {
    ScriptedAccessibility::Fail fail;
    int32_t max_siblings;
    std::string tree;
    std::string log;
    int uninitialized;
  };
  // kApartment leaves no tree and no UninitializeThread. kAutomation and kElement leave no content
  // but release the thread once. kChildren leaves only the root in both modes, logged with the
  // first-child text in each. kNone with maxSiblings 2 and maxDepth 3 gives three levels and logs
  // the failing next-sibling step.
  const Case cases[] = {
      {ScriptedAccessibility::Fail::kApartment, 0, "<none>",
       "Unable to initialize COM subsystem: Changed appartment mode. HR: "
       "0x80010106",
       0},
      {ScriptedAccessibility::Fail::kAutomation, 0, "<none>",
       "Unable to create Automation API COM object. HR: 0x80004005", 1},
      {ScriptedAccessibility::Fail::kElement, 0, "<none>",
       "Error 0x80040201 getting automation element from HWND 7.", 1},
      {ScriptedAccessibility::Fail::kChildren, 0, "loop",
       "win32 GetFirstChildElement failed. HR: 0x80004005", 1},
      {ScriptedAccessibility::Fail::kChildren, 2, "loop",
       "win32 GetFirstChildElement failed. HR: 0x80004005", 1},
      {ScriptedAccessibility::Fail::kNone, 2, "loop(loop(loop))",
       "win32 GetNextSiblingElement failed. HR: 0x80004005", 1},
  };
  for (const Case& c : cases) {
    ScriptedPlatform platform;
    platform.accessibility_.fail = c.fail;
    // Captured per case, so each case's log line is checked on its own.
    ScopedLogCapture log(LoggerLevel::kError);
    ExtractSettings s = Unlimited();
    s.maxSiblings = c.max_siblings;
    s.maxDepth = 3;
    EXPECT_EQ(DumpTree(*GetAccessibilityTree(platform, 7, s)), c.tree);
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.log)) << c.log;
    EXPECT_EQ(platform.accessibility_.uninitialized, c.uninitialized);
  }
}

class JavaPlatform : public platform::sim::SimPlatform {
 public:
  explicit JavaPlatform(const nlohmann::json& bridge) : java_(bridge) {}
  platform::JavaBridge& java() override { return java_; }
  FakeJavaBridge java_;
};

TEST(AccessibilityTreeJavaTest, JavaWindowsInsideTheWalkGetTheirJavaSubtree) {
  // Window 9 is a Java window of the fake bridge, and its context becomes the panel subtree.
  JavaPlatform platform(nlohmann::json::parse(R"({"windows": [
    {"handle": 9, "java": true, "vm": 1,
     "context": {"role": "panel", "rect": [0, 0, 5, 5]}}]})"));
  std::string error;
  // The desktop holds the elements. Window 9 appears inside the walk of window 7 as an element
  // with that handle.
  ASSERT_TRUE(platform.desktop().Load(nlohmann::json::parse(R"({"windows": [
    {"handle": 7, "title": "App", "element": {"children": [
      {"controlType": "pane", "handle": 9,
       "children": [{"controlType": "not walked"}]}]}}]})"),
                                      &error))
      << error;
  ExtractSettings s = Unlimited();
  s.enableJava = true;
  // With Java on, pane 9 gets the Java subtree marked subdriver=java, and its element child "not
  // walked" is left out.
  EXPECT_EQ(DumpTree(*GetAccessibilityTree(platform, 7, s)),
            "pane{handle=7,isEnabled=true}(pane{handle=9,isEnabled=true}("
            "panel[0,0,5,5]<subdriver=java>))");
  // With Java off, the same element is walked like any other.
  s.enableJava = false;
  EXPECT_EQ(DumpTree(*GetAccessibilityTree(platform, 7, s)),
            "pane{handle=7,isEnabled=true}(pane{handle=9,isEnabled=true}("
            "not_walked{isEnabled=true}))");
}

TEST_F(AccessibilityTreeTest, HandOversAreAskedOnlyWhenSupplied) {
  Load(R"({"windows": [{"handle": 7, "title": "App", "element": {"children": [
    {"controlType": "pane", "handle": 9, "children": [{"controlType": "x"}]}]}}]})");
  WalkHandOvers hand_overs;
  std::vector<std::string> calls;
  // The hooks record their calls; window 9 is reported as a SAP window and window 7 as a
  // worksheet.
  hand_overs.sap_windows = [&](platform::WindowHandle w) {
    calls.push_back("sap_windows " + std::to_string(w));
    return std::vector<platform::WindowHandle>{9};
  };
  hand_overs.sap = [&](platform::WindowHandle w,
                       tree_utils::TreeNodeBuilder& node) {
    calls.push_back("sap " + std::to_string(w));
    node.SetName("session");
  };
  hand_overs.is_excel_worksheet = [](platform::WindowHandle w) {
    return w == 7;
  };
  hand_overs.excel_begin = [&](platform::WindowHandle,
                               tree_utils::TreeNodeBuilder& node) {
    calls.push_back("excel begin");
    node.AddAttribute("excel", "begin");
  };
  hand_overs.excel_finish = [&](platform::WindowHandle,
                                tree_utils::TreeNodeBuilder& node) {
    calls.push_back("excel finish " + std::to_string(node.child_count()));
  };
  ExtractSettings s = Unlimited();
  s.enableSap = true;
  s.enableExcel = true;
  EXPECT_EQ(DumpTree(*GetAccessibilityTree(sim_, 7, s, hand_overs)),
            "pane{handle=7,isEnabled=true,excel=begin}("
            "pane{handle=9,isEnabled=true}(session<subdriver=sap> "
            "x{isEnabled=true}))");
  // "sap_windows 7" comes from ElementWalk before the walk, "excel begin" from Visit of the root,
  // and "sap 9" from Visit of pane 9. "excel finish" runs when the root's frame is popped with one
  // child, pane 9.
  EXPECT_EQ(calls, (std::vector<std::string>{"sap_windows 7", "excel begin",
                                             "sap 9", "excel finish 1"}));
  // Without the settings the windows are walked as any other, though the
  // SAP windows are still collected.
  calls.clear();
  EXPECT_EQ(DumpTree(*GetAccessibilityTree(sim_, 7, Unlimited(), hand_overs)),
            "pane{handle=7,isEnabled=true}(pane{handle=9,isEnabled=true}("
            "x{isEnabled=true}))");
  EXPECT_EQ(calls, (std::vector<std::string>{"sap_windows 7"}));
}

TEST_F(AccessibilityTreeTest, EmptyTreeCoversTheApplicationArea) {
  Load(R"({"windows": [
    {"handle": 6, "processId": 5, "rect": [150, 150, 300, 260]},
    {"handle": 8, "title": "Dialog", "processId": 5, "rect": [0, 0, 900, 900]},
    {"handle": 7, "title": "App", "processId": 5, "rect": [100, 120, 200, 220],
     "element": {"children": [{}]}}]})");
  // The box is the union of window 7 (100,120 to 200,220) and untitled window 6 (150,150 to
  // 300,260): left 100, top 120, width 200, height 140. The titled dialog 8 is an application and
  // is not included.
  EXPECT_EQ(DumpTree(*GetEmptyTree(sim_, 7)), "empty[100,120,200,140]");
  // GetEmptyTree reads no elements, so the sim records no walk of window 7.
  EXPECT_EQ(sim_.desktop().Stats().walks.count(7), 0u);
}

}  // namespace
}  // namespace velmo
