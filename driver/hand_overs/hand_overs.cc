#include "driver/hand_overs/hand_overs.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/excel/excel_tree.h"
#include "driver/excel/ms_excel.h"
#include "driver/ie/ie_tree.h"

namespace velmo {

WalkHandOvers MakeWalkHandOvers(platform::Platform& platform,
                                const LegacyHosts& hosts) {
  WalkHandOvers hand_overs;
  if (platform::HtmlDocumentHost* host = hosts.internet_explorer) {
    hand_overs.internet_explorer =
        [&platform, host](platform::WindowHandle window,
                          tree_utils::TreeNodeBuilder& node,
                          const ElementWalkFunction& element_walk) {
          InternetExplorerContext context;
          context.window = window;
          context.window_rect =
              platform.windows().GetWindowRect(window).value_or(
                  platform::Rect{});
          context.host = host;
          context.java = &platform.java();
          context.element_walk = element_walk;
          ExtractInternetExplorer(context, node);
        };
  }
  if (SapScripting* sap = hosts.sap) {
    hand_overs.sap_windows = [sap](platform::WindowHandle) {
      std::vector<platform::WindowHandle> windows;
      sap->CollectSapWindows(&windows);
      return windows;
    };
    hand_overs.sap = [sap](platform::WindowHandle window,
                           tree_utils::TreeNodeBuilder& node) {
      sap->ExtractSap(window, node);
    };
  }
  if (platform::ExcelHost* host = hosts.excel) {
    hand_overs.is_excel_worksheet = [host](platform::WindowHandle window) {
      return excel::IsExcelWorksheetWindow(*host, window);
    };
    hand_overs.excel_begin = [host](platform::WindowHandle window,
                                    tree_utils::TreeNodeBuilder& node) {
      ExtractExcelTree(*host, window, node);
    };
    hand_overs.excel_finish = [](platform::WindowHandle,
                                 tree_utils::TreeNodeBuilder& node) {
      ApplySheetTabRectangles(node);
    };
  }
  return hand_overs;
}

namespace {

SapScripting* SapStateFor(platform::SapScriptingHost* host) {
  static std::mutex mu;
  // Process-wide and never destroyed: walks may run until the process ends.
  static auto* states =
      new std::map<platform::SapScriptingHost*, std::unique_ptr<SapScripting>>;
  std::lock_guard<std::mutex> lock(mu);
  std::unique_ptr<SapScripting>& state = (*states)[host];
  if (!state) state = std::make_unique<SapScripting>(*host);
  return state.get();
}

}  // namespace

WalkHandOvers PlatformHandOvers(platform::Platform& platform) {
  LegacyHosts hosts;
  hosts.internet_explorer = platform.html_documents();
  if (platform::SapScriptingHost* sap = platform.sap_scripting()) {
    hosts.sap = SapStateFor(sap);
  }
  hosts.excel = platform.excel();
  return MakeWalkHandOvers(platform, hosts);
}

}  // namespace velmo
