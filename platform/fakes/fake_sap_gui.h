// A SAP GUI described as data, for tests (and scenes) without SAP GUI: its
// connections, sessions and windows, and each window's components, built as
// automation objects that answer SAP GUI Scripting's interface ids and
// dispatch ids (platform/sap_object_model.h).
//
// Description (JSON; every key optional):
//   { "installed": true,          // false: the ROT wrapper cannot be made
//     "running": true,            // false: no "SAPGUI" object
//     "engine": "ok" | "noMethod" | "invokeFails" | "badInterface",
//     "version": [7, 70],
//     "connections": [ { "disabled": false,        // scripting off on server
//                        "sessions": [ { "windows": [ <component> ] } ] } ] }
//   <component>:
//   { "name": "wnd[0]", "id": "/app/con[0]/ses[0]/wnd[0]",
//     "type": "GuiMainWindow", "typeNumber": 21,
//     "handle": 300,                          // windows: the window handle
//     "rect": [left, top, width, height],     // a visual component
//     "children": [ <component> ],            // a container
//     "text": "...",                          // with the text interfaces of
//     "textInterfaces": ["field", "text", "other", "check"],  // default: by
//                                             // type number
//     "checked": false,
//     "subType": "Tree" | "GridView" | ...,   // a shell
//     "tree": [ { "key", "text", "left", "top", "width", "height" } ],
//     "grid": { "toolbar": ["Sort"], "columns": ["A", "B"],
//               "rows": [["a0", "b0"], ...] },  // cells 100 x 20 pixels
//     "status": { "text": "Saved", "type": "S" },  // a status bar
//     "fails": { "<dispatch id>": <HRESULT> } }    // that member fails
//
// Load() replaces the description; the objects of the previous one then fail
// every call, as those of closed windows do.
//
// Thread safety: none; one test thread.
#ifndef BOX_PLATFORM_FAKES_FAKE_SAP_GUI_H_
#define BOX_PLATFORM_FAKES_FAKE_SAP_GUI_H_

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/fakes/fake_automation_object.h"
#include "platform/sap_scripting.h"

namespace velmo {

// RPC_S_SERVER_UNAVAILABLE as an HRESULT: the answer of a closed window.
inline constexpr platform::HResult kSapObjectGone =
    static_cast<platform::HResult>(0x800706BA);

class FakeSapGui : public platform::SapScriptingHost {
 public:
  explicit FakeSapGui(const nlohmann::json& description) { Load(description); }

  // REQUIRES: `description` follows the format above (a malformed one throws
  // nlohmann::json::exception).
  void Load(const nlohmann::json& description);

  platform::CallStatus CreateRotWrapper(
      std::unique_ptr<platform::RotWrapper>* out) override;

  int wrapper_requests() const { return wrapper_requests_; }

 private:
  bool installed_ = true;
  automation::FakeObjectPtr sap_gui_;  // null: not running
  std::vector<automation::FakeObjectPtr> objects_;
  int wrapper_requests_ = 0;
};

}  // namespace velmo

#endif  // BOX_PLATFORM_FAKES_FAKE_SAP_GUI_H_
