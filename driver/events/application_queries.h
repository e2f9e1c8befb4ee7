// What the application workers do off the main thread: find a node, read the
// tree, extract found components with their pictures, and move the mouse to
// a found component. The addon's workers are thin shells around these
// functions, so that they can be tested without Node.
//
// Trees come from the event handler: "current" means the state's tree while
// it is current (EventHandler::CurrentTree: read since the window's elements
// last changed, and not too old where changes may go untold), else the one
// the loop builds for a forced request; getTree and extract always ask for a
// fresh one, which the loop rebuilds when the pixels or the elements changed
// or the tree is too old. A window whose tree cannot be had (closed, or its
// build failed) answers with kNoTreeMessage. find, the OCR query and the
// mouse move search the tree through the snapshot the update loop stored
// with it (core/finder/snapshot_tree.h).
//
// Thread safety: every function may run on any thread (they run on libuv pool
// threads); they wait for the update loop, never for the main thread.
#ifndef BOX_DRIVER_EVENTS_APPLICATION_QUERIES_H_
#define BOX_DRIVER_EVENTS_APPLICATION_QUERIES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/contract.h"
#include "core/finder/finder.h"
#include "driver/events/event_handler.h"
#include "driver/input/input.h"
#include "platform/platform.h"

namespace velmo {

inline constexpr char kNoTreeMessage[] = "No tree found";
inline constexpr char kExtractNotFoundMessage[] =
    "Extract could not find component in the application.";
inline constexpr char kMoveMouseNotFoundMessage[] =
    "The component to MoveMouse to cannot be found in the application.";

// The window's current tree (see above); null when none can be had.
std::shared_ptr<const StateChange_Tree> CurrentTree(
    EventHandler& events, platform::WindowHandle window);

// find: the node id of the request's element inside its scope, after its
// after-selector's node (Finder::find), on the current tree; absent
// selectors read as empty ones.
FinderResult<std::string> FindInWindow(EventHandler& events,
                                       platform::Platform& platform,
                                       platform::WindowHandle window,
                                       const Request_Find& request);

// getTree: a StateChange TREE of a fresh tree, moved so that its bounds
// start at (0, 0); no value when there is no tree.
std::optional<StateChange> GetTreeMessage(EventHandler& events,
                                          platform::WindowHandle window);

// extract and extractSubTree.
enum class ExtractKind { kExtract, kSubTree };

struct ExtractOutcome {
  bool success = false;
  std::string message;
  // In the coordinates of the tree moved to its bounds' corner.
  std::vector<Location> locations;
  // kExtract: the PNG of each location's screen rectangle (empty when it
  // could not be captured).
  std::vector<std::vector<uint8_t>> pngs;
};

// Finds `finder`'s locations on a fresh tree moved to its bounds' corner
// (with a picture whose origin is the root's corner in those coordinates),
// and, for kExtract, captures each location's screen rectangle. A finder
// that succeeds with no location fails with kExtractNotFoundMessage.
ExtractOutcome ExtractLocations(EventHandler& events,
                                platform::Platform& platform,
                                platform::WindowHandle window,
                                const Finder& finder, ExtractKind kind);

// The StateChange EXTRACT (one Extract per location: its sub-tree, its PNG
// and its rectangle) or EXTRACT_TREE (the sub-trees), with success and
// message.
StateChange MakeExtractMessage(const ExtractOutcome& outcome, ExtractKind kind);

// extractOcr.
inline constexpr char kOcrNotFoundMessage[] =
    "Extract Text From Image could not find component in the application.";
inline constexpr char kInvalidFontSizeMessage[] = "Error: invalid font size";

// Reads the text of `rect` in `image`; `font_size` is 0, 1 or 2 and `mode`
// 1 or 0 (the process's OCR object in the addon).
using TextRecognizer =
    std::function<std::string(const Image& image, const Rectangle& rect,
                              int font_size, int mode, int threshold_delta)>;

struct OcrOutcome {
  std::string error;  // empty on success
  std::string text;   // the recognized text, or the finder's message
};

// Reads the text of the first location of `finder` on the current tree, in
// a fresh capture of the application. Fails with the finder's message, with
// kOcrNotFoundMessage, or, for a font size outside 0 to 2, with
// kInvalidFontSizeMessage (as text too). A capture that fails gives the
// recognizer an empty picture.
OcrOutcome ExtractTextInWindow(EventHandler& events,
                               platform::Platform& platform,
                               platform::WindowHandle window,
                               const Finder& finder, int32_t font_size,
                               bool mode, int32_t threshold_delta,
                               const TextRecognizer& recognize);

// moveMouse.
struct MovePoint {
  int32_t anchor = 0;
  int32_t dx = 0;
  int32_t dy = 0;
};

// The point of `target` that `point` names, offset by its dx and dy. Columns:
// anchor % 3 == 1 the centre (x + width / 2), == 2 the right edge
// (x + width - 1), otherwise the left edge; rows: anchor 3 to 5 the middle
// (y + height / 2), 6 to 8 the bottom edge (y + height - 1), otherwise the
// top edge. Divisions truncate; sums wrap as 32-bit two's complement.
Point AnchorPoint(const Rectangle& target, const MovePoint& point);

struct MoveMouseOutcome {
  std::string message;     // empty on success
  Point position{-1, -1};  // the last point moved to
};

// Moves the cursor to each point in turn, relative to the first location of
// `finder` on the current tree, or to the application's bounds without a
// finder. When the finder finds nothing, fails with
// kMoveMouseNotFoundMessage and the cursor stays.
MoveMouseOutcome MoveMouseInWindow(EventHandler& events,
                                   platform::Platform& platform, Input& input,
                                   platform::WindowHandle window,
                                   const std::shared_ptr<const Finder>& finder,
                                   const std::vector<MovePoint>& points);

// The StateChange MOUSE (moveMouse) or MOUSE_CLICK (click, no position).
StateChange MakeMouseMessage(platform::WindowHandle window, Point position);
StateChange MakeClickMessage(platform::WindowHandle window);

}  // namespace velmo

#endif  // BOX_DRIVER_EVENTS_APPLICATION_QUERIES_H_
