// The document behind an "Internet Explorer_Server" window: run a script in
// the page, read an input element's value back, and the window's child
// windows (where Java applets and Silverlight controls live).
//
// Each operation reports which of its steps failed, so the caller can say
// exactly what went wrong (the steps are those of the MSHTML interfaces:
// IHTMLDocument2, IHTMLWindow2, IHTMLDocument3, IHTMLInputElement).
//
// Ownership: a document is owned by its caller and released when destroyed.
// Thread safety: the host and its documents are used on the extracting
// thread only (its COM apartment).
#ifndef BOX_PLATFORM_HTML_DOCUMENT_H_
#define BOX_PLATFORM_HTML_DOCUMENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace velmo::platform {

class HtmlDocument {
 public:
  virtual ~HtmlDocument() = default;

  enum class ScriptStep {
    kParentWindow,  // the document's parent window (IHTMLWindow2)
    kExecute,       // execScript in the language "JavaScript"
  };
  // Runs `script` in the page. On failure `failed_step` names the step.
  virtual HResult RunScript(std::u16string_view script,
                            ScriptStep* failed_step) = 0;

  enum class ReadStep {
    kDocument3,     // QueryInterface for IHTMLDocument3
    kElement,       // getElementById: failed, or no such element
    kInputElement,  // QueryInterface for IHTMLInputElement
    kValue,         // reading the value
  };
  // The value of the input element with id `id`. On failure `failed_step`
  // names the step.
  virtual HResult ReadInputValue(std::u16string_view id, std::u16string* value,
                                 ReadStep* failed_step) = 0;
};

class HtmlDocumentHost {
 public:
  virtual ~HtmlDocumentHost() = default;

  enum class DocumentFailure {
    kNoAccessibilityModule,  // OLEACC.DLL cannot be loaded
    kNoObjectFromLresult,    // the module lacks ObjectFromLresult
    kNoDocument,             // WM_HTML_GETOBJECT / ObjectFromLresult failed
  };
  // The window's document: WM_HTML_GETOBJECT sent with SendMessageTimeout
  // (abort if hung, 1000 ms), then ObjectFromLresult for IHTMLDocument2.
  virtual HResult GetDocument(WindowHandle window,
                              std::unique_ptr<HtmlDocument>* out,
                              DocumentFailure* failure) = 0;

  struct ChildWindow {
    WindowHandle handle = kNoWindow;
    WindowHandle parent = kNoWindow;  // GetParent
    std::u16string class_name;        // GetClassNameW into 23 units
  };
  // EnumChildWindows: every descendant window, in enumeration order.
  virtual std::vector<ChildWindow> EnumerateChildWindows(
      WindowHandle window) = 0;

  virtual std::optional<Rect> GetWindowRect(WindowHandle window) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_HTML_DOCUMENT_H_
