// The simulated desktop's scene: what box.sim.load() describes, parsed and
// checked once, then shared read-only.
//
// Invariants of a parsed Scene:
//  1. Window handles are unique and non-zero.
//  2. A window's png image has exactly the size of its rect.
//  3. Every element's `parent` points at its parent in the same window's
//     tree (null for the window's root), `index` is its position among the
//     parent's children and `window` the window whose tree holds it.
//  4. Nothing changes after parsing: a WindowContent is shared between
//     snapshots and across threads, and pointers into it stay valid while a
//     shared_ptr to it lives.
#ifndef BOX_PLATFORM_SIM_SCENE_H_
#define BOX_PLATFORM_SIM_SCENE_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"
#include "platform/types.h"

namespace velmo::platform::sim {

struct SceneElement {
  std::string control_type = "pane";
  std::string name;
  std::optional<std::string> value;
  std::optional<std::string> class_name;
  std::optional<std::string> automation_id;
  std::optional<std::string> help_text;
  std::optional<std::string> item_status;
  std::optional<std::string> legacy_value;
  // A backend's own role name, as another backend would report it.
  std::optional<std::string> role;
  bool is_password = false;

  enum class RectState { kAbsent, kNull, kSet };
  RectState rect_state = RectState::kAbsent;
  std::array<double, 4> rect = {0, 0, 0, 0};  // x, y, width, height

  WindowHandle handle = kNoWindow;
  bool offscreen = false;
  bool enabled = true;
  bool focusable = false;
  bool focused = false;
  bool selected = false;
  std::optional<std::string> text;
  std::optional<int32_t> toggle;

  std::vector<SceneElement> children;

  const SceneElement* parent = nullptr;
  size_t index = 0;
  WindowHandle window = kNoWindow;
};

struct WindowContent {
  WindowHandle handle = kNoWindow;
  std::string title;
  std::string class_name;
  ProcessId process_id = 100;
  std::optional<std::string> process_path;
  bool visible = true;
  bool minimized = false;  // initial state; the desktop tracks changes
  Rect rect = {0, 0, 100, 100};
  LayoutHandle layout = 0;
  bool java = false;

  // The pixels shown in rect: a fill colour, or a decoded PNG.
  uint32_t fill = 0xFFC0C0C0;  // 0xAARRGGBB
  std::shared_ptr<const Image> image;

  std::optional<Image> icon;
  std::unique_ptr<SceneElement> element;

  // The technologies that read a window without accessibility, each
  // described as data in the format of its fake (platform/fakes/fake_*.h)
  // and checked by building that fake:
  //  - `java`: true, or an object { vm, context } (the Java bridge's window
  //    entry without "handle"): a Java window, whose accessible context is
  //    `context` (none when absent or null). java_bridge holds the object.
  //  - `ie`: { document, failure, children, rect } (the document host's
  //    window entry without "handle"; "rect" defaults to the window's, and a
  //    document "value" may be given as JSON instead of its text). The
  //    walk hands windows of class "Internet Explorer_Server" to it.
  //  - `sap`: { connection: 0, session: 0, disabled: false,
  //    window: <component> }: a SAP GUI window of that connection and
  //    session; the component's "handle", "name", "id", "type",
  //    "typeNumber" (21, GuiMainWindow) and "rect" default to the window's.
  //    "disabled" turns scripting off for its whole connection: the
  //    connection is flagged and none of its sessions can be reached.
  //  - `excel`: the Excel fake's description; "window", "className" and
  //    "rect" default to the window's. The walk hands windows of class
  //    "EXCEL7" to Excel.
  // Null or absent: the window has none.
  std::optional<nlohmann::json> java_bridge;
  std::optional<nlohmann::json> ie;
  std::optional<nlohmann::json> sap;
  std::optional<nlohmann::json> excel;
};

struct Scene {
  ProcessId process_id = 1;
  int32_t screen_width = 1920;
  int32_t screen_height = 1080;
  WindowHandle foreground = kNoWindow;
  std::optional<Point> cursor;
  // The clipboard when the scene gives one: no value leaves it as it is.
  struct ClipboardContent {
    std::optional<std::u16string> text;
    bool image = false;
  };
  std::optional<std::optional<ClipboardContent>> clipboard;
  int64_t clipboard_busy = 0;
  std::map<std::string, int64_t> open_results;
  struct HotKey {
    uint32_t modifiers = 0;
    uint32_t vk = 0;
  };
  std::vector<HotKey> reserved_hot_keys;
  std::vector<LayoutHandle> layouts;
  // Whether the desktop tells of every change of elements (a load that
  // changes a window's elements moves its change stamp), or of none, as a
  // backend without events.
  bool element_events = true;
  // Top-most first.
  std::vector<std::shared_ptr<const WindowContent>> windows;
};

// Parses and checks a scene. On failure returns false and sets `error` to a
// message naming the offending field ("windows[1].rect: ..."); `scene` is then
// unspecified.
bool ParseScene(const nlohmann::json& json, Scene* scene, std::string* error);

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_SCENE_H_
