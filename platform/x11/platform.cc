#include "platform/x11/platform.h"

#include <poll.h>

#ifdef BOX_HAVE_ATSPI
#include "platform/x11/atspi/accessibility.h"
#endif

namespace velmo::platform::x11 {
namespace {

#ifndef BOX_HAVE_ATSPI
// Built without AT-SPI: no automation, so every tree is its root alone.
class NoAccessibility : public Accessibility {
 public:
  HResult InitializeThread() override { return kSOk; }
  void UninitializeThread() override {}
  HResult CreateAutomation(std::unique_ptr<Automation>*) override {
    return kEFail;
  }
};
#endif

}  // namespace

std::unique_ptr<X11Platform> X11Platform::Create(
    const std::string& display_name, std::string* error) {
  std::unique_ptr<X11Connection> connection =
      X11Connection::Open(display_name, error);
  if (connection == nullptr) return nullptr;
  return std::unique_ptr<X11Platform>(new X11Platform(std::move(connection)));
}

X11Platform::X11Platform(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)),
      windows_(*connection_),
      capture_(*connection_),
      layouts_(*connection_),
      hooks_(connection_->name(), layouts_),
      input_(*connection_, layouts_, hooks_),
      clipboard_(*connection_),
      pump_(*connection_, layouts_, clipboard_) {
#ifdef BOX_HAVE_ATSPI
  accessibility_ = std::make_unique<AtspiAccessibility>(AtspiWindowSource{
      .facts = [this](WindowHandle w) -> std::optional<AtspiWindowFacts> {
        if (!windows_.IsWindow(w)) return std::nullopt;
        return AtspiWindowFacts{windows_.GetWindowProcessId(w),
                                windows_.GetTitle(w),
                                windows_.GetWindowRect(w).value_or(Rect{})};
      },
      .windows = [this] { return windows_.EnumerateWindows(); },
      .pid =
          [this](WindowHandle w) { return windows_.GetWindowProcessId(w); }});
#else
  accessibility_ = std::make_unique<NoAccessibility>();
#endif
}

X11Platform::~X11Platform() = default;

std::optional<std::string> X11Platform::lost() const {
  if (!connection_->lost()) {
    // A server gone away hangs up the socket: a round trip then tells Xlib,
    // so that the first call after the loss already says so.
    pollfd fd{ConnectionNumber(connection_->display()), 0, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & (POLLHUP | POLLERR))) {
      return std::nullopt;
    }
    auto lock = connection_->Lock();
    XSync(connection_->display(), False);
    if (!connection_->lost()) return std::nullopt;
  }
  return "The X display \"" + connection_->name() +
         "\" is lost: its server went away";
}

}  // namespace velmo::platform::x11
