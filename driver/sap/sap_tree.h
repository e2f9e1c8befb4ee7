// Component trees of SAP GUI windows, read through SAP GUI Scripting.
//
// SapScripting holds the process-wide state of that reading: whether SAP GUI
// is installed at all (found out once, never retried), whether it was running
// at the last lookup (only to log transitions), the scripting object of each
// SAP GUI window handle met so far, and the type name of each type number.
//
// Entry points for the accessibility walk:
//  - CollectSapWindows when it starts on a window (whatever enableSap says),
//    so that it can tell SAP GUI windows apart;
//  - ExtractSap for an element whose window is one of them, on a child the
//    walk marked "subdriver" = "sap".
//
// Nothing fails the caller: scripting errors are caught at the levels of the
// walk (a text that cannot be read ends only that component's texts; any
// other error ends the extraction) and the nodes written so far stay.
//
// A cached window object is trusted only after its handle was read back and
// compared; a stale one is dropped and found again.
//
// Thread safety: every method may be called from any thread; the caches and
// flags are guarded by one lock, held only while they are read or written.
// The automation objects themselves belong to the extracting thread's
// apartment, so a backend whose objects cannot cross apartments keeps one
// SapScripting per extracting thread.
#ifndef BOX_DRIVER_SAP_SAP_TREE_H_
#define BOX_DRIVER_SAP_SAP_TREE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/tree/tree_node_builder.h"
#include "platform/automation_object.h"
#include "platform/sap_object_model.h"
#include "platform/sap_scripting.h"
#include "platform/types.h"

namespace velmo {

class SapScripting {
 public:
  // `host` must outlive this object.
  explicit SapScripting(platform::SapScriptingHost& host) : host_(host) {}

  // The scripting engine, or null (SAP GUI not installed or not running, or
  // of an unexpected version; logged). A failing lookup of the running SAP
  // GUI throws automation::ScriptingError.
  platform::AutomationObjectPtr GetScriptingEngine();

  // Replaces `list` with the handles of all SAP GUI windows. Never throws.
  void CollectSapWindows(std::vector<platform::WindowHandle>* list);

  // The scripting object of window `hwnd`, or null (logged). Never throws.
  platform::AutomationObjectPtr FindSapWindow(
      const platform::AutomationObjectPtr& engine, platform::WindowHandle hwnd);

  // Fills `builder`'s node with the window's components. Never throws.
  void ExtractSap(platform::WindowHandle hwnd,
                  tree_utils::TreeNodeBuilder& builder);

  // One component and its subtree into `builder`'s node. Throws
  // automation::ScriptingError for errors the component's texts do not
  // catch.
  void SapNode(platform::AutomationObject& component,
               tree_utils::TreeNodeBuilder& builder);

 private:
  void SapNodeProperties(platform::AutomationObject& component,
                         tree_utils::TreeNodeBuilder& builder);
  std::string TypeName(platform::AutomationObject& component,
                       int32_t type_number);

  platform::SapScriptingHost& host_;
  std::mutex mu_;
  bool rot_wrapper_available_ = true;  // guarded by mu_
  bool sap_gui_running_ = false;       // guarded by mu_
  std::map<platform::WindowHandle, platform::AutomationObjectPtr>
      window_cache_;                           // guarded by mu_
  std::map<int32_t, std::string> type_names_;  // guarded by mu_
};

}  // namespace velmo

#endif  // BOX_DRIVER_SAP_SAP_TREE_H_
