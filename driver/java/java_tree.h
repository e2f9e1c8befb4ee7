// Component trees of Java windows, read through the Java Access Bridge
// (platform/java_bridge.h).
//
// Three entry points:
//  - GetJavaTreeFromHwnd: the whole tree of an application window that is a
//    Java window (the tree-mode dispatch calls it instead of the
//    accessibility walk);
//  - AddJavaSubtree: the subtree of a Java window met inside an accessibility
//    walk, under a child marked "subdriver" = "java";
//  - JavaNode: one accessible context and everything below it, also used for
//    the Java applets of document windows.
//
// Nothing fails the caller: failures are logged and leave a smaller tree
// (an empty root without the bridge, a node named "java extract error" for a
// context whose info cannot be read, nothing for an oversized or role-less
// context, a gap for a child that cannot be had).
//
// Every Java object obtained here is released here. No node is written deeper
// than kMaxTreeDepth levels, so a context graph with a cycle cannot recurse
// without end.
//
// Thread safety: runs on the extracting thread; the bridge must allow calls
// from it.
#ifndef BOX_DRIVER_JAVA_JAVA_TREE_H_
#define BOX_DRIVER_JAVA_JAVA_TREE_H_

#include <memory>

#include "contract/contract.h"
#include "core/tree/tree_node_builder.h"
#include "platform/java_bridge.h"
#include "platform/windows.h"

namespace velmo {

// The sanity limits past which a context is taken to be garbage.
inline constexpr int32_t kJavaMaxExtent = 100000;
inline constexpr int32_t kJavaMaxChildren = 100000;
// Length of the buffer the value texts are read into, terminator included.
inline constexpr size_t kJavaValueBufferLength = 100;

// True when the bridge is loaded and reports `window` as a Java window.
bool IsJavaWindow(platform::JavaBridge& bridge, platform::WindowHandle window);

// The tree of Java window `hwnd`: a root named "JavaWindow" with the window
// rectangle, replaced by the window's root context when it can be read.
std::shared_ptr<StateChange_Tree> GetJavaTreeFromHwnd(
    platform::JavaBridge& bridge, platform::WindowSystem& windows,
    platform::WindowHandle hwnd, tree_utils::ExtractSettings settings);

// The Java hand-over of the accessibility walk, for an element whose window
// `window` is a Java window (REQUIRES: IsJavaWindow): a child of `builder`
// with the derived attribute "subdriver" = "java", filled with the window's
// context. When the context cannot be had, nothing is added (logged). Adds
// nothing when `builder` may take no child.
void AddJavaSubtree(platform::JavaBridge& bridge, platform::WindowHandle window,
                    tree_utils::TreeNodeBuilder& builder);

// Writes `context` and its subtree: into `builder`'s own node when
// `into_builder`, else into a new child of it (REQUIRES then:
// builder.CanAddChild()). Does not release `context`.
void JavaNode(platform::JavaBridge& bridge, platform::JavaVmId vm,
              platform::JavaObject context,
              tree_utils::TreeNodeBuilder& builder, bool into_builder);

}  // namespace velmo

#endif  // BOX_DRIVER_JAVA_JAVA_TREE_H_
