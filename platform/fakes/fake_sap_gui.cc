/*
 * Builds a tree of fake automation objects, shaped like the SAP GUI scripting model, from a JSON
 * description and exposes its root through a fake running-object-table wrapper. Load first kills
 * every object from the previous load with kSapObjectGone. Builder then creates components,
 * collections, sessions, connections and the scripting engine, and appends each one to objects_ so
 * the next Load can kill them. The root answers GetScriptingEngine under kGetScriptingEngineId
 * with the engine, and CreateRotWrapper hands out a wrapper that returns that root for the name
 * "SAPGUI". The wrapper keeps the root it was given when created, so one made before a later Load
 * still returns the old, killed root.
 */
#include "platform/fakes/fake_sap_gui.h"

#include <string>
#include <utility>

#include "platform/sap_object_model.h"

namespace velmo {
namespace {

using automation::FakeAutomationObject;
using automation::FakeObjectPtr;
using platform::CallStatus;
using platform::InvokeKind;
using platform::Variant;
using Json = nlohmann::json;

// Used both to name GetScriptingEngine on the root and to set or fail its answer, so these must
// agree.
constexpr platform::DispatchId kGetScriptingEngineId = 1001;

// Appends every object it creates to the caller's vector, which owns them; the Builder only points
// at it.
class Builder {
 public:
  explicit Builder(std::vector<FakeObjectPtr>* objects) : objects_(objects) {}

  FakeObjectPtr New() {
    FakeObjectPtr object = FakeAutomationObject::Make();
    objects_->push_back(object);
    return object;
  }

  // A collection object offering count and element at index.
  FakeObjectPtr Collection(std::vector<Variant> items) {
    FakeObjectPtr c = New();
    c->Offer(sap::kCollection)
        .Set(sap::kCount, Variant::Int(static_cast<int64_t>(items.size())))
        .On(sap::kElementAt,
            [items](InvokeKind, const std::vector<Variant>& args,
                    Variant* result) {
              // The index must be an integer in [0, count), so with two items index 2 fails with
              // kDispEBadIndex. The items are captured by value, so the collection is fixed once
              // built.
              if (args.empty() || args[0].type() != Variant::Type::kInt ||
                  args[0].int_value() < 0 ||
                  args[0].int_value() >= static_cast<int64_t>(items.size())) {
                return CallStatus::Failed(platform::kDispEBadIndex);
              }
              *result = items[static_cast<size_t>(args[0].int_value())];
              return CallStatus::Ok();
            });
    return c;
  }

  // Each key that is present adds an interface and its properties. Children are built recursively,
  // depth first, before their container collection is made.
  FakeObjectPtr Component(const Json& j) {
    FakeObjectPtr c = New();
    c->Offer(sap::kComponent)
        .Set(sap::kName, Variant::String(j.value("name", std::string())))
        .Set(sap::kId, Variant::String(j.value("id", std::string())))
        .Set(sap::kTypeName, Variant::String(j.value("type", std::string())))
        .Set(sap::kTypeNumber, Variant::Int(j.value("typeNumber", 0)));
    if (j.contains("handle")) {
      c->Offer(sap::kWindow)
          .Set(sap::kWindowHandle, Variant::Int(j.at("handle").get<int32_t>()));
    }
    if (j.contains("rect")) {
      const Json& r = j.at("rect");
      c->Offer(sap::kVisualComponent)
          .Set(sap::kScreenLeft, Variant::Int(r.at(0).get<int32_t>()))
          .Set(sap::kScreenTop, Variant::Int(r.at(1).get<int32_t>()))
          .Set(sap::kWidth, Variant::Int(r.at(2).get<int32_t>()))
          .Set(sap::kHeight, Variant::Int(r.at(3).get<int32_t>()));
    }
    if (j.contains("children")) {
      std::vector<Variant> children;
      for (const Json& child : j.at("children")) {
        children.push_back(Variant::Object(Component(child)));
      }
      c->Offer(sap::kContainer)
          .Set(sap::kChildren,
               Variant::Object(Collection(std::move(children))));
    }
    // Without "textInterfaces", typeNumber 30 offers kTextField, 42 offers kCheckBox and anything
    // else kTextComponent. An unknown kind name also falls back to kTextComponent.
    if (j.contains("text")) {
      c->Set(sap::kText, Variant::String(j.at("text").get<std::string>()));
      std::vector<std::string> kinds;
      if (j.contains("textInterfaces")) {
        kinds = j.at("textInterfaces").get<std::vector<std::string>>();
      } else {
        const int type = j.value("typeNumber", 0);
        kinds = {type == 30 ? "field" : type == 42 ? "check" : "text"};
      }
      for (const std::string& kind : kinds) {
        c->Offer(kind == "field"   ? sap::kTextField
                 : kind == "other" ? sap::kTextOther
                 : kind == "check" ? sap::kCheckBox
                                   : sap::kTextComponent);
      }
    }
    if (j.contains("checked")) {
      c->Offer(sap::kCheckBox)
          .Set(sap::kSelected, Variant::Bool(j.at("checked").get<bool>()));
    }
    if (j.contains("subType")) {
      c->Offer(sap::kShell)
          .Set(sap::kSubType,
               Variant::String(j.at("subType").get<std::string>()));
    }
    if (j.contains("tree")) Tree(*c, j.at("tree"));
    if (j.contains("grid")) Grid(*c, j.at("grid"));
    if (j.contains("status")) {
      const Json& s = j.at("status");
      c->Offer(sap::kStatusBar)
          .Set(sap::kText, Variant::String(s.value("text", std::string())))
          .Set(sap::kMessageType,
               Variant::String(s.value("type", std::string())));
    }
    // Keys are decimal dispatch ids read with std::stoi, each paired with the HRESULT that member
    // returns.
    if (j.contains("fails")) {
      for (const auto& [id, hr] : j.at("fails").items()) {
        c->Fail(std::stoi(id), hr.get<platform::HResult>());
      }
    }
    return c;
  }

 private:
  // A member taking a node key, answered from `field` of the node.
  static FakeAutomationObject::Handler ByKey(Json nodes, std::string field) {
    // Finds the node whose "key" equals the first argument, which must be a string. A string field
    // is returned as a string and anything else as a 64-bit integer. No match gives kEInvalidArg.
    return [nodes = std::move(nodes), field = std::move(field)](
               InvokeKind, const std::vector<Variant>& args, Variant* result) {
      for (const Json& node : nodes) {
        if (!args.empty() && args[0].type() == Variant::Type::kString &&
            node.value("key", std::string()) == args[0].string_value()) {
          const Json& v = node.at(field);
          *result = v.is_string() ? Variant::String(v.get<std::string>())
                                  : Variant::Int(v.get<int64_t>());
          return CallStatus::Ok();
        }
      }
      return CallStatus::Failed(platform::kEInvalidArg);
    };
  }

  // The all-keys collection keeps description order; a node without "key" throws while building.
  void Tree(FakeAutomationObject& c, const Json& nodes) {
    std::vector<Variant> keys;
    for (const Json& node : nodes) {
      keys.push_back(Variant::String(node.at("key").get<std::string>()));
    }
    c.Offer(sap::kTree)
        .Set(sap::kTreeAllNodeKeys, Variant::Object(Collection(keys)))
        .On(sap::kTreeNodeText, ByKey(nodes, "text"))
        .On(sap::kTreeNodeLeft, ByKey(nodes, "left"))
        .On(sap::kTreeNodeTop, ByKey(nodes, "top"))
        .On(sap::kTreeNodeWidth, ByKey(nodes, "width"))
        .On(sap::kTreeNodeHeight, ByKey(nodes, "height"));
  }

  // Cells are addressed by a row number and a column name. Geometry is made up: left is column
  // index * 100, top is row * 20, and every cell is 100 by 20. For example, row 2 in the second
  // column gives left 100 and top 40.
  void Grid(FakeAutomationObject& c, const Json& grid) {
    const std::vector<std::string> toolbar =
        grid.value("toolbar", std::vector<std::string>());
    const std::vector<std::string> columns =
        grid.value("columns", std::vector<std::string>());
    const Json rows = grid.value("rows", Json::array());
    std::vector<Variant> names;
    for (const std::string& name : columns)
      names.push_back(Variant::String(name));
    // Needs exactly two arguments, the second a string naming a column; the first matching name
    // wins, and -1 means none.
    auto column_of = [columns](const std::vector<Variant>& args) -> int {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (args.size() == 2 && args[1].type() == Variant::Type::kString &&
            args[1].string_value() == columns[i]) {
          return static_cast<int>(i);
        }
      }
      return -1;
    };
    auto cell = [rows, column_of](std::function<Variant(int64_t, int)> answer) {
      return
          [rows, column_of, answer](
              InvokeKind, const std::vector<Variant>& args, Variant* result) {
            const int column = column_of(args);
            // Reading args[0] is only reached after column_of has confirmed two arguments.
            if (column < 0 || args[0].type() != Variant::Type::kInt ||
                args[0].int_value() < 0 ||
                args[0].int_value() >= static_cast<int64_t>(rows.size())) {
              return CallStatus::Failed(platform::kEInvalidArg);
            }
            *result = answer(args[0].int_value(), column);
            return CallStatus::Ok();
          };
    };
    c.Offer(sap::kGridView)
        .Set(sap::kGridToolbarButtonCount,
             Variant::Int(static_cast<int64_t>(toolbar.size())))
        .On(sap::kGridToolbarButtonText,
            [toolbar](InvokeKind, const std::vector<Variant>& args,
                      Variant* result) {
              // An empty argument list becomes -1, so it fails the range check below.
              const int64_t i = args.empty() ? -1 : args[0].int_value();
              if (i < 0 || i >= static_cast<int64_t>(toolbar.size())) {
                return CallStatus::Failed(platform::kEInvalidArg);
              }
              *result = Variant::String(toolbar[static_cast<size_t>(i)]);
              return CallStatus::Ok();
            })
        .Set(sap::kGridRowCount,
             Variant::Int(static_cast<int64_t>(rows.size())))
        .Set(sap::kGridColumnOrder, Variant::Object(Collection(names)))
        .On(sap::kGridCellValue, cell([rows](int64_t row, int column) {
              return Variant::String(
                  rows.at(row).at(column).get<std::string>());
            }))
        .On(sap::kGridCellLeft, cell([](int64_t, int column) {
              return Variant::Int(column * 100);
            }))
        .On(sap::kGridCellTop,
            cell([](int64_t row, int) { return Variant::Int(row * 20); }))
        .On(sap::kGridCellWidth,
            cell([](int64_t, int) { return Variant::Int(100); }))
        .On(sap::kGridCellHeight,
            cell([](int64_t, int) { return Variant::Int(20); }));
  }

  std::vector<FakeObjectPtr>* objects_;
};

// Any name other than "SAPGUI" gives a null object with an Ok status, so a missing object is not
// reported as a failure.
class FakeRotWrapper : public platform::RotWrapper {
 public:
  explicit FakeRotWrapper(FakeObjectPtr sap_gui)
      : sap_gui_(std::move(sap_gui)) {}
  CallStatus GetObject(std::string_view name,
                       platform::AutomationObjectPtr* out) override {
    *out = name == "SAPGUI" ? sap_gui_ : nullptr;
    return CallStatus::Ok();
  }

 private:
  FakeObjectPtr sap_gui_;
};

}  // namespace

// With "running": false the root stays null, so wrappers are still handed out but resolve "SAPGUI"
// to null. "installed" is read before that return, so it is set either way.
void FakeSapGui::Load(const Json& description) {
  for (const FakeObjectPtr& object : objects_) object->Kill(kSapObjectGone);
  objects_.clear();
  sap_gui_ = nullptr;
  installed_ = description.value("installed", true);
  if (!description.value("running", true)) return;

  Builder build(&objects_);
  std::vector<Variant> connections;
  if (description.contains("connections")) {
    for (const Json& c : description.at("connections")) {
      std::vector<Variant> sessions;
      if (c.contains("sessions")) {
        for (const Json& s : c.at("sessions")) {
          std::vector<Variant> windows;
          if (s.contains("windows")) {
            for (const Json& w : s.at("windows")) {
              windows.push_back(Variant::Object(build.Component(w)));
            }
          }
          FakeObjectPtr session = build.New();
          session->Offer(sap::kSession)
              .Set(sap::kChildren,
                   Variant::Object(build.Collection(std::move(windows))));
          sessions.push_back(Variant::Object(session));
        }
      }
      FakeObjectPtr connection = build.New();
      connection->Offer(sap::kConnection)
          .Set(sap::kDisabledByServer,
               Variant::Bool(c.value("disabled", false)))
          .Set(sap::kSessions,
               Variant::Object(build.Collection(std::move(sessions))));
      connections.push_back(Variant::Object(connection));
    }
  }
  // Defaults to 7.70; at least two elements are needed or at throws.
  const std::vector<int> version =
      description.value("version", std::vector<int>{7, 70});
  FakeObjectPtr engine = build.New();
  engine
      ->Set(sap::kConnections,
            Variant::Object(build.Collection(std::move(connections))))
      .Set(sap::kMajorVersion, Variant::Int(version.at(0)))
      .Set(sap::kMinorVersion, Variant::Int(version.at(1)));
  // The engine modes are: "badInterface" leaves out kEngine, "noMethod" leaves the id unnamed
  // although its value is still set, "invokeFails" makes the call fail with kEFail, and any other
  // value gives the normal engine.
  const std::string mode = description.value("engine", std::string("ok"));
  if (mode != "badInterface") engine->Offer(sap::kEngine);

  sap_gui_ = build.New();
  if (mode != "noMethod")
    sap_gui_->Name("GetScriptingEngine", kGetScriptingEngineId);
  if (mode == "invokeFails") {
    sap_gui_->Fail(kGetScriptingEngineId, platform::kEFail);
  } else {
    sap_gui_->Set(kGetScriptingEngineId, Variant::Object(engine));
  }
}

// Every request counts, including those that fail because SAP GUI is not installed.
CallStatus FakeSapGui::CreateRotWrapper(
    std::unique_ptr<platform::RotWrapper>* out) {
  ++wrapper_requests_;
  if (!installed_) {
    // REGDB_E_CLASSNOTREG
    return CallStatus::Failed(static_cast<platform::HResult>(0x80040154));
  }
  *out = std::make_unique<FakeRotWrapper>(sap_gui_);
  return CallStatus::Ok();
}

}  // namespace velmo
