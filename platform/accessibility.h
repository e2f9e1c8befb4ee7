// Accessibility elements: the component tree an application exposes (UI
// Automation on Windows, AT-SPI on Linux).
//
// An Element carries the properties fetched with it (the cache request): one
// fetch — of an element or of a set of children — is one round trip to the
// application, so a backend that pays per property fetches them in bulk. Only
// the text content and the toggle state are read live, through the patterns
// the element reported.
//
// Children are enumerated in two ways, as UI Automation offers them:
//  1. FindAllChildren: the direct children that satisfy the condition, in one
//     call.
//  2. GetFirstChild / GetNextSibling: a tree walker over the condition's
//     view, where an element that fails the condition is skipped and its own
//     children take its place. A caller stops early by not asking further.
// A null element with kSOk means "none".
//
// Ownership: Elements are shared; an Element stays valid (its cached
// properties readable) after the application changed or closed — live reads
// then fail.
// Thread safety: an Automation object and its Elements belong to the thread
// that created them (COM apartment rules); InitializeThread/UninitializeThread
// bracket their use on that thread.
#ifndef BOX_PLATFORM_ACCESSIBILITY_H_
#define BOX_PLATFORM_ACCESSIBILITY_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace velmo::platform {

// UI Automation control type ids the driver tells apart.
inline constexpr int32_t kWindowControlType = 50032;
inline constexpr int32_t kPaneControlType = 50033;
inline constexpr int32_t kCustomControlType = 50025;

struct ElementProperties {
  int32_t control_type = kPaneControlType;
  // In UI Automation's English words ("button", "check box") on every
  // backend, so that one selector finds the same widget everywhere.
  std::string localized_control_type;
  // The backend's own name for the element's role where its vocabulary is
  // not UI Automation's (AT-SPI's "push button"); none on Windows.
  std::optional<std::string> role;

  // Text properties; no value where the property is not a string.
  std::optional<std::string> name;
  std::optional<std::string> value;
  std::optional<std::string> class_name;
  std::optional<std::string> help_text;
  std::optional<std::string> item_status;
  std::optional<std::string> automation_id;
  std::optional<std::string> legacy_value;
  bool is_password = false;

  WindowHandle native_window_handle = kNoWindow;

  // Left, top, width, height in screen pixels. A failed read leaves
  // bounding_rectangle_status negative; a successful one may still carry no
  // data (an empty array).
  HResult bounding_rectangle_status = kSOk;
  std::optional<std::array<double, 4>> bounding_rectangle;

  bool has_keyboard_focus = false;
  bool is_enabled = true;
  bool is_offscreen = false;
  bool is_keyboard_focusable = false;
  bool is_selected = false;

  bool has_text_pattern = false;
  bool has_toggle_pattern = false;
};

class Element {
 public:
  virtual ~Element() = default;

  virtual const ElementProperties& cached() const = 0;

  // The whole text of the Text pattern's document range.
  // REQUIRES: cached().has_text_pattern.
  virtual HResult GetDocumentText(std::string* text) = 0;
  // 0 off, 1 on, 2 indeterminate.
  // REQUIRES: cached().has_toggle_pattern.
  virtual HResult GetToggleState(int32_t* state) = 0;
};

using ElementPtr = std::shared_ptr<Element>;

// Every element is a control element; the condition narrows further.
struct ElementCondition {
  bool include_offscreen = true;
  bool window_control_type_only = false;
};

class Automation {
 public:
  virtual ~Automation() = default;

  virtual HResult ElementFromHandle(WindowHandle window, ElementPtr* out) = 0;
  // The desktop, whose children are the top-level windows' elements.
  virtual HResult GetRootElement(ElementPtr* out) = 0;

  virtual HResult FindAllChildren(const Element& parent,
                                  const ElementCondition& condition,
                                  std::vector<ElementPtr>* out) = 0;
  virtual HResult GetFirstChild(const Element& parent,
                                const ElementCondition& condition,
                                ElementPtr* out) = 0;
  virtual HResult GetNextSibling(const Element& element,
                                 const ElementCondition& condition,
                                 ElementPtr* out) = 0;
};

// What a backend learned of changes to a window's elements, so that a tree
// read before can be known stale without reading it again.
struct ElementChanges {
  // Grows each time the backend learns that an element of the window may
  // have changed (children added or removed; name, value, state, text or
  // bounds changed). Only a difference from an earlier stamp means
  // anything.
  uint64_t stamp = 0;
  // The backend learns of every change: a tree read at a stamp is current
  // while the stamp stays. Otherwise changes may go untold (applications
  // that send no events), and readers bound the age of what they keep.
  bool complete = false;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Prepares the calling thread (a COM single-threaded apartment). S_OK or
  // S_FALSE (already prepared) allow use; a failure (such as an apartment of
  // another kind) does not, and needs no UninitializeThread.
  virtual HResult InitializeThread() = 0;
  virtual void UninitializeThread() = 0;

  // REQUIRES: InitializeThread succeeded on this thread.
  virtual HResult CreateAutomation(std::unique_ptr<Automation>* out) = 0;

  // The window's changes so far. Any thread, no InitializeThread needed;
  // cheap enough for every watched window on every pass of the update loop.
  // A backend that learns nothing keeps the stamp at 0.
  virtual ElementChanges Changes(WindowHandle window) {
    (void)window;
    return {};
  }
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_ACCESSIBILITY_H_
