/*
 * Serves Internet Explorer documents from one FakeHtmlDocumentHost built from all windows of the
 * current scene and rebuilt when the scene changes. Each document handed out is wrapped in
 * LockedDocument, which shares the host's mutex and holds the fake it came from.
 */
#include "platform/sim/html_document.h"

#include <utility>

#include "platform/fakes/fake_html_document.h"
#include "platform/sim/fake_descriptions.h"

namespace velmo::platform::sim {
namespace {

class LockedDocument : public HtmlDocument {
 public:
  LockedDocument(std::unique_ptr<HtmlDocument> inner,
                 std::shared_ptr<FakeHtmlDocumentHost> host,
                 std::shared_ptr<std::mutex> mu)
      : inner_(std::move(inner)), host_(std::move(host)), mu_(std::move(mu)) {}
  // The inner document is released first and under the lock, before host_ can drop the last
  // reference to the fake it points into.
  ~LockedDocument() override {
    std::lock_guard<std::mutex> lock(*mu_);
    inner_.reset();
  }

  HResult RunScript(std::u16string_view script,
                    ScriptStep* failed_step) override {
    std::lock_guard<std::mutex> lock(*mu_);
    return inner_->RunScript(script, failed_step);
  }
  HResult ReadInputValue(std::u16string_view id, std::u16string* value,
                         ReadStep* failed_step) override {
    std::lock_guard<std::mutex> lock(*mu_);
    return inner_->ReadInputValue(id, value, failed_step);
  }

 private:
  std::unique_ptr<HtmlDocument> inner_;
  // The fake's documents point into it.
  std::shared_ptr<FakeHtmlDocumentHost> host_;
  std::shared_ptr<std::mutex> mu_;
};

}  // namespace

// Rebuilds when nothing is built yet or the frame's scene is another object; documents already
// handed out keep the replaced fake through their host_.
std::shared_ptr<FakeHtmlDocumentHost> SimHtmlDocumentHost::FakeLocked() {
  const auto frame = desktop_.frame();
  if (!fake_ || scene_ != frame->scene) {
    SceneWindows windows;
    for (const WindowEntry& entry : frame->windows) {
      windows.push_back(entry.content.get());
    }
    // The scene's descriptions were checked on load, so this cannot throw.
    fake_ = std::make_shared<FakeHtmlDocumentHost>(
        HtmlDocumentDescription(windows));
    scene_ = frame->scene;
  }
  return fake_;
}

HResult SimHtmlDocumentHost::GetDocument(WindowHandle window,
                                         std::unique_ptr<HtmlDocument>* out,
                                         DocumentFailure* failure) {
  std::unique_ptr<HtmlDocument> document;
  std::shared_ptr<FakeHtmlDocumentHost> fake;
  HResult hr = kEFail;
  {
    std::lock_guard<std::mutex> lock(*mu_);
    fake = FakeLocked();
    hr = fake->GetDocument(window, &document, failure);
  }
  // Outside the lock: replacing a document the caller still holds destroys
  // it, which takes the lock.
  if (document) {
    *out = std::make_unique<LockedDocument>(std::move(document),
                                            std::move(fake), mu_);
  }
  // hr is the fake's result whether or not a document came back; *out is left untouched when none
  // did.
  return hr;
}

std::vector<HtmlDocumentHost::ChildWindow>
SimHtmlDocumentHost::EnumerateChildWindows(WindowHandle window) {
  std::lock_guard<std::mutex> lock(*mu_);
  // Goes to the current scene's fake, even for a window whose document came from an earlier scene.
  return FakeLocked()->EnumerateChildWindows(window);
}

std::optional<Rect> SimHtmlDocumentHost::GetWindowRect(WindowHandle window) {
  std::lock_guard<std::mutex> lock(*mu_);
  return FakeLocked()->GetWindowRect(window);
}

}  // namespace velmo::platform::sim
