// The sim's JavaBridge: answers from the simulated desktop
// (platform/sim/desktop.h). Thread safety: as the interface; the desktop
// serializes what it must.
#ifndef BOX_PLATFORM_SIM_JAVA_BRIDGE_H_
#define BOX_PLATFORM_SIM_JAVA_BRIDGE_H_

#include "platform/java_bridge.h"
#include "platform/sim/desktop.h"

namespace velmo::platform::sim {

class SimJavaBridge : public JavaBridge {
 public:
  explicit SimJavaBridge(Desktop& desktop) : desktop_(desktop) {}

  // The sim's bridge is always available; a window's "java" flag says
  // whether it is a Java window.
  bool Initialize() override { return true; }
  bool IsLoaded() override { return true; }
  bool IsJavaWindow(WindowHandle window) override {
    const auto frame = desktop_.frame();
    const WindowEntry* entry = frame->Find(window);
    return entry && entry->content->java;
  }

 private:
  Desktop& desktop_;
};

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_JAVA_BRIDGE_H_
