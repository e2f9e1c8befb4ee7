// The sim backend as a whole: one simulated desktop and the adapters that
// present it through every concern of the seam.
//
// Ownership: the SimPlatform owns its desktop and adapters. box.sim reaches
// the desktop through desktop().
// Thread safety: as the concerns; the desktop is safe from any thread.
#ifndef BOX_PLATFORM_SIM_PLATFORM_H_
#define BOX_PLATFORM_SIM_PLATFORM_H_

#include <memory>

#include "platform/platform.h"
#include "platform/sim/accessibility.h"
#include "platform/sim/capture.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/desktop.h"
#include "platform/sim/excel_host.h"
#include "platform/sim/hooks.h"
#include "platform/sim/html_document.h"
#include "platform/sim/input.h"
#include "platform/sim/java_bridge.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/message_pump.h"
#include "platform/sim/sap_scripting.h"
#include "platform/sim/shell.h"
#include "platform/sim/windows.h"

namespace velmo::platform::sim {

class SimPlatform : public Platform {
 public:
  SimPlatform();

  std::string_view name() const override { return "sim"; }
  void Startup() override {}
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
  // Always offered: windows whose scene entries describe no document, SAP
  // GUI or Excel object model answer as windows without one.
  HtmlDocumentHost* html_documents() override { return &html_documents_; }
  SapScriptingHost* sap_scripting() override { return &sap_scripting_; }
  ExcelHost* excel() override { return &excel_; }

  Desktop& desktop() { return desktop_; }

 private:
  Desktop desktop_;
  SimWindowSystem windows_;
  SimScreenCapture capture_;
  SimInputSink input_;
  SimKeyboardLayouts layouts_;
  SimInputHooks hooks_;
  SimMessagePump pump_;
  SimClipboard clipboard_;
  SimShell shell_;
  SimAccessibility accessibility_;
  SimJavaBridge java_;
  SimHtmlDocumentHost html_documents_;
  SimSapScripting sap_scripting_;
  SimExcelHost excel_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_PLATFORM_H_
