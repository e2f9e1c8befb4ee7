// An Internet Explorer document host described as data, for tests (and
// scenes) without a browser. The fake runs no script: it records the scripts
// it was given and answers the read-back with the value the description
// holds (what the page script would have written).
//
// Description (JSON; every key optional unless said otherwise):
//   { "windows": [ {
//       "handle": 500,                       // required
//       "rect": [left, top, right, bottom],
//       "document": { "value": "<page JSON>",
//                     "scriptFails": "window" | "execute",
//                     "readFails": "document3" | "element" | "input" | "value",
//                     "hr": -2147467259 }    // HRESULT of the failing step
//                   | null,                  // no document
//       "failure": "module" | "proc" | "document",  // why there is none
//       "children": [ { "handle": 501, "parent": 500,
//                       "className": "MicrosoftSilverlight",
//                       "rect": [left, top, right, bottom] } ] } ] }
//
// Thread safety: none; one test thread.
#ifndef BOX_PLATFORM_FAKES_FAKE_HTML_DOCUMENT_H_
#define BOX_PLATFORM_FAKES_FAKE_HTML_DOCUMENT_H_

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/html_document.h"

namespace velmo {

class FakeHtmlDocumentHost : public platform::HtmlDocumentHost {
 public:
  // REQUIRES: `description` follows the format above (a malformed one throws
  // nlohmann::json::exception).
  explicit FakeHtmlDocumentHost(const nlohmann::json& description);

  platform::HResult GetDocument(platform::WindowHandle window,
                                std::unique_ptr<platform::HtmlDocument>* out,
                                DocumentFailure* failure) override;
  std::vector<ChildWindow> EnumerateChildWindows(
      platform::WindowHandle window) override;
  std::optional<platform::Rect> GetWindowRect(
      platform::WindowHandle window) override;

  // The scripts run in any document, in order.
  const std::vector<std::u16string>& scripts() const { return scripts_; }
  // Documents handed out and not yet released.
  int open_documents() const { return open_documents_; }

 private:
  struct Document {
    std::u16string value;
    std::string script_fails;
    std::string read_fails;
    platform::HResult hr = platform::kEFail;
  };
  struct Window {
    platform::Rect rect;
    std::optional<Document> document;
    DocumentFailure failure = DocumentFailure::kNoDocument;
    std::vector<ChildWindow> children;
  };
  class FakeDocument;

  std::map<platform::WindowHandle, Window> windows_;
  std::map<platform::WindowHandle, platform::Rect> rects_;
  std::vector<std::u16string> scripts_;
  int open_documents_ = 0;
};

}  // namespace velmo

#endif  // BOX_PLATFORM_FAKES_FAKE_HTML_DOCUMENT_H_
