#include "driver/ie/ie_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/log_capture.h"
#include "core/common/utf.h"
#include "driver/java/test_support.h"
#include "platform/fakes/fake_html_document.h"
#include "platform/fakes/fake_java_bridge.h"

namespace velmo {
namespace {

using Json = nlohmann::json;
using testing::DumpTree;
using tree_utils::ExtractSettings;
using tree_utils::TreeNodeBuilder;

// Left 100, top 50, right 500, bottom 350: a 400 by 300 window, so page boxes are moved by
// (100,50).
constexpr platform::Rect kWindow{100, 50, 500, 350};

TEST(PageScriptLimitsTest, FollowSettingsAndTheDocumentDepth) {
  struct Case {
    int32_t max_depth;
    int32_t max_siblings;
    size_t document_depth;
    int32_t script_depth;
    int32_t script_children;
  };
  // A setting of 0 or -1 means no limit: the script gets INT_MAX - 1 levels and INT_MAX children.
  // Otherwise the depth is max_depth - document_depth - 1, e.g. 10 - 5 - 1 = 4 and 10 - 9 - 1 = 0,
  // and the children count is max_siblings itself.
  const Case cases[] = {
      {0, 0, 3, 2147483646, 2147483647},
      {-1, -1, 1, 2147483646, 2147483647},
      {10, 0, 5, 4, 2147483647},
      {10, 3, 9, 0, 3},
  };
  for (const Case& c : cases) {
    ExtractSettings settings;
    settings.maxDepth = c.max_depth;
    settings.maxSiblings = c.max_siblings;
    PageScriptLimits limits =
        ComputePageScriptLimits(settings, c.document_depth);
    EXPECT_EQ(limits.max_depth, c.script_depth) << c.max_depth;
    EXPECT_EQ(limits.max_children, c.script_children) << c.max_siblings;
  }
}

TEST(PageScriptTest, FormattingFillsBothNumbersAtTheEnd) {
  // The largest limits replace both placeholders and become the arguments of the script's closing
  // call; the shipped template begins with a comment.
  std::string script = Utf16ToUtf8(FormatPageScript({2147483646, 2147483647}));
  EXPECT_EQ(script.find("%d"), std::string::npos);
  EXPECT_NE(script.find("})(2147483646, 2147483647);"), std::string::npos);
  EXPECT_NE(script.find("velmoDataElement"), std::string::npos);
  EXPECT_EQ(PageScriptTemplate().substr(0, 2), "//");
}

std::string Page(const std::string& json, ExtractSettings settings = {}) {
  StateChange_Tree tree;
  TreeNodeBuilder node(settings, &tree);
  node.SetName("doc");
  BuildPageTree(json, kWindow, node);
  return DumpTree(tree);
}

TEST(PageTreeTest, Conversion) {
  struct Case {
    const char* label;
    const char* json;
    const char* expected;
  };
  // The box b is read as top, left, right, bottom from the window's corner: top 10 and left 20 put
  // the first element at (120,60), and right 120 and bottom 40 give width 100 and height 30. The
  // empty class leaves no attribute.
  const Case cases[] = {
      {"element: attributes by name, box from the window's corner",
       R"({"t":1,"n":"DIV","a":{"title":"t","id":"x","class":""},
           "b":[10,20,120,40]})",
       "doc(DIV[120,60,100,30]{id=x,title=t})"},
      {"children in order, text nodes keep their value",
       R"({"t":1,"n":"BODY","a":{},"b":[0,0,10,10],
           "c":[{"t":3,"v":" "},{"t":1,"n":"B","a":{},"b":[0,0,5,5]},
                {"t":3,"v":"tail"}]})",
       "doc(BODY[100,50,10,10](\" \" B[100,50,5,5] \"tail\"))"},
      {"clipped to the window, its right and bottom edges inside",
       R"({"t":1,"n":"DIV","a":{},"b":[-10,-20,520,420]})",
       "doc(DIV[100,50,401,301])"},
      {"scrolled out: width and height 0 at its own place",
       R"({"t":1,"n":"DIV","a":{},"b":[400,0,20,420]})",
       "doc(DIV[100,450,0,0])"},
      {"fractions truncated toward zero",
       R"({"t":1,"n":"P","a":{},"b":[-0.5,10.7,20.2,5.9]})",
       "doc(P[110,50,10,5])"},
      {"quotes, backslashes and escaped control characters survive",
       R"({"t":1,"n":"A","a":{"title":"say \"hi\" \\ \u0001"},"b":[0,0,1,1]})",
       "doc(A[100,50,1,1]{title=say \"hi\" \\ \x01})"},
      {"an unknown node type leaves an empty child",
       R"({"t":1,"n":"P","a":{},"b":[0,0,1,1],"c":[{"t":8},{"x":1},5]})",
       "doc(P[100,50,1,1](<none> <none>))"},
      {"a bad box ends the conversion; earlier nodes stay",
       R"({"t":1,"n":"BODY","a":{},"b":[0,0,1,1],
           "c":[{"t":3,"v":"a"},{"t":1,"n":"P","a":{},"b":"x"},
                {"t":3,"v":"never"}]})",
       "doc(BODY[100,50,1,1](\"a\" P))"},
      {"text that is not JSON adds nothing", R"({"t":1,"n":)", "doc"},
      // Boxes near 2^31 overflowed the rectangle arithmetic (undefined
      // behaviour; a box spanning the range was lost instead of clipped).
      {"a box past 2^31 - 1 is scrolled out at the saturated place",
       R"({"t":1,"n":"DIV","a":{},"b":[0,2147483640,2147483647,10]})",
       "doc(DIV[2147483647,50,0,0])"},
      {"a box spanning the whole range is clipped to the window",
       R"({"t":1,"n":"DIV","a":{},
           "b":[-2147483648,-2147483648,2147483647,2147483647]})",
       "doc(DIV[100,50,401,301])"},
      {"edges beyond the range saturate before clipping",
       R"({"t":1,"n":"DIV","a":{},"b":[-1e300,-1e300,1e300,1e300]})",
       "doc(DIV[100,50,401,301])"},
  };
  // In the clipped case top -10 and left -20 start at (40,80) and are raised to the window's
  // (50,100); width and height become 401 and 301, counting the window's right and bottom edges. A
  // top of 400 puts y at 450, below the window, so the size is 0. In the saturated case 2147483640
  // + 100 passes INT_MAX and stays there. Of the three unknown entries only two leave an empty
  // child; the string box stops everything after P.
  for (const Case& c : cases) EXPECT_EQ(Page(c.json), c.expected) << c.label;
}

// Invalid JSON is logged at error level with this prefix.
TEST(PageTreeTest, BadJsonIsLogged) {
  ScopedLogCapture log(LoggerLevel::kError);
  Page("{");
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "Exception parsing json : "));
}

// maxSiblings 1 would allow one child, yet both P and Q are written with indexes 0 and 1: the
// page's breadth is bounded only by the script's number. Depth attributes count the doc node as 1.
TEST(PageTreeTest, IndexesFollowOnAndNoCanAddChildTestIsMade) {
  ExtractSettings settings;
  settings.maxSiblings = 1;
  settings.enableDepthAndIndexAttributes = true;
  EXPECT_EQ(Page(R"({"t":1,"n":"BODY","a":{},"b":[0,0,1,1],
                     "c":[{"t":1,"n":"P","a":{},"b":[0,0,1,1]},
                          {"t":1,"n":"Q","a":{},"b":[0,0,1,1]}]})",
                 settings),
            "doc{depth=1,index=0}(BODY[100,50,1,1]{depth=2,index=0}("
            "P[100,50,1,1]{depth=3,index=0} Q[100,50,1,1]{depth=3,index=1}))");
}

// A page nested deeper than any tree the driver hands on must neither
// exhaust the stack nor produce such a tree.
TEST(PageTreeTest, DeepPagesStopAtTheDeepestTree) {
  std::string json;
  const int kLevels = kMaxTreeDepth + 200;
  for (int i = 0; i < kLevels; ++i)
    json += R"({"t":1,"n":"D","b":[0,0,1,1],"c":[)";
  for (int i = 0; i < kLevels; ++i) json += "]}";
  StateChange_Tree tree;
  ExtractSettings settings;
  TreeNodeBuilder node(settings, &tree);
  BuildPageTree(json, kWindow, node);
  // Follows the first-child chain from the doc node, counting it as one level; the chain must end
  // at exactly kMaxTreeDepth levels.
  int depth = 0;
  for (const StateChange_Tree* t = &tree; t;
       t = t->component().children_size() ? &t->component().children(0)
                                          : nullptr) {
    ++depth;
  }
  EXPECT_EQ(depth, kMaxTreeDepth);
}

class ExtractTest : public ::testing::Test {
 protected:
  std::string Extract(const Json& window, ExtractSettings settings = {},
                      platform::JavaBridge* java = nullptr) {
    Json w = window;
    w["handle"] = 500;
    w["rect"] = {kWindow.left, kWindow.top, kWindow.right, kWindow.bottom};
    host_ = std::make_unique<FakeHtmlDocumentHost>(Json{{"windows", {w}}});
    StateChange_Tree tree;
    TreeNodeBuilder element(settings, &tree);
    element.SetName("pane");
    TreeNodeBuilder node = element.AddChild();
    node.AddDerivedAttribute("subdriver", "ie");
    InternetExplorerContext context;
    context.window = 500;
    context.window_rect = kWindow;
    context.host = host_.get();
    context.java = java;
    context.element_walk = [](platform::WindowHandle window,
                              TreeNodeBuilder& b) {
      b.SetName("walked " + std::to_string(window));
    };
    ExtractInternetExplorer(context, node);
    // Every document the extraction opened must be released again, on success and on each failure.
    EXPECT_EQ(host_->open_documents(), 0);
    // Only the subdriver node is dumped; the pane above it gives it depth 2.
    return DumpTree(tree.component().children(0));
  }

  std::unique_ptr<FakeHtmlDocumentHost> host_;
};

constexpr char kBody[] = R"({"t":1,"n":"BODY","a":{},"b":[0,0,400,300]})";

// The document node is named IHTMLDocument2 and takes the window's rectangle; the page's BODY
// becomes its one child.
TEST_F(ExtractTest, DocumentWithPage) {
  ExtractSettings settings;
  settings.maxDepth = 10;
  settings.maxSiblings = 7;
  EXPECT_EQ(Extract({{"document", {{"value", kBody}}}}, settings),
            "IHTMLDocument2[100,50,400,300]<subdriver=ie>("
            "BODY[100,50,400,300])");
  // Exactly one script is injected; its second number is maxSiblings 7, unchanged.
  ASSERT_EQ(host_->scripts().size(), 1u);
  // The document node is at depth 2: the page may use 10 - 2 - 1 levels.
  EXPECT_NE(Utf16ToUtf8(host_->scripts()[0]).find("})(7, 7);"),
            std::string::npos);
}

TEST_F(ExtractTest, NoDocument) {
  struct Case {
    const char* failure;
    const char* message;
  };
  // Failing to load the module, to find the procedure or to get the document each logs its own
  // message and leaves only the error-named node, with no box or children.
  const Case cases[] = {
      {"module", "No browser window or Accesibillitiy instance"},
      {"proc", "Got NULL from GetProcAddress"},
      {"document", "Unable to get IHTMLDocument2 pointer, HR: 0x80004005"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log(LoggerLevel::kError);
    EXPECT_EQ(Extract({{"document", nullptr}, {"failure", c.failure}}),
              "Error getting IE document<subdriver=ie>");
    EXPECT_TRUE(log.Contains(LoggerLevel::kError, c.message)) << c.failure;
  }
}

TEST_F(ExtractTest, ScriptOrReadBackFailuresLeaveTheDocumentNode) {
  struct Case {
    const char* key;
    const char* step;
    LoggerLevel level;
    const char* message;
  };
  // Two steps of running the script and three of reading the element back. Each failure leaves the
  // document node without a page, yet Silverlight window 501 is still walked. Only a failed
  // execute is logged at trace level.
  const Case cases[] = {
      {"scriptFails", "window", LoggerLevel::kError,
       "Error getting parent IHTMLWindow2. HR: 0x80070057"},
      {"scriptFails", "execute", LoggerLevel::kTrace,
       "Unable to inject JavaScript. HR: 0x80070057"},
      {"readFails", "document3", LoggerLevel::kError,
       "Unable to QueryInterface document to get IHTMLDocument3. HR: "
       "0x80070057"},
      {"readFails", "element", LoggerLevel::kError,
       "Unable to get the velmoDataElement from IHTMLDocument3. HR: "
       "0x80070057"},
      {"readFails", "value", LoggerLevel::kError,
       "Unable to get value from IHTMLInputElement. HR: 0x80070057"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log(LoggerLevel::kTrace);
    Json document = {
        {"value", kBody}, {c.key, c.step}, {"hr", platform::kEInvalidArg}};
    EXPECT_EQ(
        Extract({{"document", document},
                 {"children",
                  {{{"handle", 501}, {"className", "MicrosoftSilverlight"}}}}}),
        "IHTMLDocument2[100,50,400,300]<subdriver=ie>("
        "Silverlight[0,0,0,0]<SubWindow=Silverlight>(walked 501))")
        << c.step;
    EXPECT_TRUE(log.Contains(c.level, c.message)) << c.step;
  }
}

// An empty value in the data element builds no page: the document node has no child.
TEST_F(ExtractTest, EmptyValueBuildsNoPage) {
  EXPECT_EQ(Extract({{"document", {{"value", ""}}}}),
            "IHTMLDocument2[100,50,400,300]<subdriver=ie>");
}

// The bridge gives window 601 a panel context, 602 a label and 603 none.
TEST_F(ExtractTest, AppletsAndSilverlightAfterThePage) {
  FakeJavaBridge java(Json{
      {"windows",
       {{{"handle", 601}, {"context", {{"role", "panel"}, {"name", "applet"}}}},
        {{"handle", 602}, {"context", {{"role", "label"}}}},
        {{"handle", 603}, {"context", nullptr}}}}});
  ScopedLogCapture log(LoggerLevel::kError);
  Json children = {
      {{"handle", 601}, {"rect", {110, 60, 210, 160}}},
      // A Java window inside a listed applet is part of that applet.
      {{"handle", 602}, {"parent", 601}},
      {{"handle", 603}},
      {{"handle", 604},
       {"className", "MicrosoftSilverlight"},
       {"rect", {0, 0, 10, 10}}},
      {{"handle", 605}, {"className", "MicrosoftSilverlightX"}},
  };
  // 601 becomes a JavaApplet with its own rectangle (110,60 to 210,160, so 100 by 100) and its
  // context as a child named by role. 602 adds nothing, and 603 leaves an error-named node and a
  // log line. 604, with the exact Silverlight class, is walked, while 605 is not matched.
  EXPECT_EQ(Extract({{"document", {{"value", kBody}}}, {"children", children}},
                    {}, &java),
            "IHTMLDocument2[100,50,400,300]<subdriver=ie>(BODY[100,50,400,300] "
            "JavaApplet[110,60,100,100]<SubWindow=JavasApplet>("
            "panel[0,0,0,0]{name=applet}) "
            "error getting JavaApplet widgets "
            "Silverlight[0,0,10,10]<SubWindow=Silverlight>(walked 604))");
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kError, "Could not get Java Context for 603"));
  // Every Java context taken during the walk has been released.
  EXPECT_EQ(java.outstanding(), 0u);
}

// With maxDepth 2, the document node at depth 2 may take no child, so no script is injected.
TEST_F(ExtractTest, DocumentAtTheDepthLimitGetsNoPage) {
  ExtractSettings settings;
  settings.maxDepth = 2;
  EXPECT_EQ(Extract({{"document", {{"value", kBody}}}}, settings),
            "IHTMLDocument2[100,50,400,300]<subdriver=ie>");
  EXPECT_TRUE(host_->scripts().empty());
}

}  // namespace
}  // namespace velmo
