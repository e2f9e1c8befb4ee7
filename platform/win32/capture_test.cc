/*
 * Checks Win32ScreenCapture against real windows with known background colours. A capture
 * straddling two adjacent windows must show each colour on its own side. Captures reaching off the
 * screen must read black there and still have the rectangle's size.
 */
#include "platform/win32/capture.h"

#include <gtest/gtest.h>

#include "platform/win32/test_support.h"

namespace velmo::platform::win32 {
namespace {

using testing::TestWindow;

TEST(Win32ScreenCaptureTest, ReadsTheColoursAWindowShows) {
  TestWindow::Options left_options;
  left_options.class_name = L"BoxCaptureLeft";
  left_options.rect = {40, 60, 140, 160};
  left_options.background = RGB(200, 30, 40);
  TestWindow left(left_options);
  TestWindow::Options right_options;
  right_options.class_name = L"BoxCaptureRight";
  right_options.rect = {140, 60, 240, 160};
  right_options.background = RGB(10, 220, 90);
  TestWindow right(right_options);
  // Pumping messages gives the windows a chance to paint before the screen is read.
  ASSERT_TRUE(testing::PumpUntil([] { return true; }));

  Win32ScreenCapture capture;
  // Straddles the two windows' common edge.
  const Image image = capture.CaptureScreen({130, 100, 150, 110}, kNoWindow);
  ASSERT_EQ(image.width(), 20);
  ASSERT_EQ(image.height(), 10);
  EXPECT_EQ(image.Pixel(0, 0), Color(200, 30, 40).Value());
  EXPECT_EQ(image.Pixel(9, 9), Color(200, 30, 40).Value());
  EXPECT_EQ(image.Pixel(10, 0), Color(10, 220, 90).Value());
  EXPECT_EQ(image.Pixel(19, 9), Color(10, 220, 90).Value());
}

TEST(Win32ScreenCaptureTest, OutsideTheScreenReadsOpaqueBlack) {
  TestWindow::Options options;
  options.rect = {0, 0, 50, 50};
  options.background = RGB(255, 255, 255);
  TestWindow window(options);

  Win32ScreenCapture capture;
  const Image inside = capture.CaptureScreen({0, 0, 10, 10}, kNoWindow);
  EXPECT_EQ(inside.Pixel(5, 5), Color(255, 255, 255).Value());
  // Half off the top-left corner: pixel (0, 0) lies at screen -10,-10 and stays black, while (15,
  // 15) lies at 5,5 inside the white window.
  const Image image = capture.CaptureScreen({-10, -10, 10, 10}, kNoWindow);
  ASSERT_EQ(image.width(), 20);
  EXPECT_EQ(image.Pixel(0, 0), Color(0, 0, 0).Value());
  EXPECT_EQ(image.Pixel(15, 15), Color(255, 255, 255).Value());
  // Wholly off the screen: black, and no failure.
  const Image off = capture.CaptureScreen({-100, -100, -90, -90}, kNoWindow);
  EXPECT_EQ(off.Pixel(5, 5), Color(0, 0, 0).Value());
}

}  // namespace
}  // namespace velmo::platform::win32
