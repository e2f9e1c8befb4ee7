/*
 * Fakes HTML documents in windows from a JSON description: the constructor builds a map of
 * windows, each with an optional document, a failure reason and child windows, plus a separate map
 * of rectangles for windows and children. GetDocument hands out a FakeDocument pointing at the
 * stored Document; while alive it is counted in the host's open_documents_, and it records scripts
 * into the host's scripts_. The host must outlive every document it returns, since each keeps raw
 * pointers into it.
 */
#include "platform/fakes/fake_html_document.h"

#include <utility>

#include "core/common/utf.h"

namespace velmo {

using Json = nlohmann::json;
using platform::HResult;

namespace {

// A missing rect reads as a default-constructed Rect.
platform::Rect ReadRect(const Json& j) {
  if (!j.contains("rect")) return {};
  const Json& r = j.at("rect");
  return {r.at(0).get<int32_t>(), r.at(1).get<int32_t>(),
          r.at(2).get<int32_t>(), r.at(3).get<int32_t>()};
}

}  // namespace

class FakeHtmlDocumentHost::FakeDocument : public platform::HtmlDocument {
 public:
  FakeDocument(FakeHtmlDocumentHost* host, const Document* document)
      : host_(host), document_(document) {
    ++host_->open_documents_;
  }
  ~FakeDocument() override { --host_->open_documents_; }

  // "window" fails before the script is recorded and "execute" after it, so only the latter shows
  // up in scripts_; any other text succeeds.
  HResult RunScript(std::u16string_view script,
                    ScriptStep* failed_step) override {
    if (document_->script_fails == "window") {
      *failed_step = ScriptStep::kParentWindow;
      return document_->hr;
    }
    host_->scripts_.emplace_back(script);
    if (document_->script_fails == "execute") {
      *failed_step = ScriptStep::kExecute;
      return document_->hr;
    }
    return platform::kSOk;
  }

  // Any non-empty readFails fails; an unrecognised word fails at the value step.
  HResult ReadInputValue(std::u16string_view, std::u16string* value,
                         ReadStep* failed_step) override {
    const std::string& fails = document_->read_fails;
    if (!fails.empty()) {
      *failed_step = fails == "document3" ? ReadStep::kDocument3
                     : fails == "element" ? ReadStep::kElement
                     : fails == "input"   ? ReadStep::kInputElement
                                          : ReadStep::kValue;
      return document_->hr;
    }
    *value = document_->value;
    return platform::kSOk;
  }

 private:
  FakeHtmlDocumentHost* host_;
  const Document* document_;
};

// Without a windows key the host knows no windows, so every lookup fails.
FakeHtmlDocumentHost::FakeHtmlDocumentHost(const Json& description) {
  if (!description.contains("windows")) return;
  for (const Json& w : description.at("windows")) {
    Window window;
    const auto handle = w.at("handle").get<platform::WindowHandle>();
    window.rect = ReadRect(w);
    rects_[handle] = window.rect;
    // A null or absent document leaves the window without one, so GetDocument reports the window's
    // failure reason.
    if (w.contains("document") && !w.at("document").is_null()) {
      const Json& d = w.at("document");
      Document document;
      document.value = Utf8ToUtf16(d.value("value", std::string()));
      document.script_fails = d.value("scriptFails", std::string());
      document.read_fails = d.value("readFails", std::string());
      document.hr = d.value("hr", platform::kEFail);
      window.document = std::move(document);
    }
    // Anything other than "module" or "proc", including the default, means no document.
    const std::string failure = w.value("failure", std::string("document"));
    window.failure = failure == "module"
                         ? DocumentFailure::kNoAccessibilityModule
                     : failure == "proc" ? DocumentFailure::kNoObjectFromLresult
                                         : DocumentFailure::kNoDocument;
    if (w.contains("children")) {
      for (const Json& c : w.at("children")) {
        ChildWindow child;
        child.handle = c.at("handle").get<platform::WindowHandle>();
        // A child's parent defaults to the enclosing window's handle.
        child.parent = c.value("parent", handle);
        child.class_name = Utf8ToUtf16(c.value("className", std::string()));
        rects_[child.handle] = ReadRect(c);
        window.children.push_back(std::move(child));
      }
    }
    // A repeated handle replaces the earlier window and rectangle.
    windows_[handle] = std::move(window);
  }
}

// An unknown window reports kNoDocument; a known one without a document reports its described
// failure.
HResult FakeHtmlDocumentHost::GetDocument(
    platform::WindowHandle window, std::unique_ptr<platform::HtmlDocument>* out,
    DocumentFailure* failure) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.document) {
    *failure = it == windows_.end() ? DocumentFailure::kNoDocument
                                    : it->second.failure;
    return platform::kEFail;
  }
  *out = std::make_unique<FakeDocument>(this, &*it->second.document);
  return platform::kSOk;
}

// Answers a copy, so callers cannot change the stored children.
std::vector<platform::HtmlDocumentHost::ChildWindow>
FakeHtmlDocumentHost::EnumerateChildWindows(platform::WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? std::vector<ChildWindow>{}
                              : it->second.children;
}

std::optional<platform::Rect> FakeHtmlDocumentHost::GetWindowRect(
    platform::WindowHandle window) {
  auto it = rects_.find(window);
  if (it == rects_.end()) return std::nullopt;
  return it->second;
}

}  // namespace velmo
