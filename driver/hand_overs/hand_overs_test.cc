/*
 * Tests the hand-over hooks against fake Internet Explorer, SAP GUI and Excel hosts on a simulated
 * desktop. Each test loads a scene with one application window whose panes carry the handles the
 * fakes answer for, walks it with chosen settings and hooks, and searches the dumped tree. The
 * tests check that each technology fills its pane and that hooks and settings flags are both
 * needed. They also check that PlatformHandOvers follows the platform's hosts, and that SAP states
 * are per thread and end with an apartment the walk began.
 */
#include "driver/hand_overs/hand_overs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "driver/java/test_support.h"
#include "driver/test_support.h"
#include "platform/fakes/fake_excel.h"
#include "platform/fakes/fake_html_document.h"
#include "platform/fakes/fake_sap_gui.h"

namespace velmo {
namespace {

using Json = nlohmann::json;
using testing::DumpTree;

// One application window whose elements include a document window (500), a
// SAP GUI window (300) and a worksheet window (700) with its sheet tabs.
constexpr char kScene[] = R"({"windows": [
  {"handle": 7, "title": "App", "processId": 5, "rect": [0, 0, 1000, 800],
   "element": {"controlType": "window", "children": [
     {"controlType": "pane", "handle": 500, "children": [
       {"controlType": "never walked"}]},
     {"controlType": "pane", "handle": 300, "children": [
       {"controlType": "button", "name": "walked"}]},
     {"controlType": "pane", "handle": 700, "children": [
       {"controlType": "tab", "name": "Sheet Navigation Bar", "children": [
         {"controlType": "list", "name": "Sheet Tabs", "children": [
           {"controlType": "tab item", "name": "One", "rect": [10, 700, 40, 18]},
           {"controlType": "tab item", "name": "Two", "rect": [50, 700, 40, 18]}
         ]}]}]}]}},
  {"handle": 500, "className": "Internet Explorer_Server", "visible": false,
   "processId": 5, "rect": [0, 0, 400, 300]}]})";

class HandOversTest : public SimTest {
 protected:
  // Each fake is built from JSON keyed to the scene's handles: a document for window 500, one SAP
  // window for 300, and a workbook for 700 with two sheets, the second active. sap_ is constructed
  // from sap_gui_, which is declared before it.
  HandOversTest()
      : ie_(Json{{"windows",
                  {{{"handle", 500},
                    {"document",
                     {{"value",
                       R"({"t":1,"n":"BODY","a":{},"b":[0,0,400,300]})"}}}}}}}),
        sap_gui_(Json{{"connections",
                       {{{"sessions",
                          {{{"windows",
                             {{{"name", "wnd[0]"},
                               {"typeNumber", 21},
                               {"handle", 300}}}}}}}}}}}),
        sap_(sap_gui_),
        excel_(Json{{"window", 700},
                    {"rect", {100, 100, 900, 700}},
                    {"sheets", {"One", "Two"}},
                    {"active", 1},
                    {"panes", {{{"rows", 1}, {"columns", 1}}}}}) {}

  // Walks from window 7 with hooks made from exactly the given hosts.
  std::string Walk(const tree_utils::ExtractSettings& settings,
                   const LegacyHosts& hosts) {
    return DumpTree(*GetAccessibilityTree(sim_, 7, settings,
                                          MakeWalkHandOvers(sim_, hosts)));
  }

  FakeHtmlDocumentHost ie_;
  FakeSapGui sap_gui_;
  SapScripting sap_;
  FakeExcel excel_;
};

TEST_F(HandOversTest, EachTechnologyFillsItsWindowsNode) {
  Load(kScene);
  tree_utils::ExtractSettings settings;
  settings.enableInternetExplorer = settings.enableSap = settings.enableExcel =
      true;
  // The brace list fills LegacyHosts in member order: Internet Explorer, SAP, Excel.
  const std::string tree = Walk(settings, {&ie_, &sap_, &excel_});
  EXPECT_NE(tree.find("pane{handle=500,isEnabled=true}("
                      "IHTMLDocument2[0,0,400,300]<subdriver=ie>("
                      "BODY[0,0,400,300]))"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("pane{handle=300,isEnabled=true}("
                      "wnd[0]{sapTypeNumber=21}<subdriver=sap> "
                      "button{name=walked,isEnabled=true})"),
            std::string::npos)
      << tree;
  // The inactive sheet keeps its tab rectangle from the scene, while the active sheet gets a
  // different rectangle.
  EXPECT_NE(tree.find("Worksheet[10,700,40,18]{Name=One,Active=false}|e| "
                      "Worksheet[125,118,776,583]{Name=Two,Active=true,"),
            std::string::npos)
      << tree;
  // The document hand-over replaces window 500's children, so the scene's element there must not
  // show up.
  EXPECT_EQ(tree.find("never_walked"), std::string::npos) << tree;
}

TEST_F(HandOversTest, WithoutHostsOrFlagsWindowsAreWalkedAsAnyOther) {
  Load(kScene);
  tree_utils::ExtractSettings settings;
  settings.enableInternetExplorer = settings.enableSap = settings.enableExcel =
      true;
  // With no hosts, every hook stays empty and the walk descends into window 500 like any other
  // window.
  const std::string plain = Walk(settings, {});
  EXPECT_NE(plain.find("never_walked"), std::string::npos);
  EXPECT_EQ(plain.find("subdriver"), std::string::npos);
  // Hosts without the settings flags must produce exactly the same tree as no hosts.
  EXPECT_EQ(Walk({}, {&ie_, &sap_, &excel_}), plain);
}

// A desktop whose backend offers every host.
class SimWithHosts : public platform::sim::SimPlatform {
 public:
  // Each getter returns a pointer that stays null until the test sets it.
  platform::HtmlDocumentHost* html_documents() override { return ie; }
  platform::SapScriptingHost* sap_scripting() override { return sap; }
  platform::ExcelHost* excel() override { return excel_host; }

  platform::HtmlDocumentHost* ie = nullptr;
  platform::SapScriptingHost* sap = nullptr;
  platform::ExcelHost* excel_host = nullptr;
};

TEST_F(HandOversTest, PlatformHostsBecomeTheHandOvers) {
  SimWithHosts desktop;
  std::string error;
  ASSERT_TRUE(desktop.desktop().Load(Json::parse(kScene), &error)) << error;
  tree_utils::ExtractSettings settings;
  settings.enableInternetExplorer = settings.enableSap = settings.enableExcel =
      true;
  // Builds the hand-overs anew for every walk, so host pointers set later take effect.
  auto walk = [&] {
    return DumpTree(*GetAccessibilityTree(desktop, 7, settings,
                                          PlatformHandOvers(desktop)));
  };
  EXPECT_EQ(walk().find("subdriver"), std::string::npos);
  desktop.ie = &ie_;
  desktop.sap = &sap_gui_;
  desktop.excel_host = &excel_;
  const std::string tree = walk();
  for (const char* kind :
       {"subdriver=ie", "subdriver=sap", "subdriver=excel"}) {
    EXPECT_NE(tree.find(kind), std::string::npos) << kind << " in " << tree;
  }
}

// SAP GUI scripting objects were cached once per host and used from every
// walking thread, also after the apartment they were made in had ended.
TEST_F(HandOversTest, SapStatesBelongToOneThreadAndEndWithItsApartment) {
  // A second lookup on the same thread returns the same state, while another thread gets its own.
  SapScripting* here = ThreadSapState(&sap_gui_);
  EXPECT_EQ(ThreadSapState(&sap_gui_), here);
  SapScripting* there = nullptr;
  std::thread([&] { there = ThreadSapState(&sap_gui_); }).join();
  EXPECT_NE(there, nullptr);
  EXPECT_NE(there, here);

  // A walk that begins the thread's apartment ends the states with it; a
  // walk on a thread whose apartment stays leaves them.
  SimWithHosts desktop;
  std::string error;
  ASSERT_TRUE(desktop.desktop().Load(Json::parse(kScene), &error)) << error;
  desktop.sap = &sap_gui_;
  tree_utils::ExtractSettings settings;
  settings.enableSap = true;
  // In the prepared pass, the thread initializes its apartment first, so the walk neither begins
  // nor ends it and apartment_ending must not run. In the other pass, the walk begins and ends the
  // apartment once.
  for (bool prepared : {false, true}) {
    std::thread([&] {
      if (prepared) desktop.accessibility().InitializeThread();
      int endings = 0;
      WalkHandOvers hand_overs = PlatformHandOvers(desktop);
      ASSERT_TRUE(hand_overs.apartment_ending);
      // The hook is moved out and wrapped, so every call is counted and still drops the states.
      std::function<void()> end = std::move(hand_overs.apartment_ending);
      hand_overs.apartment_ending = [&] {
        ++endings;
        end();
      };
      const std::string tree =
          DumpTree(*GetAccessibilityTree(desktop, 7, settings, hand_overs));
      EXPECT_NE(tree.find("subdriver=sap"), std::string::npos) << tree;
      EXPECT_EQ(endings, prepared ? 0 : 1) << prepared;
      // Uninitialized only in the prepared pass, matching the thread's own InitializeThread.
      if (prepared) desktop.accessibility().UninitializeThread();
    }).join();
  }
}

}  // namespace
}  // namespace velmo
