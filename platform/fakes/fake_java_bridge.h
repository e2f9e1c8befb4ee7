// A Java Access Bridge described as data, for tests (and scenes) that need
// Java windows without a Java virtual machine.
//
// Description (JSON; every key optional unless said otherwise):
//   { "loaded": true,
//     "windows": [ { "handle": 100,          // required
//                    "java": true,           // IsJavaWindow
//                    "vm": 1,
//                    "context": <context> | null } ] }   // null: no context
//   <context>:
//   { "role": "push button",                // role and role in English
//     "name": "", "description": "", "states": "",
//     "rect": [x, y, width, height],
//     "childrenCount": n,                   // default: the children's number
//     "infoFails": false,                   // GetAccessibleContextInfo fails
//     "text": { "value": "abc", "count": n, // default: the value's length
//               "caret": 0, "sentence": "",
//               "selection": [start, end, "text"],  // absent: query fails
//               "fails": ["info" | "range" | "items" | "selection"] },
//     "values": { "current": "5", "max": "10", "min": "0" },  // absent: fails
//     "table": <table>,
//     "children": [ <context> | null ] }    // null: the child cannot be had
//   <table>: { "rows": r, "columns": c,
//              "cells": [ <cell>, ... ],    // row by row; missing: cell fails
//              "columnHeader": <table>, "rowHeader": <table> }
//   <cell>:  { "row": i, "column": j,        // default: the cell's position
//              "rowExtent": 1, "columnExtent": 1, "selected": false,
//              "fails": false, "name": "", "description": "", "rect": [...] }
//
// Every object handed out gets a fresh handle, as the bridge's do, and stays
// counted until released, so tests can check that nothing leaks.
//
// Thread safety: none; one test thread.
#ifndef BOX_PLATFORM_FAKES_FAKE_JAVA_BRIDGE_H_
#define BOX_PLATFORM_FAKES_FAKE_JAVA_BRIDGE_H_

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/java_bridge.h"

namespace velmo {

class FakeJavaBridge : public platform::JavaBridge {
 public:
  // REQUIRES: `description` follows the format above (a malformed one throws
  // nlohmann::json::exception).
  explicit FakeJavaBridge(const nlohmann::json& description);
  ~FakeJavaBridge() override;

  bool Initialize() override { return loaded_; }
  bool IsLoaded() override { return loaded_; }
  bool IsJavaWindow(platform::WindowHandle window) override;

  bool GetAccessibleContextFromHwnd(platform::WindowHandle window,
                                    platform::JavaVmId* vm,
                                    platform::JavaObject* context) override;
  void ReleaseJavaObject(platform::JavaVmId vm,
                         platform::JavaObject object) override;
  bool GetAccessibleContextInfo(platform::JavaVmId vm,
                                platform::JavaObject context,
                                platform::JavaContextInfo* info) override;
  platform::JavaObject GetAccessibleChildFromContext(
      platform::JavaVmId vm, platform::JavaObject context,
      int32_t index) override;
  bool GetAccessibleTableInfo(platform::JavaVmId vm,
                              platform::JavaObject context,
                              platform::JavaTableInfo* info) override;
  bool GetAccessibleTableColumnHeader(platform::JavaVmId vm,
                                      platform::JavaObject context,
                                      platform::JavaTableInfo* info) override;
  bool GetAccessibleTableRowHeader(platform::JavaVmId vm,
                                   platform::JavaObject context,
                                   platform::JavaTableInfo* info) override;
  bool GetAccessibleTableCellInfo(platform::JavaVmId vm,
                                  platform::JavaObject table, int32_t row,
                                  int32_t column,
                                  platform::JavaTableCellInfo* info) override;
  bool GetAccessibleTextInfo(platform::JavaVmId vm,
                             platform::JavaObject context, int32_t x, int32_t y,
                             platform::JavaTextInfo* info) override;
  bool GetAccessibleTextRange(platform::JavaVmId vm,
                              platform::JavaObject context, int32_t start,
                              int32_t end, std::u16string* text) override;
  bool GetAccessibleTextItems(platform::JavaVmId vm,
                              platform::JavaObject context, int32_t index,
                              platform::JavaTextItems* items) override;
  bool GetAccessibleTextSelectionInfo(
      platform::JavaVmId vm, platform::JavaObject context,
      platform::JavaTextSelection* info) override;
  bool GetCurrentAccessibleValue(platform::JavaVmId vm,
                                 platform::JavaObject context,
                                 std::u16string* value) override;
  bool GetMaximumAccessibleValue(platform::JavaVmId vm,
                                 platform::JavaObject context,
                                 std::u16string* value) override;
  bool GetMinimumAccessibleValue(platform::JavaVmId vm,
                                 platform::JavaObject context,
                                 std::u16string* value) override;

  // Objects handed out and not yet released.
  size_t outstanding() const { return objects_.size(); }
  // Releases of handles that were not outstanding.
  int bad_releases() const { return bad_releases_; }
  // Calls of GetAccessibleChildFromContext so far.
  int child_requests() const { return child_requests_; }

  struct Context;
  struct Table;

 private:
  struct Window {
    bool java = true;
    platform::JavaVmId vm = 1;
    std::shared_ptr<Context> context;
  };
  struct Object {
    Context* context = nullptr;
    Table* table = nullptr;
  };

  platform::JavaObject Hand(Context* context, Table* table);
  Context* FindContext(platform::JavaObject handle) const;
  // which: 0 the table, 1 its column header, 2 its row header.
  bool TableQuery(platform::JavaObject context, int which,
                  platform::JavaTableInfo* info);

  bool loaded_ = true;
  std::map<platform::WindowHandle, Window> windows_;
  std::map<platform::JavaObject, Object> objects_;
  platform::JavaObject next_handle_ = 0x1000;
  int bad_releases_ = 0;
  int child_requests_ = 0;
};

}  // namespace velmo

#endif  // BOX_PLATFORM_FAKES_FAKE_JAVA_BRIDGE_H_
