// The x11 backend as a whole: a real X desktop behind every concern of the
// seam. Accessibility is AT-SPI (platform/x11/atspi/) where it is built.
//
// Create() opens the display named by $DISPLAY (or the given name) and fails
// with a message, never a crash, when there is no server.
//
// Ownership: the platform owns its connection and adapters; they are torn
// down before the connection closes.
// Thread safety: as the concerns.
#ifndef BOX_PLATFORM_X11_PLATFORM_H_
#define BOX_PLATFORM_X11_PLATFORM_H_

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/x11/capture.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/hooks.h"
#include "platform/x11/input.h"
#include "platform/x11/keyboard_layouts.h"
#include "platform/x11/message_pump.h"
#include "platform/x11/shell.h"
#include "platform/x11/windows.h"

namespace velmo::platform::x11 {

// A desktop without the Java Access Bridge: Java applications are read
// through AT-SPI as any other, and no window is a Java window.
class NoJavaBridge : public JavaBridge {
 public:
  bool ExistsOnDesktop() const override { return false; }
  bool Initialize() override { return false; }
  bool IsLoaded() override { return false; }
  bool IsJavaWindow(WindowHandle) override { return false; }
};

class X11Platform : public Platform {
 public:
  // Null, with `error` set, when the display cannot be opened.
  static std::unique_ptr<X11Platform> Create(const std::string& display_name,
                                             std::string* error);
  ~X11Platform() override;

  std::string_view name() const override { return "x11"; }
  std::optional<std::string> lost() const override;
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
  Accessibility& accessibility() override { return *accessibility_; }
  JavaBridge& java() override { return java_; }

  X11Connection& connection() { return *connection_; }
  X11ScreenCapture& x11_capture() { return capture_; }
  X11InputHooks& x11_hooks() { return hooks_; }

 private:
  explicit X11Platform(std::unique_ptr<X11Connection> connection);

  std::unique_ptr<X11Connection> connection_;
  X11WindowSystem windows_;
  X11ScreenCapture capture_;
  X11KeyboardLayouts layouts_;
  X11InputHooks hooks_;
  X11InputSink input_;
  X11Clipboard clipboard_;
  X11MessagePump pump_;
  X11Shell shell_;
  std::unique_ptr<Accessibility> accessibility_;
  NoJavaBridge java_;
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_PLATFORM_H_
