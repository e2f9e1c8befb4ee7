// The sim's Java, Internet Explorer, SAP GUI and Excel hosts over the scene's
// descriptions: what a load changes, and the locking wrappers around the
// fakes' automation objects.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/hand_overs/hand_overs.h"
#include "driver/java/test_support.h"
#include "platform/fakes/fake_automation_object.h"
#include "platform/fakes/fake_sap_gui.h"
#include "platform/sim/locked_automation_object.h"
#include "platform/sim/platform.h"

namespace velmo::platform::sim {
namespace {

using Json = nlohmann::json;
using velmo::testing::DumpTree;

class LegacyHostsTest : public ::testing::Test {
 protected:
  void Load(const Json& scene) {
    std::string error;
    ASSERT_TRUE(sim_.desktop().Load(scene, &error)) << error;
  }

  SimPlatform sim_;
};

TEST_F(LegacyHostsTest, JavaWindowsAndTheirContextsFollowTheScene) {
  Load(Json::parse(R"({"windows": [
      {"handle": 1, "java": {"context": {"role": "panel", "name": "A"}}},
      {"handle": 2, "java": true},
      {"handle": 3}]})"));
  JavaBridge& java = sim_.java();
  EXPECT_TRUE(java.IsJavaWindow(1));
  EXPECT_TRUE(java.IsJavaWindow(2));
  EXPECT_FALSE(java.IsJavaWindow(3));
  JavaVmId vm = 0;
  JavaObject context = 0;
  ASSERT_TRUE(java.GetAccessibleContextFromHwnd(1, &vm, &context));
  JavaContextInfo info;
  ASSERT_TRUE(java.GetAccessibleContextInfo(vm, context, &info));
  EXPECT_EQ(info.name, u"A");
  EXPECT_FALSE(java.GetAccessibleContextFromHwnd(2, &vm, &context));

  // A new scene: the old context is gone with its window's fake.
  Load(Json::parse(R"({"windows": [
      {"handle": 1, "java": {"context": {"role": "panel", "name": "B"}}}]})"));
  EXPECT_FALSE(java.GetAccessibleContextInfo(vm, context, &info));
  ASSERT_TRUE(java.GetAccessibleContextFromHwnd(1, &vm, &context));
  ASSERT_TRUE(java.GetAccessibleContextInfo(vm, context, &info));
  EXPECT_EQ(info.name, u"B");
}

TEST_F(LegacyHostsTest, DocumentsAnswerThePageTheSceneGivesAsJson) {
  Load(Json::parse(R"({"windows": [
      {"handle": 5, "className": "Internet Explorer_Server",
       "rect": [10, 20, 110, 220],
       "ie": {"document": {"value": {"t": 1, "n": "BODY"}}}}]})"));
  HtmlDocumentHost& host = *sim_.html_documents();
  EXPECT_EQ(host.GetWindowRect(5), (Rect{10, 20, 110, 220}));
  std::unique_ptr<HtmlDocument> document;
  HtmlDocumentHost::DocumentFailure failure{};
  ASSERT_EQ(host.GetDocument(5, &document, &failure), kSOk);
  std::u16string value;
  HtmlDocument::ReadStep step{};
  ASSERT_EQ(document->ReadInputValue(u"velmoDataElement", &value, &step), kSOk);
  EXPECT_EQ(value, uR"({"n":"BODY","t":1})");
  // A second document replaces the first in the caller's hands.
  ASSERT_EQ(host.GetDocument(5, &document, &failure), kSOk);
  // The document outlives a scene that no longer has it.
  Load(Json::object());
  EXPECT_EQ(document->ReadInputValue(u"velmoDataElement", &value, &step), kSOk);
  EXPECT_LT(host.GetDocument(5, &document, &failure), 0);
}

// Calls the SAP GUI object's scripting engine getter; true when it answers.
bool EngineAnswers(const AutomationObjectPtr& sap_gui) {
  DispatchId id = 0;
  if (!sap_gui->GetIdOfName("GetScriptingEngine", &id).ok()) return false;
  Variant engine;
  return sap_gui->Invoke(id, InvokeKind::kMethod, {}, &engine).ok() &&
         engine.type() == Variant::Type::kObject && engine.object_value();
}

TEST_F(LegacyHostsTest, SapGuiRunsWithItsWindowsAndItsObjectsDieWithTheScene) {
  SapScriptingHost& host = *sim_.sap_scripting();
  std::unique_ptr<RotWrapper> wrapper;
  ASSERT_TRUE(host.CreateRotWrapper(&wrapper).ok());
  AutomationObjectPtr sap_gui;
  ASSERT_TRUE(wrapper->GetObject("SAPGUI", &sap_gui).ok());
  EXPECT_EQ(sap_gui, nullptr) << "no SAP GUI window, no SAP GUI running";

  Load(Json::parse(R"({"windows": [{"handle": 9, "sap": {}}]})"));
  ASSERT_TRUE(host.CreateRotWrapper(&wrapper).ok());
  ASSERT_TRUE(wrapper->GetObject("SAPGUI", &sap_gui).ok());
  ASSERT_NE(sap_gui, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<LockedAutomationObject>(sap_gui),
            nullptr);
  EXPECT_TRUE(EngineAnswers(sap_gui));

  // The next scene's SAP GUI is another one: the old objects are closed.
  Load(Json::parse(R"({"windows": [{"handle": 9, "sap": {}}]})"));
  ASSERT_TRUE(host.CreateRotWrapper(&wrapper).ok());
  EXPECT_FALSE(EngineAnswers(sap_gui));
}

TEST_F(LegacyHostsTest, ExcelWindowsAreThoseOfTheSceneWithTheirClasses) {
  Load(Json::parse(R"({"windows": [
      {"handle": 7, "className": "EXCEL7", "rect": [0, 0, 400, 300],
       "excel": {"parent": 6, "parentRect": [0, 0, 500, 400]}},
      {"handle": 8, "className": "EXCEL7"}]})"));
  ExcelHost& host = *sim_.excel();
  EXPECT_EQ(host.GetClassName(8), "EXCEL7");
  AutomationObjectPtr model;
  EXPECT_TRUE(host.GetNativeObjectModel(7, &model).ok());
  EXPECT_NE(model, nullptr);
  EXPECT_FALSE(host.GetNativeObjectModel(8, &model).ok());
  WindowHandle parent = kNoWindow;
  ASSERT_TRUE(host.GetParent(7, &parent).ok());
  EXPECT_EQ(parent, 6);
  EXPECT_EQ(host.GetWindowRect(6), (Rect{0, 0, 500, 400}));
  EXPECT_FALSE(host.GetParent(8, &parent).ok());
  EXPECT_EQ(host.GetLogPixelsX(), 96);
}

// An application of each technology: a document window shown by a pane of
// its frame, a SAP GUI window and a worksheet window.
constexpr char kLegacyScene[] = R"({"windows": [
  {"handle": 10, "title": "Portal", "processId": 10, "rect": [0, 0, 400, 300],
   "element": {"controlType": "window", "children": [
     {"controlType": "pane", "handle": 11}]}},
  {"handle": 11, "className": "Internet Explorer_Server", "processId": 10,
   "visible": false, "rect": [0, 0, 400, 300],
   "ie": {"document": {"value": {"t": 1, "n": "BODY", "a": {},
                                 "b": [0, 0, 300, 400]}}}},
  {"handle": 20, "title": "SAP", "processId": 20, "rect": [0, 0, 400, 300],
   "element": {"controlType": "window"},
   "sap": {"window": {"children": [
     {"name": "usr", "typeNumber": 74, "children": [
       {"name": "txt", "typeNumber": 31, "text": "alice"}]}]}}},
  {"handle": 30, "title": "Book", "className": "EXCEL7", "processId": 30,
   "rect": [0, 0, 400, 300], "element": {"controlType": "pane"},
   "excel": {"panes": [{"rows": 2, "columns": 2}],
             "cells": [{"at": [1, 1], "value": "x"}]}}]})";

// Walks of every technology on several threads while the scene is reloaded:
// no walk may crash or hang (under ASan a fake used after its scene is gone
// would show). A reload in the middle of a walk is a program closed and
// started again, so such a walk may come back without its subtree; once the
// reloads stop, every window gives its whole subtree again (the SAP window
// cache drops the objects of the closed SAP GUI).
TEST_F(LegacyHostsTest, WalksOnManyThreadsSurviveReloads) {
  const Json scene = Json::parse(kLegacyScene);
  Load(scene);
  tree_utils::ExtractSettings settings;
  settings.enableInternetExplorer = settings.enableSap = settings.enableExcel =
      true;
  auto walk = [&](platform::WindowHandle window) {
    return DumpTree(
        *GetAccessibilityTree(sim_, window, settings, PlatformHandOvers(sim_)));
  };
  const std::vector<std::pair<platform::WindowHandle, const char*>> expected = {
      {10, "<subdriver=ie>(BODY"}, {20, "<subdriver=sap>(usr"}, {30, "Cell"}};
  for (const auto& [window, part] : expected) {
    const std::string tree = walk(window);
    EXPECT_NE(tree.find(part), std::string::npos) << tree;
  }

  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    for (const auto& [window, part] : expected) {
      threads.emplace_back([&walk, window = window] {
        for (int i = 0; i < 20; ++i) {
          const std::string tree = walk(window);
          EXPECT_NE(tree.find("handle=" + std::to_string(window)),
                    std::string::npos)
              << tree;
        }
      });
    }
  }
  for (int i = 0; i < 20; ++i) Load(scene);
  for (std::thread& thread : threads) thread.join();

  for (const auto& [window, part] : expected) {
    const std::string tree = walk(window);
    EXPECT_NE(tree.find(part), std::string::npos) << tree;
  }
}

TEST(LockedAutomationObjectTest, WrapsWhatComesOutAndUnwrapsWhatGoesIn) {
  auto inner = automation::FakeAutomationObject::Make();
  auto child = automation::FakeAutomationObject::Make();
  child->Set(1, Variant::Int(42));
  bool saw_inner = false;
  inner->Set(10, Variant::Object(child))
      .Set(11, Variant::Array({1, 2}, {Variant::Object(child), Variant()}))
      .On(12, [&](InvokeKind, const std::vector<Variant>& arguments, Variant*) {
        saw_inner = arguments.at(0).object_value() == child;
        return CallStatus::Ok();
      });
  AutomationLock lock;
  AutomationObjectPtr locked = LockObject(inner, lock);

  Variant out;
  ASSERT_TRUE(locked->Invoke(10, InvokeKind::kPropertyGet, {}, &out).ok());
  const AutomationObjectPtr wrapped = out.object_value();
  EXPECT_NE(std::dynamic_pointer_cast<LockedAutomationObject>(wrapped),
            nullptr);
  Variant value;
  ASSERT_TRUE(wrapped->Invoke(1, InvokeKind::kPropertyGet, {}, &value).ok());
  EXPECT_EQ(value.int_value(), 42);

  ASSERT_TRUE(locked->Invoke(11, InvokeKind::kPropertyGet, {}, &out).ok());
  EXPECT_NE(std::dynamic_pointer_cast<LockedAutomationObject>(
                out.At(1, 1)->object_value()),
            nullptr);
  EXPECT_EQ(out.At(1, 2)->type(), Variant::Type::kEmpty);

  // A fake that compares its own objects sees them, not the wrappers.
  ASSERT_TRUE(
      locked
          ->Invoke(12, InvokeKind::kMethod, {Variant::Object(wrapped)}, nullptr)
          .ok());
  EXPECT_TRUE(saw_inner);

  // Calls from many threads are serialized on the fake (ASan/TSan builds
  // see the fake's log written without overlap).
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      Variant v;
      for (int i = 0; i < 200; ++i) {
        wrapped->Invoke(1, InvokeKind::kPropertyGet, {}, &v);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(child->log().size(), 801u);
}

}  // namespace
}  // namespace velmo::platform::sim
