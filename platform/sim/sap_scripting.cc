/*
 * Serves SAP GUI scripting from a fake that is built on first use and reloaded whenever the
 * desktop's current scene changes. CreateRotWrapper brings the fake up to date under the host's
 * mutex and wraps the ROT wrapper the fake returns. That wrapper's GetObject and its destruction
 * then also run under the same mutex, and the objects it yields are locked wrappers that share the
 * lock.
 */
#include "platform/sim/sap_scripting.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "platform/fakes/fake_sap_gui.h"
#include "platform/sim/fake_descriptions.h"

namespace velmo::platform::sim {
namespace {

class LockedRotWrapper : public RotWrapper {
 public:
  LockedRotWrapper(std::unique_ptr<RotWrapper> inner, AutomationLock lock)
      : inner_(std::move(inner)), lock_(std::move(lock)) {}
  // The inner wrapper is released under the lock, so its destruction never overlaps another call
  // on the fake.
  ~LockedRotWrapper() override {
    std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
    inner_.reset();
  }

  CallStatus GetObject(std::string_view name,
                       AutomationObjectPtr* out) override {
    std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
    AutomationObjectPtr object;
    CallStatus status = inner_->GetObject(name, &object);
    *out = LockObject(std::move(object), lock_);
    return status;
  }

 private:
  std::unique_ptr<RotWrapper> inner_;
  AutomationLock lock_;
};

}  // namespace

SimSapScripting::SimSapScripting(Desktop& desktop) : desktop_(desktop) {}

SimSapScripting::~SimSapScripting() = default;

void SimSapScripting::SyncLocked() {
  const auto frame = desktop_.frame();
  // Reloading is skipped while the fake exists and the frame still shows the scene loaded last.
  // Scenes are compared by pointer, not by content.
  if (fake_ && scene_ == frame->scene) return;
  SceneWindows windows;
  for (const WindowEntry& entry : frame->windows) {
    windows.push_back(entry.content.get());
  }
  // The scene's descriptions were checked on load, so this cannot throw.
  const nlohmann::json description = SapGuiDescription(windows);
  if (fake_) {
    // An existing fake is reloaded in place instead of being replaced, so the fake object itself
    // lasts across scene changes.
    fake_->Load(description);
  } else {
    fake_ = std::make_unique<FakeSapGui>(description);
  }
  scene_ = frame->scene;
}

CallStatus SimSapScripting::CreateRotWrapper(std::unique_ptr<RotWrapper>* out) {
  std::lock_guard<std::recursive_mutex> guard(*lock_.mutex);
  SyncLocked();
  std::unique_ptr<RotWrapper> wrapper;
  CallStatus status = fake_->CreateRotWrapper(&wrapper);
  // *out is set only when the fake produced a wrapper; the status is returned either way.
  if (wrapper) {
    *out = std::make_unique<LockedRotWrapper>(std::move(wrapper), lock_);
  }
  return status;
}

}  // namespace velmo::platform::sim
