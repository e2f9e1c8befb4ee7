/*
 * Tests application listing, description and number parsing against a simulated desktop loaded
 * from JSON. Most cases load kDesktop into the fixture's sim_ and compare handles or attributes.
 * The automation failure cases instead install an accessibility layer that fails at a chosen step.
 * They then check the logged reason, the resulting list and how many times the thread was
 * uninitialised.
 */
#include "driver/application_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/common/log_capture.h"
#include "core/common/test_support.h"
#include "driver/test_support.h"

namespace velmo {
namespace {

// The desktop of most cases: listed in z-order, handles out of order.
constexpr char kDesktop[] = R"({"processId": 1, "foreground": 32, "windows": [
  {"handle": 256, "title": "B", "processId": 10, "processPath": "\\Device\\HarddiskVolume2\\b.exe"},
  {"handle": 32, "title": "A", "processId": 11, "processPath": "\\Device\\HarddiskVolume2\\apps\\a.exe",
   "minimized": true},
  {"handle": -5, "title": "Negative", "className": "NWin", "processId": 12, "processPath": "C:\\n.exe", "java": true},
  {"handle": 64, "className": "Shell_TrayWnd", "processId": 13},
  {"handle": 80, "title": "Own window", "processId": 1, "processPath": "node.exe"},
  {"handle": 96, "title": "", "processId": 14, "processPath": "x.exe"},
  {"handle": 112, "title": "Hidden", "visible": false, "processId": 15},
  {"handle": 128, "title": "Locked", "processId": 16}]})";

class ApplicationInfoTest : public SimTest {};

// Narrows each handle to int32_t so that expected lists can be written as signed literals such as
// -5.
std::vector<int32_t> Handles(const std::vector<ApplicationInfo>& list) {
  std::vector<int32_t> handles;
  for (const ApplicationInfo& info : list) handles.push_back(info.hwnd);
  return handles;
}

TEST_F(ApplicationInfoTest, ListsVisibleApplicationsInHandleOrder) {
  Load(kDesktop);
  // 0x20 before 0x100 whatever the z-order; the negative handle first; not
  // the own-process, untitled or hidden windows.
  EXPECT_EQ(Handles(ListApplications(sim_, 1)),
            (std::vector<int32_t>{-5, 32, 64, 128, 256}));
  // Any variant other than 2 takes the windows path, so variant 3 must give the same list as
  // variant 1.
  EXPECT_EQ(Handles(ListApplications(sim_, 3)),
            Handles(ListApplications(sim_, 1)));
}

TEST_F(ApplicationInfoTest, DescribesWindowsAsApplicationInfo) {
  Load(kDesktop);
  // Window 64 has no title in kDesktop, yet it is valid because the taskbar class test runs before
  // the empty-title test.
  const ApplicationInfo taskbar = GetApplicationInfo(sim_, 64);
  EXPECT_TRUE(taskbar.valid);
  EXPECT_EQ(taskbar.title, "Taskbar");
  EXPECT_EQ(taskbar.processName, "Windows");
  EXPECT_EQ(taskbar.processId, "0");
  EXPECT_FALSE(taskbar.isJava);

  const ApplicationInfo negative = GetApplicationInfo(sim_, -5);
  EXPECT_EQ(negative.id, "-5");
  EXPECT_TRUE(negative.isJava);
  EXPECT_EQ(negative.processId, "12");

  // Window 128 has no processPath on the simulated desktop, so processName falls back to empty
  // while the window stays valid.
  const ApplicationInfo locked = GetApplicationInfo(sim_, 128);
  EXPECT_TRUE(locked.valid);
  EXPECT_EQ(locked.processName, "");

  EXPECT_TRUE(GetApplicationInfo(sim_, 32).isMinimized);
  EXPECT_FALSE(GetApplicationInfo(sim_, 80).valid);  // own process
  EXPECT_FALSE(GetApplicationInfo(sim_, 96).valid);  // empty title
  // Hidden window 112 passes here, which is why the windows enumeration has to filter visibility
  // itself.
  EXPECT_TRUE(GetApplicationInfo(sim_, 112).valid);  // no visibility test
  // Handles absent from the simulated desktop, whether 0 or a closed window, come back invalid.
  EXPECT_FALSE(GetApplicationInfo(sim_, 0).valid);
  EXPECT_FALSE(GetApplicationInfo(sim_, 999).valid);  // closed
}

TEST_F(ApplicationInfoTest, ApplicationMessagesCarryAllEightAttributes) {
  Load(kDesktop);
  // The foreground passed in is the window's own handle, so hasFocus comes out "true"; the name is
  // the base name of the device path.
  const auto message = MakeApplicationMessage(GetApplicationInfo(sim_, 32), 32);
  EXPECT_EQ(message.id(), 32);
  EXPECT_EQ(message.name(), "a.exe");
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const auto& a : message.attributes()) {
    attributes.emplace_back(a.key(), a.value());
  }
  // The order follows the attribute array in MakeApplicationMessage. className is sent even though
  // it is empty.
  EXPECT_EQ(attributes,
            (std::vector<std::pair<std::string, std::string>>{
                {"hasFocus", "true"},
                {"title", "A"},
                {"driver", "win32"},
                {"processName", "\\Device\\HarddiskVolume2\\apps\\a.exe"},
                {"className", ""},
                {"processId", "11"},
                {"isMinimized", "true"},
                {"isJava", "false"}}));
  const auto& hints = message.hints();
  EXPECT_EQ(hints.iconhash(), "iconhashstub");
  EXPECT_TRUE(hints.mouseinput());
  ASSERT_EQ(hints.nonfinderattributes_size(), 1);
  EXPECT_EQ(hints.nonfinderattributes(0), "handle");
  ASSERT_EQ(hints.treemodetypes_size(), 4);
  EXPECT_EQ(hints.treemodetypes(3).type(), contract::TreeModeSupported::ISA);
  EXPECT_EQ(hints.finderattributes_size(), 0);

  // Foreground 32 differs from 128, so attribute 0, hasFocus, is "false". Attribute 3 is
  // processName, which is sent empty rather than left out.
  const auto locked = MakeApplicationMessage(GetApplicationInfo(sim_, 128), 32);
  EXPECT_EQ(locked.name(), "");
  EXPECT_EQ(locked.attributes(0).value(), "false");
  EXPECT_EQ(locked.attributes(3).key(), "processName");
  EXPECT_EQ(locked.attributes(3).value(), "");
}

TEST_F(ApplicationInfoTest, ApplicationNodeLeavesEmptyAttributesOut) {
  Load(kDesktop);
  StateChange_Tree tree;
  tree_utils::ExtractSettings settings;
  tree_utils::TreeNodeBuilder node(settings, &tree);
  // Window 128 has no process path and no class name, so the node's name is empty and its
  // processName and classsName attributes are omitted.
  DescribeApplication(GetApplicationInfo(sim_, 128), node);
  const auto& component = tree.component();
  EXPECT_EQ(component.name(), "");
  std::vector<std::string> keys;
  for (const auto& a : component.attributes()) keys.push_back(a.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "title", "processId", "driver",
                                      "isJava", "isMinimized"}));

  StateChange_Tree full;
  tree_utils::TreeNodeBuilder full_node(settings, &full);
  DescribeApplication(GetApplicationInfo(sim_, -5), full_node);
  EXPECT_EQ(full.component().name(), "n.exe");
  // Index 4 follows id, title, processName and processId, which all have values for window -5.
  EXPECT_EQ(full.component().attributes(4).key(), "classsName");
}

TEST_F(ApplicationInfoTest, AutomationVariantWalksDesktopAndDialogs) {
  // Window 300's element has a dialog child 301 and a button child 302. Window 200 has no element,
  // and window 150 is invisible, although it has one.
  Load(R"({"windows": [
    {"handle": 300, "title": "Main", "element": {"children": [
      {"controlType": "dialog", "handle": 301},
      {"controlType": "button", "handle": 302}]}},
    {"handle": 301, "title": "Dialog", "visible": false},
    {"handle": 302, "title": "Button window", "visible": false},
    {"handle": 200, "title": "No element"},
    {"handle": 150, "title": "Invisible", "visible": false, "element": {}}]})");
  // Only the main window and its dialog are listed: the button is filtered out by control type,
  // and neither 200 nor 150 is reached.
  EXPECT_EQ(Handles(ListApplications(sim_, 2)),
            (std::vector<int32_t>{300, 301}));
}

// An accessibility layer that fails where it is told to.
class FailingAccessibility : public platform::Accessibility {
 public:
  // Names the call that fails. kApartment makes InitializeThread fail and kRoot makes
  // GetRootElement fail. kChildren gets as far as FindAllChildren, which FailingAutomation fails
  // in every case.
  enum class Step { kApartment, kRoot, kChildren };
  explicit FailingAccessibility(Step step) : step_(step) {}

  platform::HResult InitializeThread() override {
    // RPC_E_CHANGED_MODE: the thread is already multi-threaded.
    return step_ == Step::kApartment
               ? static_cast<platform::HResult>(0x80010106)
               : platform::kSOk;
  }
  // Counted so the test can check that cleanup runs once after CreateAutomation, and not at all
  // when InitializeThread failed.
  void UninitializeThread() override { ++uninitialized_; }
  platform::HResult CreateAutomation(
      std::unique_ptr<platform::Automation>* out) override;

  int uninitialized_ = 0;
  Step step_;
};

// Root element with default properties; FindAllChildren fails on it, so nothing beneath it is ever
// reached.
class DesktopElement : public platform::Element {
 public:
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

// Every method fails except GetRootElement, which fails only for kRoot and otherwise returns a
// DesktopElement.
class FailingAutomation : public platform::Automation {
 public:
  explicit FailingAutomation(FailingAccessibility::Step step) : step_(step) {}
  platform::HResult ElementFromHandle(platform::WindowHandle,
                                      platform::ElementPtr*) override {
    return platform::kEFail;
  }
  platform::HResult GetRootElement(platform::ElementPtr* out) override {
    if (step_ == FailingAccessibility::Step::kRoot) return platform::kEFail;
    *out = std::make_shared<DesktopElement>();
    return platform::kSOk;
  }
  platform::HResult FindAllChildren(
      const platform::Element&, const platform::ElementCondition&,
      std::vector<platform::ElementPtr>*) override {
    return platform::kEFail;
  }
  platform::HResult GetFirstChild(const platform::Element&,
                                  const platform::ElementCondition&,
                                  platform::ElementPtr*) override {
    return platform::kEFail;
  }
  platform::HResult GetNextSibling(const platform::Element&,
                                   const platform::ElementCondition&,
                                   platform::ElementPtr*) override {
    return platform::kEFail;
  }

 private:
  FailingAccessibility::Step step_;
};

// Defined after FailingAutomation because make_unique needs that class to be complete.
platform::HResult FailingAccessibility::CreateAutomation(
    std::unique_ptr<platform::Automation>* out) {
  *out = std::make_unique<FailingAutomation>(step_);
  return platform::kSOk;
}

// Replaces only the accessibility layer; window enumeration still uses the simulated desktop, so
// variant 1 still finds window 3.
class FailingSimPlatform : public platform::sim::SimPlatform {
 public:
  explicit FailingSimPlatform(FailingAccessibility::Step step)
      : accessibility_(step) {}
  platform::Accessibility& accessibility() override { return accessibility_; }
  FailingAccessibility accessibility_;
};

TEST(AutomationVariantFailureTest, EndsWithAnEmptyListAndTheReason) {
  struct Case {
    FailingAccessibility::Step step;
    std::string log;
    int uninitialized;
  };
  // kApartment logs nothing and never uninitialises. The other two log the HR returned by
  // FailingAutomation, written in decimal, and uninitialise once.
  const Case cases[] = {
      {FailingAccessibility::Step::kApartment, "", 0},
      {FailingAccessibility::Step::kRoot,
       "Unable to get root element (desktop). HR: -2147467259", 1},
      {FailingAccessibility::Step::kChildren,
       "Unable to get list of windows. HR: -2147467259", 1},
  };
  for (const Case& c : cases) {
    FailingSimPlatform sim(c.step);
    std::string error;
    ASSERT_TRUE(sim.desktop().Load(
        nlohmann::json::parse(R"({"windows": [{"handle": 3, "title": "T"}]})"),
        &error));
    // Captures error-level records only, so the kApartment case passes only if no error is logged.
    ScopedLogCapture log(LoggerLevel::kError);
    EXPECT_TRUE(ListApplications(sim, 2).empty());
    EXPECT_EQ(sim.accessibility_.uninitialized_, c.uninitialized);
    if (c.log.empty()) {
      EXPECT_TRUE(log.records().empty());
    } else {
      EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.log));
    }
    // The windows variant does not touch accessibility, so it lists the one titled window even
    // while automation fails.
    EXPECT_EQ(ListApplications(sim, 1).size(), 1u);
  }
}

TEST(ParseDecimalIntTest, ReadsLikeStoi) {
  struct Case {
    std::string text;
    bool ok;
    int32_t value;
    std::string message;
  };
  // "0x10" reads as 0 because parsing stops at the x, and " + 1" fails because a space separates
  // the sign from its digit. -2147483647 - 1 spells the minimum, since the literal 2147483648 does
  // not fit in an int.
  const Case cases[] = {
      {"2", true, 2, ""},
      {"  -17abc", true, -17, ""},
      {"+3", true, 3, ""},
      {"\t\n42", true, 42, ""},
      {"0x10", true, 0, ""},
      {"2147483647", true, 2147483647, ""},
      {"-2147483648", true, -2147483647 - 1, ""},
      {"2147483648", false, 0, "stoi argument out of range"},
      {"99999999999999999999999", false, 0, "stoi argument out of range"},
      {"", false, 0, "invalid stoi argument"},
      {"abc", false, 0, "invalid stoi argument"},
      {"-", false, 0, "invalid stoi argument"},
      {" + 1", false, 0, "invalid stoi argument"},
  };
  for (const Case& c : cases) {
    const FinderResult<int32_t> r = ParseDecimalInt(c.text);
    EXPECT_EQ(r.success, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.values.at(0), c.value) << c.text;
    } else {
      EXPECT_EQ(r.message, c.message) << c.text;
    }
  }
}

// Ends by unsetting the variable so that later tests see the default variant 1.
TEST(ApplicationListVariantTest, ReadsTheEnvironmentOnEveryCall) {
  velmo::testing::UnsetEnv("DERAZARI_APPLIST_VERSION");
  EXPECT_EQ(ApplicationListVariant().values.at(0), 1);
  velmo::testing::SetEnv("DERAZARI_APPLIST_VERSION", "2");
  EXPECT_EQ(ApplicationListVariant().values.at(0), 2);
  velmo::testing::SetEnv("DERAZARI_APPLIST_VERSION", "two");
  EXPECT_EQ(ApplicationListVariant().message, "invalid stoi argument");
  velmo::testing::UnsetEnv("DERAZARI_APPLIST_VERSION");
}

// What broke: on X the name was the whole path ("/usr/bin/python3.11"), so
// selectors by application name found nothing.
TEST(ApplicationNameTest, IsTheBaseNameOfTheProcessPathOnEveryDesktop) {
  // "/" yields an empty name because nothing follows its only separator. A name without any
  // separator, such as "gedit", is returned whole.
  const std::pair<std::string, std::string> cases[] = {
      {"\\Device\\HarddiskVolume2\\apps\\a.exe", "a.exe"},
      {"C:\\n.exe", "n.exe"},
      {"/usr/bin/python3.11", "python3.11"},
      {"/opt/app dir/run", "run"},
      {"node.exe", "node.exe"},
      {"gedit", "gedit"},
      {"", ""},
      {"/", ""},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(ApplicationName(path), name) << path;
  }
}

}  // namespace
}  // namespace velmo
