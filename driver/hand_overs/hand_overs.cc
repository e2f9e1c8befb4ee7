/*
 * Builds the walk's hooks that hand Internet Explorer, SAP GUI and Excel windows over to their own
 * extractors. MakeWalkHandOvers fills only the hooks whose host is set, capturing the hosts by
 * pointer and the platform by reference. PlatformHandOvers reads the hosts from the platform and
 * replaces the SAP hooks with ones that look up a per-thread SapScripting state on each call. It
 * also adds an apartment_ending hook that drops the calling thread's states.
 */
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
  // Each hook captures the platform by reference and the host by pointer, so both must outlive the
  // hooks.
  if (platform::HtmlDocumentHost* host = hosts.internet_explorer) {
    hand_overs.internet_explorer =
        [&platform, host](platform::WindowHandle window,
                          tree_utils::TreeNodeBuilder& node,
                          const ElementWalkFunction& element_walk) {
          InternetExplorerContext context;
          context.window = window;
          // An unavailable window rectangle falls back to a default Rect instead of failing the
          // hand-over.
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
    // The window argument is ignored; every SAP window the state collects is returned.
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
    // Finishing needs no host; it only post-processes the sheet tab nodes already in the tree.
    hand_overs.excel_finish = [](platform::WindowHandle,
                                 tree_utils::TreeNodeBuilder& node) {
      ApplySheetTabRectangles(node);
    };
  }
  return hand_overs;
}

namespace {

using SapStates =
    std::map<platform::SapScriptingHost*, std::unique_ptr<SapScripting>>;

// This thread's states. Never destroyed with the thread: a thread's
// apartment may be gone by then, and releasing its objects would call into
// it. Every thread's map stays listed, so none is lost track of.
SapStates& ThreadSapStates() {
  // Runs once per thread; the mutex guards the shared list that every thread's map is added to.
  thread_local SapStates* const states = [] {
    static std::mutex mu;
    static auto* const all = new std::vector<std::unique_ptr<SapStates>>;
    std::lock_guard<std::mutex> lock(mu);
    all->push_back(std::make_unique<SapStates>());
    return all->back().get();
  }();
  return *states;
}

}  // namespace

SapScripting* ThreadSapState(platform::SapScriptingHost* host) {
  // operator[] inserts an empty pointer on first lookup, which is then filled. The state keeps the
  // same address until EndThreadSapStates clears this thread's map.
  std::unique_ptr<SapScripting>& state = ThreadSapStates()[host];
  if (!state) state = std::make_unique<SapScripting>(*host);
  return state.get();
}

// Only the calling thread's map is cleared; a later lookup on this thread makes a fresh state.
void EndThreadSapStates() { ThreadSapStates().clear(); }

WalkHandOvers PlatformHandOvers(platform::Platform& platform) {
  LegacyHosts hosts;
  hosts.internet_explorer = platform.html_documents();
  hosts.excel = platform.excel();
  // hosts.sap is left null here, so MakeWalkHandOvers sets no SAP hooks and the per-thread hooks
  // below are the only ones.
  WalkHandOvers hand_overs = MakeWalkHandOvers(platform, hosts);
  if (platform::SapScriptingHost* host = platform.sap_scripting()) {
    // The scripting objects belong to the walking thread's apartment: each
    // thread reads through its own state, looked up when a hook runs.
    hand_overs.sap_windows = [host](platform::WindowHandle) {
      std::vector<platform::WindowHandle> windows;
      ThreadSapState(host)->CollectSapWindows(&windows);
      return windows;
    };
    hand_overs.sap = [host](platform::WindowHandle window,
                            tree_utils::TreeNodeBuilder& node) {
      ThreadSapState(host)->ExtractSap(window, node);
    };
    hand_overs.apartment_ending = [] { EndThreadSapStates(); };
  }
  return hand_overs;
}

}  // namespace velmo
