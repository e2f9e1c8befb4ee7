/*
 * Every adapter is handed the single desktop member, which is declared first and so is constructed
 * before the adapters that refer to it.
 */
#include "platform/sim/platform.h"

namespace velmo::platform::sim {

SimPlatform::SimPlatform()
    : windows_(desktop_),
      capture_(desktop_),
      input_(desktop_),
      layouts_(desktop_),
      hooks_(desktop_),
      pump_(desktop_),
      clipboard_(desktop_),
      shell_(desktop_),
      accessibility_(desktop_),
      java_(desktop_),
      html_documents_(desktop_),
      sap_scripting_(desktop_),
      excel_(desktop_) {}

}  // namespace velmo::platform::sim
