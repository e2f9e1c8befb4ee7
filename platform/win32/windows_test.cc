/*
 * Exercises Win32WindowSystem against real windows made by TestWindow, checking each answer
 * against the options the window was created with. The cases cover enumeration order, minimized
 * and maximized states, child windows, handles of destroyed windows, the test process's own image
 * path, and a small class icon built in memory with per-pixel alpha. Each test builds its own
 * windows and a fresh Win32WindowSystem.
 */
#include "platform/win32/windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/test_support.h"

namespace velmo::platform::win32 {
namespace {

using testing::TestWindow;

TEST(Win32WindowSystemTest, ReportsThePropertiesOfAWindowItCreated) {
  TestWindow::Options options;
  // Non-ASCII characters check that the UTF-16 title comes back as the same text in UTF-8.
  options.title = L"Gr\u00fc\u00dfe \u2713";
  options.class_name = L"BoxPropsWindow";
  options.rect = {120, 80, 320, 230};
  TestWindow window(options);
  Win32WindowSystem windows;

  const std::vector<WindowHandle> all = windows.EnumerateWindows();
  EXPECT_NE(std::find(all.begin(), all.end(), window.handle()), all.end());
  EXPECT_TRUE(windows.IsWindow(window.handle()));
  EXPECT_TRUE(windows.IsVisible(window.handle()));
  EXPECT_EQ(windows.GetTitle(window.handle()), "Gr\u00fc\u00dfe \u2713");
  EXPECT_EQ(windows.GetClassName(window.handle()), "BoxPropsWindow");
  EXPECT_EQ(windows.GetWindowRect(window.handle()), (Rect{120, 80, 320, 230}));
  EXPECT_EQ(windows.GetWindowProcessId(window.handle()),
            windows.GetCurrentProcessId());
  EXPECT_EQ(windows.GetRootAncestor(window.handle()), window.handle());
  // (200, 150) lies inside the window's rectangle: 120 < 200 < 320 and 80 < 150 < 230.
  EXPECT_EQ(windows.WindowFromPoint({200, 150}), window.handle());
}

TEST(Win32WindowSystemTest, EnumeratesTopMostFirst) {
  TestWindow::Options lower_options;
  lower_options.class_name = L"BoxLower";
  TestWindow lower(lower_options);
  TestWindow::Options upper_options;
  upper_options.class_name = L"BoxUpper";
  TestWindow upper(upper_options);  // shown last, so on top
  Win32WindowSystem windows;

  const std::vector<WindowHandle> all = windows.EnumerateWindows();
  const auto upper_at = std::find(all.begin(), all.end(), upper.handle());
  const auto lower_at = std::find(all.begin(), all.end(), lower.handle());
  ASSERT_NE(upper_at, all.end());
  ASSERT_NE(lower_at, all.end());
  // Iterator order is vector order, so the upper window must come earlier in the enumeration.
  EXPECT_LT(upper_at, lower_at);
  EXPECT_EQ(windows.WindowFromPoint({150, 150}), upper.handle());
}

TEST(Win32WindowSystemTest, MinimizedAndMaximizedStates) {
  TestWindow window({});
  Win32WindowSystem windows;
  EXPECT_FALSE(windows.IsIconic(window.handle()));
  ::ShowWindow(window.hwnd(), SW_MINIMIZE);
  EXPECT_TRUE(windows.IsIconic(window.handle()));
  windows.ShowWindow(window.handle(), ShowCommand::kRestore);
  EXPECT_FALSE(windows.IsIconic(window.handle()));
  ::ShowWindow(window.hwnd(), SW_MAXIMIZE);
  EXPECT_TRUE(windows.IsZoomed(window.handle()));
}

TEST(Win32WindowSystemTest, ChildWindowsLeadToTheirTopLevelWindow) {
  TestWindow parent({});
  TestWindow::Options child_options;
  child_options.class_name = L"BoxChild";
  child_options.parent = parent.hwnd();
  child_options.rect = {10, 10, 50, 50};
  TestWindow child(child_options);
  Win32WindowSystem windows;
  EXPECT_EQ(windows.GetRootAncestor(child.handle()), parent.handle());
  const std::vector<WindowHandle> all = windows.EnumerateWindows();
  // EnumWindows visits only top-level windows, so the child must be absent although it exists.
  EXPECT_EQ(std::find(all.begin(), all.end(), child.handle()), all.end());
}

TEST(Win32WindowSystemTest, AGoneWindowAnswersAsNoWindow) {
  WindowHandle gone;
  {
    TestWindow window({});
    // The handle outlives the TestWindow, whose scope ends next, so it names a window that no
    // longer exists.
    gone = window.handle();
  }
  Win32WindowSystem windows;
  for (WindowHandle handle : {gone, kNoWindow}) {
    // Tags any failure with the handle being checked, stale or kNoWindow.
    SCOPED_TRACE(handle);
    EXPECT_FALSE(windows.IsWindow(handle));
    EXPECT_FALSE(windows.IsVisible(handle));
    EXPECT_FALSE(windows.IsIconic(handle));
    EXPECT_EQ(windows.GetTitle(handle), "");
    EXPECT_EQ(windows.GetClassName(handle), "");
    EXPECT_EQ(windows.GetWindowProcessId(handle), 0u);
    EXPECT_EQ(windows.GetWindowRect(handle), std::nullopt);
    EXPECT_EQ(windows.GetRootAncestor(handle), kNoWindow);
    EXPECT_EQ(windows.GetSmallClassIcon(handle), std::nullopt);
    EXPECT_FALSE(windows.SetForegroundWindow(handle));
    // Nothing to show or focus, and no crash either.
    windows.ShowWindow(handle, ShowCommand::kShow);
    windows.SwitchToThisWindow(handle);
    windows.SetFocus(handle);
  }
}

TEST(Win32WindowSystemTest, ProcessImagePathInDeviceForm) {
  Win32WindowSystem windows;
  const std::optional<std::string> path =
      windows.GetProcessImagePath(windows.GetCurrentProcessId());
  ASSERT_TRUE(path.has_value());
  // A separator, the binary's name at the end, and no drive prefix such as "C:\" together show the
  // path is in device form.
  EXPECT_EQ(path->rfind('\\') != std::string::npos, true) << *path;
  EXPECT_TRUE(path->ends_with("platform_win32_test.exe")) << *path;
  EXPECT_NE(path->substr(1, 2), ":\\") << "not a drive path: " << *path;
  // No such process: it cannot be opened.
  EXPECT_EQ(windows.GetProcessImagePath(0), std::nullopt);
  EXPECT_EQ(windows.GetProcessImagePath(0xFFFFFFF0u), std::nullopt);
}

// A 16 x 16 icon: left half opaque blue, right half half-transparent green.
HICON MakeIcon() {
  // The negative height makes a top-down DIB, so pixels[y * 16 + x] is row y counted from the top.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = 16;
  header.bV5Height = -16;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // With these masks each 32-bit pixel reads as 0xAARRGGBB: 0xFF0000FF is alpha 0xFF with blue
  // 0xFF, 0x8000FF00 is alpha 0x80 with green 0xFF.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header),
                                   DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Columns 0 to 7 take the first value, columns 8 to 15 the second.
      pixels[y * 16 + x] = x < 8 ? 0xFF0000FFu : 0x8000FF00u;
    }
  }
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copies of the bitmaps, so they can be deleted once the icon
  // exists.
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

TEST(Win32WindowSystemTest, SmallClassIconKeepsItsAlpha) {
  HICON icon = MakeIcon();
  ASSERT_NE(icon, nullptr);
  TestWindow::Options options;
  options.class_name = L"BoxIconWindow";
  options.small_icon = icon;
  Win32WindowSystem windows;
  {
    TestWindow window(options);
    const std::optional<Image> image =
        windows.GetSmallClassIcon(window.handle());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 16);
    ASSERT_EQ(image->height(), 16);
    // Column 2 falls in the left half and must come back unchanged; column 12 in the right half is
    // checked only for its alpha byte, 0x80.
    EXPECT_EQ(image->Pixel(2, 3), 0xFF0000FFu);
    EXPECT_EQ(image->Pixel(12, 3) >> 24, 0x80u);
  }
  TestWindow plain({});
  // A class registered without a small icon yields no value; the icon is destroyed only after the
  // window that used it has gone.
  EXPECT_EQ(windows.GetSmallClassIcon(plain.handle()), std::nullopt);
  DestroyIcon(icon);
}

}  // namespace
}  // namespace velmo::platform::win32
