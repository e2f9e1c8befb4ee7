/*
 * Tests SapScripting against a FakeSapGui built from JSON: how the engine lookup reacts to
 * install, running and version states, how windows are collected and found through the window
 * cache, and how component trees are dumped. A test builds a fake, wraps it in a SapScripting, and
 * either calls the public methods directly or goes through Extract, which turns the builder's tree
 * into a dump string. The dump shows name, [rect], {attributes}, <derived attributes> and
 * (children or "texts"). Tests that call gui.Load swap the fake's contents under the same
 * SapScripting, so its caches and flags carry over between steps.
 */
#include "driver/sap/sap_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/log_capture.h"
#include "driver/java/test_support.h"
#include "platform/fakes/fake_sap_gui.h"

namespace velmo {
namespace {

using Json = nlohmann::json;
using testing::DumpTree;
using tree_utils::ExtractSettings;
using tree_utils::TreeNodeBuilder;

// One main window of type number 21 with the given handle and a fixed 800x600 rect at the origin,
// which the dumps show as wnd[0][0,0,800,600].
Json Window(int handle, Json children) {
  return {{"name", "wnd[0]"},
          {"id", "/app/con[0]/ses[0]/wnd[0]"},
          {"type", "GuiMainWindow"},
          {"typeNumber", 21},
          {"handle", handle},
          {"rect", {0, 0, 800, 600}},
          {"children", std::move(children)}};
}

// Nests the windows in a single session of a single connection, the shortest path the fake's
// connections/sessions/windows layout allows.
Json Gui(Json windows) {
  return {
      {"connections", {{{"sessions", {{{"windows", std::move(windows)}}}}}}}};
}

// Extract runs ExtractSap on a node that already carries subdriver=sap, so the dump always begins
// with or equals "<subdriver=sap>" even when nothing else could be written.
std::string Extract(SapScripting& sap, platform::WindowHandle hwnd,
                    ExtractSettings settings = {}) {
  StateChange_Tree tree;
  TreeNodeBuilder node(settings, &tree);
  node.AddDerivedAttribute("subdriver", "sap");
  sap.ExtractSap(hwnd, node);
  return DumpTree(tree);
}

// The wrapper is requested once over three calls, so an absent install is remembered, and
// CollectSapWindows still empties the list it was given ({1} becomes {}).
TEST(SapEngineTest, NotInstalledIsFoundOutOnce) {
  ScopedLogCapture log;
  FakeSapGui gui(Json{{"installed", false}});
  SapScripting sap(gui);
  EXPECT_EQ(sap.GetScriptingEngine(), nullptr);
  EXPECT_EQ(sap.GetScriptingEngine(), nullptr);
  std::vector<platform::WindowHandle> windows = {1};
  sap.CollectSapWindows(&windows);
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(gui.wrapper_requests(), 1);
  EXPECT_TRUE(log.Contains(LoggerLevel::kTrace,
                           "Could not get Running Object Table helper "
                           "COM-object - No SAPGUI install? HR: 0x80040154"));
}

// The running flag starts false, so a first lookup that finds nothing running is not a transition
// and logs nothing; the later calls log exactly one "running" and one "not running" line, however
// many lookups fall in each state.
TEST(SapEngineTest, RunningStateChangesAreLoggedOnce) {
  ScopedLogCapture log;
  FakeSapGui gui(Json{{"running", false}});
  SapScripting sap(gui);
  EXPECT_EQ(sap.GetScriptingEngine(), nullptr);
  EXPECT_FALSE(log.Contains(LoggerLevel::kTrace, "no SAPGUI is running"));
  gui.Load(Json::object());
  EXPECT_NE(sap.GetScriptingEngine(), nullptr);
  EXPECT_NE(sap.GetScriptingEngine(), nullptr);
  gui.Load(Json{{"running", false}});
  EXPECT_EQ(sap.GetScriptingEngine(), nullptr);
  int running = 0, stopped = 0;
  for (const LogRecord& r : log.records()) {
    running += r.text == "Got SAPGUI object - SAPGUI appears to be running";
    stopped += r.text == "Could not get SAPGUI object - no SAPGUI is running";
  }
  EXPECT_EQ(running, 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kTrace, "Got ScriptEngine version 7.70"));
}

// Each mode makes a different step of the engine lookup fail; every one must give null and log its
// own message at error level.
TEST(SapEngineTest, EnginesOfOtherVersionsAreRefused) {
  struct Case {
    const char* mode;
    const char* message;
  };
  const Case cases[] = {
      {"noMethod",
       "The SAPGUI object does not have the GetScriptingEngine method - "
       "version problems. HR: 0x80020006"},
      {"invokeFails",
       "Unable to get the scripting engine from SAPGUI - version problems. "
       "HR: 0x80004005"},
      {"badInterface",
       "The Script Engine does not have the proper interface - version "
       "problems. HR: 0x80004002"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log(LoggerLevel::kError);
    FakeSapGui gui(Json{{"engine", c.mode}});
    SapScripting sap(gui);
    EXPECT_EQ(sap.GetScriptingEngine(), nullptr) << c.mode;
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.message)) << c.mode;
  }
}

// The first connection is disabled, yet its windows 11, 12 and 13 are still collected, followed by
// -14 from the second connection, in order and with the negative handle kept; the 99 given in is
// replaced. The warning comes once per call, so both rounds must log it.
TEST(SapWindowsTest, CollectsEveryWindowAndWarnsOfDisabledScripting) {
  Json description = {
      {"connections",
       {{{"disabled", true},
         {"sessions",
          {{{"windows",
             {Window(11, Json::array()), Window(12, Json::array())}}},
           {{"windows", {Window(13, Json::array())}}}}}},
        {{"sessions", {{{"windows", {Window(-14, Json::array())}}}}}}}}};
  FakeSapGui gui(description);
  SapScripting sap(gui);
  for (int round = 1; round <= 2; ++round) {
    ScopedLogCapture log(LoggerLevel::kWarning);
    std::vector<platform::WindowHandle> windows = {99};
    sap.CollectSapWindows(&windows);
    EXPECT_EQ(windows, (std::vector<platform::WindowHandle>{11, 12, 13, -14}));
    int warnings = 0;
    for (const LogRecord& r : log.records()) {
      warnings += r.text.find("'sapgui/user_scripting' in Transaction RZ11") !=
                  std::string::npos;
    }
    EXPECT_EQ(warnings, 1) << "round " << round;
  }
}

// Window 12 fails while it is being read, so collection stops there: 11 is kept, 13 after it is
// never reached, and the failure is logged at info.
TEST(SapWindowsTest, ScriptingErrorKeepsWhatWasGathered) {
  Json broken = Window(12, Json::array());
  broken["fails"] = {{"32420", -2147467259}};
  FakeSapGui gui(
      Gui({Window(11, Json::array()), broken, Window(13, Json::array())}));
  SapScripting sap(gui);
  ScopedLogCapture log(LoggerLevel::kInfo);
  std::vector<platform::WindowHandle> windows;
  sap.CollectSapWindows(&windows);
  EXPECT_EQ(windows, std::vector<platform::WindowHandle>{11});
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kInfo,
                   "Error 0x80004005 locating SAP window: Unknown error "
                   "0x80004005"));
}

// The type name is "T" plus the number, so dumps show sapType=T31 for type 31; `extra` is merged
// last and overrides any default key.
Json Component(const char* name, int type_number, Json extra = Json::object()) {
  Json c = {{"name", name},
            {"id", std::string("id/") + name},
            {"type", "T" + std::to_string(type_number)},
            {"typeNumber", type_number}};
  c.update(extra);
  return c;
}

// A rect shows only when one is given (txt yes, ctxt no). Types 42 and 34 add a checked attribute
// whether true or false. The box has two extra text interfaces, so its text appears three times.
// The status bar (103) gives statusText and statusType attributes but no text child.
TEST(SapTreeTest, ComponentsTextsAndCheckBoxes) {
  FakeSapGui gui(Gui({Window(
      300, {Component("txt", 31, {{"text", "Label"}, {"rect", {1, 2, 3, 4}}}),
            Component("ctxt", 30, {{"text", "Field"}}),
            Component("chk", 42, {{"text", "Remember"}, {"checked", true}}),
            Component("chk2", 42, {{"text", "Other"}, {"checked", false}}),
            Component("box", 34,
                      {{"text", "Both"},
                       {"textInterfaces", {"field", "other"}},
                       {"checked", false}}),
            Component("sbar", 103,
                      {{"status", {{"text", "Saved"}, {"type", "S"}}}})})}));
  SapScripting sap(gui);
  EXPECT_EQ(
      Extract(sap, 300),
      "wnd[0][0,0,800,600]{sapId=/app/con[0]/ses[0]/wnd[0],sapTypeNumber=21,"
      "sapType=GuiMainWindow}<subdriver=sap>("
      "txt[1,2,3,4]{sapId=id/txt,sapTypeNumber=31,sapType=T31}(\"Label\") "
      "ctxt{sapId=id/ctxt,sapTypeNumber=30,sapType=T30}(\"Field\") "
      "chk{sapId=id/chk,sapTypeNumber=42,sapType=T42,checked=true}"
      "(\"Remember\") "
      "chk2{sapId=id/chk2,sapTypeNumber=42,sapType=T42,checked=false}"
      "(\"Other\") "
      "box{sapId=id/box,sapTypeNumber=34,sapType=T34,checked=false}"
      "(\"Both\" \"Both\" \"Both\") "
      "sbar{sapId=id/sbar,sapTypeNumber=103,sapType=T103,statusText=Saved,"
      "statusType=S})");
}

// Both components have type number 31; the name read for the first, GuiLabel, is cached and
// reused, so the second's own type name never appears.
TEST(SapTreeTest, TypeNamesAreReadOncePerTypeNumber) {
  Json first = Component("a", 31);
  first["type"] = "GuiLabel";
  Json second = Component("b", 31);
  second["type"] = "SomethingElse";
  FakeSapGui gui(Gui({Window(300, {first, second})}));
  SapScripting sap(gui);
  EXPECT_EQ(Extract(sap, 300).find("SomethingElse"), std::string::npos);
}

// Tops run 0, -1, -2 for nodes 0 to 2 and i*10 after; those three are absent and do not use up
// maxSiblings 5, so nodes 3 to 7 fill it. Rects are offset by the shell's origin: node 3 is at
// [100+3, 200+30] = [103,230].
TEST(SapTreeTest, TreeControlNodesScrolledOutDoNotCount) {
  Json nodes = Json::array();
  for (int i = 0; i < 10; ++i) {
    nodes.push_back({{"key", "K" + std::to_string(i)},
                     {"text", "node " + std::to_string(i)},
                     {"left", i},
                     {"top", i < 3 ? -i : i * 10},
                     {"width", 50},
                     {"height", 8}});
  }
  FakeSapGui gui(Gui({Window(300, {Component("shell", 122,
                                             {{"subType", "Tree"},
                                              {"rect", {100, 200, 300, 400}},
                                              {"tree", nodes}})})}));
  SapScripting sap(gui);
  ExtractSettings settings;
  settings.maxSiblings = 5;
  const std::string tree = Extract(sap, 300, settings);
  EXPECT_NE(tree.find("shell[100,200,300,400]{sapId=id/shell,sapTypeNumber=122,"
                      "sapType=T122,sapSubType=Tree}(("
                      "treenode[103,230,50,8]{text=node 3} "
                      "treenode[104,240,50,8]{text=node 4} "
                      "treenode[105,250,50,8]{text=node 5} "
                      "treenode[106,260,50,8]{text=node 6} "
                      "treenode[107,270,50,8]{text=node 7}))"),
            std::string::npos)
      << tree;
}

// Toolbar texts come first, then cells column by column. With the shell at x=10, y=20, each cell
// is 100 wide and 20 high: column 1 starts at x=110 and row 2 at y=20+2*20=60.
TEST(SapTreeTest, GridCellsColumnByColumn) {
  FakeSapGui gui(Gui({Window(
      300,
      {Component("grid", 122,
                 {{"subType", "GridView"},
                  {"rect", {10, 20, 300, 100}},
                  {"grid",
                   {{"toolbar", {"Sort", "Filter"}},
                    {"columns", {"A", "B"}},
                    {"rows", Json::array({Json::array({"a0", "b0"}),
                                          Json::array({"a1", "b1"}),
                                          Json::array({"a2", "b2"})})}}}})})}));
  SapScripting sap(gui);
  const std::string tree = Extract(sap, 300);
  EXPECT_NE(tree.find("sapSubType=GridView}((\"Sort\" \"Filter\" "
                      "cell[10,20,100,20]{row=0,column=0}(\"a0\") "
                      "cell[10,40,100,20]{row=1,column=0}(\"a1\") "
                      "cell[10,60,100,20]{row=2,column=0}(\"a2\") "
                      "cell[110,20,100,20]{row=0,column=1}(\"b0\") "
                      "cell[110,40,100,20]{row=1,column=1}(\"b1\") "
                      "cell[110,60,100,20]{row=2,column=1}(\"b2\")))"),
            std::string::npos)
      << tree;
}

// A subtype without its own traversal still gets sapSubType and is logged at debug, but its node
// has no children.
TEST(SapTreeTest, OtherShellsGetOnlyTheirSubType) {
  ScopedLogCapture log(LoggerLevel::kDebug);
  FakeSapGui gui(Gui(
      {Window(300, {Component("html", 122, {{"subType", "HTMLViewer"}})})}));
  SapScripting sap(gui);
  EXPECT_NE(Extract(sap, 300).find("html{sapId=id/html,sapTypeNumber=122,"
                                   "sapType=T122,sapSubType=HTMLViewer})"),
            std::string::npos);
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kDebug,
                   "Traversing SAP Subtype HTMLViewer not implemented yet"));
}

// None of the components has a text, so the only "(" is the window's own child list; with maxDepth
// 1 even that is absent.
TEST(SapTreeTest, ChildrenStopAtTheLimits) {
  Json children = Json::array();
  for (int i = 0; i < 4; ++i) children.push_back(Component("c", 31));
  FakeSapGui gui(Gui({Window(300, children)}));
  SapScripting sap(gui);
  ExtractSettings settings;
  settings.maxSiblings = 2;
  const std::string two = Extract(sap, 300, settings);
  EXPECT_EQ(std::count(two.begin(), two.end(), '('), 1) << two;
  settings = {};
  settings.maxDepth = 1;
  EXPECT_EQ(Extract(sap, 300, settings).find('('), std::string::npos);
}

// Scripting errors: a text that cannot be read ends that component's texts;
// any other error ends the extraction, keeping what was written.
TEST(SapTreeTest, ScriptingErrorsLeaveAPartialTree) {
  ScopedLogCapture log(LoggerLevel::kInfo);
  Json no_text =
      Component("t1", 31, {{"text", "x"}, {"fails", {{"32000", -2147467259}}}});
  Json no_name = Component("t3", 31, {{"fails", {{"32001", -2147467259}}}});
  FakeSapGui gui(
      Gui({Window(300, {no_text, Component("t2", 31, {{"text", "ok"}}), no_name,
                        Component("t4", 31)})}));
  SapScripting sap(gui);
  EXPECT_EQ(Extract(sap, 300),
            "wnd[0][0,0,800,600]{sapId=/app/con[0]/ses[0]/wnd[0],"
            "sapTypeNumber=21,sapType=GuiMainWindow}<subdriver=sap>("
            "t1{sapId=id/t1,sapTypeNumber=31,sapType=T31} "
            "t2{sapId=id/t2,sapTypeNumber=31,sapType=T31}(\"ok\") "
            "<none>)");
  EXPECT_TRUE(log.Contains(LoggerLevel::kInfo,
                           "Error 0x80004005 getting field/textedit text "
                           "Unknown error 0x80004005"));
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Error 0x80004005 extracting tree: Unknown error "
                           "0x80004005"));
}

// Window 12 fails while the walk looks for 300, so the window is never found and only the derived
// attribute is left in the dump.
TEST(SapWindowsTest, ScriptingErrorWhileFindingAWindowIsLogged) {
  Json broken = Window(12, Json::array());
  broken["fails"] = {{"32420", -2147467259}};
  FakeSapGui gui(Gui({broken, Window(300, Json::array())}));
  SapScripting sap(gui);
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_EQ(Extract(sap, 300), "<subdriver=sap>");
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Error 0x80004005 finding SAP window for HWND: "
                           "Unknown error 0x80004005"));
}

// Handle 301 matches no window: the result is the bare node and an error log naming the handle.
TEST(SapWindowsTest, UnknownWindowIsLogged) {
  ScopedLogCapture log(LoggerLevel::kError);
  FakeSapGui gui(Gui({Window(300, Json::array())}));
  SapScripting sap(gui);
  EXPECT_EQ(Extract(sap, 301), "<subdriver=sap>");
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Unable to get SapWindow object from HWND 301"));
}

// The first extraction caches the object for handle 300. After the reload, reading its handle back
// fails, which is logged at info, and the window is looked up again, so the new contents are
// shown.
TEST(SapWindowsTest, StaleCacheEntryIsReplacedByTheWalk) {
  FakeSapGui gui(Gui({Window(300, {Component("old", 31)})}));
  SapScripting sap(gui);
  EXPECT_NE(Extract(sap, 300).find("old"), std::string::npos);
  // The window closed; a new SAP GUI window got the same handle.
  gui.Load(Gui({Window(300, {Component("new", 31)})}));
  ScopedLogCapture log(LoggerLevel::kInfo);
  EXPECT_NE(Extract(sap, 300).find("new"), std::string::npos);
  EXPECT_TRUE(log.Contains(LoggerLevel::kInfo,
                           "Error 0x800706BA while validating cached SAP GUI "
                           "pointer: "));
  EXPECT_TRUE(log.Contains(LoggerLevel::kInfo,
                           "Either the window is closed or SAP GUI is locked "
                           "processing input."));
}

// The second lookup returns the very same pointer, so the cache entry was kept once its handle
// read back as 300.
TEST(SapWindowsTest, CachedWindowIsReusedWhileItsHandleMatches) {
  FakeSapGui gui(Gui({Window(300, Json::array())}));
  SapScripting sap(gui);
  auto engine = sap.GetScriptingEngine();
  auto first = sap.FindSapWindow(engine, 300);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(sap.FindSapWindow(engine, 300), first);
}

}  // namespace
}  // namespace velmo
