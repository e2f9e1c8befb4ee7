#include "driver/tree_modes/tree_modes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "core/common/log_capture.h"
#include "driver/java/test_support.h"
#include "driver/test_support.h"

namespace velmo {
namespace {

using testing::DumpTree;
using Type = contract::TreeModeSupported_TreeModeType;
constexpr Type kNone = contract::TreeModeSupported_TreeModeType_NONE;
constexpr Type kAuto = contract::TreeModeSupported_TreeModeType_AUTO;
constexpr Type kIsa = contract::TreeModeSupported_TreeModeType_ISA;
constexpr Type kWindows = contract::TreeModeSupported_TreeModeType_WINDOWS;

// Two applications of their own (titles "App" and "Other"), a Java window,
// and an offscreen button and a deep element in "App".
constexpr char kScene[] = R"({"windows": [
  {"handle": 7, "title": "App", "processId": 5, "rect": [10, 20, 110, 70],
   "element": {"controlType": "window", "children": [
     {"controlType": "button", "name": "hidden", "offscreen": true},
     {"controlType": "group", "children": [{"controlType": "button"}]}]}},
  {"handle": 8, "title": "Other", "processId": 6, "rect": [0, 0, 10, 10],
   "element": {"controlType": "window"}},
  {"handle": 9, "title": "Java", "processId": 7, "java": true,
   "rect": [0, 0, 30, 40], "element": {"controlType": "window"}}]})";

// A mode for the applications titled `title` (every application when
// empty), with `settings` when given.
contract::Request_TreeMode Mode(
    Type type, const std::string& title,
    std::optional<contract::TreeModeWindowsSettings> settings = std::nullopt) {
  contract::Request_TreeMode mode;
  mode.set_treemodetype(type);
  Request_SelectorToken* token =
      mode.mutable_finder()->mutable_applicationselector()->add_token();
  if (!title.empty()) {
    Request_SelectorTokenAttribute* a = token->add_attributes();
    a->set_attribute("title");
    a->set_attributematchrule(contract::Request_AttributeSelector_EQUALS);
    a->set_attributevalue(title);
  }
  if (settings) *mode.mutable_windowssettings() = *settings;
  return mode;
}

Request Modes(std::initializer_list<contract::Request_TreeMode> modes) {
  Request request;
  for (const auto& m : modes) *request.add_treemodes() = m;
  return request;
}

std::string Build(platform::Platform& platform, platform::WindowHandle window,
                  std::shared_ptr<const Image> image = nullptr) {
  const auto tree = BuildTree(platform, window, std::move(image));
  return tree ? DumpTree(*tree) : "<null>";
}

class TreeModesTest : public SimTest {
 protected:
  void SetUp() override {
    Load(kScene);
    SetTreeModesChangedCallback([this] { ++changes_; });
    ClearTreeModes();
    changes_ = 0;
  }
  void TearDown() override {
    SetTreeModesChangedCallback(nullptr);
    ClearTreeModes();
  }

  int changes_ = 0;
};

constexpr char kAppDefault[] =
    "window{handle=7,isEnabled=true}<tree_mode=Windows>("
    "button{name=hidden,isEnabled=true,isOffScreen=true} "
    "group{isEnabled=true}(button{isEnabled=true}))";

TEST_F(TreeModesTest, WithoutModesEveryWindowIsWalkedWithoutLimits) {
  EXPECT_EQ(Build(sim_, 7), kAppDefault);
  // The Java window's tree comes from the bridge (which knows no context for
  // it on the sim), not from the walk.
  EXPECT_EQ(Build(sim_, 9), "<tree_mode=Windows>");
  EXPECT_EQ(sim_.desktop().Stats().walks.count(9), 0u);
}

TEST_F(TreeModesTest, NoneGivesTheEmptyTree) {
  AddTreeModes(Modes({Mode(kNone, "App")}));
  EXPECT_EQ(Build(sim_, 7), "empty[10,20,100,50]<tree_mode=None>");
  // A window the mode does not select keeps the defaults.
  EXPECT_EQ(Build(sim_, 8),
            "window{handle=8,isEnabled=true}<tree_mode=Windows>");
}

TEST_F(TreeModesTest, TheFirstMatchingModeDecides) {
  AddTreeModes(Modes({Mode(kNone, "App"), Mode(kAuto, "")}));
  EXPECT_EQ(Build(sim_, 7), "empty[10,20,100,50]<tree_mode=None>");
  ClearTreeModes();
  // A second addTreeModes appends after the first list.
  AddTreeModes(Modes({Mode(kAuto, "")}));
  AddTreeModes(Modes({Mode(kNone, "App")}));
  ASSERT_EQ(CurrentTreeModes()->size(), 2u);
  EXPECT_EQ(MatchTreeModes(sim_, 7).size(), 2u);
  EXPECT_EQ(MatchTreeModes(sim_, 8).size(), 1u);
  // AUTO with no settings message: the message's defaults, no hidden
  // elements.
  EXPECT_EQ(Build(sim_, 7),
            "window{handle=7,isEnabled=true}<tree_mode=Windows>("
            "group{isEnabled=true}(button{isEnabled=true}))");
}

TEST_F(TreeModesTest, SettingsComeFromTheMessageFieldByField) {
  struct Case {
    std::optional<contract::TreeModeWindowsSettings> settings;
    platform::WindowHandle window;
    std::string tree;
  };
  contract::TreeModeWindowsSettings depth;
  depth.set_maxdepth(2);
  depth.set_enablehidden(true);
  depth.set_enabledepthandindexattributes(true);
  contract::TreeModeWindowsSettings java;
  java.set_enablejava(true);
  const Case cases[] = {
      // No settings: no limits (0), no hidden elements, no Java tree.
      {std::nullopt, 7,
       "window{handle=7,isEnabled=true}<tree_mode=Windows>("
       "group{isEnabled=true}(button{isEnabled=true}))"},
      {std::nullopt, 9, "window{handle=9,isEnabled=true}<tree_mode=Windows>"},
      {depth, 7,
       "window{depth=1,index=0,handle=7,isEnabled=true}<tree_mode=Windows>("
       "button{depth=2,index=0,name=hidden,isEnabled=true,isOffScreen=true} "
       "group{depth=2,index=1,isEnabled=true})"},
      {java, 9, "<tree_mode=Windows>"},
  };
  for (const Case& c : cases) {
    ClearTreeModes();
    AddTreeModes(Modes({Mode(kWindows, "", c.settings)}));
    EXPECT_EQ(Build(sim_, c.window), c.tree);
  }
}

TEST_F(TreeModesTest, IsaWithoutImageIsARootWithItsModeOnly) {
  AddTreeModes(Modes({Mode(kIsa, "")}));
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_EQ(Build(sim_, 7), "<tree_mode=ISA>");
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "No cached image for HWND 7"));
  EXPECT_EQ(Build(sim_, 7, std::make_shared<Image>()), "<tree_mode=ISA>");
}

TEST_F(TreeModesTest, IsaRecognizesTheCachedImageAtTheWindowsPlace) {
  AddTreeModes(Modes({Mode(kIsa, "")}));
  const auto tree = BuildTree(
      sim_, 7, std::make_shared<Image>(100, 50, Color(200, 200, 200)));
  ASSERT_TRUE(tree);
  const auto& derived = tree->component().derivedattributes();
  EXPECT_EQ(derived.boundingbox().x(), 10);
  EXPECT_EQ(derived.boundingbox().y(), 20);
  ASSERT_GT(derived.attributes_size(), 0);
  const Attribute& last = derived.attributes(derived.attributes_size() - 1);
  EXPECT_EQ(last.key(), "tree_mode");
  EXPECT_EQ(last.value(), "ISA");
}

TEST_F(TreeModesTest, AnUnknownTypeBuildsNoTree) {
  AddTreeModes(Modes({Mode(static_cast<Type>(7), "")}));
  EXPECT_EQ(Build(sim_, 7), "<null>");
}

TEST_F(TreeModesTest, EveryChangeRunsTheCallback) {
  AddTreeModes(Modes({Mode(kNone, "")}));
  AddTreeModes(Request());  // an unreadable message still discards states
  ClearTreeModes();
  EXPECT_EQ(changes_, 3);
  EXPECT_TRUE(CurrentTreeModes()->empty());
}

TEST_F(TreeModesTest, ReadersSeeWholeLists) {
  // Lists only ever grow by pairs here; a reader that saw an odd size would
  // have seen a list being appended to.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const auto list = CurrentTreeModes();
      if (list->size() % 2 != 0) ++torn;
      MatchTreeModes(sim_, 7);
    }
  });
  for (int i = 0; i < 200; ++i) {
    AddTreeModes(Modes({Mode(kAuto, "App"), Mode(kNone, "App")}));
    if (i % 20 == 19) ClearTreeModes();
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace velmo
