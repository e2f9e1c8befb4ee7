/*
 * Serves UI Automation-style element queries from snapshots of the simulated desktop.
 * SimAutomation takes the desktop's current Frame and wraps a Position in it as a SimElement,
 * whose properties are copied once when it is built. Later navigation from that element uses the
 * frame it holds, so a walk sees one consistent tree even if the desktop reloads meanwhile.
 * Navigator works out the children and siblings of a Position, either raw or in the view of an
 * ElementCondition; in that view an element that fails the condition is skipped and its
 * descendants take its place. Live reads (document text, toggle state) check against the desktop's
 * current frame, and thread initialization is counted per thread.
 */
#include "platform/sim/accessibility.h"

#include <utility>

namespace velmo::platform::sim {
namespace {

// A place in the desktop's element tree: the desktop itself (window < 0) or
// one element of one window's tree.
struct Position {
  // Index into Frame::windows; a negative value means the desktop root, and node is then unused.
  int window = -1;
  // Element inside windows[window]'s tree; null with window >= 0 is the "no position" value.
  const SceneElement* node = nullptr;

  bool IsDesktop() const { return window < 0; }
  // True for the desktop and for any real element; false only when window >= 0 and node is null.
  explicit operator bool() const { return IsDesktop() || node != nullptr; }
};

// The "nothing here" result: window 0 with no node converts to false. Position{}, by contrast, is
// the desktop.
constexpr Position kNone{0, nullptr};

// "window" and "dialog" both map to the window id, so the test scene's dialog "b" passes a
// window-only condition; any other string, empty included, is custom.
int32_t ControlTypeId(const std::string& localized) {
  if (localized == "window" || localized == "dialog") return kWindowControlType;
  if (localized == "pane") return kPaneControlType;
  return kCustomControlType;
}

// Only visible windows that carry an element tree appear under the desktop; in the test scene
// handles 2 (no tree) and 3 (invisible) are left out.
bool ShowsOnDesktop(const WindowEntry& entry) {
  return entry.content->visible && entry.content->element != nullptr;
}

class Navigator {
 public:
  Navigator(const Frame& frame, const ElementCondition& condition)
      : frame_(frame), condition_(condition) {}

  // The desktop always passes. An element passes when it is onscreen or offscreen ones are
  // included, and, if only window types are asked for, its control type maps to the window id.
  bool Satisfies(const Position& p) const {
    if (p.IsDesktop()) return true;
    return (condition_.include_offscreen || !p.node->offscreen) &&
           (!condition_.window_control_type_only ||
            ControlTypeId(p.node->control_type) == kWindowControlType);
  }

  // For the desktop, the root element of each showing window in frame order (topmost first); for
  // an element, every child, whatever the condition says.
  std::vector<Position> RawChildren(const Position& p) const {
    std::vector<Position> children;
    if (p.IsDesktop()) {
      for (size_t i = 0; i < frame_.windows.size(); ++i) {
        if (ShowsOnDesktop(frame_.windows[i])) {
          children.push_back(
              {static_cast<int>(i), frame_.windows[i].content->element.get()});
        }
      }
    } else {
      for (const SceneElement& child : p.node->children) {
        children.push_back({p.window, &child});
      }
    }
    return children;
  }

  Position RawNextSibling(const Position& p) const {
    if (p.IsDesktop()) return kNone;
    // A window's root has no parent; its next sibling is the root of the next showing window in
    // the frame.
    if (p.node->parent) {
      const auto& siblings = p.node->parent->children;
      // index is the node's place in its parent's children, so the next sibling is one slot
      // further.
      if (p.node->index + 1 < siblings.size()) {
        return {p.window, &siblings[p.node->index + 1]};
      }
      return kNone;
    }
    for (size_t i = static_cast<size_t>(p.window) + 1;
         i < frame_.windows.size(); ++i) {
      if (ShowsOnDesktop(frame_.windows[i])) {
        return {static_cast<int>(i), frame_.windows[i].content->element.get()};
      }
    }
    return kNone;
  }

  Position RawParent(const Position& p) const {
    if (p.IsDesktop()) return kNone;
    if (p.node->parent) return {p.window, p.node->parent};
    // A window's root element has the desktop as its parent.
    return Position{};
  }

  // The first child in the condition's view: elements that fail it are
  // replaced by their own children.
  Position FirstViewChild(const Position& p) const {
    for (const Position& child : RawChildren(p)) {
      if (Satisfies(child)) return child;
      if (Position inner = FirstViewChild(child)) return inner;
    }
    return kNone;
  }

  // Once p's own siblings are used up, climb only while the parent fails the condition: p then
  // stood in for that parent in the view, so the parent's siblings are p's view siblings too.
  // Offscreen excluded, from h2: no sibling; hidden2 fails, so go on from hidden2; no sibling;
  // hidden fails, so go on from hidden; its next sibling b passes and is returned.
  Position NextViewSibling(Position p) const {
    for (;;) {
      for (Position s = RawNextSibling(p); s; s = RawNextSibling(s)) {
        if (Satisfies(s)) return s;
        if (Position inner = FirstViewChild(s)) return inner;
      }
      const Position parent = RawParent(p);
      // A parent that passes, or the desktop, is a real view parent whose children are all done.
      if (!parent || parent.IsDesktop() || Satisfies(parent)) return kNone;
      p = parent;
    }
  }

 private:
  const Frame& frame_;
  const ElementCondition& condition_;
};

class SimElement : public Element {
 public:
  // Copies every cached property now; they stay as they are even after the desktop reloads.
  SimElement(Desktop& desktop, std::shared_ptr<const Frame> frame,
             Position position)
      : desktop_(desktop), frame_(std::move(frame)), position_(position) {
    // The desktop gets only a type and a name; control_type keeps its default.
    if (position_.IsDesktop()) {
      properties_.localized_control_type = "pane";
      properties_.name = "Desktop";
      return;
    }
    const SceneElement& e = *position_.node;
    properties_.control_type = ControlTypeId(e.control_type);
    properties_.localized_control_type = e.control_type;
    properties_.name = e.name;
    properties_.value = e.value;
    properties_.class_name = e.class_name;
    properties_.help_text = e.help_text;
    properties_.item_status = e.item_status;
    properties_.automation_id = e.automation_id;
    properties_.legacy_value = e.legacy_value;
    properties_.role = e.role;
    properties_.is_password = e.is_password;
    properties_.native_window_handle = e.handle;
    // A window's own element carries the window's handle, as UI Automation
    // reports it, unless the scene names another.
    if (e.parent == nullptr && e.handle == kNoWindow) {
      properties_.native_window_handle = e.window;
    }
    // Absent sets a failing status and leaves no rect; null leaves the status untouched and no
    // rect; set copies the rect.
    switch (e.rect_state) {
      case SceneElement::RectState::kAbsent:
        properties_.bounding_rectangle_status = kEFail;
        break;
      case SceneElement::RectState::kNull:
        break;
      case SceneElement::RectState::kSet:
        properties_.bounding_rectangle = e.rect;
        break;
    }
    properties_.has_keyboard_focus = e.focused;
    properties_.is_enabled = e.enabled;
    properties_.is_offscreen = e.offscreen;
    properties_.is_keyboard_focusable = e.focusable;
    properties_.is_selected = e.selected;
    properties_.has_text_pattern = e.text.has_value();
    properties_.has_toggle_pattern = e.toggle.has_value();
  }

  const ElementProperties& cached() const override { return properties_; }

  HResult GetDocumentText(std::string* text) override {
    // Fails on the desktop, on an element without text, or once its window's content was replaced.
    if (!Alive() || !position_.node->text) return kUiaElementNotAvailable;
    *text = *position_.node->text;
    return kSOk;
  }

  HResult GetToggleState(int32_t* state) override {
    if (!Alive() || !position_.node->toggle) return kUiaElementNotAvailable;
    *state = *position_.node->toggle;
    return kSOk;
  }

  const std::shared_ptr<const Frame>& frame() const { return frame_; }
  const Position& position() const { return position_; }

 private:
  // Live reads need the window to still show this very content.
  bool Alive() const {
    if (position_.IsDesktop()) return false;
    const auto current = desktop_.frame();
    // Looks the window up by handle in the current frame, then compares content pointers. Restore
    // and SetForeground copy the frame but share its content, so the element stays alive; Load
    // makes new content even for an identical scene, so it does not.
    const WindowEntry* entry =
        current->Find(frame_->windows[position_.window].content->handle);
    return entry && entry->content == frame_->windows[position_.window].content;
  }

  Desktop& desktop_;
  std::shared_ptr<const Frame> frame_;
  Position position_;
  ElementProperties properties_;
};

// Depth-first, parent before children; e itself is checked first.
const SceneElement* FindByHandle(const SceneElement& e, WindowHandle handle) {
  if (e.handle == handle) return &e;
  for (const SceneElement& child : e.children) {
    if (const SceneElement* found = FindByHandle(child, handle)) return found;
  }
  return nullptr;
}

class SimAutomation : public Automation {
 public:
  explicit SimAutomation(Desktop& desktop) : desktop_(desktop) {}

  HResult ElementFromHandle(WindowHandle window, ElementPtr* out) override {
    out->reset();
    // Counted before any check, so failed lookups count too; the test expects one walk for handle
    // 2.
    desktop_.CountWalk(window);
    if (window == kNoWindow) return kEInvalidArg;
    auto frame = desktop_.frame();
    // First pass: a window's own handle selects its root element.
    for (size_t i = 0; i < frame->windows.size(); ++i) {
      const WindowContent& content = *frame->windows[i].content;
      if (content.handle == window && content.element) {
        *out = Make(frame, {static_cast<int>(i), content.element.get()});
        return kSOk;
      }
    }
    // Second pass: any element in any window tree that carries the handle itself, such as child
    // window "b" (77).
    for (size_t i = 0; i < frame->windows.size(); ++i) {
      const WindowContent& content = *frame->windows[i].content;
      if (!content.element) continue;
      if (const SceneElement* e = FindByHandle(*content.element, window)) {
        *out = Make(frame, {static_cast<int>(i), e});
        return kSOk;
      }
    }
    // Also the result for a window without an element tree, such as handle 2.
    return kUiaElementNotAvailable;
  }

  HResult GetRootElement(ElementPtr* out) override {
    *out = Make(desktop_.frame(), Position{});
    return kSOk;
  }

  HResult FindAllChildren(const Element& parent,
                          const ElementCondition& condition,
                          std::vector<ElementPtr>* out) override {
    out->clear();
    // Only elements made here carry a frame and a position; anything else is rejected.
    const auto* p = dynamic_cast<const SimElement*>(&parent);
    if (!p) return kEInvalidArg;
    // Direct children only: unlike the tree walker, a failing child is dropped along with its
    // subtree.
    Navigator nav(*p->frame(), condition);
    for (const Position& child : nav.RawChildren(p->position())) {
      if (nav.Satisfies(child)) out->push_back(Make(p->frame(), child));
    }
    return kSOk;
  }

  HResult GetFirstChild(const Element& parent,
                        const ElementCondition& condition,
                        ElementPtr* out) override {
    out->reset();
    const auto* p = dynamic_cast<const SimElement*>(&parent);
    if (!p) return kEInvalidArg;
    Navigator nav(*p->frame(), condition);
    // With no child in view the call still succeeds and leaves out empty.
    if (Position child = nav.FirstViewChild(p->position())) {
      *out = Make(p->frame(), child);
    }
    return kSOk;
  }

  HResult GetNextSibling(const Element& element,
                         const ElementCondition& condition,
                         ElementPtr* out) override {
    out->reset();
    const auto* e = dynamic_cast<const SimElement*>(&element);
    if (!e) return kEInvalidArg;
    Navigator nav(*e->frame(), condition);
    if (Position next = nav.NextViewSibling(e->position())) {
      *out = Make(e->frame(), next);
    }
    return kSOk;
  }

 private:
  // Each element keeps the frame it was found in, so navigation from it stays within that
  // snapshot.
  ElementPtr Make(std::shared_ptr<const Frame> frame, Position position) {
    return std::make_shared<SimElement>(desktop_, std::move(frame), position);
  }

  Desktop& desktop_;
};

// Per-thread count of InitializeThread calls not yet matched by UninitializeThread.
thread_local int apartment_depth = 0;

}  // namespace

HResult SimAccessibility::InitializeThread() {
  // Only the first call on a thread returns kSOk; nested calls return 1 and still count.
  return apartment_depth++ == 0 ? kSOk : 1;  // S_FALSE: already prepared
}

void SimAccessibility::UninitializeThread() {
  // Extra calls leave the count at zero instead of going negative.
  if (apartment_depth > 0) --apartment_depth;
}

// Each call makes a separate automation bound to the same desktop.
HResult SimAccessibility::CreateAutomation(std::unique_ptr<Automation>* out) {
  *out = std::make_unique<SimAutomation>(desktop_);
  return kSOk;
}

}  // namespace velmo::platform::sim
