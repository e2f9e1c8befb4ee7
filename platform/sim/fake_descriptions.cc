/*
 * Turns the scene's per-window descriptions into the JSON each fake's constructor takes: the Java,
 * Internet Explorer and SAP builders merge all windows passed in, while Excel is built for one
 * window at a time. Each copies the window's own JSON and fills only the keys it lacks from the
 * window's handle, class or rectangle, so a scene can override them. CheckFakeDescriptions runs
 * these builders on a single window and constructs the matching fakes, so a bad description fails
 * at load rather than inside a host.
 */
#include "platform/sim/fake_descriptions.h"

#include <exception>
#include <map>
#include <utility>

#include "platform/fakes/fake_excel.h"
#include "platform/fakes/fake_html_document.h"
#include "platform/fakes/fake_java_bridge.h"
#include "platform/fakes/fake_sap_gui.h"

namespace velmo::platform::sim {
namespace {

using Json = nlohmann::json;

// Connections and sessions are few; a larger index is a mistake, not a
// desktop.
constexpr int64_t kMaxSapIndex = 15;

// Rectangle as [left, top, right, bottom]; the SAP builder writes width and height instead.
Json Corners(const Rect& r) {
  return Json::array({r.left, r.top, r.right, r.bottom});
}

}  // namespace

Json JavaBridgeDescription(const SceneWindows& windows) {
  Json list = Json::array();
  for (const WindowContent* w : windows) {
    if (!w->java) continue;
    // A window with `java` but no bridge description still gets an entry, with a null context.
    Json entry = w->java_bridge ? *w->java_bridge : Json::object();
    entry["handle"] = w->handle;
    entry["java"] = true;
    if (!entry.contains("context")) entry["context"] = nullptr;
    list.push_back(std::move(entry));
  }
  return Json{{"loaded", true}, {"windows", std::move(list)}};
}

Json HtmlDocumentDescription(const SceneWindows& windows) {
  Json list = Json::array();
  for (const WindowContent* w : windows) {
    if (!w->ie) continue;
    Json entry = *w->ie;
    entry["handle"] = w->handle;
    if (!entry.contains("rect")) entry["rect"] = Corners(w->rect);
    list.push_back(std::move(entry));
  }
  return Json{{"windows", std::move(list)}};
}

Json SapGuiDescription(const SceneWindows& windows) {
  // connection -> (disabled, session -> windows)
  std::map<int64_t, std::pair<bool, std::map<int64_t, Json>>> connections;
  for (const WindowContent* w : windows) {
    if (!w->sap) continue;
    const Json& d = *w->sap;
    // Missing indexes default to 0; once any window of a connection sets `disabled`, the whole
    // connection is disabled.
    const int64_t c = d.value("connection", int64_t{0});
    const int64_t s = d.value("session", int64_t{0});
    auto& [disabled, sessions] = connections[c];
    disabled = disabled || d.value("disabled", false);
    Json& list = sessions[s];
    if (list.is_null()) list = Json::array();
    // Names count within the session: the first window under connection 0, session 1 becomes
    // wnd[0] with id /app/con[0]/ses[1]/wnd[0], the next becomes wnd[1].
    const std::string name = "wnd[" + std::to_string(list.size()) + "]";
    Json component = d.value("window", Json::object());
    if (!component.contains("handle")) component["handle"] = w->handle;
    if (!component.contains("name")) component["name"] = name;
    if (!component.contains("id")) {
      component["id"] = "/app/con[" + std::to_string(c) + "]/ses[" +
                        std::to_string(s) + "]/" + name;
    }
    if (!component.contains("type")) component["type"] = "GuiMainWindow";
    if (!component.contains("typeNumber")) component["typeNumber"] = 21;
    if (!component.contains("rect")) {
      component["rect"] = Json::array(
          {w->rect.left, w->rect.top, w->rect.Width(), w->rect.Height()});
    }
    list.push_back(std::move(component));
  }
  Json list = Json::array();
  for (auto& [index, connection] : connections) {
    // Indexes name positions: the connections and sessions before a named
    // one exist, empty.
    while (static_cast<int64_t>(list.size()) < index) {
      // For example, windows only under connection 2 first add two connections that have empty
      // sessions and no disabled flag.
      list.push_back(Json{{"sessions", Json::array()}});
    }
    // Scripting disabled by the server: the connection is there, flagged,
    // but none of its sessions can be reached through scripting.
    Json sessions = Json::array();
    for (auto& [session, windows_of_session] : connection.second) {
      if (connection.first) break;
      // The same padding for sessions: windows only in session 2 yield two empty sessions before
      // it.
      while (static_cast<int64_t>(sessions.size()) < session) {
        sessions.push_back(Json{{"windows", Json::array()}});
      }
      sessions.push_back(Json{{"windows", std::move(windows_of_session)}});
    }
    list.push_back(Json{{"disabled", connection.first},
                        {"sessions", std::move(sessions)}});
  }
  // SAP GUI is always reported installed, but running only when some window has `sap`.
  const bool running = !list.empty();
  return Json{{"installed", true},
              {"running", running},
              {"connections", std::move(list)}};
}

Json ExcelDescription(const WindowContent& window) {
  // A window without `excel` still gets a description holding its handle, class and rectangle.
  Json d = window.excel ? *window.excel : Json::object();
  d["window"] = window.handle;
  if (!d.contains("className")) d["className"] = window.class_name;
  if (!d.contains("rect")) d["rect"] = Corners(window.rect);
  return d;
}

bool CheckFakeDescriptions(const WindowContent& window, std::string* error) {
  const SceneWindows alone = {&window};
  // Names the step in progress, so the catch can report which fake rejected the description.
  const char* field = "java";
  try {
    // Each fake is built and dropped at once; only whether its constructor throws matters.
    if (window.java_bridge) FakeJavaBridge bridge(JavaBridgeDescription(alone));
    field = "ie";
    if (window.ie) FakeHtmlDocumentHost ie(HtmlDocumentDescription(alone));
    field = "sap";
    if (window.sap) {
      // Checked before building because SapGuiDescription pads up to these indexes; a non-integer,
      // a negative value or one above 15, such as session 16, is refused with "sap.session: must
      // be an index from 0 to 15".
      for (const char* key : {"connection", "session"}) {
        const Json index = window.sap->value(key, Json(0));
        if (!index.is_number_integer() || index.get<int64_t>() < 0 ||
            index.get<int64_t>() > kMaxSapIndex) {
          *error = std::string("sap.") + key + ": must be an index from 0 to " +
                   std::to_string(kMaxSapIndex);
          return false;
        }
      }
      FakeSapGui sap(SapGuiDescription(alone));
    }
    field = "excel";
    if (window.excel) FakeExcel excel(ExcelDescription(window));
  } catch (const std::exception& e) {
    *error = std::string(field) + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace velmo::platform::sim
