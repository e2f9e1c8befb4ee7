// Internet Explorer pages through MSHTML: the document of an
// "Internet Explorer_Server" window from WM_HTML_GETOBJECT and OLEACC's
// ObjectFromLresult, scripts run through IHTMLWindow2::execScript, input
// values read through IHTMLDocument3 and IHTMLInputElement.
//
// OLEACC.DLL is loaded by name on first use and kept; the message is sent
// with SendMessageTimeout (abort if hung, 1000 ms), so a hung page cannot
// hold the extraction.
//
// Ownership: a document holds one reference on its IHTMLDocument2.
// Thread safety: the extracting thread's COM apartment only.
#ifndef BOX_PLATFORM_WIN32_HTML_DOCUMENT_H_
#define BOX_PLATFORM_WIN32_HTML_DOCUMENT_H_

#include "platform/html_document.h"

namespace velmo::platform::win32 {

class Win32HtmlDocumentHost : public HtmlDocumentHost {
 public:
  HResult GetDocument(WindowHandle window, std::unique_ptr<HtmlDocument>* out,
                      DocumentFailure* failure) override;
  std::vector<ChildWindow> EnumerateChildWindows(WindowHandle window) override;
  std::optional<Rect> GetWindowRect(WindowHandle window) override;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_HTML_DOCUMENT_H_
