// The hand-overs of the accessibility walk (driver/accessibility) to the
// trees of other technologies: Internet Explorer documents, SAP GUI windows
// and Excel worksheet windows.
//
// A backend offers a host per technology it has (none on a desktop without
// it); MakeWalkHandOvers turns them into the walk's hooks. A missing host
// leaves its hooks empty, so such windows are walked as any other. The Java
// hand-over needs no hook: the walk reads the platform's bridge itself.
//
// Ownership: the hosts and the SapScripting state must outlive every walk
// that uses the returned hooks; the hooks only point to them.
// Thread safety: as the hosts allow; the hooks run on the walking thread.
#ifndef BOX_DRIVER_HAND_OVERS_HAND_OVERS_H_
#define BOX_DRIVER_HAND_OVERS_HAND_OVERS_H_

#include "driver/accessibility/accessibility_tree.h"
#include "driver/sap/sap_tree.h"
#include "platform/excel_host.h"
#include "platform/html_document.h"
#include "platform/platform.h"

namespace velmo {

struct LegacyHosts {
  platform::HtmlDocumentHost* internet_explorer = nullptr;
  // A SAP GUI state over the backend's scripting host, used on the walking
  // thread only.
  SapScripting* sap = nullptr;
  platform::ExcelHost* excel = nullptr;
};

WalkHandOvers MakeWalkHandOvers(platform::Platform& platform,
                                const LegacyHosts& hosts);

// The hand-overs for the hosts `platform` offers (Platform::html_documents,
// sap_scripting, excel). The SAP GUI state of a scripting host is kept per
// thread, as its automation objects belong to the thread's apartment: it
// lives as long as the apartment it was made in (a walk that begins and ends
// the apartment drops it; a thread whose apartment stays keeps its caches).
WalkHandOvers PlatformHandOvers(platform::Platform& platform);

// The calling thread's SAP GUI state over `host`, made on first use.
SapScripting* ThreadSapState(platform::SapScriptingHost* host);
// Drops the calling thread's SAP GUI states (its apartment is ending).
void EndThreadSapStates();

}  // namespace velmo

#endif  // BOX_DRIVER_HAND_OVERS_HAND_OVERS_H_
