// The platform seam: one desktop behind one interface per concern.
//
// The driver's algorithms (driver/) and the addon (addon/) reach the desktop
// only through a Platform; no code outside platform/<backend>/ includes an OS
// header. A backend provides every concern; where its desktop lacks one, the
// concern answers as a desktop without it would (no Java bridge, no icons).
//
// Backends, siblings with the same file names: "sim" (platform/sim, a
// Windows-like desktop in memory), "x11" (platform/x11, the X desktop with
// AT-SPI) and "win32" (platform/win32, Windows builds only).
//
// Ownership: the Platform owns its concerns; references to them stay valid as
// long as the Platform lives. The addon creates one Platform per process at
// load and keeps it until exit.
// Thread safety: see each concern's header.
#ifndef BOX_PLATFORM_PLATFORM_H_
#define BOX_PLATFORM_PLATFORM_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/capture.h"
#include "platform/clipboard.h"
#include "platform/excel_host.h"
#include "platform/hooks.h"
#include "platform/html_document.h"
#include "platform/input.h"
#include "platform/java_bridge.h"
#include "platform/keyboard_layouts.h"
#include "platform/message_pump.h"
#include "platform/sap_scripting.h"
#include "platform/shell.h"
#include "platform/windows.h"

namespace velmo::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // The backend's name ("sim", ...).
  virtual std::string_view name() const = 0;
  // Why the desktop can no longer be reached (its X server went away); no
  // value while it can. Once lost, a backend stays lost, and its concerns
  // answer as a desktop without windows would.
  virtual std::optional<std::string> lost() const { return std::nullopt; }

  // Process-wide preparation at start-up (DPI awareness, graphics libraries)
  // and its undoing at exit, both on the main thread.
  virtual void Startup() = 0;
  virtual void Shutdown() = 0;

  virtual WindowSystem& windows() = 0;
  virtual ScreenCapture& capture() = 0;
  virtual InputSink& input() = 0;
  virtual KeyboardLayouts& keyboard_layouts() = 0;
  virtual InputHooks& hooks() = 0;
  virtual MessagePump& pump() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Shell& shell() = 0;
  virtual Accessibility& accessibility() = 0;
  virtual JavaBridge& java() = 0;

  // Technologies a desktop may lack (Internet Explorer documents, SAP GUI
  // Scripting, Excel's object model): null where it has none, and then their
  // windows are walked as any other.
  virtual HtmlDocumentHost* html_documents() { return nullptr; }
  virtual SapScriptingHost* sap_scripting() { return nullptr; }
  virtual ExcelHost* excel() { return nullptr; }
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_PLATFORM_H_
