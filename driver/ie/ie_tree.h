// Component trees of Internet Explorer pages, read from the document instead
// of the accessibility tree (to which a page is one opaque window).
//
// ExtractInternetExplorer runs the page script (page_script.js) in the
// document, reads the JSON it leaves in the hidden element "velmoDataElement",
// turns it into components and text nodes, and adds the window's Java applets
// (through the Java walk) and Silverlight controls (through the accessibility
// walk, handed in as a callback).
//
// Invariants of the page tree:
//  1. Depth and breadth are limited by the script's two numbers, computed
//     from the settings and the document node's depth (PageScriptLimits);
//     the conversion adds no CanAddChild test of its own.
//  2. An element's box is its rectangle clipped to the window (right and
//     bottom edges inside); one that lies outside keeps its position with
//     width and height 0.
//  3. No node is written deeper than kMaxTreeDepth levels, and a document
//     node that may take no child by depth gets no page tree.
//
// Nothing fails the caller: failures are logged and leave the node named
// "Error getting IE document" (no document), the document node alone (the
// script or the read-back failed) or a partial page tree (bad JSON).
//
// Thread safety: runs on the extracting thread, inside its COM apartment.
#ifndef BOX_DRIVER_IE_IE_TREE_H_
#define BOX_DRIVER_IE_IE_TREE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/tree/tree_node_builder.h"
#include "platform/html_document.h"
#include "platform/java_bridge.h"
#include "platform/types.h"

namespace velmo {

inline constexpr char kInternetExplorerServerClass[] =
    "Internet Explorer_Server";
inline constexpr char kDataElementId[] = "velmoDataElement";

// The two numbers the page script receives.
struct PageScriptLimits {
  int32_t max_depth = 0;
  int32_t max_children = 0;
};
// For a document node whose path has `document_depth` entries.
PageScriptLimits ComputePageScriptLimits(
    const tree_utils::ExtractSettings& settings, size_t document_depth);

// The script as shipped, with its two "%d" placeholders.
std::string_view PageScriptTemplate();
// The script with the limits filled in, as injected.
std::u16string FormatPageScript(const PageScriptLimits& limits);

// Converts the page JSON under `node` (the document node): the root object
// becomes one child. `window_rect` is the document window's rectangle.
// Errors are logged ("Exception parsing json : ..."); nodes written before
// stay.
void BuildPageTree(std::string_view json_text,
                   const platform::Rect& window_rect,
                   tree_utils::TreeNodeBuilder& node);

struct InternetExplorerContext {
  platform::WindowHandle window = platform::kNoWindow;
  platform::Rect window_rect;
  platform::HtmlDocumentHost* host = nullptr;
  // For applets; null when there is no bridge.
  platform::JavaBridge* java = nullptr;
  // Fills a node with the accessibility walk of a window (for Silverlight
  // controls); may be empty, and then such a node stays empty.
  std::function<void(platform::WindowHandle, tree_utils::TreeNodeBuilder&)>
      element_walk;
};

// Fills `builder`'s node (the walk's child marked "subdriver" = "ie").
void ExtractInternetExplorer(const InternetExplorerContext& context,
                             tree_utils::TreeNodeBuilder& builder);

}  // namespace velmo

#endif  // BOX_DRIVER_IE_IE_TREE_H_
