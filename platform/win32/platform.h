// The Windows backend as a whole: the Win32, UI Automation and COM adapters
// behind every concern of the seam.
//
// Startup makes the process DPI-aware (when user32 offers it), so window
// rectangles, capture and input all speak physical pixels.
//
// Ownership: the Win32Platform owns its adapters; one per process (the
// low-level hooks are process-wide).
// Thread safety: as the concerns.
#ifndef BOX_PLATFORM_WIN32_PLATFORM_H_
#define BOX_PLATFORM_WIN32_PLATFORM_H_

#include "platform/platform.h"
#include "platform/win32/accessibility.h"
#include "platform/win32/capture.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/excel_host.h"
#include "platform/win32/hooks.h"
#include "platform/win32/html_document.h"
#include "platform/win32/input.h"
#include "platform/win32/java_bridge.h"
#include "platform/win32/keyboard_layouts.h"
#include "platform/win32/message_pump.h"
#include "platform/win32/sap_scripting.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"

namespace velmo::platform::win32 {

class Win32Platform : public Platform {
 public:
  std::string_view name() const override { return "win32"; }
  void Startup() override;
  void Shutdown() override {}

  WindowSystem& windows() override { return windows_; }
  ScreenCapture& capture() override { return capture_; }
  InputSink& input() override { return input_; }
  KeyboardLayouts& keyboard_layouts() override { return layouts_; }
  InputHooks& hooks() override { return hooks_; }
  MessagePump& pump() override { return pump_; }
  Clipboard& clipboard() override { return clipboard_; }
  Shell& shell() override { return shell_; }
  Accessibility& accessibility() override { return accessibility_; }
  JavaBridge& java() override { return java_; }
  HtmlDocumentHost* html_documents() override { return &html_documents_; }
  SapScriptingHost* sap_scripting() override { return &sap_scripting_; }
  ExcelHost* excel() override { return &excel_; }

 private:
  Win32WindowSystem windows_;
  Win32ScreenCapture capture_;
  Win32InputSink input_;
  Win32KeyboardLayouts layouts_;
  Win32InputHooks hooks_;
  Win32MessagePump pump_;
  Win32Clipboard clipboard_;
  Win32Shell shell_;
  Win32Accessibility accessibility_;
  Win32JavaBridge java_;
  Win32HtmlDocumentHost html_documents_;
  Win32SapScriptingHost sap_scripting_;
  Win32ExcelHost excel_;
};

}  // namespace velmo::platform::win32

#endif  // BOX_PLATFORM_WIN32_PLATFORM_H_
