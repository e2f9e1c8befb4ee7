/*
 * Runs the queries against an EventsTest simulated desktop that holds one window whose tree is
 * given as text, with an EventHandler started by the fixture. Builds(1) counts the tree builds for
 * the window, so tests can tell a stored tree from a rebuilt one. The tests check three kinds of
 * coordinates: translated ones for getTree and extract, screen ones for find, OCR and the mouse,
 * and image ones as passed to the recognizer.
 */
#include "driver/events/application_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/events/test_support.h"

namespace velmo {
namespace {

using events_test::EventsTest;
using events_test::TestWindow;
using test_tree::FinderFromText;
using test_tree::SelectorFromText;

// Window 1 at (10, 20), 100 x 50, grey, with a blue patch where its OK button
// is (screen 15..34 x 25..34).
class ApplicationQueriesTest : public EventsTest {
 protected:
  ApplicationQueriesTest() {
    // The patch sits at (5, 5) inside the window, which is where the OK button lies on screen, so
    // extracted pixels can be checked by colour.
    LoadWindows({TestWindow().With({5, 5, 20, 10, Color(0, 0, 255)})});
    // The text gives each node a name, its bounds as x, y, width and height, attributes in braces
    // and children in parentheses; the OK button has two text children.
    SetTree(1,
            "Window[10,20,100,50]{title=A}(Pane[12,22,90,40](Button[15,25,20,"
            "10]{n=OK}(\"O\" \"K\") Button[40,25,20,10]{n=Cancel}))");
    handler_.Start();
  }

  std::shared_ptr<const Finder> MakeFinder(std::string_view selector) {
    return Finder::create(FinderFromText(selector));
  }

  EventHandler handler_{sim_, Builder(), nullptr};
};

// The first call waits for a build; the second finds the tree still current and builds nothing.
TEST_F(ApplicationQueriesTest, CurrentTreeWaitsForTheFirstBuildOnly) {
  EXPECT_NE(CurrentTree(handler_, 1), nullptr);
  EXPECT_EQ(Builds(1), 1);
  EXPECT_NE(CurrentTree(handler_, 1), nullptr);
  EXPECT_EQ(Builds(1), 1);
}

TEST_F(ApplicationQueriesTest, FindAnswersWithTheElementAfterTheAfterNode) {
  struct Case {
    const char* scope;
    const char* after;
    const char* element;
    bool success;
    const char* answer;  // node id, or the failure message
  };
  // Node ids are paths from :root with 1-based nth-child. When the after-node is the last button,
  // no element follows it; that still succeeds, with one empty id.
  const Case cases[] = {
      {"Pane", "Pane", "Button", true,
       ":root>Pane:nth-child(1)>Button:nth-child(1)"},
      {"Pane", "Button[n=OK]", "Button", true,
       ":root>Pane:nth-child(1)>Button:nth-child(2)"},
      {"Pane", "Button[n=Cancel]", "Button", true, ""},
      {"", "", "", true, ":root"},
      {"Dialog", "", "Button", false, kNoScopeMessage},
      {"Pane", "Dialog", "Button", false, kNoAfterMessage},
  };
  for (const Case& c : cases) {
    Request_Find request;
    // An empty string leaves its field unset, to exercise absent selectors; with all three unset
    // the answer is :root.
    if (*c.scope) *request.mutable_scope() = FinderFromText(c.scope);
    if (*c.after) *request.mutable_afterselector() = SelectorFromText(c.after);
    if (*c.element) {
      *request.mutable_elementselector() = SelectorFromText(c.element);
    }
    const FinderResult<std::string> result =
        FindInWindow(handler_, sim_, 1, request);
    EXPECT_EQ(result.success, c.success) << c.scope << "|" << c.after;
    if (c.success) {
      ASSERT_EQ(result.values.size(), 1u);
      EXPECT_EQ(result.values[0], c.answer) << c.scope << "|" << c.after;
    } else {
      EXPECT_EQ(result.message, c.answer);
    }
  }
}

TEST_F(ApplicationQueriesTest, WindowWithoutATreeAnswersNoTreeFound) {
  SetTree(1, std::nullopt);
  Request_Find request;
  EXPECT_EQ(FindInWindow(handler_, sim_, 1, request).message, kNoTreeMessage);
  EXPECT_FALSE(GetTreeMessage(handler_, 1).has_value());
  // Window 99 was never loaded, so there is no tree for it.
  EXPECT_FALSE(GetTreeMessage(handler_, 99).has_value());  // no such window
  const ExtractOutcome outcome = ExtractLocations(
      handler_, sim_, 99, *MakeFinder("Button"), ExtractKind::kExtract);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.message, kNoTreeMessage);
}

TEST_F(ApplicationQueriesTest, GetTreeIsAFreshTreeMovedToItsBoundsCorner) {
  // This first call builds the tree, so the change below can be compared against the stored one.
  EXPECT_NE(CurrentTree(handler_, 1), nullptr);
  const int before = Builds(1);
  // Only the tree text changes, not the picture.
  SetTree(1, "Window[10,20,100,50](Button[15,25,20,10])");
  const std::optional<StateChange> message = GetTreeMessage(handler_, 1);
  ASSERT_TRUE(message.has_value());
  // A forced pass does not rebuild a window whose picture is unchanged: the
  // stored tree comes back.
  EXPECT_EQ(Builds(1), before);
  EXPECT_EQ(message->type(), contract::StateChange_Type_TREE);
  EXPECT_EQ(message->applicationid(), 1);
  const auto& root = message->tree().component();
  EXPECT_EQ(root.derivedattributes().boundingbox().x(), 0);
  EXPECT_EQ(root.derivedattributes().boundingbox().y(), 0);
  // The pane is still present although the new text has none, so the returned tree is the stored
  // one, moved so that the pane at (12, 22) sits at (2, 2).
  const auto& pane = root.children(0).component();
  EXPECT_EQ(pane.derivedattributes().boundingbox().x(), 2);
  EXPECT_EQ(pane.derivedattributes().boundingbox().y(), 2);
}

TEST_F(ApplicationQueriesTest, ExtractCutsOutTheFoundComponent) {
  const ExtractOutcome outcome = ExtractLocations(
      handler_, sim_, 1, *MakeFinder("Button[n=OK]"), ExtractKind::kExtract);
  ASSERT_TRUE(outcome.success) << outcome.message;
  ASSERT_EQ(outcome.locations.size(), 1u);
  // Translated coordinates: screen (15, 25) less the bounds corner (10, 20).
  EXPECT_EQ(outcome.locations[0].rectangle, (Rectangle{5, 5, 20, 10}));
  const Image picture =
      ReadPng(std::string(outcome.pngs[0].begin(), outcome.pngs[0].end()));
  ASSERT_EQ(picture.width(), 20);
  ASSERT_EQ(picture.height(), 10);
  // Both corners of the 20 by 10 picture are the blue patch, so the capture used the screen
  // rectangle rather than the translated one.
  EXPECT_EQ(picture.Pixel(0, 0), Color(0, 0, 255).Value());
  EXPECT_EQ(picture.Pixel(19, 9), Color(0, 0, 255).Value());

  const StateChange message =
      MakeExtractMessage(outcome, ExtractKind::kExtract);
  EXPECT_EQ(message.type(), contract::StateChange_Type_EXTRACT);
  const auto& extract = message.extractresult().extracts(0);
  EXPECT_TRUE(message.extractresult().success());
  EXPECT_EQ(extract.node().component().name(), "Button");
  // The sub-tree keeps the button's two text children.
  EXPECT_EQ(extract.node().component().children_size(), 2);
  EXPECT_EQ(extract.image().boundingbox().x(), 5);
  EXPECT_EQ(extract.image().boundingbox().width(), 20);
}

TEST_F(ApplicationQueriesTest, ExtractSubTreeGivesTheSubTreesOnly) {
  const ExtractOutcome outcome = ExtractLocations(
      handler_, sim_, 1, *MakeFinder("Button"), ExtractKind::kSubTree);
  ASSERT_TRUE(outcome.success);
  EXPECT_TRUE(outcome.pngs.empty());
  const StateChange message =
      MakeExtractMessage(outcome, ExtractKind::kSubTree);
  EXPECT_EQ(message.type(), contract::StateChange_Type_EXTRACT_TREE);
  // Both buttons match; index 1 is the Cancel button in tree order.
  ASSERT_EQ(message.treeresults().treeresults_size(), 2);
  EXPECT_EQ(
      message.treeresults().treeresults(1).component().attributes(0).value(),
      "Cancel");
}

TEST_F(ApplicationQueriesTest, ExtractWithoutALocationFails) {
  // Both kinds fail the same way, and each message carries the failure.
  for (ExtractKind kind : {ExtractKind::kExtract, ExtractKind::kSubTree}) {
    const ExtractOutcome outcome =
        ExtractLocations(handler_, sim_, 1, *MakeFinder("Dialog"), kind);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, kExtractNotFoundMessage);
    const StateChange message = MakeExtractMessage(outcome, kind);
    if (kind == ExtractKind::kExtract) {
      EXPECT_FALSE(message.extractresult().success());
      EXPECT_EQ(message.extractresult().message(), kExtractNotFoundMessage);
    } else {
      EXPECT_FALSE(message.treeresults().success());
    }
  }
}

TEST_F(ApplicationQueriesTest, ExtractOcrReadsTheFirstLocationsRectangle) {
  struct Call {
    int width = 0;
    Rectangle rect;
    int font_size = -1;
    int mode = -1;
    int delta = 0;
  } seen;
  const TextRecognizer recognize = [&seen](const Image& image,
                                           const Rectangle& rect, int font_size,
                                           int mode, int delta) {
    seen = {image.width(), rect, font_size, mode, delta};
    return std::string("OK");
  };
  const OcrOutcome read = ExtractTextInWindow(
      handler_, sim_, 1, *MakeFinder("Button"), 2, true, -7, recognize);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.text, "OK");
  // 100 is the window's width, so the recognizer got the whole window capture.
  EXPECT_EQ(seen.width, 100);
  // Screen (15, 25) is (5, 5) in the capture of the window at (10, 20).
  EXPECT_EQ(seen.rect, (Rectangle{5, 5, 20, 10}));
  EXPECT_EQ(seen.font_size, 2);
  // mode true arrives as 1; font size and delta pass through unchanged.
  EXPECT_EQ(seen.mode, 1);
  EXPECT_EQ(seen.delta, -7);
}

TEST_F(ApplicationQueriesTest, ExtractOcrFailures) {
  int calls = 0;
  const TextRecognizer recognize = [&calls](const Image&, const Rectangle&, int,
                                            int, int) {
    ++calls;
    return std::string("never");
  };
  struct Case {
    const char* selector;
    int32_t font_size;
    const char* error;
    const char* text;
  };
  // The last case has both a missing component and a bad font size, and not-found wins; not-found
  // cases get the finder's empty message as text.
  const Case cases[] = {
      {"Dialog", 1, kOcrNotFoundMessage, ""},
      {"Button", 3, kInvalidFontSizeMessage, kInvalidFontSizeMessage},
      {"Button", -1, kInvalidFontSizeMessage, kInvalidFontSizeMessage},
      {"Dialog", 3, kOcrNotFoundMessage, ""},
  };
  for (const Case& c : cases) {
    const OcrOutcome read =
        ExtractTextInWindow(handler_, sim_, 1, *MakeFinder(c.selector),
                            c.font_size, false, 0, recognize);
    EXPECT_EQ(read.error, c.error) << c.selector << c.font_size;
    EXPECT_EQ(read.text, c.text) << c.selector << c.font_size;
  }
  // No failure reaches the recognizer.
  EXPECT_EQ(calls, 0);
}

TEST(AnchorPointTest, NineAnchorsOfARectangle) {
  const Rectangle r{10, 20, 101, 51};
  struct Case {
    int32_t anchor;
    Point expected;
  };
  // With width 101 and height 51: centre x is 10 + 50 = 60, right is 10 + 100 = 110, middle y is
  // 20 + 25 = 45 and bottom is 20 + 50 = 70. 9 and -1 fall back to the top-left; 13 % 3 is 1, so
  // 13 gives the top centre.
  const Case cases[] = {
      {0, {10, 20}},  {1, {60, 20}},  {2, {110, 20}}, {3, {10, 45}},
      {4, {60, 45}},  {5, {110, 45}}, {6, {10, 70}},  {7, {60, 70}},
      {8, {110, 70}}, {9, {10, 20}},  {-1, {10, 20}}, {13, {60, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnchorPoint(r, MovePoint{c.anchor, 0, 0}), c.expected)
        << c.anchor;
  }
  // The centre (60, 45) moved by (-3, 7).
  EXPECT_EQ(AnchorPoint(r, MovePoint{4, -3, 7}), (Point{57, 52}));
}

class MoveMouseTest : public ApplicationQueriesTest {
 protected:
  Point Cursor() { return sim_.desktop().GetCursorPos(); }
  // Moves the simulated desktop's cursor.
  Input input_{sim_};
};

TEST_F(MoveMouseTest, MovesThroughThePointsRelativeToTheFoundComponent) {
  // For the OK button (15, 25, 20, 10), anchor 0 gives (15, 25), then anchor 8 with (1, 1) gives
  // (15 + 19 + 1, 25 + 9 + 1) = (35, 35); the outcome and the cursor both hold the last point.
  const MoveMouseOutcome outcome =
      MoveMouseInWindow(handler_, sim_, input_, 1, MakeFinder("Button[n=OK]"),
                        {{0, 0, 0}, {8, 1, 1}});
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.position, (Point{35, 35}));
  EXPECT_EQ(Cursor(), (Point{35, 35}));
}

TEST_F(MoveMouseTest, WithoutAFinderTheApplicationsCentre) {
  // Without a finder the window's bounds (10, 20, 100, 50) are the target, and anchor 4 gives (60,
  // 45).
  const MoveMouseOutcome outcome =
      MoveMouseInWindow(handler_, sim_, input_, 1, nullptr, {{4, 0, 0}});
  EXPECT_EQ(outcome.position, (Point{60, 45}));
  EXPECT_EQ(Cursor(), (Point{60, 45}));
}

TEST_F(MoveMouseTest, NotFoundLeavesTheCursorWhereItWas) {
  // A known starting position, so the test can show that it is kept.
  sim_.desktop().SetCursorPos(3, 4);
  const MoveMouseOutcome outcome = MoveMouseInWindow(
      handler_, sim_, input_, 1, MakeFinder("Dialog"), {{4, 0, 0}});
  EXPECT_EQ(outcome.message, kMoveMouseNotFoundMessage);
  EXPECT_EQ(outcome.position, (Point{-1, -1}));
  EXPECT_EQ(Cursor(), (Point{3, 4}));
  // The message still carries the unset position (-1, -1).
  const StateChange message = MakeMouseMessage(1, outcome.position);
  EXPECT_EQ(message.type(), contract::StateChange_Type_MOUSE);
  EXPECT_EQ(message.mouse().x(), -1);
}

}  // namespace
}  // namespace velmo
