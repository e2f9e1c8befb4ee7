/*
 * Decides which windows count as applications, describes each as an ApplicationInfo, lists them by
 * one of two enumerations and renders them as a contract message or a tree node.
 * GetApplicationInfo is the single test that every listing path runs through.
 * EnumerateApplicationsByWindows feeds it visible top-level windows, and
 * EnumerateApplicationsByAutomation feeds it the desktop's accessibility children and their
 * window-type children. ListApplications picks one of the two by a variant number, which
 * ApplicationListVariant reads from the environment through ParseDecimalInt, and sorts the result
 * by handle. MakeApplicationMessage and DescribeApplication only read a finished ApplicationInfo.
 */
#include "driver/application_info.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/common/logging.h"

namespace velmo {
namespace {

using platform::HResult;
using platform::WindowHandle;

// Class name of the taskbar window, which GetApplicationInfo gives a fixed description instead of
// reading its title and process.
constexpr char kTaskbarClass[] = "Shell_TrayWnd";

// Appends only windows that GetApplicationInfo marks valid, so both enumerations apply exactly the
// same rules.
void AddIfApplication(platform::Platform& platform, WindowHandle hwnd,
                      std::vector<ApplicationInfo>& list) {
  ApplicationInfo info = GetApplicationInfo(platform, hwnd);
  if (info.valid) list.push_back(std::move(info));
}

}  // namespace

// Signed decimal of the handle, so a handle with its top bit set reads as negative, for example
// "-5".
std::string HandleToId(WindowHandle handle) { return std::to_string(handle); }

// Takes the text after whichever separator comes last: "C:\\n.exe" gives "n.exe" and
// "/usr/bin/python3.11" gives "python3.11". A name with neither separator is returned whole, and
// "/" gives an empty string because nothing follows the slash.
std::string ApplicationName(std::string_view process_name) {
  // Windows paths end at a backslash, X ones at a slash.
  const size_t slash = process_name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos
                         ? process_name
                         : process_name.substr(slash + 1));
}

// Fills hwnd, id, title, the Java and minimised flags and the class name before any test, so an
// invalid result still carries them. processId and processName are set only for a valid window;
// the taskbar is the one case that gets fixed values instead.
ApplicationInfo GetApplicationInfo(platform::Platform& platform,
                                   WindowHandle hwnd) {
  platform::WindowSystem& windows = platform.windows();
  ApplicationInfo info;
  info.hwnd = hwnd;
  info.id = HandleToId(hwnd);
  info.title = windows.GetTitle(hwnd);
  info.isJava =
      platform.java().IsLoaded() && platform.java().IsJavaWindow(hwnd);
  info.isMinimized = windows.IsIconic(hwnd);
  info.className = windows.GetClassName(hwnd);
  // Checked before the empty-title test, so the taskbar counts even when its window has no title.
  // The isJava value read above is overwritten here.
  if (info.className == kTaskbarClass) {
    // Move-assigned: GCC 12 warns falsely (-Wrestrict) on assigning short
    // literals in optimised builds.
    info.title = std::string("Taskbar");
    info.processName = std::string("Windows");
    info.processId = std::string("0");
    info.isJava = false;
    info.valid = true;
    return info;
  }
  // Untitled windows are not applications and keep valid false.
  if (info.title.empty()) return info;
  const platform::ProcessId pid = windows.GetWindowProcessId(hwnd);
  // The driver's own windows are never applications to automate.
  if (pid == windows.GetCurrentProcessId()) return info;
  info.processId = std::to_string(pid);
  // An image path that cannot be read leaves processName empty, but the window still counts as
  // valid.
  info.processName = windows.GetProcessImagePath(pid).value_or("");
  info.valid = true;
  return info;
}

// Scans by hand. It skips spaces and \t through \r and accepts one optional sign, which must be
// directly followed by a digit. It then reads digits up to the first non-digit into an int64_t and
// range-checks the signed result. "-2147483648" reads 2147483648, is negated and fits;
// "2147483648" exceeds the maximum and fails.
FinderResult<int32_t> ParseDecimalInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') {
    return FinderResult<int32_t>::Failure("invalid stoi argument");
  }
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Keep reading the digits, but stop the value before it can overflow.
    if (value > int64_t{1} << 32) {
      overflow = true;
      value = int64_t{1} << 32;
    }
  }
  if (negative) value = -value;
  if (overflow || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return FinderResult<int32_t>::Failure("stoi argument out of range");
  }
  return FinderResult<int32_t>::Success({static_cast<int32_t>(value)});
}

FinderResult<int32_t> ApplicationListVariant() {
  // Read on every call, never cached, so a change to the environment takes effect on the next
  // listing.
  const char* value = std::getenv("DERAZARI_APPLIST_VERSION");
  if (value == nullptr) return FinderResult<int32_t>::Success({1});
  return ParseDecimalInt(value);
}

std::vector<ApplicationInfo> EnumerateApplicationsByWindows(
    platform::Platform& platform) {
  std::vector<ApplicationInfo> list;
  for (WindowHandle hwnd : platform.windows().EnumerateWindows()) {
    // GetApplicationInfo does no visibility test, so hidden windows are dropped here.
    if (!platform.windows().IsVisible(hwnd)) continue;
    AddIfApplication(platform, hwnd, list);
  }
  return list;
}

std::vector<ApplicationInfo> EnumerateApplicationsByAutomation(
    platform::Platform& platform) {
  std::vector<ApplicationInfo> list;
  platform::Accessibility& accessibility = platform.accessibility();
  // A failed thread initialisation returns at once, without calling UninitializeThread.
  if (accessibility.InitializeThread() < 0) return list;
  std::unique_ptr<platform::Automation> automation;
  // From here on, every exit calls UninitializeThread to balance the successful InitializeThread.
  if (accessibility.CreateAutomation(&automation) < 0 || !automation) {
    accessibility.UninitializeThread();
    return list;
  }
  platform::ElementPtr root;
  HResult hr = automation->GetRootElement(&root);
  std::vector<platform::ElementPtr> children;
  if (hr < 0 || !root) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to get root element (desktop). HR: " << hr;
  } else if ((hr = automation->FindAllChildren(*root, {}, &children)) < 0) {
    BOX_LOG_ERROR(log::kDriver) << "Unable to get list of windows. HR: " << hr;
  } else {
    platform::ElementCondition windows_only;
    // Sub-windows are limited to window control types, so a button child with its own handle is
    // not listed.
    windows_only.window_control_type_only = true;
    for (const platform::ElementPtr& child : children) {
      // Top-level children are not filtered by visibility here, unlike in the windows variant.
      const WindowHandle hwnd = child->cached().native_window_handle;
      AddIfApplication(platform, hwnd, list);
      // A window's own sub-windows and dialogs.
      std::vector<platform::ElementPtr> dialogs;
      hr = automation->FindAllChildren(*child, windows_only, &dialogs);
      if (hr < 0) {
        BOX_LOG_ERROR(log::kDriver)
            << "Unable to extract any sub-windows or dialogs for " << hwnd
            << ", HR: " << hr;
        // The child itself is already listed; only its dialogs are skipped, and the loop moves on
        // to the next child.
        continue;
      }
      for (const platform::ElementPtr& dialog : dialogs) {
        AddIfApplication(platform, dialog->cached().native_window_handle, list);
      }
    }
  }
  // Released before UninitializeThread, so the automation object does not outlive the thread
  // initialisation it was created under.
  automation.reset();
  accessibility.UninitializeThread();
  return list;
}

std::vector<ApplicationInfo> ListApplications(platform::Platform& platform,
                                              int32_t variant) {
  std::vector<ApplicationInfo> list =
      variant == 2 ? EnumerateApplicationsByAutomation(platform)
                   : EnumerateApplicationsByWindows(platform);
  // Compares handles as signed values, so negative handles such as -5 sort first whatever order
  // the enumeration produced.
  std::sort(list.begin(), list.end(),
            [](const ApplicationInfo& a, const ApplicationInfo& b) {
              return a.hwnd < b.hwnd;
            });
  return list;
}

contract::Response_Application MakeApplicationMessage(
    const ApplicationInfo& info, WindowHandle foreground) {
  contract::Response_Application message;
  // The message id is the integer handle, whereas ApplicationInfo::id holds its decimal text.
  message.set_id(info.hwnd);
  message.set_name(ApplicationName(info.processName));
  // Array order is the order in which attributes are sent. Empty values, such as an unknown class
  // name, are still sent.
  const std::pair<const char*, std::string> attributes[] = {
      {"hasFocus", info.hwnd == foreground ? "true" : "false"},
      {"title", info.title},
      {"driver", "win32"},
      {"processName", info.processName},
      {"className", info.className},
      {"processId", info.processId},
      {"isMinimized", info.isMinimized ? "true" : "false"},
      {"isJava", info.isJava ? "true" : "false"},
  };
  for (const auto& [key, value] : attributes) {
    Attribute* attribute = message.add_attributes();
    attribute->set_key(key);
    attribute->set_value(value);
  }
  // The hints are the same for every application and do not depend on info.
  auto* hints = message.mutable_hints();
  hints->set_iconhash("iconhashstub");
  hints->set_mouseinput(true);
  hints->add_nonfinderattributes("handle");
  for (auto type :
       {contract::TreeModeSupported::AUTO, contract::TreeModeSupported::NONE,
        contract::TreeModeSupported::WINDOWS,
        contract::TreeModeSupported::ISA}) {
    hints->add_treemodetypes()->set_type(type);
  }
  return message;
}

void DescribeApplication(const ApplicationInfo& info,
                         tree_utils::TreeNodeBuilder& node) {
  // Uses the message's keys except hasFocus and adds id. The node name is the base name of the
  // process path, so it is empty when the path is unknown.
  node.SetName(ApplicationName(info.processName));
  node.AddAttribute("id", info.id);
  node.AddAttribute("title", info.title);
  node.AddAttribute("processName", info.processName);
  node.AddAttribute("processId", info.processId);
  // Three s: the key application selectors test.
  node.AddAttribute("classsName", info.className);
  node.AddAttribute("driver", "win32");
  node.AddAttribute("isJava", info.isJava ? "true" : "false");
  node.AddAttribute("isMinimized", info.isMinimized ? "true" : "false");
}

}  // namespace velmo
