// Tree modes: how the tree of each application is built — not at all
// (NONE), through the accessibility walk or the Java bridge (AUTO, WINDOWS),
// or by recognizing widgets in the screenshot (ISA) — and with which limits.
//
// The JavaScript layer installs an ordered list of modes (addTreeModes) and
// empties it (clearTreeModes); each mode's finder has an application
// selector that decides which applications it applies to. BuildTree is the
// one place where a window's tree is built.
//
// Invariants:
//  1. The list is replaced as a whole: a reader (the update loop, a click
//     evaluation) sees either the whole old list or the whole new one, never
//     a list being appended to.
//  2. The first mode of the list that matches a window decides; a window
//     that matches none is built as AUTO with DefaultTreeSettings().
//  3. A matching mode's settings come from its `windowsSettings` field by
//     field; an absent message or field reads as false or 0 (the message's
//     defaults), not as DefaultTreeSettings().
//  4. Every tree BuildTree returns carries the derived attribute
//     "tree_mode" ("None", "Windows" or "ISA") last on its root.
//  5. After every change of the list the changed callback runs (the event
//     handler discards its window states there), so no tree built under the
//     old modes survives.
//
// Thread safety: AddTreeModes, ClearTreeModes and SetTreeModesChangedCallback
// are called on the Node main thread; MatchTreeModes, BuildTree and
// CurrentTreeModes may be called from any thread at the same time.
// Ownership: the list is process-wide and lives until process end; readers
// hold a shared pointer to the list they read.
#ifndef BOX_DRIVER_TREE_MODES_TREE_MODES_H_
#define BOX_DRIVER_TREE_MODES_TREE_MODES_H_

#include <functional>
#include <memory>
#include <vector>

#include "contract/contract.h"
#include "core/finder/finder.h"
#include "core/image/image.h"
#include "core/tree/tree_node_builder.h"
#include "platform/platform.h"

namespace velmo {

struct TreeModeEntry {
  std::shared_ptr<const Finder> finder;
  contract::Request_TreeMode mode;
};

using TreeModeList = std::vector<TreeModeEntry>;

// The values of the derived attribute "tree_mode".
inline constexpr char kTreeModeAttribute[] = "tree_mode";
inline constexpr char kTreeModeNone[] = "None";
inline constexpr char kTreeModeWindows[] = "Windows";
inline constexpr char kTreeModeIsa[] = "ISA";

// The settings of a window that matches no mode: no depth or sibling limit,
// every technology, hidden elements included, no "depth"/"index".
tree_utils::ExtractSettings DefaultTreeSettings();

// The settings of a matching mode, field by field from `settings`.
tree_utils::ExtractSettings SettingsFromMessage(
    const contract::TreeModeWindowsSettings& settings);

// Appends one entry per element of `request.treeModes`, in order (an absent
// finder reads as an empty one), then runs the changed callback. An empty
// request appends nothing but still runs it.
void AddTreeModes(const Request& request);

// Empties the list, then runs the changed callback.
void ClearTreeModes();

// The list as it is now (never null).
std::shared_ptr<const TreeModeList> CurrentTreeModes();

// Called after every change of the list, on the thread that changed it.
// Replaces the previous callback; an empty function removes it.
void SetTreeModesChangedCallback(std::function<void()> callback);

// The entries of the current list that apply to `window`, in list order: an
// entry applies when its application selector selects at least one node of
// the window's application tree (an unnamed root, a child "box", and under
// it the application node).
TreeModeList MatchTreeModes(platform::Platform& platform,
                            platform::WindowHandle window);

// The tree of `window` under its tree mode, or null for a mode type this
// driver does not know. `cached_image` is the window's last capture (may be
// null); only the ISA mode reads it — without pixels it logs
// "No cached image for HWND <handle>" and returns a root carrying only
// "tree_mode" = "ISA".
//
// The accessibility walk prepares the calling thread itself (and undoes it),
// so any thread may call this; the call takes as long as the walk (or the
// recognition) of the window.
std::shared_ptr<StateChange_Tree> BuildTree(
    platform::Platform& platform, platform::WindowHandle window,
    std::shared_ptr<const Image> cached_image);

}  // namespace velmo

#endif  // BOX_DRIVER_TREE_MODES_TREE_MODES_H_
