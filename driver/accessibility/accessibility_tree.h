// The component tree of an application window, read through the platform's
// accessibility elements (UI Automation on Windows, AT-SPI on X11, the
// scene's elements on the sim), and the empty tree of the tree mode that asks
// for none.
//
// GetAccessibilityTree walks the window's elements and writes one component
// per element through the tree node builder (limits, "depth"/"index"). It
// adds the other visible top-level windows of the same process that are not
// applications of their own (popup menus, drop-down lists, untitled dialogs)
// after the window's own children, so the tree shows everything the user
// sees of the application; a titled dialog of the process met inside the
// walk is an application of its own and is left out.
//
// Invariants of the written tree:
//  1. Component names are the localized control types with spaces replaced
//     by underscores ("list item" gives "list_item").
//  2. Attributes in this order: "depth"/"index" (when asked), "handle"
//     (only for a non-zero native window handle), "name", "text",
//     "className", "isPassword", "helpText", "status", "automationId",
//     "legacyValue", "role" (each only when a non-empty string; "role" is
//     the backend's own role name, which UI Automation has none of), the
//     flags "hasKeyboardFocus", "isEnabled", "isOffScreen",
//     "isKeyboardFocusable", "selected" (only ever "true": a false flag is
//     absent), "toggleState" ("off", "on", "indeterminate").
//  3. "isPassword" is a flag too: "true" when set, absent otherwise.
//  4. The derived box is the element's rectangle with each side truncated
//     toward zero (saturated to 32 bits); "visible" = "true" with a box,
//     "false" for a rectangle that was read but holds no data, absent when
//     the rectangle could not be read.
//  5. An element with text content gets a text child before its element
//     children; it counts against the sibling limit.
//  6. No node lies deeper than the depth limit or kMaxTreeDepth levels: the
//     walk is iterative, so deep element trees cost no stack.
//
// Nothing fails the caller: failures are logged (category
// "zad.uvarodid.drivers.automationnative") and leave a smaller tree — no node
// at all when the thread cannot be prepared or no automation object made, a
// root with no content when the window's element cannot be had, a node
// without (further) children when enumeration fails.
//
// Hand-overs: a Java window's element gets the Java subtree (Java trees
// through the bridge) when `enableJava`; document, SAP GUI and spreadsheet
// windows are handed to the hooks of WalkHandOvers, which are inactive (such
// windows are walked as any other) until a backend supplies them.
//
// Thread safety: runs on the calling thread, which it prepares for
// accessibility (and releases) itself; any number of threads may walk at
// once. Ownership: the returned tree is the caller's.
#ifndef BOX_DRIVER_ACCESSIBILITY_ACCESSIBILITY_TREE_H_
#define BOX_DRIVER_ACCESSIBILITY_ACCESSIBILITY_TREE_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/tree/tree_node_builder.h"
#include "platform/platform.h"

namespace velmo {

// Walks window `window` into `builder`'s node with the walk in progress (for
// hand-overs that meet accessible windows inside their own trees).
using ElementWalkFunction = std::function<void(platform::WindowHandle window,
                                               tree_utils::TreeNodeBuilder&)>;

// The technologies another backend reads. An empty function leaves its
// windows to the accessibility walk.
struct WalkHandOvers {
  // Fills the child (marked "subdriver" = "ie") of a window of class
  // "Internet Explorer_Server" when `enableInternetExplorer`.
  std::function<void(platform::WindowHandle, tree_utils::TreeNodeBuilder&,
                     const ElementWalkFunction&)>
      internet_explorer;
  // The SAP GUI windows found for the walked window (asked whatever
  // `enableSap` says), and the filling of the child (marked "subdriver" =
  // "sap") of one of them when `enableSap`; its element children follow.
  std::function<std::vector<platform::WindowHandle>(platform::WindowHandle)>
      sap_windows;
  std::function<void(platform::WindowHandle, tree_utils::TreeNodeBuilder&)> sap;
  // Spreadsheet windows when `enableExcel`: begin fills the element's node
  // before its element children are walked, finish after them.
  std::function<bool(platform::WindowHandle)> is_excel_worksheet;
  std::function<void(platform::WindowHandle, tree_utils::TreeNodeBuilder&)>
      excel_begin;
  std::function<void(platform::WindowHandle, tree_utils::TreeNodeBuilder&)>
      excel_finish;
  // Called before a walk that began the thread's apartment ends it: what the
  // hand-overs keep of that apartment must go with it.
  std::function<void()> apartment_ending;
};

// One visible top-level window of the extracted window's process.
struct ProcessWindow {
  bool visited = false;
  // Not an application of its own: appended under the root unless visited.
  bool addToTree = false;
};

// The visible top-level windows of `window`'s process, by ascending handle.
std::map<platform::WindowHandle, ProcessWindow> BuildProcessWindowMap(
    platform::Platform& platform, platform::WindowHandle window);

// The localized control type as a component name (spaces to underscores).
std::string ComponentName(const std::string& localized_control_type);

// Writes `element`'s properties (invariants 1 to 5) into `builder`'s node;
// returns the element's native window handle (0 for none).
platform::WindowHandle NodeProperties(platform::Element& element,
                                      tree_utils::TreeNodeBuilder& builder);

// The tree of `window` (see above).
std::shared_ptr<StateChange_Tree> GetAccessibilityTree(
    platform::Platform& platform, platform::WindowHandle window,
    const tree_utils::ExtractSettings& settings,
    const WalkHandOvers& hand_overs = {});

// One component named "empty" whose derived box is the application area
// (the window and the process windows that are not applications).
std::shared_ptr<StateChange_Tree> GetEmptyTree(platform::Platform& platform,
                                               platform::WindowHandle window);

}  // namespace velmo

#endif  // BOX_DRIVER_ACCESSIBILITY_ACCESSIBILITY_TREE_H_
