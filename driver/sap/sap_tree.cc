/*
 * Reads SAP GUI windows through their scripting automation objects. GetScriptingEngine finds the
 * SAPGUI object in the running object table and asks it for the scripting engine.
 * CollectSapWindows lists the handle of every window the engine knows. ExtractSap finds the
 * scripting window for one handle and writes its components through SapNode, which recurses into
 * containers and flattens tree and grid shells into child nodes. mu_ guards the helper and running
 * flags, the per-handle window cache and the per-type name cache, and is never held across an
 * automation call. The public entry points catch ScriptingError and log it, keeping whatever was
 * already written.
 */
#include "driver/sap/sap_tree.h"

#include <functional>
#include <memory>
#include <utility>

#include "contract/contract.h"
#include "core/common/logging.h"
#include "driver/automation/automation_call.h"

namespace velmo {
namespace {

using automation::Call;
using automation::CallObject;
using automation::Get;
using automation::GetObject;
using automation::HexHResult;
using automation::QueryInterface;
using automation::RequireInterface;
using automation::ScriptingError;
using automation::ToBool;
using automation::ToInt32;
using automation::ToText;
using platform::AutomationObject;
using platform::AutomationObjectPtr;
using platform::Variant;
using tree_utils::TreeNodeBuilder;

// A collection property of `holder`: its count and its elements by index.
class Collection {
 public:
  // The collection and its count are read once, here; count() does not see later changes.
  Collection(AutomationObject& holder, platform::DispatchId id)
      : collection_(RequireInterface(*GetObject(holder, id), sap::kCollection)),
        count_(ToInt32(Get(*collection_, sap::kCount))) {}

  int32_t count() const { return count_; }
  Variant At(int32_t index) {
    return Call(*collection_, sap::kElementAt, {Variant::Int(index)});
  }
  AutomationObjectPtr ObjectAt(int32_t index, const char* iid) {
    return RequireInterface(
        *CallObject(*collection_, sap::kElementAt, {Variant::Int(index)}), iid);
  }

 private:
  AutomationObjectPtr collection_;
  int32_t count_;
};

// Visits every window of every session of every connection, until `visit`
// returns false. Warns of connections whose server disabled scripting.
void ForEachSapWindow(
    AutomationObject& engine,
    const std::function<bool(const AutomationObjectPtr&)>& visit) {
  // Returning false from visit leaves all three loops at once. A connection with scripting
  // disabled is warned about, but its sessions are still visited.
  Collection connections(engine, sap::kConnections);
  for (int32_t c = 0; c < connections.count(); ++c) {
    AutomationObjectPtr connection = connections.ObjectAt(c, sap::kConnection);
    if (ToBool(Get(*connection, sap::kDisabledByServer))) {
      BOX_LOG_WARNING(log::kDriver)
          << "Scripting support is disabled on the SAP host. Check Parameter "
             "'sapgui/user_scripting' in Transaction RZ11.";
    }
    Collection sessions(*connection, sap::kSessions);
    for (int32_t s = 0; s < sessions.count(); ++s) {
      AutomationObjectPtr session = sessions.ObjectAt(s, sap::kSession);
      Collection windows(*session, sap::kChildren);
      for (int32_t w = 0; w < windows.count(); ++w) {
        if (!visit(windows.ObjectAt(w, sap::kWindow))) return;
      }
    }
  }
}

platform::WindowHandle HandleOf(AutomationObject& window) {
  return ToInt32(Get(window, sap::kWindowHandle));
}

void AddText(TreeNodeBuilder& builder, AutomationObject& component) {
  if (!builder.CanAddChild()) return;
  std::string text = ToText(Get(component, sap::kText));
  builder.AddChild().SetTextValue(text);
}

// Only a boolean true counts as checked; any other variant type writes "false".
void AddCheckBox(TreeNodeBuilder& builder, AutomationObject& check_box) {
  const Variant state = Get(check_box, sap::kSelected);
  const bool checked =
      state.type() == Variant::Type::kBool && state.bool_value();
  builder.AddAttribute("checked", checked ? "true" : "false");
  AddText(builder, check_box);
}

// Node coordinates are relative to the tree's screen origin: with ScreenLeft 100 and a node left
// of 20, the box starts at x 120.
void SapTree(AutomationObject& tree, TreeNodeBuilder& builder) {
  const int32_t screen_left = ToInt32(Get(tree, sap::kScreenLeft));
  const int32_t screen_top = ToInt32(Get(tree, sap::kScreenTop));
  Collection keys(tree, sap::kTreeAllNodeKeys);
  for (int32_t i = 0; i < keys.count() && builder.CanAddChild(); ++i) {
    const Variant key = Variant::String(ToText(keys.At(i)));
    const int32_t top = ToInt32(Call(tree, sap::kTreeNodeTop, {key}));
    // A node whose top is 0 or less is skipped and uses no sibling slot.
    if (top <= 0) continue;
    TreeNodeBuilder node = builder.AddChild();
    node.SetName("treenode");
    node.AddAttribute("text", ToText(Call(tree, sap::kTreeNodeText, {key})));
    node.SetBoundingBox(
        screen_left + ToInt32(Call(tree, sap::kTreeNodeLeft, {key})),
        screen_top + top, ToInt32(Call(tree, sap::kTreeNodeWidth, {key})),
        ToInt32(Call(tree, sap::kTreeNodeHeight, {key})));
  }
}

// Toolbar button texts come first as text children, then cells column by column, each column down
// all its rows. All share one sibling budget, so a tight budget can end the list partway through a
// column.
void SapGridView(AutomationObject& grid, TreeNodeBuilder& builder) {
  const int32_t buttons = ToInt32(Get(grid, sap::kGridToolbarButtonCount));
  for (int32_t i = 0; i < buttons && builder.CanAddChild(); ++i) {
    std::string text =
        ToText(Call(grid, sap::kGridToolbarButtonText, {Variant::Int(i)}));
    builder.AddChild().SetTextValue(text);
  }
  const int32_t rows = ToInt32(Get(grid, sap::kGridRowCount));
  const int32_t screen_left = ToInt32(Get(grid, sap::kScreenLeft));
  const int32_t screen_top = ToInt32(Get(grid, sap::kScreenTop));
  Collection columns(grid, sap::kGridColumnOrder);
  for (int32_t i = 0; i < columns.count() && builder.CanAddChild(); ++i) {
    const Variant name = Variant::String(ToText(columns.At(i)));
    for (int32_t row = 0; row < rows && builder.CanAddChild(); ++row) {
      // A cell is addressed by its row number and its column's name. The column attribute is the
      // column's position in the column order.
      const std::vector<Variant> cell = {Variant::Int(row), name};
      TreeNodeBuilder node = builder.AddChild();
      node.SetName("cell");
      node.SetBoundingBox(
          screen_left + ToInt32(Call(grid, sap::kGridCellLeft, cell)),
          screen_top + ToInt32(Call(grid, sap::kGridCellTop, cell)),
          ToInt32(Call(grid, sap::kGridCellWidth, cell)),
          ToInt32(Call(grid, sap::kGridCellHeight, cell)));
      node.AddIntAttribute("row", row);
      node.AddIntAttribute("column", i);
      // The value text is a child of the cell, so it needs room under the cell, not under the
      // grid.
      if (node.CanAddChild()) {
        std::string value = ToText(Call(grid, sap::kGridCellValue, cell));
        node.AddChild().SetTextValue(value);
      }
    }
  }
}

}  // namespace

AutomationObjectPtr SapScripting::GetScriptingEngine() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Once the helper could not be created, every later call returns null without trying again.
    if (!rot_wrapper_available_) return nullptr;
  }
  std::unique_ptr<platform::RotWrapper> wrapper;
  platform::CallStatus status = host_.CreateRotWrapper(&wrapper);
  if (!status.ok() || !wrapper) {
    BOX_LOG_TRACE(log::kDriver)
        << "Could not get Running Object Table helper COM-object - No SAPGUI "
           "install? HR: "
        << HexHResult(status.ok() ? platform::kEPointer : status.hr);
    std::lock_guard<std::mutex> lock(mu_);
    rot_wrapper_available_ = false;
    return nullptr;
  }
  AutomationObjectPtr sap_gui;
  status = wrapper->GetObject("SAPGUI", &sap_gui);
  // A failing lookup throws; the public callers catch the ScriptingError.
  if (!status.ok()) throw ScriptingError(status);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!sap_gui) {
      // The running flag makes the not-running and running traces appear only when the state
      // changes.
      if (sap_gui_running_) {
        BOX_LOG_TRACE(log::kDriver)
            << "Could not get SAPGUI object - no SAPGUI is running";
      }
      sap_gui_running_ = false;
      return nullptr;
    }
    if (!sap_gui_running_) {
      BOX_LOG_TRACE(log::kDriver)
          << "Got SAPGUI object - SAPGUI appears to be running";
      sap_gui_running_ = true;
    }
  }

  platform::DispatchId id = 0;
  status = sap_gui->GetIdOfName("GetScriptingEngine", &id);
  if (!status.ok()) {
    BOX_LOG_ERROR(log::kDriver)
        << "The SAPGUI object does not have the GetScriptingEngine method - "
           "version problems. HR: "
        << HexHResult(status.hr);
    return nullptr;
  }
  Variant result;
  status = sap_gui->Invoke(id, platform::InvokeKind::kMethod, {}, &result);
  if (!status.ok()) {
    BOX_LOG_ERROR(log::kDriver) << "Unable to get the scripting engine from "
                                   "SAPGUI - version problems. HR: "
                                << HexHResult(status.hr);
    return nullptr;
  }
  AutomationObjectPtr engine;
  // Preset to a failure so that a result that is not an object is reported as kENoInterface.
  status = platform::CallStatus::Failed(platform::kENoInterface);
  if (result.type() == Variant::Type::kObject && result.object_value()) {
    status = result.object_value()->QueryInterface(sap::kEngine, &engine);
  }
  if (!status.ok() || !engine) {
    BOX_LOG_ERROR(log::kDriver)
        << "The Script Engine does not have the proper interface - version "
           "problems. HR: "
        << HexHResult(status.ok() ? platform::kENoInterface : status.hr);
    return nullptr;
  }
  BOX_LOG_TRACE(log::kDriver)
      << "Got ScriptEngine version " << ToText(Get(*engine, sap::kMajorVersion))
      << "." << ToText(Get(*engine, sap::kMinorVersion));
  return engine;
}

void SapScripting::CollectSapWindows(
    std::vector<platform::WindowHandle>* list) {
  // Cleared first, so the list holds only this call's handles. An error midway leaves the handles
  // found before it.
  list->clear();
  try {
    AutomationObjectPtr engine = GetScriptingEngine();
    if (!engine) return;
    ForEachSapWindow(*engine, [&](const AutomationObjectPtr& window) {
      list->push_back(HandleOf(*window));
      return true;
    });
  } catch (const ScriptingError& e) {
    BOX_LOG_INFO(log::kDriver) << "Error " << HexHResult(e.hr())
                               << " locating SAP window: " << e.text();
  }
}

AutomationObjectPtr SapScripting::FindSapWindow(
    const AutomationObjectPtr& engine, platform::WindowHandle hwnd) {
  AutomationObjectPtr cached;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = window_cache_.find(hwnd); it != window_cache_.end()) {
      cached = it->second;
    }
  }
  // A cached window is used only while its handle still reads as hwnd. A mismatch or a failed read
  // drops it and falls back to a full search.
  if (cached) {
    try {
      if (HandleOf(*cached) == hwnd) return cached;
    } catch (const ScriptingError& e) {
      BOX_LOG_INFO(log::kDriver)
          << "Error " << HexHResult(e.hr())
          << " while validating cached SAP GUI pointer: " << e.text();
      BOX_LOG_INFO(log::kDriver) << "Either the window is closed or SAP GUI "
                                    "is locked processing input.";
    }
    // The lock was released for the check, so the entry is erased only if it still holds the
    // object that failed, not one stored since by another call.
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = window_cache_.find(hwnd);
        it != window_cache_.end() && it->second == cached) {
      window_cache_.erase(it);
    }
  }

  AutomationObjectPtr found;
  try {
    // The first window with a matching handle ends the search and is cached for later calls.
    ForEachSapWindow(*engine, [&](const AutomationObjectPtr& window) {
      if (HandleOf(*window) != hwnd) return true;
      found = window;
      return false;
    });
  } catch (const ScriptingError& e) {
    BOX_LOG_ERROR(log::kDriver) << "Error " << HexHResult(e.hr())
                                << " finding SAP window for HWND: " << e.text();
    return nullptr;
  }
  if (!found) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to get SapWindow object from HWND " << hwnd;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mu_);
  window_cache_[hwnd] = found;
  return found;
}

void SapScripting::ExtractSap(platform::WindowHandle hwnd,
                              TreeNodeBuilder& builder) {
  try {
    // The engine is looked up again on each extraction; a null engine or window writes nothing.
    AutomationObjectPtr engine = GetScriptingEngine();
    if (!engine) return;
    AutomationObjectPtr window = FindSapWindow(engine, hwnd);
    if (!window) return;
    // The window must offer the component interface that SapNode reads from.
    AutomationObjectPtr component = RequireInterface(*window, sap::kComponent);
    SapNode(*component, builder);
  } catch (const ScriptingError& e) {
    BOX_LOG_ERROR(log::kDriver)
        << "Error " << HexHResult(e.hr()) << " extracting tree: " << e.text();
  }
}

// Names are cached by type number, read from the first component seen with that number. When two
// calls miss at once, emplace keeps whichever name was stored first.
std::string SapScripting::TypeName(AutomationObject& component,
                                   int32_t type_number) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = type_names_.find(type_number); it != type_names_.end()) {
      return it->second;
    }
  }
  std::string name = ToText(Get(component, sap::kTypeName));
  std::lock_guard<std::mutex> lock(mu_);
  type_names_.emplace(type_number, name);
  return name;
}

void SapScripting::SapNodeProperties(AutomationObject& component,
                                     TreeNodeBuilder& builder) {
  builder.SetName(ToText(Get(component, sap::kName)));
  builder.AddAttribute("sapId", ToText(Get(component, sap::kId)));
  // The type number both chooses the text reads below and keys the type-name cache.
  const int32_t type_number = ToInt32(Get(component, sap::kTypeNumber));
  builder.AddIntAttribute("sapTypeNumber", type_number);
  builder.AddAttribute("sapType", TypeName(component, type_number));
  // Only components that offer the visual interface get a box.
  if (AutomationObjectPtr visual =
          QueryInterface(component, sap::kVisualComponent)) {
    builder.SetBoundingBox(ToInt32(Get(*visual, sap::kScreenLeft)),
                           ToInt32(Get(*visual, sap::kScreenTop)),
                           ToInt32(Get(*visual, sap::kWidth)),
                           ToInt32(Get(*visual, sap::kHeight)));
  }

  // A failed text read is logged and ends only the text part; the properties above are kept and
  // SapNode goes on to the children.
  try {
    auto text_of = [&](const char* iid) {
      if (AutomationObjectPtr text = QueryInterface(component, iid)) {
        AddText(builder, *text);
      }
    };
    auto check_box = [&]() {
      if (AutomationObjectPtr check =
              QueryInterface(component, sap::kCheckBox)) {
        AddCheckBox(builder, *check);
      }
    };
    switch (type_number) {
      case 30:
        text_of(sap::kTextField);
        break;
      case 31:
      case 32:
      case 33:
        text_of(sap::kTextComponent);
        break;
      case 42:
        check_box();
        break;
      // Other types try every text interface and the check box. Each interface the component
      // offers adds its own text child, room allowing.
      default:
        text_of(sap::kTextComponent);
        text_of(sap::kTextOther);
        text_of(sap::kTextField);
        check_box();
        break;
    }
  } catch (const ScriptingError& e) {
    BOX_LOG_INFO(log::kDriver) << "Error " << HexHResult(e.hr())
                               << " getting field/textedit text " << e.text();
  }
}

void SapScripting::SapNode(AutomationObject& component,
                           TreeNodeBuilder& builder) {
  SapNodeProperties(component, builder);
  if (AutomationObjectPtr container =
          QueryInterface(component, sap::kContainer)) {
    Collection children(*container, sap::kChildren);
    // At kMaxTreeDepth the children are not walked, which bounds the recursion; the shell and
    // status bar parts below still run.
    const bool room =
        builder.path().size() < static_cast<size_t>(kMaxTreeDepth);
    for (int32_t i = 0; room && i < children.count() && builder.CanAddChild();
         ++i) {
      AutomationObjectPtr child = children.ObjectAt(i, sap::kComponent);
      TreeNodeBuilder node = builder.AddChild();
      SapNode(*child, node);
    }
  }
  // A shell's content goes into one unnamed child holding the tree nodes or grid cells. Other
  // subtypes get only the sapSubType attribute.
  if (builder.CanAddChild()) {
    if (AutomationObjectPtr shell = QueryInterface(component, sap::kShell)) {
      const std::string sub_type = ToText(Get(*shell, sap::kSubType));
      builder.AddAttribute("sapSubType", sub_type);
      if (sub_type == "Tree") {
        TreeNodeBuilder node = builder.AddChild();
        SapTree(*RequireInterface(*shell, sap::kTree), node);
      } else if (sub_type == "GridView") {
        TreeNodeBuilder node = builder.AddChild();
        SapGridView(*RequireInterface(*shell, sap::kGridView), node);
      } else {
        BOX_LOG_DEBUG(log::kDriver)
            << "Traversing SAP Subtype " << sub_type << " not implemented yet";
      }
    }
  }
  // Status bar text and message type are written as attributes after the children.
  if (AutomationObjectPtr status = QueryInterface(component, sap::kStatusBar)) {
    builder.AddAttribute("statusText", ToText(Get(*status, sap::kText)));
    builder.AddAttribute("statusType", ToText(Get(*status, sap::kMessageType)));
  }
}

}  // namespace velmo
