/*
 * Tests run ExtractExcelTree against a FakeExcel built from a JSON description and compare the
 * dumped trees. In the dumps, [x,y,w,h] is the box, {} holds attributes, and the m, k, e flags
 * follow Hints' mouse, key and enumerable. The clock is the sum of the fake's sleeps, so retry
 * waits move time forward without any real waiting, and connection backoff can be tested by adding
 * time between extractions. ApplySheetTabRectangles is tested on trees where the tabs are added by
 * hand after extraction.
 */
#include "driver/excel/excel_tree.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/common/log_capture.h"
#include "driver/excel/ms_excel.h"
#include "driver/java/test_support.h"
#include "platform/fakes/fake_excel.h"

namespace velmo {
namespace {

using Json = nlohmann::json;
using testing::DumpTree;
using tree_utils::ExtractSettings;
using tree_utils::TreeNodeBuilder;

// Window (100, 50)-(900, 650): the cell area starts at (125, 68) and is
// 776 x 583 pixels.
Json Book() {
  // Sheet Two (index 1) is active and the active cell is B1. One 2 x 2 pane starts at A1. A1 holds
  // 2 with formula =1+1, B1 holds text with a format and colours, and B2 holds an error value,
  // which the dump shows as #VALUE!.
  return {{"window", 700},
          {"rect", {100, 50, 900, 650}},
          {"workbook", "Book1.xlsx"},
          {"sheets",
           {"One", {{"name", "Two"}, {"usedRange", "$A$1:$D$20"}}, "Three"}},
          {"active", 1},
          {"activeCell", {1, 2}},
          {"panes", {{{"row", 1}, {"column", 1}, {"rows", 2}, {"columns", 2}}}},
          {"cells",
           {{{"at", {1, 1}}, {"value", 2}, {"formula", "=1+1"}},
            {{"at", {1, 2}},
             {"value", "abc"},
             {"numberFormat", "@"},
             {"interior", 255},
             {"font", 16777215}},
            {{"at", {2, 2}}, {"value", {{"error", true}}}}}}};
}

// The time the fake slept so far, as a clock.
MonotonicClock Slept(const FakeExcel& fake) {
  // The lambda keeps a reference to the fake, so the fake must outlive the clock.
  return [&fake] {
    int64_t ns = 0;
    for (auto d : fake.sleeps()) ns += std::chrono::nanoseconds(d).count();
    return ns;
  };
}

StateChange_Tree Extract(FakeExcel& fake, ExtractSettings settings = {},
                         ExcelConnections* connections = nullptr) {
  // Unless a record is passed in, each call gets a fresh one, so backoff does not carry over
  // between calls.
  ExcelConnections own(Slept(fake));
  StateChange_Tree tree;
  TreeNodeBuilder element(settings, &tree);
  element.SetName("pane");
  ExtractExcelTree(fake, 700, element, connections ? *connections : own);
  return tree;
}

TEST(ExcelTreeTest, WorkbookSheetsRowsAndCells) {
  FakeExcel fake(Book());
  // B1's x of 189 is 125 plus one 64-pixel column, and a row's width of 128 spans both columns.
  // Only B1, the active cell, carries format and colours.
  EXPECT_EQ(
      DumpTree(Extract(fake)),
      "pane(ExcelSubDriver<subdriver=excel>("
      "MSExcel[125,68,776,583](Workbook[125,68,776,583]{Name=Book1.xlsx}("
      "Worksheet[0,0,0,0]{Name=One,Active=false}|e| "
      "Worksheet[125,68,776,583]{Name=Two,Active=true,"
      "UsedRangeLastCellAddress=$D$20}|e|("
      "Row[125,68,128,20]{Index=1}|me|("
      "Cell[125,68,64,20]{Address=$A$1,RowIndex=1,ColumnIndex=1,"
      "Formula==1+1}|mke|(\"2\") "
      "Cell[189,68,64,20]{Address=$B$1,RowIndex=1,ColumnIndex=2,Active=true,"
      "NumberFormat=@,BackgroundColor=0x0000ff,FontColor=none}|mke|(\"abc\")) "
      "Row[125,88,128,20]{Index=2}|me|("
      "Cell[125,88,64,20]{Address=$A$2,RowIndex=2,ColumnIndex=1}|mke| "
      "Cell[189,88,64,20]{Address=$B$2,RowIndex=2,ColumnIndex=2}|mke|"
      "(\"#VALUE!\"))) "
      "Worksheet[0,0,0,0]{Name=Three,Active=false}|e|))))");
}

TEST(ExcelTreeTest, SiblingLimitCutsRowsAndCells) {
  Json d = Book();
  // maxSiblings 5 should cut these 8 rows and 9 columns to 5 each.
  d["panes"] = {{{"row", 1}, {"column", 1}, {"rows", 8}, {"columns", 9}}};
  FakeExcel fake(d);
  ExtractSettings settings;
  settings.maxSiblings = 5;
  StateChange_Tree tree = Extract(fake, settings);
  // The path is pane > ExcelSubDriver > MSExcel > Workbook > second worksheet, the active sheet
  // Two.
  const auto& sheet = tree.component()
                          .children(0)
                          .component()
                          .children(0)
                          .component()
                          .children(0)
                          .component()
                          .children(1)
                          .component();
  EXPECT_EQ(sheet.children_size(), 5);
  EXPECT_EQ(sheet.children(0).component().children_size(), 5);
}

// Frozen panes: each pane's cells are placed by the pane's offset from the
// top-left pane.
TEST(ExcelTreeTest, PanesArePlacedByTheirOffset) {
  Json d = Book();
  // With no cell contents, only the placement of rows and cells matters here.
  d["cells"] = Json::array();
  d["panes"] = {{{"row", 1}, {"column", 1}, {"rows", 1}, {"columns", 1}},
                {{"row", 2}, {"column", 2}, {"rows", 1}, {"columns", 1}}};
  FakeExcel fake(d);
  const std::string tree = DumpTree(Extract(fake));
  EXPECT_NE(tree.find("Row[125,68,64,20]{Index=1}|me|(Cell[125,68,64,20]"
                      "{Address=$A$1,"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("Row[189,88,64,20]{Index=2}|me|(Cell[189,88,64,20]"
                      "{Address=$B$2,"),
            std::string::npos)
      << tree;
}

// A pane showing a single cell gives a single value, not an array; reading
// its cells used to fail and end the subtree there.
TEST(ExcelTreeTest, SingleCellPaneIsRead) {
  Json d = Book();
  // Two single-cell panes, B1 (the active cell) and A2. Sheet Three, written after the active
  // sheet, shows the walk went past both.
  d["panes"] = {{{"row", 1}, {"column", 2}, {"rows", 1}, {"columns", 1}},
                {{"row", 2}, {"column", 1}, {"rows", 1}, {"columns", 1}}};
  FakeExcel fake(d);
  const std::string tree = DumpTree(Extract(fake));
  EXPECT_NE(tree.find("{Address=$B$1,RowIndex=1,ColumnIndex=2,Active=true,"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("{Address=$A$2,"), std::string::npos) << tree;
  EXPECT_NE(tree.find("Name=Three"), std::string::npos) << tree;
}

TEST(ExcelTreeTest, ConnectionFailureLeavesTheSubDriverNode) {
  Json d = Book();
  // Every attempt within the budget fails, so connecting fails.
  d["connectFailures"] = 10;
  FakeExcel fake(d);
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_EQ(DumpTree(Extract(fake)), "pane(ExcelSubDriver<subdriver=excel>)");
  // 000002BC is window 700 written by the %08X format.
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Unable to get tree from Excel window 000002BC. "
                           "Error message: Unspecified error"));
  // Within the budget: 1000 ms, tries 250 ms apart.
  EXPECT_EQ(fake.sleeps().size(), 4u);
}

// A busy Excel stalled every extraction of its window for 27 s: now one
// extraction waits at most its budget, the next ones within the retry time
// do not try at all, and a later one connects.
TEST(ExcelTreeTest, BusyExcelIsRetriedLaterWithoutStallingExtractions) {
  Json d = Book();
  // The first extraction fails to connect; the third, after the retry time, must succeed.
  d["connectFailures"] = 6;
  FakeExcel fake(d);
  int64_t extra = 0;  // time that passes outside the extractions
  const MonotonicClock slept = Slept(fake);
  // Test time is the fake's sleeps plus extra, so time can pass between extractions without
  // anything sleeping.
  ExcelConnections connections([&] { return slept() + extra; });
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_EQ(DumpTree(Extract(fake, {}, &connections)),
            "pane(ExcelSubDriver<subdriver=excel>)");
  // Kept to prove that the next extraction makes no attempt.
  const size_t sleeps = fake.sleeps().size();
  // Within the retry time: no attempt, no wait.
  extra += std::chrono::nanoseconds(excel::kConnectRetryAfter).count() / 2;
  EXPECT_EQ(DumpTree(Extract(fake, {}, &connections)),
            "pane(ExcelSubDriver<subdriver=excel>)");
  EXPECT_EQ(fake.sleeps().size(), sleeps);
  // After it, the connection is tried again and made.
  extra += std::chrono::nanoseconds(excel::kConnectRetryAfter).count();
  EXPECT_NE(DumpTree(Extract(fake, {}, &connections)).find("Workbook"),
            std::string::npos);
}

TEST(ExcelTreeTest, ScriptingErrorKeepsWhatWasWritten) {
  Json d = Book();
  // cells[1] is B1, the active cell. Its number-format read throws, so NumberFormat and the
  // colours are missing while Active=true remains, and row 2 and sheet Three are never written.
  // The log carries the error's HR.
  d["cells"][1]["numberFormatFails"] = true;
  FakeExcel fake(d);
  ScopedLogCapture log(LoggerLevel::kError);
  EXPECT_EQ(
      DumpTree(Extract(fake)),
      "pane(ExcelSubDriver<subdriver=excel>("
      "MSExcel[125,68,776,583](Workbook[125,68,776,583]{Name=Book1.xlsx}("
      "Worksheet[0,0,0,0]{Name=One,Active=false}|e| "
      "Worksheet[125,68,776,583]{Name=Two,Active=true,"
      "UsedRangeLastCellAddress=$D$20}|e|("
      "Row[125,68,128,20]{Index=1}|me|("
      "Cell[125,68,64,20]{Address=$A$1,RowIndex=1,ColumnIndex=1,"
      "Formula==1+1}|mke|(\"2\") "
      "Cell[189,68,64,20]{Address=$B$1,RowIndex=1,ColumnIndex=2,Active=true}"
      "|mke|(\"abc\")))))))");
  EXPECT_TRUE(log.Contains(LoggerLevel::kError,
                           "Unable to get tree from Excel window 000002BC. "
                           "Error message: Unknown error 0x800A03EC. HR: "
                           "0x800A03EC"));
}

TEST(ExcelTreeTest, NoRoomNoSubtree) {
  FakeExcel fake(Book());
  ExtractSettings settings;
  // maxDepth 1 leaves no room even for ExcelSubDriver.
  settings.maxDepth = 1;
  EXPECT_EQ(DumpTree(Extract(fake, settings)), "pane");
  settings.maxDepth = 3;
  EXPECT_EQ(DumpTree(Extract(fake, settings)),
            "pane(ExcelSubDriver<subdriver=excel>(MSExcel[125,68,776,583]))");
}

TEST(ExcelTreeTest, OnlyWorksheetWindowsAreExcelWindows) {
  Json d = Book();
  FakeExcel fake(d);
  EXPECT_TRUE(excel::IsExcelWorksheetWindow(fake, 700));
  // 701 is not the book's window.
  EXPECT_FALSE(excel::IsExcelWorksheetWindow(fake, 701));
  // A class name that differs only by a trailing space is rejected.
  d["className"] = "EXCEL7 ";
  FakeExcel other(d);
  EXPECT_FALSE(excel::IsExcelWorksheetWindow(other, 700));
}

TEST(SheetTabsTest, InactiveWorksheetsGetTheirTabsRectangles) {
  FakeExcel fake(Book());
  ExtractSettings settings;
  StateChange_Tree tree;
  TreeNodeBuilder element(settings, &tree);
  // Uses the process-wide connections, since no record is passed.
  ExtractExcelTree(fake, 700, element);
  // What the accessibility walk finds among the element's children.
  TreeNodeBuilder bar = element.AddChild();
  bar.AddAttribute("name", "Sheet Navigation Bar");
  TreeNodeBuilder tabs = bar.AddChild();
  tabs.AddAttribute("name", "Sheet Tabs");
  // Tabs at x 10, 60 and 110, all at y 640.
  for (auto [name, x] : {std::pair{"One", 10}, {"Two", 60}, {"Three", 110}}) {
    TreeNodeBuilder tab = tabs.AddChild();
    tab.AddAttribute("name", name);
    tab.SetBoundingBox(x, 640, 45, 18);
  }
  ApplySheetTabRectangles(element);
  const auto& workbook = tree.component()
                             .children(0)
                             .component()
                             .children(0)
                             .component()
                             .children(0)
                             .component();
  auto box = [&](int i) {
    const BoundingBox& b =
        workbook.children(i).component().derivedattributes().boundingbox();
    return Rectangle{b.x(), b.y(), b.width(), b.height()};
  };
  // One and Three get their tabs' boxes, while the active Two keeps the cell area and its tab is
  // unused.
  EXPECT_EQ(box(0), (Rectangle{10, 640, 45, 18}));
  EXPECT_EQ(box(1), (Rectangle{125, 68, 776, 583}));
  EXPECT_EQ(box(2), (Rectangle{110, 640, 45, 18}));
}

TEST(SheetTabsTest, MissingNodesChangeNothing) {
  FakeExcel fake(Book());
  ExtractSettings settings;
  StateChange_Tree tree;
  TreeNodeBuilder element(settings, &tree);
  ExtractExcelTree(fake, 700, element);
  const std::string before = DumpTree(tree);
  // Without the navigation bar the Excel subtree is left as it was.
  ApplySheetTabRectangles(element);
  EXPECT_EQ(DumpTree(tree), before);
  StateChange_Tree empty;
  TreeNodeBuilder nothing(settings, &empty);
  // A node without a component returns at once and does not create one.
  ApplySheetTabRectangles(nothing);
  EXPECT_FALSE(empty.has_component());
}

}  // namespace
}  // namespace velmo
