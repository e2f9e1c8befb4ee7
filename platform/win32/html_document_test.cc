#include "platform/win32/html_document.h"

#include <gtest/gtest.h>

#include "platform/win32/fake_dispatch.h"
#include "platform/win32/test_support.h"
// clang-format off
#include <oleacc.h>
// clang-format on

namespace velmo::platform::win32 {
namespace {

using testing::TestWindow;

TEST(HtmlDocumentHostTest, AWindowWithoutAPageHasNoDocument) {
  TestWindow window({});
  Win32HtmlDocumentHost host;
  std::unique_ptr<HtmlDocument> document;
  auto failure = HtmlDocumentHost::DocumentFailure::kNoAccessibilityModule;
  EXPECT_LT(host.GetDocument(window.handle(), &document, &failure), 0);
  EXPECT_EQ(failure, HtmlDocumentHost::DocumentFailure::kNoDocument);
  EXPECT_EQ(document, nullptr);
  // A window that is gone fails the same way, without waiting.
  EXPECT_LT(host.GetDocument(0x7FFF0000, &document, &failure), 0);
  EXPECT_EQ(failure, HtmlDocumentHost::DocumentFailure::kNoDocument);
}

// A window that hands out an object for WM_HTML_GETOBJECT, as a page's
// window does, but one that is no HTML document.
LRESULT CALLBACK NotAPageProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  static const UINT get_object = RegisterWindowMessageW(L"WM_HTML_GETOBJECT");
  if (message == get_object) {
    auto* object = new testing::FakeDispatch();
    const LRESULT result = LresultFromObject(IID_IDispatch, wparam, object);
    object->Release();
    return result;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(HtmlDocumentHostTest, AnObjectThatIsNoDocumentIsRefused) {
  ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
  WNDCLASSW wc{};
  wc.lpfnWndProc = NotAPageProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BoxNotAPage";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, L"BoxNotAPage", L"", WS_POPUP, 0, 0, 10, 10,
                                nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  Win32HtmlDocumentHost host;
  std::unique_ptr<HtmlDocument> document;
  auto failure = HtmlDocumentHost::DocumentFailure::kNoAccessibilityModule;
  EXPECT_LT(host.GetDocument(testing::FromHwnd(window), &document, &failure),
            0);
  EXPECT_EQ(failure, HtmlDocumentHost::DocumentFailure::kNoDocument);
  EXPECT_EQ(document, nullptr);

  DestroyWindow(window);
  UnregisterClassW(L"BoxNotAPage", wc.hInstance);
  CoUninitialize();
}

TEST(HtmlDocumentHostTest, ChildWindowsInEnumerationOrder) {
  TestWindow top({});
  TestWindow::Options silverlight;
  silverlight.class_name = L"MicrosoftSilverlight";
  silverlight.parent = top.hwnd();
  silverlight.rect = {0, 0, 20, 20};
  TestWindow child(silverlight);
  TestWindow::Options long_name;
  long_name.class_name = L"AClassNameLongerThanTwentyTwoUnits";
  long_name.parent = child.hwnd();
  long_name.rect = {0, 0, 10, 10};
  TestWindow grandchild(long_name);

  Win32HtmlDocumentHost host;
  const std::vector<HtmlDocumentHost::ChildWindow> children =
      host.EnumerateChildWindows(top.handle());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].handle, child.handle());
  EXPECT_EQ(children[0].parent, top.handle());
  EXPECT_EQ(children[0].class_name, u"MicrosoftSilverlight");
  EXPECT_EQ(children[1].parent, child.handle());
  EXPECT_EQ(children[1].class_name, u"AClassNameLongerThanTw");
  EXPECT_TRUE(host.EnumerateChildWindows(kNoWindow).empty());
  EXPECT_EQ(host.GetWindowRect(top.handle()), (Rect{100, 100, 300, 250}));
}

}  // namespace
}  // namespace velmo::platform::win32
