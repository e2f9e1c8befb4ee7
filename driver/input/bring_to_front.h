// Bringing a window to the foreground before input is sent to it.
//
// Thread safety: may be called from any thread; the window system answers
// for its own calls.
#ifndef BOX_DRIVER_INPUT_BRING_TO_FRONT_H_
#define BOX_DRIVER_INPUT_BRING_TO_FRONT_H_

#include "platform/types.h"
#include "platform/windows.h"

namespace velmo {

// Does nothing when `window` is already the foreground window. Otherwise
// shows it (restoring it unless it is maximized, so a maximized window stays
// maximized and a minimized one comes back), switches to it, makes it the
// foreground window and gives it the focus. The results of those calls are
// not examined: the desktop may refuse a foreground change.
void BringToFront(platform::WindowSystem& windows,
                  platform::WindowHandle window);

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_BRING_TO_FRONT_H_
