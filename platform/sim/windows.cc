/*
 * Implements the sim's WindowSystem by reading the desktop's current frame. Most queries fetch
 * desktop_.frame() into a local once, then use Find or a walk of frame->windows in order. A query
 * about a window the frame does not hold answers false, an empty string, 0, kNoWindow or nullopt.
 * Only restoring and foreground changes go back to the desktop, while zooming and focus setting do
 * nothing.
 */
#include "platform/sim/windows.h"

namespace velmo::platform::sim {
namespace {

// Depth-first search of a window's elements for a native handle.
bool HoldsHandle(const SceneElement& element, WindowHandle handle) {
  // Checks the element before its children, so a match at the root returns without a walk. The
  // recursion goes as deep as the tree, which the scene parser refuses past 1000 levels.
  if (element.handle == handle) return true;
  for (const SceneElement& child : element.children) {
    if (HoldsHandle(child, handle)) return true;
  }
  return false;
}

}  // namespace

std::vector<WindowHandle> SimWindowSystem::EnumerateWindows() {
  const auto frame = desktop_.frame();
  std::vector<WindowHandle> handles;
  handles.reserve(frame->windows.size());
  // Handles are listed in the order of frame->windows.
  for (const WindowEntry& entry : frame->windows) {
    handles.push_back(entry.content->handle);
  }
  return handles;
}

bool SimWindowSystem::IsWindow(WindowHandle window) {
  return desktop_.frame()->Find(window) != nullptr;
}

bool SimWindowSystem::IsVisible(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  // Visibility comes from the parsed content, but the minimized state used by IsIconic comes from
  // the entry, because the desktop tracks minimizing after the scene's initial state.
  return entry && entry->content->visible;
}

bool SimWindowSystem::IsIconic(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  return entry && entry->minimized;
}

// No simulated window is ever maximized.
bool SimWindowSystem::IsZoomed(WindowHandle) { return false; }

std::string SimWindowSystem::GetTitle(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  return entry ? entry->content->title : std::string();
}

std::string SimWindowSystem::GetClassName(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  return entry ? entry->content->class_name : std::string();
}

ProcessId SimWindowSystem::GetWindowProcessId(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  return entry ? entry->content->process_id : 0;
}

// This is the scene's own process_id (default 1), which is distinct from a window's default
// process_id of 100.
ProcessId SimWindowSystem::GetCurrentProcessId() {
  return desktop_.frame()->scene->process_id;
}

std::optional<std::string> SimWindowSystem::GetProcessImagePath(
    ProcessId process) {
  // A process is as openable as the first of its windows that names a path.
  const auto frame = desktop_.frame();
  // The first match wins. If two windows belong to process 100 and only the second names a path,
  // the second window's path is returned.
  for (const WindowEntry& entry : frame->windows) {
    if (entry.content->process_id == process && entry.content->process_path) {
      return entry.content->process_path;
    }
  }
  return std::nullopt;
}

std::optional<Rect> SimWindowSystem::GetWindowRect(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  if (!entry) return std::nullopt;
  return entry->content->rect;
}

WindowHandle SimWindowSystem::GetForegroundWindow() {
  return desktop_.foreground();
}

WindowHandle SimWindowSystem::GetRootAncestor(WindowHandle window) {
  const auto frame = desktop_.frame();
  // A top-level window is its own root. A handle of 0 reaches the kNoWindow check only because
  // Find cannot match it, since the parser refuses window handle 0.
  if (frame->Find(window)) return window;
  if (window == kNoWindow) return kNoWindow;
  // A child window: an element with that native handle.
  for (const WindowEntry& entry : frame->windows) {
    if (entry.content->element &&
        HoldsHandle(*entry.content->element, window)) {
      return entry.content->handle;
    }
  }
  return kNoWindow;
}

WindowHandle SimWindowSystem::WindowFromPoint(Point point) {
  const auto frame = desktop_.frame();
  // Returns the first visible, non-minimized window containing the point, in frame order. Contains
  // excludes the right and bottom edges, so for rect {0, 0, 100, 100} the point (100, 50) misses.
  for (const WindowEntry& entry : frame->windows) {
    if (entry.content->visible && !entry.minimized &&
        entry.content->rect.Contains(point.x, point.y)) {
      return entry.content->handle;
    }
  }
  return kNoWindow;
}

std::optional<Image> SimWindowSystem::GetSmallClassIcon(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  if (!entry) return std::nullopt;
  return entry->content->icon;
}

void SimWindowSystem::ShowWindow(WindowHandle window, ShowCommand command) {
  // Only kRestore reaches the desktop; every other show command is ignored.
  if (command == ShowCommand::kRestore) desktop_.Restore(window);
}

void SimWindowSystem::SwitchToThisWindow(WindowHandle window) {
  // Does the same as SetForegroundWindow, but drops the desktop's answer.
  desktop_.SetForeground(window);
}

bool SimWindowSystem::SetForegroundWindow(WindowHandle window) {
  return desktop_.SetForeground(window);
}

void SimWindowSystem::SetFocus(WindowHandle) {}

}  // namespace velmo::platform::sim
