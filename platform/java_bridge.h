// The Java Access Bridge: which windows belong to Java applications (their
// trees come from the bridge, not from the generic accessibility walk).
//
// The bridge is optional: the driver works without it, and then no window is
// a Java window.
//
// Thread safety: Initialize on the main thread at start-up; the queries from
// any thread.
#ifndef BOX_PLATFORM_JAVA_BRIDGE_H_
#define BOX_PLATFORM_JAVA_BRIDGE_H_

#include "platform/types.h"

namespace velmo::platform {

class JavaBridge {
 public:
  virtual ~JavaBridge() = default;

  // Loads the bridge; false when it is not available.
  virtual bool Initialize() = 0;
  virtual bool IsLoaded() = 0;
  virtual bool IsJavaWindow(WindowHandle window) = 0;
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_JAVA_BRIDGE_H_
