/*
 * Brings a window forward for input by showing, switching to, foregrounding and focusing it, in
 * that order, unless it already is the foreground window.
 */
#include "driver/input/bring_to_front.h"

#include "core/common/logging.h"

namespace velmo {

void BringToFront(platform::WindowSystem& windows,
                  platform::WindowHandle window) {
  BOX_LOG_TRACE(log::kDriver) << "BringToFront (internal) " << window;
  if (windows.GetForegroundWindow() == window) return;
  windows.ShowWindow(window, windows.IsZoomed(window)
                                 ? platform::ShowCommand::kShow
                                 : platform::ShowCommand::kRestore);
  windows.SwitchToThisWindow(window);
  windows.SetForegroundWindow(window);
  windows.SetFocus(window);
}

}  // namespace velmo
