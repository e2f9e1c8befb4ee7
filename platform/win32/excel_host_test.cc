/*
 * Exercises Win32ExcelHost against real windows, the real clipboard and the file system: a parent
 * and child pair of TestWindows for window facts, a filled GDI bitmap for the clipboard, and
 * C:\windows for folders. Each case also checks that a failing call returns a status instead of
 * crashing.
 */
#include "platform/win32/excel_host.h"

#include <gtest/gtest.h>

#include "platform/win32/test_support.h"

namespace velmo::platform::win32 {
namespace {

using testing::TestWindow;

TEST(Win32ExcelHostTest, WindowFacts) {
  TestWindow::Options top_options;
  top_options.class_name = L"XLMAIN";
  TestWindow top(top_options);
  TestWindow::Options sheet_options;
  sheet_options.class_name = L"EXCEL7";
  sheet_options.parent = top.hwnd();
  sheet_options.rect = {5, 5, 25, 25};
  TestWindow sheet(sheet_options);
  Win32ExcelHost host;

  EXPECT_EQ(host.GetClassName(sheet.handle()), "EXCEL7");
  EXPECT_EQ(host.GetClassName(kNoWindow), "");
  WindowHandle parent = kNoWindow;
  ASSERT_TRUE(host.GetParent(sheet.handle(), &parent).ok());
  EXPECT_EQ(parent, top.handle());
  // A top-level window has no parent, so the call fails and sets parent to kNoWindow.
  EXPECT_FALSE(host.GetParent(top.handle(), &parent).ok());
  EXPECT_EQ(parent, kNoWindow);
  // The child rect is given relative to its parent, while GetWindowRect reports screen
  // coordinates; the expected {105, 105, 125, 125} places the parent's client origin at (100,
  // 100).
  EXPECT_EQ(host.GetWindowRect(sheet.handle()), (Rect{105, 105, 125, 125}));
  EXPECT_GT(host.GetLogPixelsX(), 0);
  EXPECT_GT(host.GetLogPixelsY(), 0);

  // Not Excel: no object model, and a failure that says why.
  AutomationObjectPtr model;
  const CallStatus status = host.GetNativeObjectModel(sheet.handle(), &model);
  EXPECT_FALSE(status.ok());
  // EXCEL7 here is only a class name; the window offers no native object model, so the call fails
  // and model stays null.
  EXPECT_EQ(model, nullptr);
}

TEST(Win32ExcelHostTest, TheClipboardsBitmapAsPixels) {
  TestWindow owner({});
  Win32ExcelHost host;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 3);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  RECT all{0, 0, 4, 3};
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  FillRect(memory, &all, brush);
  DeleteObject(brush);
  SelectObject(memory, previous);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  ASSERT_TRUE(host.OpenClipboard(owner.handle()).ok());
  EmptyClipboard();
  // Once SetClipboardData succeeds, the system owns the bitmap, so the test never deletes it.
  ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);
  Image image;
  ASSERT_TRUE(host.GetClipboardBitmap(&image).ok());
  host.CloseClipboard();
  ASSERT_EQ(image.width(), 4);
  ASSERT_EQ(image.height(), 3);
  // (3, 2) is the last pixel of the 4 × 3 fill, so it only matches if every row was copied.
  EXPECT_EQ(image.Pixel(3, 2), Color(10, 200, 30).Value());

  // No bitmap on the clipboard: a failure, not a crash.
  ASSERT_TRUE(host.OpenClipboard(owner.handle()).ok());
  EmptyClipboard();
  EXPECT_FALSE(host.GetClipboardBitmap(&image).ok());
  host.CloseClipboard();
}

TEST(Win32ExcelHostTest, Folders) {
  Win32ExcelHost host;
  // Assumes a system drive with C:\windows, which is a folder, and win.ini inside it, which is a
  // file.
  EXPECT_TRUE(host.FolderExists("C:\\windows"));
  EXPECT_FALSE(host.FolderExists("C:\\windows\\no-such-folder"));
  EXPECT_FALSE(host.FolderExists("C:\\windows\\win.ini"));
}

}  // namespace
}  // namespace velmo::platform::win32
