/*
 * Checks the Java tree extraction against a fake bridge described in JSON and against SimTest's
 * simulated windows. Most cases build a context description, extract window 100 through Tree and
 * compare the one-line DumpTree form, so names, boxes, attribute order and children are all
 * checked at once. Tree also checks that every Java object the fake handed out was released, and
 * that none was released twice.
 */
#include "driver/java/java_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/log_capture.h"
#include "driver/java/test_support.h"
#include "driver/test_support.h"
#include "platform/fakes/fake_java_bridge.h"

namespace velmo {
namespace {

using Json = nlohmann::json;
using testing::DumpTree;
using tree_utils::ExtractSettings;
using tree_utils::TreeNodeBuilder;

// Window 100 has the rectangle 10,20,410,320 from SetUp, which the window node shows as
// [10,20,400,300].
constexpr platform::WindowHandle kJavaWindow = 100;

class JavaTreeTest : public SimTest {
 protected:
  void SetUp() override {
    Load(R"({"windows": [{"handle": 100, "rect": [10, 20, 410, 320]},
                         {"handle": 200, "rect": [0, 0, 50, 50]}]})");
  }

  // The tree of window 100 whose root context is `context`.
  std::string Tree(const Json& context, ExtractSettings settings = {}) {
    // A fresh bridge for each extraction, so the release and request counters cover only that
    // extraction.
    bridge_ = std::make_unique<FakeJavaBridge>(
        Json{{"windows", {{{"handle", kJavaWindow}, {"context", context}}}}});
    auto tree =
        GetJavaTreeFromHwnd(*bridge_, sim_.windows(), kJavaWindow, settings);
    EXPECT_EQ(bridge_->outstanding(), 0u) << "Java objects leaked";
    EXPECT_EQ(bridge_->bad_releases(), 0);
    return DumpTree(*tree);
  }

  // Kept after Tree returns so a test can read the fake's counters, such as child_requests.
  std::unique_ptr<FakeJavaBridge> bridge_;
};

TEST_F(JavaTreeTest, RootContextReplacesTheWindowNode) {
  Json context = {{"role", "push button"},
                  {"name", "OK"},
                  {"description", "Confirms"},
                  {"states", "enabled,focusable"},
                  {"rect", {15, 25, 80, 20}}};
  // The role's space becomes an underscore and the rect becomes the box. The attributes follow in
  // the order JavaNode adds them: text, name, itemStatus.
  EXPECT_EQ(Tree(context),
            "push_button[15,25,80,20]{text=Confirms,name=OK,"
            "itemStatus=enabled,focusable}");
}

TEST_F(JavaTreeTest, ChildrenAreWalkedInOrderAndMissingOnesSkipped) {
  ScopedLogCapture log(LoggerLevel::kWarning);
  // The null child makes the fake return no object for index 1; the child after it is still read,
  // in order.
  Json context = {{"role", "panel"},
                  {"children",
                   {{{"role", "label"}, {"name", "a"}},
                    nullptr,
                    {{"role", "page tab list"}}}}};
  EXPECT_EQ(Tree(context),
            "panel[0,0,0,0](label[0,0,0,0]{name=a} "
            "page_tab_list[0,0,0,0])");
  EXPECT_TRUE(log.Contains(LoggerLevel::kWarning,
                           "Unable to GetAccessibleChildFromContext for index "
                           "1 skipping"));
}

// Contexts past the sanity limits, or without a role, are left out with their
// subtree; the root keeps the window's node.
TEST_F(JavaTreeTest, GarbageContextsAreLeftOut) {
  struct Case {
    const char* label;
    Json context;
  };
  const Json kid = {{"role", "label"}};
  // Each case crosses one rule. 200000 and 100001 exceed kJavaMaxExtent, -1 by -1 has both sides
  // negative, 100001 exceeds kJavaMaxChildren though only one child is listed, and an empty role
  // gives no name.
  const Case cases[] = {
      {"too wide", {{"role", "panel"}, {"rect", {0, 0, 200000, 10}}}},
      {"too high", {{"role", "panel"}, {"rect", {0, 0, 10, 100001}}}},
      {"both negative", {{"role", "panel"}, {"rect", {0, 0, -1, -1}}}},
      {"too many children",
       {{"role", "panel"}, {"childrenCount", 100001}, {"children", {kid}}}},
      {"no role", {{"role", ""}, {"children", {kid}}}},
  };
  // Each case is checked twice: as the root, where the window's node stays, and as a first child,
  // where its sibling label is still written.
  for (const Case& c : cases) {
    EXPECT_EQ(Tree(c.context), "JavaWindow[10,20,400,300]") << c.label;
    // The same context as a child is left out entirely.
    EXPECT_EQ(Tree({{"role", "panel"}, {"children", {c.context, kid}}}),
              "panel[0,0,0,0](label[0,0,0,0])")
        << c.label;
  }
  // At the limits, and with one negative side, a context is kept.
  EXPECT_EQ(Tree({{"role", "panel"}, {"rect", {0, 0, 100000, -1}}}),
            "panel[0,0,100000,-1]");
}

TEST_F(JavaTreeTest, UnreadableContextInfoBecomesAnErrorNode) {
  ScopedLogCapture log(LoggerLevel::kError);
  // The error name is written into the root, which already holds the window box; as a child, the
  // error node has no box.
  EXPECT_EQ(Tree({{"role", "panel"}, {"infoFails", true}}),
            "java extract error[10,20,400,300]");
  EXPECT_EQ(Tree({{"role", "panel"},
                  {"children", {{{"role", "label"}, {"infoFails", true}}}}}),
            "panel[0,0,0,0](java extract error)");
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Unable to GetAccesibleContextInfo for 1, "));
}

TEST_F(JavaTreeTest, WithoutBridgeTheRootStaysEmpty) {
  ScopedLogCapture log(LoggerLevel::kError);
  FakeJavaBridge bridge(Json{{"loaded", false}});
  auto tree = GetJavaTreeFromHwnd(bridge, sim_.windows(), kJavaWindow, {});
  // With the bridge unloaded, both the window check and the context lookup fail, so the root is
  // never named.
  EXPECT_FALSE(tree->has_component());
  EXPECT_FALSE(IsJavaWindow(bridge, kJavaWindow));
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "100is not a java window."));
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Unable to GetAccessibleContextFromHWND from 100"));
}

TEST_F(JavaTreeTest, WindowWithoutContextGivesAnEmptyRoot) {
  FakeJavaBridge bridge(
      Json{{"windows", {{{"handle", kJavaWindow}, {"context", nullptr}}}}});
  // The window counts as a Java window, but with no context the lookup fails and the root stays
  // empty.
  EXPECT_TRUE(IsJavaWindow(bridge, kJavaWindow));
  auto tree = GetJavaTreeFromHwnd(bridge, sim_.windows(), kJavaWindow, {});
  EXPECT_FALSE(tree->has_component());
}

TEST_F(JavaTreeTest, TextFields) {
  struct Case {
    const char* label;
    Json text;
    ExtractSettings settings;
    const char* expected;
  };
  // maxSiblings 1 leaves room for the one text child; maxDepth 1 leaves none, so no range is read.
  ExtractSettings one_child;
  one_child.maxSiblings = 1;
  ExtractSettings depth_one;
  depth_one.maxDepth = 1;
  // Traces: "Yo." differs from the text "Hi. Yo." and is written. An equal sentence "abc" is
  // dropped only when the text child exists. With "ab\0cd" and a count of 4, the text is cut to
  // "ab\0c", then at the NUL to "ab", while textLength stays 4.
  const Case cases[] = {
      {"sentence equal to the text",
       {{"value", "abc"}, {"caret", 1}, {"sentence", "abc"}},
       {},
       "text[0,0,0,0]{textLength=3,caretIndex=1}(\"abc\")"},
      {"sentence differs",
       {{"value", "Hi. Yo."}, {"caret", 5}, {"sentence", "Yo."}},
       {},
       "text[0,0,0,0]{textLength=7,caretIndex=5,sentence=Yo.}(\"Hi. Yo.\")"},
      {"no child allowed: no text read, so the sentence is written",
       {{"value", "abc"}, {"caret", 1}, {"sentence", "abc"}},
       depth_one,
       "text[0,0,0,0]{textLength=3,caretIndex=1,sentence=abc}"},
      {"range fails",
       {{"value", "abc"}, {"sentence", "abc"}, {"fails", {"range"}}},
       {},
       "text[0,0,0,0]{textLength=3,caretIndex=0,sentence=abc}"},
      {"selection",
       {{"value", "abc"}, {"selection", {1, 2, "b"}}},
       one_child,
       "text[0,0,0,0]{textLength=3,caretIndex=0,selectionStartIndex=1,"
       "selectionEndIndex=2,selectedText=b}(\"abc\")"},
      {"empty selection text is left out",
       {{"value", ""}, {"selection", {0, 0, ""}}},
       {},
       "text[0,0,0,0]{textLength=0,caretIndex=0,selectionStartIndex=0,"
       "selectionEndIndex=0}"},
      {"text info fails",
       {{"value", "abc"}, {"fails", {"info"}}},
       {},
       "text[0,0,0,0]"},
      {"the text ends at a NUL, and at the character count",
       {{"value", std::string("ab\0cd", 5)}, {"count", 4}},
       {},
       "text[0,0,0,0]{textLength=4,caretIndex=0}(\"ab\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tree({{"role", "text"}, {"text", c.text}}, c.settings),
              c.expected)
        << c.label;
  }
}

TEST_F(JavaTreeTest, ValuesAreReadIndependently) {
  // A value the fake does not give (here max) adds no attribute, while the others are still read.
  EXPECT_EQ(
      Tree({{"role", "slider"}, {"values", {{"current", "5"}, {"min", "0"}}}}),
      "slider[0,0,0,0]{currentValue=5,minValue=0}");
  // The bridge's buffer holds 99 units of text.
  std::string long_value(150, '7');
  // 150 units are cut to kJavaValueBufferLength - 1, that is 99.
  EXPECT_EQ(Tree({{"role", "slider"}, {"values", {{"max", long_value}}}}),
            "slider[0,0,0,0]{maxValue=" + std::string(99, '7') + "}");
}

// Builds rows by columns cells in row-major order. Each is named by its row and column digits,
// e.g. "01" for row 0, column 1, with a 10 by 10 box at column*10, row*10.
Json Cells(int rows, int columns) {
  Json cells = Json::array();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      cells.push_back({{"name", std::to_string(r) + std::to_string(c)},
                       {"rect", {c * 10, r * 10, 10, 10}}});
    }
  }
  return cells;
}

TEST_F(JavaTreeTest, TableCellsRowByRowWithinTheSiblingLimit) {
  ExtractSettings settings;
  settings.maxSiblings = 4;
  Json table = {
      {"role", "table"},
      {"table", {{"rows", 3}, {"columns", 2}, {"cells", Cells(3, 2)}}},
      {"children", {{{"role", "label"}}}}};
  // Room for 4 siblings keeps the cells of the first two rows of the 3 by 2 table. The label child
  // is absent because a table's children are not walked.
  EXPECT_EQ(Tree(table, settings),
            "table[0,0,0,0]("
            "cell[0,0,10,10]{row=0,col=0,value=00} "
            "cell[10,0,10,10]{row=0,col=1,value=01} "
            "cell[0,10,10,10]{row=1,col=0,value=10} "
            "cell[10,10,10,10]{row=1,col=1,value=11})");
}

TEST_F(JavaTreeTest, TableHeadersComeFirstAndCellFlagsAreWritten) {
  // The second cell's info fails, so it is missing along with its columnExtent of 3. The row
  // header's context info fails, so it keeps only its row and column.
  Json cells = Cells(1, 2);
  cells[0]["selected"] = true;
  cells[0]["rowExtent"] = 2;
  cells[0]["description"] = "first";
  cells[1]["columnExtent"] = 3;
  cells[1]["fails"] = true;
  Json table = {
      {"role", "table"},
      {"table",
       {{"rows", 1},
        {"columns", 2},
        {"cells", cells},
        {"columnHeader", {{"rows", 1}, {"columns", 1}, {"cells", Cells(1, 1)}}},
        {"rowHeader",
         {{"rows", 1}, {"columns", 1}, {"cells", {{{"infoFails", true}}}}}}}}};
  EXPECT_EQ(Tree(table),
            "table[0,0,0,0]("
            "columnHeader[0,0,10,10]{row=0,col=0,value=00} "
            "rowHeader{row=0,col=0} "
            "cell[0,0,10,10]{row=0,col=0,selected=true,rowExtent=2,value=00,"
            "text=first})");
}

TEST_F(JavaTreeTest, ChildrenStopAtTheLimits) {
  Json kids = Json::array();
  for (int i = 0; i < 10; ++i) kids.push_back({{"role", "label"}});
  ExtractSettings settings;
  settings.maxSiblings = 3;
  EXPECT_EQ(Tree({{"role", "list"}, {"children", kids}}, settings),
            "list[0,0,0,0](label[0,0,0,0] label[0,0,0,0] label[0,0,0,0])");
  // The loop checks room before asking, so only 3 of the 10 children are requested.
  EXPECT_EQ(bridge_->child_requests(), 3);
  settings = {};
  settings.maxDepth = 1;
  // maxDepth 1 allows no child under the root.
  EXPECT_EQ(Tree({{"role", "list"}, {"children", kids}}, settings),
            "list[0,0,0,0]");
}

TEST_F(JavaTreeTest, DepthAndIndexAttributesAreWrittenOnce) {
  ExtractSettings settings;
  settings.enableDepthAndIndexAttributes = true;
  // The root is named twice, first as JavaWindow and then as panel, yet it gets its depth and
  // index only once.
  EXPECT_EQ(
      Tree({{"role", "panel"}, {"children", {{{"role", "label"}}}}}, settings),
      "panel[0,0,0,0]{depth=1,index=0}(label[0,0,0,0]{depth=2,index=0})");
}

// A context graph that never ends (a child reporting its ancestor) used to
// recurse until the stack ran out.
TEST_F(JavaTreeTest, EndlessContextChainsStopAtTheDeepestTree) {
  Json chain = {{"role", "panel"}};
  // Builds kMaxTreeDepth + 51 levels of panels, each holding the one before as its only child.
  for (int i = 0; i < kMaxTreeDepth + 50; ++i) {
    Json parent = {{"role", "panel"}, {"children", Json::array()}};
    parent["children"].push_back(std::move(chain));
    chain = std::move(parent);
  }
  bridge_ = std::make_unique<FakeJavaBridge>(
      Json{{"windows", {{{"handle", kJavaWindow}, {"context", chain}}}}});
  auto tree = GetJavaTreeFromHwnd(*bridge_, sim_.windows(), kJavaWindow, {});
  // Counts levels by following each node's first child from the root. The extraction stops at
  // exactly kMaxTreeDepth levels and still releases every object.
  int depth = 0;
  for (const StateChange_Tree* node = tree.get(); node;
       node = node->component().children_size() > 0
                  ? &node->component().children(0)
                  : nullptr) {
    ++depth;
  }
  EXPECT_EQ(depth, kMaxTreeDepth);
  EXPECT_EQ(bridge_->outstanding(), 0u);
}

TEST_F(JavaTreeTest, SubtreeOfAnElementIsMarkedAsJava) {
  FakeJavaBridge bridge(
      Json{{"windows",
            {{{"handle", kJavaWindow}, {"context", {{"role", "root pane"}}}},
             {{"handle", 200}, {"context", nullptr}}}}});
  ExtractSettings settings;
  StateChange_Tree tree;
  TreeNodeBuilder element(settings, &tree);
  element.SetName("pane");
  AddJavaSubtree(bridge, kJavaWindow, element);
  // The fake gives no rect, so the box is zero; the subdriver mark shows among the derived
  // attributes.
  EXPECT_EQ(DumpTree(tree), "pane(root_pane[0,0,0,0]<subdriver=java>)");
  EXPECT_EQ(bridge.outstanding(), 0u);

  ScopedLogCapture log(LoggerLevel::kError);
  StateChange_Tree other;
  TreeNodeBuilder element2(settings, &other);
  // Window 200 has no context, so nothing is added under element2 and the error is logged.
  AddJavaSubtree(bridge, 200, element2);
  EXPECT_EQ(other.component().children_size(), 0);
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kError,
                   "Unable to get Java Accessible context fom HWND 200"));
}

}  // namespace
}  // namespace velmo
