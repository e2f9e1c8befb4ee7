/*
 * Serves ExcelHost calls for the sim from one FakeExcel per window of the current scene that
 * carries `excel`. Class names and rectangles of scene windows come straight from the desktop
 * frame; parents, object models, pixel densities, clipboard and folder checks go to the fakes.
 * Each method that touches the fakes takes lock_.mutex and then SyncLocked, so a scene change is
 * picked up on the next such call. Objects from GetNativeObjectModel are wrapped with the same
 * lock and hold their fake.
 */
#include "platform/sim/excel_host.h"

#include <mutex>
#include <utility>

#include "platform/fakes/fake_excel.h"
#include "platform/sim/fake_descriptions.h"

namespace velmo::platform::sim {
namespace {

// What GetParent answers for a window without a parent
// (HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)).
constexpr HResult kInvalidWindowHandle = static_cast<HResult>(0x80070578);
// Pixel density answered when the scene has no Excel window.
constexpr int32_t kDefaultPpi = 96;

}  // namespace

SimExcelHost::SimExcelHost(Desktop& desktop) : desktop_(desktop) {}

SimExcelHost::~SimExcelHost() = default;

void SimExcelHost::SyncLocked() {
  const auto frame = desktop_.frame();
  // Scenes are compared by pointer: the same Scene object means the fakes are current.
  if (scene_ == frame->scene) return;
  fakes_.clear();
  // Cleared with the map, so a scene without Excel windows leaves it null.
  first_.reset();
  for (const WindowEntry& entry : frame->windows) {
    const WindowContent& window = *entry.content;
    if (!window.excel) continue;
    // The scene's descriptions were checked on load, so this cannot throw.
    auto fake = std::make_shared<FakeExcel>(ExcelDescription(window));
    // first_ follows the order of frame->windows; if two entries share a handle, the map keeps the
    // later fake while first_ still holds the earlier one.
    if (!first_) first_ = fake;
    fakes_[window.handle] = std::move(fake);
  }
  scene_ = frame->scene;
}

std::shared_ptr<FakeExcel> SimExcelHost::FakeLocked(WindowHandle window) {
  SyncLocked();
  auto it = fakes_.find(window);
  return it == fakes_.end() ? nullptr : it->second;
}

std::shared_ptr<FakeExcel> SimExcelHost::FirstLocked() {
  SyncLocked();
  return first_;
}

std::string SimExcelHost::GetClassName(WindowHandle window) {
  const auto frame = desktop_.frame();
  const WindowEntry* entry = frame->Find(window);
  return entry ? entry->content->class_name : std::string();
}

CallStatus SimExcelHost::GetNativeObjectModel(WindowHandle window,
                                              AutomationObjectPtr* out) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  std::shared_ptr<FakeExcel> fake = FakeLocked(window);
  // A window without a fake, such as a worksheet window without `excel`, fails with kEFail and
  // leaves *out as it was.
  if (!fake) return CallStatus::Failed(kEFail);
  AutomationObjectPtr object;
  CallStatus status = fake->GetNativeObjectModel(window, &object);
  // A copy of the shared lock that also holds the fake, so the wrapped object keeps answering from
  // it after SyncLocked replaces the map.
  AutomationLock lock = lock_;
  lock.keep_alive = fake;
  *out = LockObject(std::move(object), lock);
  return status;
}

CallStatus SimExcelHost::GetParent(WindowHandle window, WindowHandle* parent) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  // Only windows with an Excel fake can report a parent; every other handle gets kNoWindow and the
  // invalid-handle failure.
  if (std::shared_ptr<FakeExcel> fake = FakeLocked(window)) {
    return fake->GetParent(window, parent);
  }
  *parent = kNoWindow;
  return CallStatus::Failed(kInvalidWindowHandle, "Invalid window handle.\r\n");
}

std::optional<Rect> SimExcelHost::GetWindowRect(WindowHandle window) {
  {
    // The frame is released when this scope ends, before the mutex is taken; this lookup does not
    // use the mutex.
    const auto frame = desktop_.frame();
    if (const WindowEntry* entry = frame->Find(window)) {
      return entry->content->rect;
    }
  }
  // A parent the scene does not show as a window of its own.
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  SyncLocked();
  // The fakes are asked in handle order and the first rectangle found is returned.
  for (const auto& [handle, fake] : fakes_) {
    if (std::optional<Rect> rect = fake->GetWindowRect(window)) return rect;
  }
  return std::nullopt;
}

int32_t SimExcelHost::GetLogPixelsX() {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  // Only the first Excel window's fake is consulted, for both axes.
  std::shared_ptr<FakeExcel> fake = FirstLocked();
  return fake ? fake->GetLogPixelsX() : kDefaultPpi;
}

int32_t SimExcelHost::GetLogPixelsY() {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  std::shared_ptr<FakeExcel> fake = FirstLocked();
  return fake ? fake->GetLogPixelsY() : kDefaultPpi;
}

CallStatus SimExcelHost::OpenClipboard(WindowHandle owner) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  std::shared_ptr<FakeExcel> fake = FirstLocked();
  if (!fake) return CallStatus::Failed(kEFail);
  return fake->OpenClipboard(owner);
}

void SimExcelHost::CloseClipboard() {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  if (std::shared_ptr<FakeExcel> fake = FirstLocked()) fake->CloseClipboard();
}

CallStatus SimExcelHost::GetClipboardBitmap(Image* image) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  std::shared_ptr<FakeExcel> fake = FirstLocked();
  if (!fake) return CallStatus::Failed(kEFail);
  return fake->GetClipboardBitmap(image);
}

bool SimExcelHost::FolderExists(std::string_view path) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  SyncLocked();
  // With no Excel windows in the scene, this is false.
  for (const auto& [handle, fake] : fakes_) {
    if (fake->FolderExists(path)) return true;
  }
  return false;
}

}  // namespace velmo::platform::sim
