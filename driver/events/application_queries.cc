/*
 * Answers queries on one application window by combining its element tree from the EventHandler,
 * pixels from a WindowImageProxy, and a Finder. Find, OCR and mouse moves search the current tree
 * through a snapshot-backed Tree in screen coordinates. getTree and extract take a freshly forced
 * tree and translate a copy so that its bounds' corner is (0, 0); they shift the proxy origin to
 * match and later add the corner back to reach screen pixels. Queries return plain outcome
 * structs, and separate Make*Message functions turn these into StateChange messages.
 */
#include "driver/events/application_queries.h"

#include <utility>

#include "core/common/logging.h"
#include "core/finder/snapshot_tree.h"
#include "core/image/png.h"
#include "core/tree/tree_functions.h"
#include "driver/capture.h"
#include "driver/events/window_image_proxy.h"

namespace velmo {
namespace {

// Keeps the low 32 bits as a signed value, so out-of-range sums wrap instead of saturating:
// 2147483648 becomes -2147483648 and 4294967295 becomes -1.
int32_t Wrap(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

Rectangle ToRectangle(const platform::Rect& rect) {
  return Rectangle{rect.left, rect.top, Wrap(rect.Width()),
                   Wrap(rect.Height())};
}

// Always takes the forced-state path, which can still return the stored tree when the loop decides
// that no rebuild is needed.
std::shared_ptr<const StateChange_Tree> FreshTree(
    EventHandler& events, platform::WindowHandle window) {
  return events.GetStateForced(window).tree();
}

// A tree as queries search it: through the snapshot stored with it (read
// under the same lock, so the two belong together); null without a tree.
std::shared_ptr<const Tree> Searchable(
    std::shared_ptr<const StateChange_Tree> tree,
    std::shared_ptr<const tree_utils::TreeSnapshot> snapshot) {
  if (!tree) return nullptr;
  if (snapshot) {
    return std::make_shared<const SnapshotTree>(std::move(tree),
                                                std::move(snapshot));
  }
  return std::make_shared<const StateChangeTreeAdapter>(std::move(tree));
}

// CurrentTree, searchable.
std::shared_ptr<const Tree> CurrentSearchableTree(
    EventHandler& events, platform::WindowHandle window) {
  // Filled by EventHandler::CurrentTree together with the tree, so the two come from the same
  // read.
  std::shared_ptr<const tree_utils::TreeSnapshot> snapshot;
  if (std::shared_ptr<const StateChange_Tree> tree =
          events.CurrentTree(window, &snapshot)) {
    return Searchable(std::move(tree), std::move(snapshot));
  }
  // With no current tree, the forced state supplies both the tree and the snapshot, and either may
  // be null.
  ApplicationState state = events.GetStateForced(window);
  return Searchable(state.tree(), state.snapshot());
}

}  // namespace

std::shared_ptr<const StateChange_Tree> CurrentTree(
    EventHandler& events, platform::WindowHandle window) {
  if (std::shared_ptr<const StateChange_Tree> tree =
          events.CurrentTree(window)) {
    return tree;
  }
  return FreshTree(events, window);
}

FinderResult<std::string> FindInWindow(EventHandler& events,
                                       platform::Platform& platform,
                                       platform::WindowHandle window,
                                       const Request_Find& request) {
  const std::shared_ptr<const Tree> tree =
      CurrentSearchableTree(events, window);
  if (!tree) return FinderResult<std::string>::Failure(kNoTreeMessage);
  const std::shared_ptr<const Finder> finder = Finder::create(request.scope());
  // The request's fields are read even when unset, which is how absent selectors act as empty
  // ones.
  const Selector element = Selector::Create(request.elementselector());
  const Selector after = Selector::Create(request.afterselector());
  WindowImageProxy proxy(platform, window);
  return finder->find(tree, proxy, after, element);
}

std::optional<StateChange> GetTreeMessage(EventHandler& events,
                                          platform::WindowHandle window) {
  const std::shared_ptr<const StateChange_Tree> tree =
      FreshTree(events, window);
  if (!tree) return std::nullopt;
  StateChange message;
  message.set_type(contract::StateChange_Type_TREE);
  message.set_driver("win32");
  message.set_applicationid(window);
  // The shared tree is copied into the message before translating, so the stored tree keeps screen
  // coordinates.
  StateChange_Tree* copy = message.mutable_tree();
  *copy = *tree;
  // The extent's corner: translating by it moves a root at (10, 20) to (0, 0) and a child at (12,
  // 22) to (2, 2).
  const tree_utils::TreeExtent bounds = tree_utils::TreeBounds(*tree, 1);
  tree_utils::TranslateTree(copy, bounds.left, bounds.top);
  return message;
}

ExtractOutcome ExtractLocations(EventHandler& events,
                                platform::Platform& platform,
                                platform::WindowHandle window,
                                const Finder& finder, ExtractKind kind) {
  ExtractOutcome outcome;
  const std::shared_ptr<const StateChange_Tree> fresh =
      FreshTree(events, window);
  if (!fresh) {
    outcome.message = kNoTreeMessage;
    return outcome;
  }
  const tree_utils::TreeExtent bounds = tree_utils::TreeBounds(*fresh, 1);
  // A reference into *fresh, which the shared pointer keeps alive for the rest of the function.
  const BoundingBox& root_box =
      fresh->component().derivedattributes().boundingbox();
  auto moved = std::make_shared<StateChange_Tree>(*fresh);
  tree_utils::TranslateTree(moved.get(), bounds.left, bounds.top);

  // The proxy origin is the root's corner in translated coordinates: a root at (10, 20) with a
  // bounds corner of (10, 20) gives (0, 0).
  WindowImageProxy proxy(
      platform, window,
      Point{Wrap(static_cast<int64_t>(root_box.x()) - bounds.left),
            Wrap(static_cast<int64_t>(root_box.y()) - bounds.top)});
  FinderResult<Location> found = finder.findLocations(
      std::shared_ptr<const StateChange_Tree>(std::move(moved)), proxy);
  outcome.success = found.success;
  outcome.message = std::move(found.message);
  outcome.locations = std::move(found.values);
  // A finder that succeeds yet finds nothing is turned into a failure here.
  if (outcome.success && outcome.locations.empty()) {
    outcome.success = false;
    outcome.message = kExtractNotFoundMessage;
  }
  // kSubTree needs no pixels and returns with pngs empty.
  if (kind != ExtractKind::kExtract) return outcome;

  for (const Location& location : outcome.locations) {
    const Rectangle& r = location.rectangle;
    platform::Rect screen;
    // Adds the bounds corner back to leave translated coordinates: location (5, 5, 20, 10) with
    // corner (10, 20) captures left 15, top 25, right 35, bottom 35.
    screen.left = Wrap(static_cast<int64_t>(r.x) + bounds.left);
    screen.top = Wrap(static_cast<int64_t>(r.y) + bounds.top);
    screen.right = Wrap(static_cast<int64_t>(screen.left) + r.width);
    screen.bottom = Wrap(static_cast<int64_t>(screen.top) + r.height);
    const Image image = CaptureScreenRectangle(platform, screen);
    // A failed capture still adds an empty entry, so pngs stays index-aligned with locations.
    outcome.pngs.push_back(image.IsEmpty() ? std::vector<uint8_t>()
                                           : WritePng(image));
  }
  return outcome;
}

StateChange MakeExtractMessage(const ExtractOutcome& outcome,
                               ExtractKind kind) {
  StateChange message;
  if (kind == ExtractKind::kExtract) {
    message.set_type(contract::StateChange_Type_EXTRACT);
    auto* result = message.mutable_extractresult();
    result->set_success(outcome.success);
    result->set_message(outcome.message);
    for (size_t i = 0; i < outcome.locations.size(); ++i) {
      const Location& location = outcome.locations[i];
      auto* extract = result->add_extracts();
      *extract->mutable_node() = *location.node;
      auto* image = extract->mutable_image();
      image->set_format(contract::StateChange_ImageFormat_PNG);
      // An extract without a matching pngs entry still gets the PNG format and its box, but no
      // image bytes.
      if (i < outcome.pngs.size()) {
        image->set_image(outcome.pngs[i].data(), outcome.pngs[i].size());
      }
      BoundingBox* box = image->mutable_boundingbox();
      box->set_x(location.rectangle.x);
      box->set_y(location.rectangle.y);
      box->set_width(location.rectangle.width);
      box->set_height(location.rectangle.height);
    }
  } else {
    message.set_type(contract::StateChange_Type_EXTRACT_TREE);
    auto* result = message.mutable_treeresults();
    result->set_success(outcome.success);
    result->set_message(outcome.message);
    for (const Location& location : outcome.locations) {
      *result->add_treeresults() = *location.node;
    }
  }
  return message;
}

OcrOutcome ExtractTextInWindow(EventHandler& events,
                               platform::Platform& platform,
                               platform::WindowHandle window,
                               const Finder& finder, int32_t font_size,
                               bool mode, int32_t threshold_delta,
                               const TextRecognizer& recognize) {
  OcrOutcome outcome;
  const std::shared_ptr<const Tree> tree =
      CurrentSearchableTree(events, window);
  // Both fields carry the no-tree message.
  if (!tree) {
    outcome.error = outcome.text = kNoTreeMessage;
    return outcome;
  }
  WindowImageProxy proxy(platform, window);
  const FinderResult<Location> found = finder.findLocations(tree, proxy);
  // The finder's message is the default text, so a not-found answer carries it as text.
  outcome.text = found.message;
  if (!found.success) {
    outcome.error = found.message;
    return outcome;
  }
  // The order of checks decides which failure wins: no location is reported before an invalid font
  // size, and the recognizer is called only after every check passes.
  if (found.values.empty()) {
    outcome.error = kOcrNotFoundMessage;
    return outcome;
  }
  if (font_size < 0 || font_size > 2) {
    outcome.error = outcome.text = kInvalidFontSizeMessage;
    return outcome;
  }
  // The image and its origin come from the same proxy the finder used.
  const std::shared_ptr<const Image> image = proxy.GetImage();
  const Point origin = proxy.GetOrigin();
  Rectangle rect = found.values.front().rectangle;
  // Locations are in screen coordinates; subtracting the capture's origin gives image coordinates,
  // so screen (15, 25) in a window at (10, 20) becomes (5, 5).
  rect.x = Wrap(static_cast<int64_t>(rect.x) - origin.x);
  rect.y = Wrap(static_cast<int64_t>(rect.y) - origin.y);
  // A null image is replaced by an empty Image, and mode is passed as 1 or 0.
  outcome.text = recognize(image ? *image : Image(), rect, font_size,
                           mode ? 1 : 0, threshold_delta);
  outcome.error.clear();
  return outcome;
}

Point AnchorPoint(const Rectangle& target, const MovePoint& point) {
  int64_t x = target.x;
  // For a negative anchor, % gives a negative remainder that falls to the left edge; -1 gives
  // column x.
  switch (point.anchor % 3) {
    case 1:
      x += target.width / 2;
      break;
    case 2:
      x += static_cast<int64_t>(target.width) - 1;
      break;
    default:
      break;
  }
  int64_t y = target.y;
  // Anchors outside 3 to 8, such as 9, 13 or -1, keep the top edge.
  if (point.anchor >= 3 && point.anchor <= 5) {
    y += target.height / 2;
  } else if (point.anchor >= 6 && point.anchor <= 8) {
    y += static_cast<int64_t>(target.height) - 1;
  }
  // Example: rectangle (10, 20, 101, 51), anchor 4, dx -3, dy 7 gives (10 + 50 - 3, 20 + 25 + 7) =
  // (57, 52).
  return Point{Wrap(x + point.dx), Wrap(y + point.dy)};
}

MoveMouseOutcome MoveMouseInWindow(EventHandler& events,
                                   platform::Platform& platform, Input& input,
                                   platform::WindowHandle window,
                                   const std::shared_ptr<const Finder>& finder,
                                   const std::vector<MovePoint>& points) {
  MoveMouseOutcome outcome;
  Rectangle target;
  if (finder) {
    const std::shared_ptr<const Tree> tree =
        CurrentSearchableTree(events, window);
    FinderResult<Location> found;
    // A null tree leaves found empty, which takes the not-found path below.
    if (tree) {
      WindowImageProxy proxy(platform, window);
      found = finder->findLocations(tree, proxy);
    }
    // Only the values are looked at; the finder's own message is not used.
    if (found.values.empty()) {
      outcome.message = kMoveMouseNotFoundMessage;
      BOX_LOG_ERROR(log::kDriver) << outcome.message;
      return outcome;
    }
    // The first location, in screen coordinates, because the current tree is not translated.
    target = found.values.front().rectangle;
  } else {
    // Without a finder, a window with bounds (10, 20, 100, 50) and anchor 4 gives (60, 45).
    target = ToRectangle(GetApplicationBounds(platform, window));
  }
  // With no points nothing moves, and position stays (-1, -1) with an empty message.
  for (const MovePoint& point : points) {
    const Point at = AnchorPoint(target, point);
    BOX_LOG_INFO(log::kDriver) << "Move mouse (" << at.x << ", " << at.y << ")";
    input.MoveCursorTo(at.x, at.y);
    // Overwritten on each move, so only the last point is reported.
    outcome.position = at;
  }
  return outcome;
}

StateChange MakeMouseMessage(platform::WindowHandle window, Point position) {
  StateChange message;
  message.set_type(contract::StateChange_Type_MOUSE);
  message.set_driver("win32");
  message.set_applicationid(window);
  message.mutable_mouse()->set_x(position.x);
  message.mutable_mouse()->set_y(position.y);
  return message;
}

StateChange MakeClickMessage(platform::WindowHandle window) {
  StateChange message;
  message.set_type(contract::StateChange_Type_MOUSE_CLICK);
  message.set_driver("win32");
  message.set_applicationid(window);
  return message;
}

}  // namespace velmo
