/*
 * Tests the Excel driver against FakeExcel, a host built from a JSON description of a workbook and
 * its windows that records sleeps, clipboard use and object-model events. The pure helpers (layout
 * arithmetic, colour text, array reading, retries) are tested directly; every other test connects
 * to the fake first and checks what the driver asked of it. Sleeps go through the fake, and the
 * connection test drives the clock from them, so retry timing is checked without real waiting.
 */
#include "driver/excel/ms_excel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/common/log_capture.h"
#include "driver/automation/automation_call.h"
#include "driver/excel/excel_errors.h"
#include "platform/fakes/fake_excel.h"

namespace velmo::excel {
namespace {

using automation::ScriptingError;
using error_handling::RetryHandler;
using error_handling::WindowsException;
using Json = nlohmann::json;
using platform::Variant;

template <typename F>
std::string WindowsMessage(F&& f) {
  try {
    f();
  } catch (const WindowsException& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(RangeLayoutTest, PointsBecomePixels) {
  // Rows with Top 0 and 15 and Height 15; columns 48 points wide.
  RangeLayoutImpl layout({0, 15, 30}, {0, 48, 96, 144}, CellAddress("$B$3"),
                         ScreenScale{96, 96});
  // Row 2 spans the full width: y 20, height 20, width 192.
  EXPECT_EQ(layout.GetRowRectangle(2), (Rectangle{0, 20, 192, 20}));
  EXPECT_EQ(layout.GetCellRectangle(2, 3), (Rectangle{128, 20, 64, 20}));
  // $C$4 is row 2, column 2 of a layout starting at $B$3, so x is 64.
  EXPECT_EQ(layout.GetCellRectangleByAddress(CellAddress("$C$4")),
            (Rectangle{64, 20, 64, 20}));
  EXPECT_EQ(layout.GetRectangle(), (Rectangle{0, 0, 192, 40}));
  // Indexes are 1-based from the start address: row 2, column 3 from $B$3 is $D$4.
  EXPECT_EQ(layout.GetCellAddress(2, 3), "$D$4");
  EXPECT_EQ(layout.GetRowNumber(2), 4);
  EXPECT_EQ(layout.GetColumnNumber(1), 2);
  EXPECT_EQ(layout.GetRowCount(), 2);
  EXPECT_EQ(layout.GetColumnCount(), 3);

  RangeLayoutImpl scrolled({150, 165}, {96, 144}, CellAddress("$C$11"),
                           ScreenScale{120, 144});
  EXPECT_EQ(scrolled.GetLeft(), 160);  // 96 * 120 / 72
  EXPECT_EQ(scrolled.GetTop(), 300);   // 150 * 144 / 72
}

TEST(RangeLayoutTest, IndexesAndAddressesOutsideAreRefused) {
  // One row and one column starting at $B$3.
  RangeLayoutImpl layout({0, 15}, {0, 48}, CellAddress("$B$3"), {});
  // Row 2 is past the single row, column 0 is below the 1-based start, and $A$3 lies left of
  // column B.
  EXPECT_EQ(WindowsMessage([&] { layout.GetCellRectangle(2, 1); }),
            "Invalid argument: row index is out of range");
  EXPECT_EQ(WindowsMessage([&] { layout.GetCellRectangle(1, 0); }),
            "Invalid argument: column index is out of range");
  EXPECT_EQ(WindowsMessage([&] { layout.GetRowRectangle(0); }),
            "Invalid argument: row index is out of range");
  EXPECT_EQ(WindowsMessage(
                [&] { layout.GetCellRectangleByAddress(CellAddress("$A$3")); }),
            "Address is out of range");
}

TEST(ColorTextTest, Colours) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {255, "0x0000ff"}, {65280, "0x00ff00"},    {16711680, "0xff0000"},
      {0, "0x000000"},   {16777214, "0xfffffe"}, {16777215, "none"},
      {1e12, "none"},    {-4142, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorText(Variant::Double(c.value)), c.text) << c.value;
  }
  // An integer colour is refused even though 255 would be valid as a double.
  EXPECT_THROW(ColorText(Variant::Int(255)), std::invalid_argument);
}

TEST(ReadArrayTest, ElementsAndErrors) {
  // The four elements fill the 2 by 2 array row by row: (1, 2) is the double and (2, 1) the error.
  const Variant array = Variant::Array(
      {2, 2}, {Variant::String("a"), Variant::Double(2),
               Variant::Error(platform::kExcelErrorValue), Variant()});
  EXPECT_EQ(ReadArrayElementText(array, 1, 1), "a");
  EXPECT_EQ(ReadArrayElementText(array, 1, 2), "2");
  EXPECT_EQ(ReadArrayElementText(array, 2, 1), "#VALUE!");
  // An empty element reads as empty text.
  EXPECT_EQ(ReadArrayElementText(array, 2, 2), "");
  EXPECT_THROW(ReadArrayElementText(array, 3, 1), ScriptingError);
  EXPECT_EQ(
      WindowsMessage([] { ReadArrayElementText(Variant::Double(1), 1, 1); }),
      "Invalid argument: variant should be VT_ARRAY");
  EXPECT_EQ(
      WindowsMessage([] {
        ReadArrayElementText(Variant::Array({2}, {Variant(), Variant()}), 1, 1);
      }),
      "Invalid argument: array should be 2-dimensional");
}

TEST(RetryHandlerTest, RetriesUntilSuccessOrTheLastAttempt) {
  ScopedLogCapture log(LoggerLevel::kWarning);
  std::vector<std::chrono::milliseconds> sleeps;
  auto sleep = [&](std::chrono::milliseconds d) { sleeps.push_back(d); };
  int calls = 0;
  // Two failures then success: the result comes back from the third call, with two sleeps between
  // the calls.
  EXPECT_EQ(RetryHandler(10, std::chrono::milliseconds(15), sleep).Run([&] {
    if (++calls < 3) throw WindowsException("not yet");
    return 7;
  }),
            7);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sleeps.size(), 2u);
  // A warning names the retries left after a failure.
  EXPECT_TRUE(
      log.Contains(LoggerLevel::kWarning,
                   "Caught an exception in Retry logic, retries left: 8"));

  calls = 0;
  sleeps.clear();
  // When every attempt fails the last exception propagates, with a sleep only between attempts and
  // none after the last one.
  EXPECT_THROW(RetryHandler(3, std::chrono::milliseconds(1), sleep).Run([&] {
    ++calls;
    throw ScriptingError(platform::kEFail, "");
  }),
               ScriptingError);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sleeps.size(), 2u);
}

Json Book() {
  // The worksheet window 700 and its parent 699 with their rects, three sheets with the second
  // (index 1) active, and the one folder that exists for SaveAs.
  return {{"window", 700},
          {"rect", {100, 50, 900, 650}},
          {"parent", 699},
          {"parentRect", {90, 20, 910, 700}},
          {"sheets", {"One", "Two", "Three"}},
          {"active", 1},
          {"folders", {"C:\\out"}}};
}

TEST(ConnectTest, WorkingWindowByVersion) {
  struct Case {
    const char* version;
    Rectangle window;
  };
  const Case cases[] = {
      {"16.0", {100, 50, 801, 601}},
      {"15.0", {100, 50, 801, 601}},
      {"14.0", {90, 20, 821, 681}},
  };
  for (const Case& c : cases) {
    Json d = Book();
    d["version"] = c.version;
    FakeExcel fake(d);
    auto excel = ConnectToExcel(fake, 700);
    EXPECT_EQ(excel->traits().GetWindowRectangle(), c.window) << c.version;
    EXPECT_EQ(excel->traits().GetCellAreaRectangle(),
              (Rectangle{c.window.x + 25, c.window.y + 18, c.window.width - 25,
                         c.window.height - 18}));
  }
}

// The connection was retried 10 times 3 s apart on the extracting thread:
// a busy Excel stalled the update loop and click triggers for 27 s.
TEST(ConnectTest, RetriesWithinItsBudgetAndGivesUp) {
  // The clock is the time slept so far.
  auto slept = [](const FakeExcel& fake) {
    // The clock captures the fake by reference, so it must not outlive the fake.
    return [&fake] {
      int64_t ns = 0;
      for (auto d : fake.sleeps()) ns += std::chrono::nanoseconds(d).count();
      return ns;
    };
  };
  Json d = Book();
  d["connectFailures"] = 2;
  FakeExcel fake(d);
  // Two refused connections cost exactly two delays before the third attempt succeeds.
  EXPECT_NE(ConnectToExcel(fake, 700, slept(fake)), nullptr);
  EXPECT_EQ(fake.sleeps(), std::vector<std::chrono::milliseconds>(
                               2, kConnectDelay));

  d["connectFailures"] = 1000;
  FakeExcel busy(d);
  // A fake that never connects makes the driver give up once the sleeps have used up the budget,
  // at most one delay short of it.
  EXPECT_THROW(ConnectToExcel(busy, 700, slept(busy)), std::exception);
  std::chrono::milliseconds total{0};
  for (auto s : busy.sleeps()) total += s;
  EXPECT_LE(total, kConnectBudget);
  EXPECT_GE(total + kConnectDelay, kConnectBudget);

  d = Book();
  d["version"] = "14.0";
  // A parent of 0 under Excel 14 leaves no working window, reported as an invalid window handle.
  d["parent"] = 0;
  FakeExcel orphan(d);
  try {
    ConnectToExcel(orphan, 700, slept(orphan));
    FAIL();
  } catch (const error_handling::WinApiException& e) {
    EXPECT_STREQ(e.what(), "Invalid window handle.");
  }
}

TEST(RangeTest, OffsetStaysOnTheSheet) {
  FakeExcel fake(Book());
  auto excel = ConnectToExcel(fake, 700);
  auto range = excel->GetRange("$B$3:$C$4");
  // Offset clamps at the sheet edge while keeping the size: five rows up from row 3 stops at row
  // 1.
  range->Offset(-5, 0);
  EXPECT_EQ(range->GetAddress().text(), "$B$1:$C$2");
  // Two rows down and nine columns left stops at column A.
  range->Offset(2, -9);
  EXPECT_EQ(range->GetAddress().text(), "$A$3:$B$4");
  // Extend adds one row and removes one column, leaving a single column.
  range->Extend(1, -1);
  EXPECT_EQ(range->GetAddress().text(), "$A$3:$A$5");
  // Removing the last column is refused.
  EXPECT_EQ(WindowsMessage([&] { range->Extend(0, -1); }),
            "Invalid argument: can't extend range to are smaller than start "
            "address");
}

TEST(RangeTest, LayoutIsReadOnceAndDroppedByOffset) {
  Json d = Book();
  d["rowHeight"] = 14.5;  // Tops 0, 14.5, 29 round half to even: 0, 14, 29
  FakeExcel fake(d);
  auto excel = ConnectToExcel(fake, 700);
  auto range = excel->GetRange("$A$1:$B$3");
  auto layout = range->GetLayout();
  // The layout is cached: a second GetLayout returns the same object.
  EXPECT_EQ(range->GetLayout(), layout);
  auto* impl = dynamic_cast<RangeLayoutImpl*>(layout.get());
  ASSERT_NE(impl, nullptr);
  // Edges are cumulative, one more than the row or column count; the last row edge is 29 plus the
  // rounded height 14.
  EXPECT_EQ(impl->row_edges(), (std::vector<int32_t>{0, 14, 29, 29 + 14}));
  EXPECT_EQ(impl->column_edges(), (std::vector<int32_t>{0, 48, 96}));
  // Offset drops the cached layout, and the new one starts one row lower.
  range->Offset(1, 0);
  EXPECT_NE(range->GetLayout(), layout);
  EXPECT_EQ(range->GetLayout()->GetRowNumber(1), 2);
}

TEST(RangeTest, ValuesFormulasAndColours) {
  Json d = Book();
  d["cells"] = {{{"at", {1, 1}}, {"value", {{"error", true}}}}};
  FakeExcel fake(d);
  auto excel = ConnectToExcel(fake, 700);
  EXPECT_EQ(excel->GetRange("$A$1")->GetValue(), "#VALUE!");
  auto b2 = excel->GetRange("$B$2");
  // Text starting with "=" is stored as a formula.
  b2->SetValue("=1+1");
  EXPECT_EQ(fake.CellFormula(2, 2), "=1+1");
  b2->SetValue("abc");
  EXPECT_EQ(b2->GetValue(), "abc");
  b2->SetBackgroundColor({255, 0, 0});
  b2->SetFontColor({0, 0, 255});
  // The first colour component lands in the low byte and the third in the high byte, the order
  // ColorText reads.
  EXPECT_EQ(fake.CellInterior(2, 2), 255);
  EXPECT_EQ(fake.CellFont(2, 2), 16711680);
  b2->Activate();
  // Activating a range makes it the active cell.
  EXPECT_EQ(excel->GetActiveCell()->GetAddress().text(), "$B$2");
}

TEST(RangeTest, EmptyRangeRefusesEverythingButIsEmpty) {
  FakeExcel fake(Book());
  auto excel = ConnectToExcel(fake, 700);
  auto empty = excel->GetEmptyRange();
  EXPECT_TRUE(empty->IsEmpty());
  // Every operation but IsEmpty, GetImage included, refuses the empty range with the same message.
  for (auto op : std::vector<std::function<void()>>{
           [&] { empty->GetAddress(); }, [&] { empty->Offset(1, 1); },
           [&] { empty->Extend(1, 1); }, [&] { empty->GetLayout(); },
           [&] { empty->SetValue("x"); }, [&] { empty->GetValue(); },
           [&] { empty->SetBackgroundColor({}); },
           [&] { empty->SetFontColor({}); }, [&] { empty->Activate(); },
           [&] { excel->GetImage(*empty); }}) {
    EXPECT_EQ(WindowsMessage(op), "Empty range");
  }
}

TEST(MSExcelTest, IntersectionSheetsAndSaving) {
  FakeExcel fake(Book());
  auto excel = ConnectToExcel(fake, 700);
  auto a = excel->GetRange("$A$1:$C$3");
  auto b = excel->GetRange("$B$2:$D$4");
  EXPECT_EQ(excel->GetIntersection(*a, *b)->GetAddress().text(), "$B$2:$C$3");
  auto far = excel->GetRange("$Z$9");
  // Disjoint ranges and an empty operand both give an empty range.
  EXPECT_TRUE(excel->GetIntersection(*a, *far)->IsEmpty());
  EXPECT_TRUE(excel->GetIntersection(*a, *excel->GetEmptyRange())->IsEmpty());
  EXPECT_EQ(excel->GetUsedRange()->GetAddress().text(), "$A$1");

  excel->ActivateNextSheet();      // Two -> Three
  excel->ActivateNextSheet();      // Three -> One
  excel->ActivatePreviousSheet();  // One -> Three
  // The missing folder throws before anything reaches Excel: the event list below holds no entry
  // for it.
  EXPECT_EQ(WindowsMessage([&] { excel->SaveAs("D:\\missing\\b.xlsx"); }),
            "Folder does not exist");
  excel->SaveAs("C:\\out\\b.xlsx");
  excel->Save();
  excel->Quit();
  // SaveAs shows as four events: the copy, the close, the open and the activation of the copy.
  EXPECT_EQ(fake.events(),
            (std::vector<std::string>{
                "activate sheet Three", "activate sheet One",
                "activate sheet Three", "saveCopyAs C:\\out\\b.xlsx", "close",
                "open C:\\out\\b.xlsx", "activate workbook", "save", "quit"}));
  // After Quit the application is released, so Save fails.
  EXPECT_THROW(excel->Save(), ScriptingError);
}

TEST(MSExcelTest, PictureThroughTheClipboardWithRetries) {
  Json d = Book();
  // Two copy failures and three clipboard failures cost five 15 ms sleeps in all, since the two
  // steps retry separately.
  d["copyFailures"] = 2;
  d["clipboardFailures"] = 3;
  FakeExcel fake(d);
  auto excel = ConnectToExcel(fake, 700);
  auto image = excel->GetImage(*excel->GetRange("$A$1:$B$2"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 4);
  // No clipboard open is left without its close.
  EXPECT_EQ(fake.clipboard_open(), 0);
  EXPECT_EQ(fake.sleeps(), std::vector<std::chrono::milliseconds>(
                               5, std::chrono::milliseconds(15)));
  // The clipboard is opened for the working window.
  EXPECT_EQ(fake.events().back(), "clipboard open 700");
}

TEST(MSExcelTest, PictureFailsAfterTenAttempts) {
  Json d = Book();
  d["copyFailures"] = 10;
  FakeExcel fake(d);
  auto excel = ConnectToExcel(fake, 700);
  EXPECT_THROW(excel->GetImage(*excel->GetRange("$A$1")), ScriptingError);
  // Ten copy failures use every attempt, nine sleeps between ten tries, and the clipboard step is
  // never run.
  EXPECT_EQ(fake.sleeps().size(), 9u);
}

}  // namespace
}  // namespace velmo::excel
