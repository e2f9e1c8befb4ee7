/*
 * Tests X11ScreenCapture against a live test desktop from X11DesktopTest, with two coloured
 * windows mapped in SetUp. Each way is forced through Capture and compared pixel for pixel with
 * plain XGetImage, including parts off the screen. CaptureScreen is checked for lending large
 * captures from the shared segment pool, reusing freed segments, running on several threads at
 * once and following size changes. CopyXImage is checked alone on a hand-built 16-bit image.
 */
#include "platform/x11/capture.h"

#include <optional>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/x11/platform.h"
#include "platform/x11/test_support.h"

namespace velmo::platform::x11 {
namespace {

using testing::X11DesktopTest;

class X11CaptureTest : public X11DesktopTest {
 protected:
  void SetUp() override {
    X11DesktopTest::SetUp();
    // A skipped or failed desktop leaves nothing to draw on.
    if (IsSkipped() || HasFatalFailure()) return;
    // Two unmanaged windows side by side: red, then green.
    red_ = user_->CreateWindow("", 100, 100, 50, 40, true, 0xFF0000);
    green_ = user_->CreateWindow("", 150, 100, 50, 40, true, 0x00FF00);
    ASSERT_TRUE(user_->WaitMapped(red_));
    ASSERT_TRUE(user_->WaitMapped(green_));
    // Painted once the server has drawn the backgrounds: exposure done.
    XSync(user_->display(), False);
  }

  Window red_ = None;
  Window green_ = None;
};

constexpr X11ScreenCapture::Method kMethods[] = {
    X11ScreenCapture::Method::kSharedPixmap,
    X11ScreenCapture::Method::kShmImage, X11ScreenCapture::Method::kGetImage};

TEST_F(X11CaptureTest, EveryWayReadsTheSamePixels) {
  X11ScreenCapture& capture = platform_->x11_capture();
  EXPECT_TRUE(capture.shm_available());
  EXPECT_TRUE(capture.shared_pixmaps_available());
  // 120 × 55 pixels from (90, 95): pixel (10, 5) is screen (100, 100), and column 60 is screen x
  // 150, the first green one.
  const Rect rect{90, 95, 210, 150};
  const Image expected =
      capture.Capture(rect, X11ScreenCapture::Method::kGetImage);
  for (auto method : kMethods) {
    SCOPED_TRACE(static_cast<int>(method));
    const Image image = capture.Capture(rect, method);
    ASSERT_EQ(image.width(), 120);
    ASSERT_EQ(image.height(), 55);
    EXPECT_EQ(image.Pixel(10, 5), 0xFFFF0000u);   // (100, 100): red
    EXPECT_EQ(image.Pixel(59, 44), 0xFFFF0000u);  // (149, 139): red
    EXPECT_EQ(image.Pixel(60, 5), 0xFF00FF00u);   // (150, 100): green
    EXPECT_EQ(image.Pixel(109, 44), 0xFF00FF00u);
    // Every way must match XGetImage exactly, background included.
    EXPECT_EQ(image, expected);
  }
  EXPECT_EQ(platform_->capture().CaptureScreen(rect, kNoWindow), expected);
}

TEST_F(X11CaptureTest, OutsideTheScreenIsOpaqueBlack) {
  Display* display = user_->display();
  const int width = DisplayWidth(display, DefaultScreen(display));
  // Ten columns lie left of the screen: the first 10 of the 30 columns must be black, and the rest
  // must equal a capture of the on-screen part.
  const Rect rect{-10, 100, 20, 110};
  for (auto method : kMethods) {
    SCOPED_TRACE(static_cast<int>(method));
    const Image left = platform_->x11_capture().Capture(rect, method);
    ASSERT_EQ(left.width(), 30);
    EXPECT_EQ(left.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(left.Pixel(9, 9), 0xFF000000u);
    EXPECT_EQ(left.GetSubImage({10, 0, 20, 10}),
              platform_->x11_capture().Capture(
                  Rect{0, 100, 20, 110}, X11ScreenCapture::Method::kGetImage));
  }
  // Wholly outside.
  const Image beyond = platform_->capture().CaptureScreen(
      Rect{width + 5, 0, width + 15, 10}, kNoWindow);
  EXPECT_EQ(beyond, Image(10, 10, Color(0, 0, 0, 255)));
}

// Large captures own the shared memory the server rendered them into; it
// goes back for the next capture when they go, and stays valid for images
// that outlive the capture and its connection.
TEST_F(X11CaptureTest, LentMemoryIsReusedAndOutlivesTheCapture) {
  X11ScreenCapture& capture = platform_->x11_capture();
  const Rect rect{0, 0, 400, 300};
  // 480,000 bytes, at least kLendMinBytes, so CaptureScreen lends.
  ASSERT_GE(400u * 300 * 4, X11ScreenCapture::kLendMinBytes);
  std::optional<Image> first = capture.CaptureScreen(rect, kNoWindow);
  EXPECT_GE(capture.lent_bytes(), 400u * 300 * 4);
  // The address is kept to see the same segment lent again once the first image has gone.
  const uint8_t* memory = first->data();
  const Image copy = *first;
  first.reset();
  EXPECT_EQ(capture.lent_bytes(), 0u);
  Image second = capture.CaptureScreen(rect, kNoWindow);
  EXPECT_EQ(second.data(), memory) << "the free segment is lent again";
  EXPECT_EQ(second, copy);
  // A small capture is copied.
  const size_t lent = capture.lent_bytes();
  // 10 × 10 × 4 = 400 bytes, below the threshold: the capture is copied, so lent_bytes stays
  // unchanged.
  const Image small =
      capture.CaptureScreen(Rect{100, 100, 110, 110}, kNoWindow);
  EXPECT_EQ(small.Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(capture.lent_bytes(), lent);

  // Destroying the platform ends the capture and its connection; the lent pixels must still read
  // the same.
  platform_.reset();
  EXPECT_EQ(second, copy);
}

// Captures on several threads at once, their images going back while the
// others capture.
TEST_F(X11CaptureTest, ThreadsCaptureAndGiveBackAtOnce) {
  X11ScreenCapture& capture = platform_->x11_capture();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&capture, t] {
      std::vector<Image> kept;
      for (int i = 0; i < 20; ++i) {
        // Sides of 300, 320 and 340 in turn, each over 256 KiB, so every capture is lent; keeping
        // at most two images per thread gives segments back while the other threads capture.
        const int side = 300 + 20 * ((t + i) % 3);
        kept.push_back(capture.CaptureScreen(
            Rect{100, 100, 100 + side, 100 + side}, kNoWindow));
        EXPECT_EQ(kept.back().Pixel(0, 0), 0xFFFF0000u);
        if (kept.size() > 2) kept.erase(kept.begin());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Once every thread's images are gone, nothing stays lent.
  EXPECT_EQ(capture.lent_bytes(), 0u);
}

TEST_F(X11CaptureTest, SizeChangesBetweenCaptures) {
  // The sizes change and repeat, so the kept shm segment is rebuilt and reused; the bottom-right
  // pixel stays inside the red window.
  for (int size : {8, 30, 8, 1}) {
    const Image image = platform_->capture().CaptureScreen(
        Rect{110, 110, 110 + size, 110 + size}, kNoWindow);
    ASSERT_EQ(image.width(), size);
    EXPECT_EQ(image.Pixel(size - 1, size - 1), 0xFFFF0000u);
  }
}

TEST(X11CopyXImageTest, SixteenBitPixelsScaleToEightBits) {
  // RGB 565, as a 16-bit visual hands it over.
  std::vector<uint16_t> pixels = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  XImage image{};
  image.width = 4;
  image.height = 1;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(pixels.data());
  image.byte_order = LSBFirst;
  image.bitmap_unit = 16;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 16;
  image.depth = 16;
  image.bytes_per_line = 8;
  image.bits_per_pixel = 16;
  image.red_mask = 0xF800;
  image.green_mask = 0x07E0;
  image.blue_mask = 0x001F;
  // XInitImage fills the image's function table, so XGetPixel works on this hand-built image.
  ASSERT_TRUE(XInitImage(&image));
  // 16 bits per pixel misses the fast path, so each pixel goes through Channel.
  Image out(4, 1);
  CopyXImage(image, out, 0, 0);
  EXPECT_EQ(out.Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(out.Pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(out.Pixel(2, 0), 0xFF0000FFu);
  EXPECT_EQ(out.Pixel(3, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace velmo::platform::x11
