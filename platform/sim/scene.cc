/*
 * Turns a scene's JSON into a Scene, checking each field as it reads it. Parsing stops at the
 * first problem, with an error that names the path, for example
 * windows[2].element.children[0].rect. ParseScene reads the top-level fields and parses each
 * window through Parser::Window. That method reads the element tree through Parser::Element and
 * checks the fake descriptions last. After a window parses, Link fills in each element's parent,
 * index and window handle, and handles are checked for repeats across windows.
 */
#include "platform/sim/scene.h"

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "contract/contract.h"
#include "core/common/utf.h"
#include "core/image/png.h"
#include "platform/sim/base64.h"
#include "platform/sim/fake_descriptions.h"
#include "platform/sim/layouts.h"

namespace velmo::platform::sim {
namespace {

using json = nlohmann::json;

// Parsing stops at the first problem; the message names where it is.
class Parser {
 public:
  // error_ must outlive the parser. It is written by Fail and by the fake-description check in
  // Window.
  explicit Parser(std::string* error) : error_(error) {}

  // An empty path stands for the root, so a failure there reads "scene: must be an object". Fail
  // always returns false, so callers can return its result directly.
  bool Fail(const std::string& path, const std::string& what) {
    *error_ = (path.empty() ? std::string("scene") : path) + ": " + what;
    return false;
  }

  bool Object(const json& j, const std::string& path) {
    return j.is_object() || Fail(path, "must be an object");
  }

  // Accepts JSON integers, and floats holding whole numbers, within [min, max]. 3.0 reads as 3,
  // while 3.5, NaN and infinities fail as "must be an integer".
  bool Integer(const json& j, const std::string& path, int64_t min, int64_t max,
               int64_t* out) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
      // An unsigned value above max is rejected before the cast to int64_t. Otherwise a value
      // above INT64_MAX could wrap to a negative number and pass the min check.
      if (j.is_number_unsigned() &&
          j.get<uint64_t>() > static_cast<uint64_t>(max)) {
        return Fail(path, "is out of range");
      }
      const int64_t v = j.is_number_unsigned()
                            ? static_cast<int64_t>(j.get<uint64_t>())
                            : j.get<int64_t>();
      if (v < min || v > max) return Fail(path, "is out of range");
      *out = v;
      return true;
    }
    // A whole float outside [min, max] falls through to "must be an integer", not "is out of
    // range".
    if (j.is_number_float()) {
      const double d = j.get<double>();
      if (std::isfinite(d) && d == std::trunc(d) &&
          d >= static_cast<double>(min) && d <= static_cast<double>(max)) {
        *out = static_cast<int64_t>(d);
        return true;
      }
    }
    return Fail(path, "must be an integer");
  }

  bool Int32(const json& j, const std::string& path, int32_t* out) {
    int64_t v;
    if (!Integer(j, path, std::numeric_limits<int32_t>::min(),
                 std::numeric_limits<int32_t>::max(), &v)) {
      return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
  }

  // A 32-bit handle, written signed or unsigned.
  bool Handle(const json& j, const std::string& path, bool allow_zero,
              WindowHandle* out) {
    int64_t v;
    // Accepts -2147483648 to 4294967295. A negative value keeps its 32-bit pattern, so -1 and
    // 4294967295 give the same handle.
    if (!Integer(j, path, std::numeric_limits<int32_t>::min(),
                 std::numeric_limits<uint32_t>::max(), &v)) {
      return false;
    }
    // Window handles must be non-zero, while element handles and the foreground may be 0.
    if (v == 0 && !allow_zero) return Fail(path, "must not be 0");
    *out = static_cast<WindowHandle>(static_cast<uint32_t>(v));
    return true;
  }

  bool Bool(const json& j, const std::string& path, bool* out) {
    if (!j.is_boolean()) return Fail(path, "must be true or false");
    *out = j.get<bool>();
    return true;
  }

  bool String(const json& j, const std::string& path, std::string* out) {
    if (!j.is_string()) return Fail(path, "must be a string");
    *out = j.get<std::string>();
    return true;
  }

  // Absent or not a string: no value, as a property of another type reads.
  static std::optional<std::string> OptionalString(const json& j,
                                                   const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  bool Point2(const json& j, const std::string& path, Point* out) {
    if (!j.is_array() || j.size() != 2) {
      return Fail(path, "must be an array [x, y]");
    }
    return Int32(j[0], path + "[0]", &out->x) &&
           Int32(j[1], path + "[1]", &out->y);
  }

  bool Color(const json& j, const std::string& path, uint32_t* argb) {
    std::string text;
    if (!String(j, path, &text)) return false;
    // The text after '#' is read as hex. For '#11223344', value is 0x11223344, rgb is 0x112233 and
    // alpha is 0x44, giving 0x44112233. The six-digit form always gets alpha 0xFF.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
      return Fail(path, "must be a colour #RRGGBB or #RRGGBBAA");
    }
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return Fail(path, "must be a colour #RRGGBB or #RRGGBBAA");
      }
      value = value << 4 | digit;
    }
    const uint32_t rgb = text.size() == 7 ? value : value >> 8;
    const uint32_t alpha = text.size() == 7 ? 0xFF : value & 0xFF;
    *argb = alpha << 24 | rgb;
    return true;
  }

  bool Png(const json& j, const std::string& path, Image* out) {
    std::string text;
    if (!String(j, path, &text)) return false;
    std::string bytes;
    // Fails both on bad base64 and on bytes that ReadPng turns into an empty image.
    if (!DecodeBase64(text, &bytes)) return Fail(path, "is not base64");
    *out = ReadPng(bytes);
    if (out->IsEmpty()) return Fail(path, "is not an RGBA PNG");
    return true;
  }

  bool Element(const json& j, const std::string& path, int depth,
               SceneElement* e) {
    if (!Object(j, path)) return false;
    // Window trees start at depth 1, and a too-deep element is refused before any of its fields
    // are read, which bounds the recursion below.
    if (depth > kMaxTreeDepth) {
      return Fail(path, "is deeper than the supported 1000 levels");
    }
    if (auto it = j.find("controlType"); it != j.end()) {
      if (!String(*it, path + ".controlType", &e->control_type)) return false;
    }
    // name falls back to the empty string. The other text properties stay unset when absent, and a
    // non-string value is ignored instead of failing.
    e->name = OptionalString(j, "name").value_or("");
    e->value = OptionalString(j, "value");
    e->class_name = OptionalString(j, "className");
    e->automation_id = OptionalString(j, "automationId");
    e->help_text = OptionalString(j, "helpText");
    e->item_status = OptionalString(j, "itemStatus");
    e->legacy_value = OptionalString(j, "legacyValue");
    e->role = OptionalString(j, "role");
    e->text = OptionalString(j, "text");
    // Each flag is optional; a key that is present must be a boolean, and an absent key leaves the
    // field as it was initialised.
    const std::pair<const char*, bool*> flags[] = {
        {"isPassword", &e->is_password}, {"offscreen", &e->offscreen},
        {"enabled", &e->enabled},        {"focusable", &e->focusable},
        {"focused", &e->focused},        {"selected", &e->selected},
    };
    for (const auto& [key, field] : flags) {
      if (auto it = j.find(key); it != j.end()) {
        if (!Bool(*it, path + "." + key, field)) return false;
      }
    }
    // Three cases: absent leaves rect_state as initialised, null sets kNull, and an array must
    // hold four finite numbers, integer or float.
    if (auto it = j.find("rect"); it != j.end()) {
      if (it->is_null()) {
        e->rect_state = SceneElement::RectState::kNull;
      } else {
        if (!it->is_array() || it->size() != 4) {
          return Fail(path + ".rect", "must be null or [x, y, width, height]");
        }
        for (size_t i = 0; i < 4; ++i) {
          const json& v = (*it)[i];
          if (!v.is_number() || !std::isfinite(v.get<double>())) {
            return Fail(path + ".rect", "must hold four numbers");
          }
          e->rect[i] = v.get<double>();
        }
        e->rect_state = SceneElement::RectState::kSet;
      }
    }
    if (auto it = j.find("handle"); it != j.end()) {
      if (!Handle(*it, path + ".handle", true, &e->handle)) return false;
    }
    // A null toggle counts as absent; otherwise it must be 0, 1 or 2.
    if (auto it = j.find("toggle"); it != j.end() && !it->is_null()) {
      int64_t state;
      if (!Integer(*it, path + ".toggle", 0, 2, &state)) return false;
      e->toggle = static_cast<int32_t>(state);
    }
    if (auto it = j.find("children"); it != j.end()) {
      if (!it->is_array()) return Fail(path + ".children", "must be an array");
      // children is sized first so each child is parsed in place. A failure partway leaves the
      // later children default-constructed.
      e->children.resize(it->size());
      for (size_t i = 0; i < it->size(); ++i) {
        if (!Element((*it)[i], path + ".children[" + std::to_string(i) + "]",
                     depth + 1, &e->children[i])) {
          return false;
        }
      }
    }
    return true;
  }

  bool Window(const json& j, const std::string& path, WindowContent* w) {
    if (!Object(j, path)) return false;
    auto handle = j.find("handle");
    // Only the handle is required of a window; every other field has a default.
    if (handle == j.end()) return Fail(path + ".handle", "is required");
    if (!Handle(*handle, path + ".handle", false, &w->handle)) return false;
    if (auto it = j.find("title"); it != j.end()) {
      if (!String(*it, path + ".title", &w->title)) return false;
    }
    if (auto it = j.find("className"); it != j.end()) {
      if (!String(*it, path + ".className", &w->class_name)) return false;
    }
    if (auto it = j.find("processId"); it != j.end()) {
      int64_t pid;
      // processId is read as unsigned 32-bit, so negative values fail as out of range.
      if (!Integer(*it, path + ".processId", 0,
                   std::numeric_limits<uint32_t>::max(), &pid)) {
        return false;
      }
      w->process_id = static_cast<ProcessId>(pid);
    }
    if (auto it = j.find("processPath"); it != j.end() && !it->is_null()) {
      std::string process_path;
      if (!String(*it, path + ".processPath", &process_path)) return false;
      w->process_path = std::move(process_path);
    }
    if (auto it = j.find("visible"); it != j.end()) {
      if (!Bool(*it, path + ".visible", &w->visible)) return false;
    }
    if (auto it = j.find("minimized"); it != j.end()) {
      if (!Bool(*it, path + ".minimized", &w->minimized)) return false;
    }
    // An object both turns the bridge on and keeps its description; any other value must be a
    // boolean.
    if (auto it = j.find("java"); it != j.end()) {
      if (it->is_object()) {
        w->java = true;
        w->java_bridge = *it;
      } else if (!Bool(*it, path + ".java", &w->java)) {
        return false;
      }
    }
    // Each of ie, sap and excel is stored as given when it is an object, and null counts as
    // absent.
    for (auto [key, field] :
         {std::pair{"ie", &w->ie}, std::pair{"sap", &w->sap},
          std::pair{"excel", &w->excel}}) {
      auto it = j.find(key);
      if (it == j.end() || it->is_null()) continue;
      if (!Object(*it, path + "." + key)) return false;
      *field = *it;
    }
    // The page's JSON may be given as JSON; the fake wants its text.
    if (w->ie) {
      auto d = w->ie->find("document");
      if (d != w->ie->end() && d->is_object()) {
        auto v = d->find("value");
        // A non-string value such as {"a":1} is replaced by its serialised text; a string is left
        // as it is.
        if (v != d->end() && !v->is_string()) *v = v->dump();
      }
    }
    // The rect is given as edges, not a size. Its Width and Height are what image.png is checked
    // against below, so it must be parsed before the image.
    if (auto it = j.find("rect"); it != j.end()) {
      if (!it->is_array() || it->size() != 4) {
        return Fail(path + ".rect", "must be [left, top, right, bottom]");
      }
      int32_t* fields[] = {&w->rect.left, &w->rect.top, &w->rect.right,
                           &w->rect.bottom};
      for (size_t i = 0; i < 4; ++i) {
        if (!Int32((*it)[i], path + ".rect[" + std::to_string(i) + "]",
                   fields[i])) {
          return false;
        }
      }
    }
    // en-US is set first and is overridden only by a valid layout name.
    w->layout = kLayoutEnUs;
    if (auto it = j.find("layout"); it != j.end()) {
      std::string name;
      if (!String(*it, path + ".layout", &name)) return false;
      auto layout = LayoutFromName(name);
      if (!layout) return Fail(path + ".layout", "must be en-US or de-DE");
      w->layout = *layout;
    }
    if (auto it = j.find("image"); it != j.end() && !it->is_null()) {
      if (!Object(*it, path + ".image")) return false;
      // When both png and fill are given, png wins and fill is never read.
      if (auto png = it->find("png"); png != it->end()) {
        Image image;
        if (!Png(*png, path + ".image.png", &image)) return false;
        if (image.width() != w->rect.Width() ||
            image.height() != w->rect.Height()) {
          return Fail(path + ".image.png",
                      "is " + std::to_string(image.width()) + "x" +
                          std::to_string(image.height()) +
                          ", not the size of rect");
        }
        w->image = std::make_shared<const Image>(std::move(image));
      } else if (auto fill = it->find("fill"); fill != it->end()) {
        if (!Color(*fill, path + ".image.fill", &w->fill)) return false;
      } else {
        return Fail(path + ".image", "must give fill or png");
      }
    }
    // A present, non-null icon must carry a png; unlike image, it has no fill form and no size
    // check.
    if (auto it = j.find("icon"); it != j.end() && !it->is_null()) {
      if (!Object(*it, path + ".icon")) return false;
      auto png = it->find("png");
      if (png == it->end()) return Fail(path + ".icon.png", "is required");
      Image icon;
      if (!Png(*png, path + ".icon.png", &icon)) return false;
      w->icon = std::move(icon);
    }
    if (auto it = j.find("element"); it != j.end() && !it->is_null()) {
      w->element = std::make_unique<SceneElement>();
      // The root element is at depth 1, matching the depth check in Element.
      if (!Element(*it, path + ".element", 1, w->element.get())) return false;
    }
    // Last: the descriptions default to the window's own fields.
    std::string fake_error;
    // The fake descriptions are checked last because they default to fields read above. The
    // checker's message is appended to the window's path after a dot.
    if (!CheckFakeDescriptions(*w, &fake_error)) {
      *error_ = path + "." + fake_error;
      return false;
    }
    return true;
  }

 private:
  std::string* error_;
};

// Recursively sets back-pointers. Each parent pointer points into its parent's children vector, so
// those vectors must not be resized after linking. The root gets a null parent and index 0.
void Link(SceneElement* e, const SceneElement* parent, size_t index,
          WindowHandle window) {
  e->parent = parent;
  e->index = index;
  e->window = window;
  for (size_t i = 0; i < e->children.size(); ++i) {
    Link(&e->children[i], e, i, window);
  }
}

}  // namespace

// *scene is reset only after the root is confirmed to be an object. A later failure leaves it
// partly filled, so callers should use it only on true.
bool ParseScene(const json& j, Scene* scene, std::string* error) {
  Parser p(error);
  if (!p.Object(j, "")) return false;
  *scene = Scene();
  if (auto it = j.find("processId"); it != j.end()) {
    int64_t pid;
    if (!p.Integer(*it, "processId", 0, std::numeric_limits<uint32_t>::max(),
                   &pid)) {
      return false;
    }
    scene->process_id = static_cast<ProcessId>(pid);
  }
  if (auto it = j.find("screen"); it != j.end()) {
    Point size;
    if (!p.Point2(*it, "screen", &size)) return false;
    // Point2 allows any 32-bit values, so positivity is checked here separately.
    if (size.x <= 0 || size.y <= 0) {
      return p.Fail("screen", "must have a positive width and height");
    }
    scene->screen_width = size.x;
    scene->screen_height = size.y;
  }
  // A null foreground counts as absent, while 0 is accepted as a handle.
  if (auto it = j.find("foreground"); it != j.end() && !it->is_null()) {
    if (!p.Handle(*it, "foreground", true, &scene->foreground)) return false;
  }
  if (auto it = j.find("cursor"); it != j.end()) {
    Point cursor;
    if (!p.Point2(*it, "cursor", &cursor)) return false;
    scene->cursor = cursor;
  }
  // Three cases: absent leaves clipboard unset, null engages it with no content, and an object
  // sets content. Its text is converted from UTF-8 to UTF-16, and a null text is skipped.
  if (auto it = j.find("clipboard"); it != j.end()) {
    if (it->is_null()) {
      scene->clipboard.emplace(std::nullopt);
    } else {
      if (!p.Object(*it, "clipboard")) return false;
      Scene::ClipboardContent content;
      if (auto text = it->find("text"); text != it->end() && !text->is_null()) {
        std::string utf8;
        if (!p.String(*text, "clipboard.text", &utf8)) return false;
        content.text = Utf8ToUtf16(utf8);
      }
      if (auto image = it->find("image"); image != it->end()) {
        if (!p.Bool(*image, "clipboard.image", &content.image)) return false;
      }
      scene->clipboard.emplace(std::move(content));
    }
  }
  if (auto it = j.find("elementEvents"); it != j.end()) {
    if (!p.Bool(*it, "elementEvents", &scene->element_events)) return false;
  }
  if (auto it = j.find("clipboardBusy"); it != j.end()) {
    // clipboardBusy must be between 0 and INT32_MAX.
    if (!p.Integer(*it, "clipboardBusy", 0, std::numeric_limits<int32_t>::max(),
                   &scene->clipboard_busy)) {
      return false;
    }
  }
  if (auto it = j.find("openResults"); it != j.end()) {
    if (!p.Object(*it, "openResults")) return false;
    // Each key of openResults maps to a signed 32-bit code, and the key is put into the error
    // path. A repeated key in the JSON yields only one entry.
    for (const auto& [target, code] : it->items()) {
      int64_t value;
      if (!p.Integer(code, "openResults." + target,
                     std::numeric_limits<int32_t>::min(),
                     std::numeric_limits<int32_t>::max(), &value)) {
        return false;
      }
      scene->open_results[target] = value;
    }
  }
  if (auto it = j.find("reservedHotKeys"); it != j.end()) {
    if (!it->is_array()) return p.Fail("reservedHotKeys", "must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      const std::string path = "reservedHotKeys[" + std::to_string(i) + "]";
      const json& entry = (*it)[i];
      if (!p.Object(entry, path)) return false;
      int64_t modifiers = 0;
      int64_t vk = 0;
      // modifiers defaults to 0 and must fit in 16 bits; vk is required and must be 1 to 255.
      if (auto m = entry.find("modifiers"); m != entry.end()) {
        if (!p.Integer(*m, path + ".modifiers", 0, 0xFFFF, &modifiers)) {
          return false;
        }
      }
      auto v = entry.find("vk");
      if (v == entry.end()) return p.Fail(path + ".vk", "is required");
      if (!p.Integer(*v, path + ".vk", 1, 0xFF, &vk)) return false;
      scene->reserved_hot_keys.push_back(
          {static_cast<uint32_t>(modifiers), static_cast<uint32_t>(vk)});
    }
  }
  if (auto it = j.find("layouts"); it != j.end()) {
    if (!it->is_array() || it->empty()) {
      return p.Fail("layouts", "must be a non-empty array of layout names");
    }
    for (size_t i = 0; i < it->size(); ++i) {
      std::string name;
      const std::string path = "layouts[" + std::to_string(i) + "]";
      if (!p.String((*it)[i], path, &name)) return false;
      auto layout = LayoutFromName(name);
      if (!layout) return p.Fail(path, "must be en-US or de-DE");
      scene->layouts.push_back(*layout);
    }
  } else {
    // When layouts is absent, both en-US and de-DE are offered. When it is present, it must be
    // non-empty and list only those names.
    scene->layouts = {kLayoutEnUs, kLayoutDeDe};
  }
  if (auto it = j.find("windows"); it != j.end()) {
    if (!it->is_array()) return p.Fail("windows", "must be an array");
    std::set<WindowHandle> handles;
    for (size_t i = 0; i < it->size(); ++i) {
      const std::string path = "windows[" + std::to_string(i) + "]";
      auto window = std::make_shared<WindowContent>();
      if (!p.Window((*it)[i], path, window.get())) return false;
      // Repeats are detected only after the window has parsed, so a window's own field errors are
      // reported first.
      if (!handles.insert(window->handle).second) {
        return p.Fail(path + ".handle", "repeats the handle of another window");
      }
      // Linking before the push is fine because the element lives on the heap behind a unique_ptr,
      // and moving the shared_ptr does not move it.
      if (window->element)
        Link(window->element.get(), nullptr, 0, window->handle);
      scene->windows.push_back(std::move(window));
    }
  }
  return true;
}

}  // namespace velmo::platform::sim
