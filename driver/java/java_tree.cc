/*
 * Builds component trees from the Java Access Bridge. JavaNode reads one accessible context,
 * writes its role, box and attributes, adds text, value or table details when the context offers
 * them, and recurses into its children. GetJavaTreeFromHwnd and AddJavaSubtree get a window's root
 * context and hand it to JavaNode, which writes into the node they prepared. Each object obtained
 * from the bridge is released by the function that obtained it, once its subtree is written. The
 * builder's CanAddChild and kMaxTreeDepth bound both the sibling counts and the recursion.
 */
#include "driver/java/java_tree.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/common/logging.h"
#include "core/common/utf.h"

namespace velmo {
namespace {

using platform::JavaBridge;
using platform::JavaObject;
using platform::JavaVmId;
using tree_utils::TreeNodeBuilder;

// The bridge's fixed buffers end at their first NUL; a backend that hands a
// longer text over keeps that rule.
std::string ToUtf8(std::u16string_view text, size_t max_units) {
  // Cutting at the count first means a NUL past the count does not matter. When there is no NUL,
  // find gives npos and substr keeps everything. Example: "ab\0cd" with 4 units becomes "ab\0c",
  // then "ab".
  text = text.substr(0, max_units);
  text = text.substr(0, text.find(u'\0'));
  return Utf16ToUtf8(text);
}

std::string ToUtf8(std::u16string_view text) {
  return ToUtf8(text, text.size());
}

// Gates JavaNode's child loop. It turns false once the node's sibling budget is spent or its path
// has reached kMaxTreeDepth, which is what stops a context graph that loops back on itself.
bool MayWalkChildren(const TreeNodeBuilder& node) {
  return node.CanAddChild() &&
         node.path().size() < static_cast<size_t>(kMaxTreeDepth);
}

void TextProperties(JavaBridge& bridge, JavaVmId vm, JavaObject context,
                    TreeNodeBuilder& node) {
  platform::JavaTextInfo info;
  if (!bridge.GetAccessibleTextInfo(vm, context, 0, 0, &info)) return;
  node.AddIntAttribute("textLength", info.char_count);
  node.AddIntAttribute("caretIndex", info.caret_index);

  bool have_text = false;
  std::string text;
  // A count of 0 or less leaves no range to read.
  if (node.CanAddChild() && info.char_count > 0) {
    std::u16string range;
    // The end index is inclusive, so 0 to char_count - 1 covers all char_count units.
    if (bridge.GetAccessibleTextRange(vm, context, 0, info.char_count - 1,
                                      &range)) {
      text = ToUtf8(range, static_cast<size_t>(info.char_count));
      // have_text records that the text child was written. The sentence below is then dropped only
      // when it would repeat that child; with no text child, an equal sentence is kept.
      have_text = true;
      node.AddChild().SetTextValue(text);
    }
  }

  platform::JavaTextItems items;
  if (bridge.GetAccessibleTextItems(vm, context, info.caret_index, &items)) {
    std::string sentence = ToUtf8(items.sentence);
    if (!sentence.empty() && (!have_text || sentence != text)) {
      node.AddAttribute("sentence", sentence);
    }
  }

  platform::JavaTextSelection selection;
  if (bridge.GetAccessibleTextSelectionInfo(vm, context, &selection)) {
    node.AddIntAttribute("selectionStartIndex", selection.start);
    node.AddIntAttribute("selectionEndIndex", selection.end);
    // As the tests show, an empty selected text leaves no attribute, while both indexes are
    // written whenever the selection can be read.
    node.AddAttribute("selectedText", ToUtf8(selection.selected_text));
  }
}

void ValueProperties(JavaBridge& bridge, JavaVmId vm, JavaObject context,
                     TreeNodeBuilder& node) {
  // The values are read into a buffer of 100 units, 99 of them for text.
  constexpr size_t kMaxUnits = kJavaValueBufferLength - 1;
  std::u16string value;
  if (bridge.GetCurrentAccessibleValue(vm, context, &value)) {
    node.AddAttribute("currentValue", ToUtf8(value, kMaxUnits));
  }
  // Each read starts from an empty string, so what one read left cannot reach the next.
  value.clear();
  if (bridge.GetMaximumAccessibleValue(vm, context, &value)) {
    node.AddAttribute("maxValue", ToUtf8(value, kMaxUnits));
  }
  value.clear();
  if (bridge.GetMinimumAccessibleValue(vm, context, &value)) {
    node.AddAttribute("minValue", ToUtf8(value, kMaxUnits));
  }
}

using TableQuery = bool (JavaBridge::*)(JavaVmId, JavaObject,
                                        platform::JavaTableInfo*);

// Writes the cells of one table query as children of `table`, each named `cell_name`. Every pass
// draws on the table's one sibling budget and stops once it is spent.
void TablePass(JavaBridge& bridge, JavaVmId vm, JavaObject context,
               TableQuery query, std::string_view cell_name,
               TreeNodeBuilder& table) {
  if (!table.CanAddChild()) return;
  platform::JavaTableInfo info;
  if (!(bridge.*query)(vm, context, &info)) return;
  // Cells go row by row. For 3 rows by 2 columns with room for 4, cells (0,0), (0,1), (1,0) and
  // (1,1) are written.
  for (int32_t row = 0; row < info.row_count && table.CanAddChild(); ++row) {
    for (int32_t column = 0; column < info.column_count && table.CanAddChild();
         ++column) {
      platform::JavaTableCellInfo cell;
      if (!bridge.GetAccessibleTableCellInfo(vm, info.table, row, column,
                                             &cell)) {
        continue;
      }
      TreeNodeBuilder node = table.AddChild();
      node.SetName(cell_name);
      node.AddIntAttribute("row", cell.row);
      node.AddIntAttribute("col", cell.column);
      if (cell.selected) node.AddAttribute("selected", "true");
      // Only extents of 2 or more are written, so a cell spanning a single row or column carries
      // no extent attribute.
      if (cell.row_extent >= 2)
        node.AddIntAttribute("rowExtent", cell.row_extent);
      if (cell.column_extent >= 2) {
        node.AddIntAttribute("columnExtent", cell.column_extent);
      }
      platform::JavaContextInfo cell_info;
      if (cell.context != 0 &&
          bridge.GetAccessibleContextInfo(vm, cell.context, &cell_info)) {
        node.AddAttribute("value", ToUtf8(cell_info.name));
        node.AddAttribute("text", ToUtf8(cell_info.description));
        node.SetBoundingBox(cell_info.x, cell_info.y, cell_info.width,
                            cell_info.height);
      }
      // The cell context is released whether or not its info could be read.
      if (cell.context != 0) bridge.ReleaseJavaObject(vm, cell.context);
    }
  }
  if (info.table != 0) bridge.ReleaseJavaObject(vm, info.table);
}

// Headers come before body cells. Under a tight sibling budget, column headers are kept first,
// then row headers, then cells.
void TableWalk(JavaBridge& bridge, JavaVmId vm, JavaObject context,
               TreeNodeBuilder& table) {
  TablePass(bridge, vm, context, &JavaBridge::GetAccessibleTableColumnHeader,
            "columnHeader", table);
  TablePass(bridge, vm, context, &JavaBridge::GetAccessibleTableRowHeader,
            "rowHeader", table);
  TablePass(bridge, vm, context, &JavaBridge::GetAccessibleTableInfo, "cell",
            table);
}

}  // namespace

bool IsJavaWindow(platform::JavaBridge& bridge, platform::WindowHandle window) {
  return bridge.IsLoaded() && bridge.IsJavaWindow(window);
}

void JavaNode(JavaBridge& bridge, JavaVmId vm, JavaObject context,
              TreeNodeBuilder& builder, bool into_builder) {
  platform::JavaContextInfo info;
  if (!bridge.IsLoaded() ||
      !bridge.GetAccessibleContextInfo(vm, context, &info)) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to GetAccesibleContextInfo for " << vm << ", " << context;
    // The error node goes where the context itself would have gone: into the prepared node or into
    // a new child.
    if (into_builder) {
      builder.SetName("java extract error");
    } else {
      builder.AddChild().SetName("java extract error");
    }
    return;
  }
  // A context is dropped with its subtree when both sides are negative, when either side exceeds
  // kJavaMaxExtent, or when it claims more than kJavaMaxChildren children. Width 100000 with
  // height -1 is kept. In into_builder mode the node keeps whatever the caller wrote into it.
  if ((info.width < 0 && info.height < 0) || info.width > kJavaMaxExtent ||
      info.height > kJavaMaxExtent || info.children_count > kJavaMaxChildren) {
    return;
  }
  std::string role = ToUtf8(info.role_en_us);
  if (role.empty()) return;
  // For example, "push button" becomes the name "push_button".
  for (char& c : role) {
    if (c == ' ') c = '_';
  }

  std::optional<TreeNodeBuilder> child;
  if (!into_builder) child.emplace(builder.AddChild());
  TreeNodeBuilder& target = into_builder ? builder : *child;
  target.SetName(role);
  target.SetBoundingBox(info.x, info.y, info.width, info.height);
  target.AddAttribute("text", ToUtf8(info.description));
  target.AddAttribute("name", ToUtf8(info.name));
  target.AddAttribute("itemStatus", ToUtf8(info.states_en_us));

  if (info.accessible_text) TextProperties(bridge, vm, context, target);
  if (info.accessible_interfaces != 0) {
    ValueProperties(bridge, vm, context, target);
  }

  // A table's content comes only from the table queries; its accessible children are not walked,
  // even when there is room.
  if (role == "table") {
    if (target.path().size() < static_cast<size_t>(kMaxTreeDepth)) {
      TableWalk(bridge, vm, context, target);
    }
    return;
  }
  for (int32_t i = 0; i < info.children_count && MayWalkChildren(target); ++i) {
    // The loop checks room before asking, so no child is fetched that could not be written. Each
    // child is released right after its subtree is written.
    JavaObject child = bridge.GetAccessibleChildFromContext(vm, context, i);
    if (child == 0) {
      BOX_LOG_WARNING(log::kDriver)
          << "Unable to GetAccessibleChildFromContext for index " << i
          << " skipping";
      continue;
    }
    JavaNode(bridge, vm, child, target, false);
    bridge.ReleaseJavaObject(vm, child);
  }
}

std::shared_ptr<StateChange_Tree> GetJavaTreeFromHwnd(
    platform::JavaBridge& bridge, platform::WindowSystem& windows,
    platform::WindowHandle hwnd, tree_utils::ExtractSettings settings) {
  BOX_TRACE_FUNCTION(log::kDriver, "GetJavaTreeFromHwnd");
  if (!IsJavaWindow(bridge, hwnd)) {
    BOX_LOG_ERROR(log::kDriver) << hwnd << "is not a java window.";
  }
  auto tree = std::make_shared<StateChange_Tree>();
  TreeNodeBuilder root(settings, tree.get());
  JavaVmId vm = 0;
  JavaObject context = 0;
  if (bridge.IsLoaded() &&
      bridge.GetAccessibleContextFromHwnd(hwnd, &vm, &context)) {
    // The window name and rectangle are set first, so they remain when JavaNode writes nothing for
    // an oversized or role-less root context.
    root.SetName("JavaWindow");
    // A rectangle of 10,20,410,320 gives the box 10,20,400,300. Without a rectangle, the default
    // Rect is used.
    platform::Rect rect =
        windows.GetWindowRect(hwnd).value_or(platform::Rect{});
    root.SetBoundingBox(rect.left, rect.top, static_cast<int32_t>(rect.Width()),
                        static_cast<int32_t>(rect.Height()));
    BOX_LOG_DEBUG(log::kDriver) << "Getting tree from Java vm " << vm;
    JavaNode(bridge, vm, context, root, true);
    bridge.ReleaseJavaObject(vm, context);
  } else {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to GetAccessibleContextFromHWND from " << hwnd;
  }
  return tree;
}

void AddJavaSubtree(platform::JavaBridge& bridge, platform::WindowHandle window,
                    TreeNodeBuilder& builder) {
  // This is checked before the context is obtained, so nothing needs releasing when there is no
  // room.
  if (!builder.CanAddChild()) return;
  JavaVmId vm = 0;
  JavaObject context = 0;
  if (!bridge.IsLoaded() ||
      !bridge.GetAccessibleContextFromHwnd(window, &vm, &context)) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to get Java Accessible context fom HWND " << window;
    return;
  }
  TreeNodeBuilder child = builder.AddChild();
  child.AddDerivedAttribute("subdriver", "java");
  JavaNode(bridge, vm, context, child, true);
  bridge.ReleaseJavaObject(vm, context);
}

}  // namespace velmo
