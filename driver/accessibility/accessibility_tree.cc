/*
 * Reads a window's accessibility elements through platform::Automation and writes them as a
 * component tree with TreeNodeBuilder. GetAccessibilityTree prepares the thread, creates the
 * automation object and builds the map of the process's visible top-level windows. It then runs a
 * Walker: ElementWalk walks the window, and ProcessWindows appends the windows of that map that
 * were not visited. Walker keeps an explicit stack of Frame objects. Visit writes each element
 * with NodeProperties and routes it to a hand-over, NextChild enumerates children, and
 * ChildElement marks process windows met inside the walk as visited. The automation object is
 * released before the thread is.
 */
#include "driver/accessibility/accessibility_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/common/logging.h"
#include "driver/application_info.h"
#include "driver/capture.h"
#include "driver/java/java_tree.h"

namespace velmo {
namespace {

using platform::ElementPtr;
using platform::HResult;
using platform::WindowHandle;
using tree_utils::ExtractSettings;
using tree_utils::TreeNodeBuilder;

// InitializeThread may return this as well as kSOk. Unlike kSOk, it does not count as this call
// having begun the apartment, so apartment_ending is not run afterwards.
constexpr HResult kSFalse = 1;
// Windows of this class are given to the internet_explorer hook instead of being walked.
constexpr char kInternetExplorerServer[] = "Internet Explorer_Server";

// Always prints eight upper-case hex digits after "0x", with negative codes shown as their 32-bit
// pattern; 31 gives "0x0000001F".
std::string Hex(HResult hr) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint32_t value = static_cast<uint32_t>(hr);
  std::string out = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) {
    out += kDigits[(value >> shift) & 0xF];
  }
  return out;
}

// Gives the text for the log line of a failed InitializeThread; codes not listed give "Not
// documented".
const char* ApartmentErrorText(HResult hr) {
  switch (static_cast<uint32_t>(hr)) {
    case 0x8000FFFFu:
      return "'Unexpected'";
    case 0x80010106u:
      return "Changed appartment mode";
    case 0x8007000Eu:
      return "Out of memory";
    case 0x80070057u:
      return "Invalid arguments";
    default:
      return "Not documented";
  }
}

// Truncates toward zero. An application may report any double; NaN and
// values beyond 32 bits would make the plain conversion undefined.
int32_t ToInt32Saturated(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // After clamping, the value lies within int32 range, so the cast is defined. 1.9 gives 1, -2.9
  // gives -2, 1e12 gives 2147483647, and -0.5 gives 0.
  return static_cast<int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

// Clamps a 64-bit integer into int32 range; no truncation is needed.
int32_t ToInt32Saturated(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

// The builder's own limits, and the deepest tree the rest of the system
// accepts: a node at that depth takes no child whatever the settings say.
bool MayAddChild(const TreeNodeBuilder& builder) {
  return builder.CanAddChild() &&
         builder.path().size() < static_cast<size_t>(kMaxTreeDepth);
}

// One extraction's walk over the elements of one process's windows.
class Walker {
 public:
  Walker(platform::Platform& platform, platform::Automation& automation,
         const ExtractSettings& settings, const WalkHandOvers& hand_overs,
         std::map<WindowHandle, ProcessWindow>& windows)
      : platform_(platform),
        automation_(automation),
        settings_(settings),
        hand_overs_(hand_overs),
        windows_(windows) {
    // Both enumeration modes in NextChild pass this condition, so offscreen elements are included
    // only when hidden elements are asked for.
    condition_.include_offscreen = settings.enableHidden;
  }

  // On failure the builder's node is left untouched, which for the root means an empty tree. Every
  // window walked here adds its SAP windows to sap_windows_, including windows reached through the
  // internet_explorer callback and through ProcessWindows; the list only grows during the walk.
  void ElementWalk(WindowHandle handle, TreeNodeBuilder& builder) {
    ElementPtr element;
    const HResult hr = automation_.ElementFromHandle(handle, &element);
    if (hr < 0 || !element) {
      BOX_LOG_ERROR(log::kDriver)
          << "Error " << Hex(hr) << " getting automation element from HWND "
          << handle << ".";
      return;
    }
    if (hand_overs_.sap_windows) {
      for (WindowHandle sap : hand_overs_.sap_windows(handle)) {
        sap_windows_.push_back(sap);
      }
    }
    Run(std::move(element), builder);
  }

  // The process's windows that are no applications and that the walk did
  // not meet, after the window's own children.
  void ProcessWindows(TreeNodeBuilder& root) {
    // The map is ordered by handle, so appended windows come in ascending handle order.
    for (auto& [handle, window] : windows_) {
      if (!window.addToTree || window.visited) continue;
      // The root's own builder already counts the children added by the walk, so the sibling limit
      // and the index continue from them. Once the root is full, no later window fits either.
      if (!MayAddChild(root)) break;
      window.visited = true;
      TreeNodeBuilder child = root.AddChild();
      ElementWalk(handle, child);
    }
  }

 private:
  // An element whose children are being walked.
  struct Frame {
    Frame(ElementPtr element, TreeNodeBuilder* builder,
          std::unique_ptr<TreeNodeBuilder> owned, WindowHandle handle,
          bool excel = false)
        : element(std::move(element)),
          owned(std::move(owned)),
          builder(builder),
          handle(handle),
          excel(excel) {}

    ElementPtr element;
    // The builder of a child node; null for the node the walk started in,
    // whose builder is the caller's (its child count must reach the caller,
    // which appends the process's windows after the walk).
    std::unique_ptr<TreeNodeBuilder> owned;
    // Points either at the caller's builder or at *owned. Neither moves when the stack vector
    // reallocates, so the pointer stays valid while frames are pushed and popped.
    TreeNodeBuilder* builder;
    WindowHandle handle = platform::kNoWindow;
    // Set for a worksheet frame; Run calls excel_finish when this frame is popped.
    bool excel = false;
    // Records whether enumeration has begun. The first NextChild call fetches either the first
    // child or all children.
    bool started = false;
    std::vector<ElementPtr> all;  // children fetched at once
    // Index into all of the next child to hand out. It is used only when maxSiblings is zero or
    // less.
    size_t next = 0;
    ElementPtr last;  // the tree walker's position
  };

  // Depth first without recursion: element trees may be as deep as an
  // application makes them.
  void Run(ElementPtr element, TreeNodeBuilder& builder) {
    // Only this walk's frames live here. A hand-over callback that calls ElementWalk runs a
    // separate Run with its own stack.
    std::vector<Frame> stack;
    Visit(std::move(element), &builder, nullptr, stack);
    while (!stack.empty()) {
      ElementPtr child = NextChild(stack.back());
      if (!child) {
        // excel_finish runs after every element child of the worksheet's node has been walked, so
        // it sees the final child count.
        Frame& done = stack.back();
        if (done.excel && hand_overs_.excel_finish) {
          hand_overs_.excel_finish(done.handle, *done.builder);
        }
        stack.pop_back();
        continue;
      }
      // ChildElement may push a frame for the child, which then becomes the top of the stack; this
      // gives depth-first order.
      ChildElement(std::move(child), stack);
    }
  }

  // Writes the element and pushes it when its element children are to be
  // walked.
  void Visit(ElementPtr element, TreeNodeBuilder* node,
             std::unique_ptr<TreeNodeBuilder> owned,
             std::vector<Frame>& stack) {
    TreeNodeBuilder& builder = *node;
    // Properties and any text child are written before the hand-over checks, so a handed-over
    // element keeps its own attributes.
    const WindowHandle handle = NodeProperties(*element, builder);
    if (handle != platform::kNoWindow) {
      // Java and document windows return without pushing a frame: their element children are not
      // walked, and their content comes only from the hand-over. The checks run in this order, so
      // a window matching several goes only to the first.
      if (settings_.enableJava && IsJavaWindow(platform_.java(), handle)) {
        AddJavaSubtree(platform_.java(), handle, builder);
        return;
      }
      if (settings_.enableInternetExplorer && hand_overs_.internet_explorer &&
          platform_.windows().GetClassName(handle) == kInternetExplorerServer) {
        if (!MayAddChild(builder)) return;
        TreeNodeBuilder child = builder.AddChild();
        child.AddDerivedAttribute("subdriver", "ie");
        hand_overs_.internet_explorer(
            handle, child, [this](WindowHandle window, TreeNodeBuilder& node) {
              ElementWalk(window, node);
            });
        return;
      }
      // The SAP child is added before the frame is pushed, so it precedes the element children,
      // which are still walked.
      if (settings_.enableSap && hand_overs_.sap &&
          std::find(sap_windows_.begin(), sap_windows_.end(), handle) !=
              sap_windows_.end()) {
        if (MayAddChild(builder)) {
          TreeNodeBuilder child = builder.AddChild();
          child.AddDerivedAttribute("subdriver", "sap");
          hand_overs_.sap(handle, child);
        }
        stack.emplace_back(std::move(element), node, std::move(owned), handle);
        return;
      }
      // excel_begin writes into the element's own node before its children are walked. The true
      // flag makes Run call excel_finish when the frame is done.
      if (settings_.enableExcel && hand_overs_.is_excel_worksheet &&
          hand_overs_.is_excel_worksheet(handle)) {
        if (hand_overs_.excel_begin) hand_overs_.excel_begin(handle, builder);
        stack.emplace_back(std::move(element), node, std::move(owned), handle,
                           true);
        return;
      }
    }
    stack.emplace_back(std::move(element), node, std::move(owned), handle);
  }

  // The next child of `frame` to walk, or null when there is none or the
  // limits allow no more.
  ElementPtr NextChild(Frame& frame) {
    // This is checked on every call, so a node that reaches its sibling or depth limit stops being
    // enumerated even when more children remain. A text child added by NodeProperties counts here
    // too.
    if (!MayAddChild(*frame.builder)) return nullptr;
    // A value of zero or less fetches all children at once and hands them out one by one. A
    // positive limit steps from the first child through next siblings instead.
    if (settings_.maxSiblings <= 0) {
      if (!frame.started) {
        frame.started = true;
        const HResult hr =
            automation_.FindAllChildren(*frame.element, condition_, &frame.all);
        if (hr < 0) {
          BOX_LOG_ERROR(log::kDriver)
              << "win32 GetFirstChildElement failed. HR: " << Hex(hr);
          // A failed fetch leaves the frame without children. started stays set, so the fetch is
          // not retried.
          frame.all.clear();
        }
      }
      if (frame.next >= frame.all.size()) return nullptr;
      return std::move(frame.all[frame.next++]);
    }
    ElementPtr next;
    if (!frame.started) {
      frame.started = true;
      const HResult hr =
          automation_.GetFirstChild(*frame.element, condition_, &next);
      if (hr < 0) {
        BOX_LOG_ERROR(log::kDriver)
            << "win32 GetFirstChildElement failed. HR: " << Hex(hr);
        return nullptr;
      }
    } else {
      // last is null after the final sibling or after a failed step, which ends this frame's
      // enumeration.
      if (!frame.last) return nullptr;
      const HResult hr =
          automation_.GetNextSibling(*frame.last, condition_, &next);
      if (hr < 0) {
        BOX_LOG_ERROR(log::kDriver)
            << "win32 GetNextSiblingElement failed. HR: " << Hex(hr);
        // Resetting makes every later call return null without asking the automation again.
        frame.last.reset();
        return nullptr;
      }
    }
    frame.last = next;
    return next;
  }

  void ChildElement(ElementPtr element, std::vector<Frame>& stack) {
    // An element that is one of the process's top-level windows either leaves the tree or is
    // marked visited, so ProcessWindows does not append it a second time.
    const WindowHandle handle = element->cached().native_window_handle;
    if (handle != platform::kNoWindow) {
      auto it = windows_.find(handle);
      if (it != windows_.end()) {
        // This window is an application of its own, such as a titled dialog. Neither it nor its
        // children get a node, and the parent's child count is unchanged because no child has been
        // added yet.
        if (!it->second.addToTree) {
          BOX_LOG_DEBUG(log::kDriver) << "Skipping HWND " << handle
                                      << " - it is top a top-level window";
          return;
        }
        it->second.visited = true;
      }
    }
    // The child builder is owned on the heap by its frame, so its address survives moves of the
    // stack vector.
    auto child =
        std::make_unique<TreeNodeBuilder>(stack.back().builder->AddChild());
    TreeNodeBuilder* node = child.get();
    Visit(std::move(element), node, std::move(child), stack);
  }

  // All five references must outlive the Walker; GetAccessibilityTree keeps them alive by holding
  // them around one inner scope.
  platform::Platform& platform_;
  platform::Automation& automation_;
  const ExtractSettings& settings_;
  const WalkHandOvers& hand_overs_;
  std::map<WindowHandle, ProcessWindow>& windows_;
  platform::ElementCondition condition_;
  // The SAP windows gathered by ElementWalk; Visit finds a handle here by linear search.
  std::vector<WindowHandle> sap_windows_;
};

void AddTextAttribute(TreeNodeBuilder& builder, const char* key,
                      const std::optional<std::string>& value) {
  // An absent optional writes nothing; a present value is written as it is.
  if (value) builder.AddAttribute(key, *value);
}

void AddFlag(TreeNodeBuilder& builder, const char* key, bool value) {
  // A false flag writes nothing, so readers see either "true" or no attribute at all.
  if (value) builder.AddAttribute(key, "true");
}

}  // namespace

std::map<WindowHandle, ProcessWindow> BuildProcessWindowMap(
    platform::Platform& platform, WindowHandle window) {
  std::map<WindowHandle, ProcessWindow> map;
  platform::WindowSystem& windows = platform.windows();
  const platform::ProcessId pid = windows.GetWindowProcessId(window);
  // A window without a process gives an empty map, so nothing is appended and nothing is skipped
  // during the walk.
  if (pid == 0) return map;
  for (WindowHandle other : windows.EnumerateWindows()) {
    // Only visible windows of the same process enter the map. The extracted window itself enters
    // too when it is visible.
    if (!windows.IsVisible(other) || windows.GetWindowProcessId(other) != pid) {
      continue;
    }
    // Windows that count as applications stay in the map with addToTree false, so that
    // ChildElement can skip them when the walk meets them.
    const bool add = !GetApplicationInfo(platform, other).valid;
    BOX_LOG_TRACE(log::kDriver)
        << "Adding hwnd " << other << " add to tree " << (add ? "yes" : "no");
    map[other] = ProcessWindow{false, add};
  }
  return map;
}

std::string ComponentName(const std::string& localized_control_type) {
  std::string name = localized_control_type;
  // "list item" gives "list_item"; all other characters are kept.
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

WindowHandle NodeProperties(platform::Element& element,
                            TreeNodeBuilder& builder) {
  const platform::ElementProperties& p = element.cached();
  // Attributes are added in a fixed order that the tree's invariants describe, so moving a line
  // changes the output.
  builder.SetName(ComponentName(p.localized_control_type));
  if (p.native_window_handle != platform::kNoWindow) {
    builder.AddAttribute("handle", HandleToId(p.native_window_handle));
  }

  // A failed read adds neither a box nor "visible". A successful read without a rectangle gives
  // "visible" false.
  if (p.bounding_rectangle_status < 0) {
    BOX_LOG_TRACE(log::kDriver)
        << "win32 unable to get property BoundingRectangle. HR : "
        << Hex(p.bounding_rectangle_status);
  } else if (p.bounding_rectangle) {
    const std::array<double, 4>& r = *p.bounding_rectangle;
    builder.SetBoundingBox(ToInt32Saturated(r[0]), ToInt32Saturated(r[1]),
                           ToInt32Saturated(r[2]), ToInt32Saturated(r[3]));
    builder.AddDerivedAttribute("visible", "true");
  } else {
    builder.AddDerivedAttribute("visible", "false");
  }

  AddTextAttribute(builder, "name", p.name);
  AddTextAttribute(builder, "text", p.value);
  AddTextAttribute(builder, "className", p.class_name);
  AddFlag(builder, "isPassword", p.is_password);
  AddTextAttribute(builder, "helpText", p.help_text);
  AddTextAttribute(builder, "status", p.item_status);
  AddTextAttribute(builder, "automationId", p.automation_id);
  AddTextAttribute(builder, "legacyValue", p.legacy_value);
  AddTextAttribute(builder, "role", p.role);

  AddFlag(builder, "hasKeyboardFocus", p.has_keyboard_focus);
  AddFlag(builder, "isEnabled", p.is_enabled);
  AddFlag(builder, "isOffScreen", p.is_offscreen);
  AddFlag(builder, "isKeyboardFocusable", p.is_keyboard_focusable);
  AddFlag(builder, "selected", p.is_selected);

  // The text child is added here, before Run enumerates element children. It is therefore always
  // the first child and uses one place of the sibling limit.
  if (p.has_text_pattern && MayAddChild(builder)) {
    std::string text;
    if (element.GetDocumentText(&text) >= 0) {
      builder.AddChild().SetTextValue(text);
    }
  }
  if (p.has_toggle_pattern) {
    int32_t state = -1;
    if (element.GetToggleState(&state) >= 0) {
      // Only states 0, 1 and 2 are named. Any other value, or a failed read, writes no attribute.
      static const char* const kStates[] = {"off", "on", "indeterminate"};
      if (state >= 0 && state <= 2)
        builder.AddAttribute("toggleState", kStates[state]);
    }
  }
  // A non-zero handle lets Visit check the window for hand-overs.
  return p.native_window_handle;
}

std::shared_ptr<StateChange_Tree> GetAccessibilityTree(
    platform::Platform& platform, WindowHandle window,
    const ExtractSettings& settings, const WalkHandOvers& hand_overs) {
  BOX_TRACE_FUNCTION(log::kDriver, "GetAccessibilityTree(hwnd)");
  auto tree = std::make_shared<StateChange_Tree>();
  platform::Accessibility& accessibility = platform.accessibility();
  HResult hr = accessibility.InitializeThread();
  // Only kSOk counts as begun here. kSFalse is accepted, but then apartment_ending is not run.
  const bool began_apartment = hr == platform::kSOk;
  if (hr != platform::kSOk && hr != kSFalse) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to initialize COM subsystem: " << ApartmentErrorText(hr)
        << ". HR: " << Hex(hr);
    // The thread was not prepared, so UninitializeThread is not called and an empty tree is
    // returned.
    return tree;
  }
  std::unique_ptr<platform::Automation> automation;
  hr = accessibility.CreateAutomation(&automation);
  if (hr < 0 || !automation) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to create Automation API COM object. HR: " << Hex(hr);
    // Undoes the successful InitializeThread before returning the empty tree.
    accessibility.UninitializeThread();
    return tree;
  }
  {
    // The scope ends the walker, the window map and the root builder before automation is reset;
    // the walker holds a reference to the automation object.
    TreeNodeBuilder root(settings, tree.get());
    std::map<WindowHandle, ProcessWindow> windows =
        BuildProcessWindowMap(platform, window);
    // The window's own entry: an untitled window (not an application) would
    // otherwise be appended to its own tree a second time.
    if (auto it = windows.find(window); it != windows.end()) {
      it->second.visited = true;
    }
    Walker walker(platform, *automation, settings, hand_overs, windows);
    walker.ElementWalk(window, root);
    walker.ProcessWindows(root);
  }
  // Released before apartment_ending and UninitializeThread, so no automation object outlives the
  // thread's apartment.
  automation.reset();
  if (began_apartment && hand_overs.apartment_ending) {
    hand_overs.apartment_ending();
  }
  accessibility.UninitializeThread();
  return tree;
}

std::shared_ptr<StateChange_Tree> GetEmptyTree(platform::Platform& platform,
                                               WindowHandle window) {
  // Walks no elements; default settings suffice for a single node.
  const platform::Rect area = GetApplicationBounds(platform, window);
  auto tree = std::make_shared<StateChange_Tree>();
  const ExtractSettings settings;
  TreeNodeBuilder root(settings, tree.get());
  root.SetName("empty");
  // Left and top are used as they are; width and height are clamped into 32 bits.
  root.SetBoundingBox(area.left, area.top, ToInt32Saturated(area.Width()),
                      ToInt32Saturated(area.Height()));
  return tree;
}

}  // namespace velmo
