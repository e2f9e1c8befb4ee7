// The sim's Clipboard: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_CLIPBOARD_H_
#define BOX_PLATFORM_SIM_CLIPBOARD_H_

#include "platform/clipboard.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimClipboard : public Clipboard {
 public:
  explicit SimClipboard(Desktop& desktop) : desktop_(desktop) {}

  bool Open(ErrorCode* error) override { return desktop_.OpenClipboard(error); }
  void Close() override { desktop_.CloseClipboard(); }
  ClipboardText GetText() override { return desktop_.GetClipboardText(); }
  ClipboardSetStatus SetText(std::u16string_view text) override {
    return desktop_.SetClipboardText(text);
  }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_CLIPBOARD_H_
