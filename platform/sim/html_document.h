// The sim's Internet Explorer documents: the document host fake of driver/ie
// built from the scene's windows that carry `ie`
// (platform/sim/fake_descriptions.h). Its documents answer the page script
// with the page JSON the scene gives, as the script would have written it.
//
// Thread safety: any thread; the fake and its documents are used under the
// host's mutex, and a document keeps the fake it came from alive across a
// scene change.
#ifndef BOX_PLATFORM_SIM_HTML_DOCUMENT_H_
#define BOX_PLATFORM_SIM_HTML_DOCUMENT_H_

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/html_document.h"
#include "platform/sim/desktop.h"

namespace velmo {
class FakeHtmlDocumentHost;
}

namespace velmo::platform::sim {

class SimHtmlDocumentHost : public HtmlDocumentHost {
 public:
  explicit SimHtmlDocumentHost(Desktop& desktop) : desktop_(desktop) {}

  HResult GetDocument(WindowHandle window, std::unique_ptr<HtmlDocument>* out,
                      DocumentFailure* failure) override;
  std::vector<ChildWindow> EnumerateChildWindows(WindowHandle window) override;
  std::optional<Rect> GetWindowRect(WindowHandle window) override;

 private:
  // REQUIRES: mu_ held.
  std::shared_ptr<FakeHtmlDocumentHost> FakeLocked();

  Desktop& desktop_;
  const std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::shared_ptr<const Scene> scene_;
  std::shared_ptr<FakeHtmlDocumentHost> fake_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_HTML_DOCUMENT_H_
