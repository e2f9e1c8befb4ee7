// The sim's Java, Internet Explorer, SAP GUI and Excel: a scene describes
// them per window (WindowContent::java_bridge, ie, sap, excel, parsed in
// scene.cc), and the sim hosts build the fakes beside them (platform/fakes)
// from the descriptions of all windows, in the fakes' own formats. This file gathers those descriptions, filling
// in what the window already says (its handle, class and rectangle).
//
// Thread safety: pure functions of their arguments.
#ifndef BOX_PLATFORM_SIM_FAKE_DESCRIPTIONS_H_
#define BOX_PLATFORM_SIM_FAKE_DESCRIPTIONS_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/scene.h"

namespace velmo::platform::sim {

using SceneWindows = std::vector<const WindowContent*>;

// platform/fakes/fake_java_bridge.h: every window whose `java` is set; one that
// is only `true` is a Java window without an accessible context.
nlohmann::json JavaBridgeDescription(const SceneWindows& windows);
// platform/fakes/fake_html_document.h: the windows with `ie`; "rect" defaults
// to the window's.
nlohmann::json HtmlDocumentDescription(const SceneWindows& windows);
// platform/fakes/fake_sap_gui.h: one SAP GUI holding the windows with `sap`, by
// connection and session index; SAP GUI runs when any window has `sap`.
nlohmann::json SapGuiDescription(const SceneWindows& windows);
// platform/fakes/fake_excel.h: the description of one window's `excel`, with
// "window", "className" and "rect" from the window unless it gives them.
nlohmann::json ExcelDescription(const WindowContent& window);

// Builds every fake `window` alone would make, to refuse a scene whose
// descriptions do not follow the fakes' formats. On failure returns false
// and sets `error` to "<field>: <reason>" ("java", "ie", "sap", "excel").
bool CheckFakeDescriptions(const WindowContent& window, std::string* error);

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_FAKE_DESCRIPTIONS_H_
