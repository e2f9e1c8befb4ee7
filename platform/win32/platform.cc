#include "platform/win32/platform.h"

#include "core/common/logging.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {

void Win32Platform::Startup() {
  // Looked up rather than linked: older systems lack it, and then the
  // process simply stays unaware.
  HMODULE user32 = GetModuleHandleW(L"User32.dll");
  using SetDpiAwareFn = BOOL(WINAPI*)();
  const auto set_dpi_aware =
      reinterpret_cast<SetDpiAwareFn>(reinterpret_cast<void*>(
          user32 ? GetProcAddress(user32, "SetProcessDPIAware") : nullptr));
  if (set_dpi_aware != nullptr) {
    BOX_LOG_TRACE(log::kDriver) << "Enable DPI Awareness";
    set_dpi_aware();
  }
}

}  // namespace velmo::platform::win32
