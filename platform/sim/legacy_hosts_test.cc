// The sim's Java, Internet Explorer, SAP GUI and Excel hosts over the scene's
// descriptions: what a load changes, and the locking wrappers around the
// fakes' automation objects.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/automation/fake_automation_object.h"
#include "driver/sap/fake_sap_gui.h"
#include "platform/sim/locked_automation_object.h"
#include "platform/sim/platform.h"

namespace velmo::platform::sim {
namespace {

using Json = nlohmann::json;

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
