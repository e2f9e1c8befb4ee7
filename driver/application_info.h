// Which top-level windows are applications, and how each is described: in
// the application list, as the properties of a Win32Application, and as the
// application node that application selectors are matched against.
//
// An application is identified by its window handle; as text, the handle is
// written in signed decimal ("-5" for 0xFFFFFFFB), as a contract message
// field it is the handle as a 32-bit integer.
//
// Thread safety: every function may run on any thread; answers reflect the
// desktop at the moment of each platform call.
#ifndef BOX_DRIVER_APPLICATION_INFO_H_
#define BOX_DRIVER_APPLICATION_INFO_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract.h"
#include "core/common/finder_result.h"
#include "core/tree/tree_node_builder.h"
#include "platform/platform.h"

namespace velmo {

struct ApplicationInfo {
  platform::WindowHandle hwnd = platform::kNoWindow;
  std::string id;  // the handle in signed decimal
  std::string title;
  std::string processName;  // full image path in device form, or empty
  std::string processId;    // decimal
  std::string className;
  bool isJava = false;
  bool valid = false;  // the window counts as an application
  bool isMinimized = false;
};

std::string HandleToId(platform::WindowHandle handle);

// The part of a process path after its last backslash, or all of it.
std::string ApplicationName(std::string_view process_name);

ApplicationInfo GetApplicationInfo(platform::Platform& platform,
                                   platform::WindowHandle hwnd);

// Parses a decimal integer the way std::stoi does: leading white space and
// a sign allowed, parsing stops at the first non-digit. Fails with
// "invalid stoi argument" when no digit starts the text and with
// "stoi argument out of range" when the value does not fit 32 bits.
FinderResult<int32_t> ParseDecimalInt(std::string_view text);

// The listing variant selected by DERAZARI_APPLIST_VERSION (1 when unset).
// Fails as ParseDecimalInt does.
FinderResult<int32_t> ApplicationListVariant();

// Variant 1: the visible top-level windows that are applications.
std::vector<ApplicationInfo> EnumerateApplicationsByWindows(
    platform::Platform& platform);
// Variant 2: the desktop's accessibility children and their window-type
// children that are applications. Failures are logged; the list gathered
// so far is returned.
std::vector<ApplicationInfo> EnumerateApplicationsByAutomation(
    platform::Platform& platform);

// The applications in ascending handle order, by the variant (2 is the
// automation variant, anything else the windows variant).
std::vector<ApplicationInfo> ListApplications(platform::Platform& platform,
                                              int32_t variant);

// One entry of getApplications(). `foreground` is the foreground window,
// read once for the whole list.
contract::Response_Application MakeApplicationMessage(
    const ApplicationInfo& info, platform::WindowHandle foreground);

// Writes the application node that application selectors test.
void DescribeApplication(const ApplicationInfo& info,
                         tree_utils::TreeNodeBuilder& node);

}  // namespace velmo

#endif  // BOX_DRIVER_APPLICATION_INFO_H_
