// An Excel described as data, for tests (and scenes) without Excel: a
// worksheet window and its desktop facts, and an object model answering
// Excel's interface ids and dispatch ids (platform/excel_object_model.h) for
// one workbook whose sheets have uniform row heights and column widths.
//
// Description (JSON; every key optional):
//   { "window": 700, "className": "EXCEL7", "rect": [l, t, r, b],
//     "parent": 699, "parentRect": [l, t, r, b],  // parent 0: none
//     "version": "16.0", "ppi": [96, 96],
//     "connectFailures": 0,      // first attempts to reach the object model
//     "copyFailures": 0,         // first CopyPicture calls that fail
//     "clipboardFailures": 0,    // first OpenClipboard calls that fail
//     "folders": ["C:\\out"],    // folders that exist
//     "workbook": "Book1.xlsx",
//     "sheets": [ "Sheet1" | { "name": "Sheet1", "usedRange": "$A$1:$C$3" } ],
//     "active": 0,               // index of the active sheet
//     "activeCell": [row, column],
//     "rowHeight": 15, "columnWidth": 48,        // points
//     "panes": [ { "row": 1, "column": 1, "rows": 3, "columns": 4 } ],
//     "cells": [ { "at": [row, column], "value": 2 | "abc" | true |
//                  { "error": true }, "formula": "=1+1",
//                  "numberFormat": "0.00", "numberFormatFails": false,
//                  "interior": 255, "font": 0 } ] }
//   Cells live on the active sheet. A cell's formula reads as its value's
//   text when none is given; interior and font default to white and black.
//
// Thread safety: none; one test thread.
#ifndef BOX_PLATFORM_FAKES_FAKE_EXCEL_H_
#define BOX_PLATFORM_FAKES_FAKE_EXCEL_H_

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/excel_host.h"

namespace velmo {

class FakeExcel : public platform::ExcelHost {
 public:
  // REQUIRES: `description` follows the format above (a malformed one throws
  // nlohmann::json::exception).
  explicit FakeExcel(const nlohmann::json& description);
  ~FakeExcel() override;

  std::string GetClassName(platform::WindowHandle window) override;
  platform::CallStatus GetNativeObjectModel(
      platform::WindowHandle window,
      platform::AutomationObjectPtr* out) override;
  platform::CallStatus GetParent(platform::WindowHandle window,
                                 platform::WindowHandle* parent) override;
  std::optional<platform::Rect> GetWindowRect(
      platform::WindowHandle window) override;
  int32_t GetLogPixelsX() override;
  int32_t GetLogPixelsY() override;
  platform::CallStatus OpenClipboard(platform::WindowHandle owner) override;
  void CloseClipboard() override;
  platform::CallStatus GetClipboardBitmap(Image* image) override;
  bool FolderExists(std::string_view path) override;
  void Sleep(std::chrono::milliseconds duration) override;

  // What happened in Excel, in order: "activate sheet Sheet2",
  // "activate cell $B$2", "save", "saveCopyAs <path>", "close",
  // "open <path>", "quit", "copyPicture", "clipboard open <window>".
  const std::vector<std::string>& events() const;
  const std::vector<std::chrono::milliseconds>& sleeps() const;
  int clipboard_open() const;
  // The active sheet's cell as Excel would read it back.
  platform::Variant CellValue(int32_t row, int32_t column) const;
  std::string CellFormula(int32_t row, int32_t column) const;
  double CellInterior(int32_t row, int32_t column) const;
  double CellFont(int32_t row, int32_t column) const;

  struct Model;

 private:
  std::shared_ptr<Model> model_;
};

}  // namespace velmo

#endif  // BOX_PLATFORM_FAKES_FAKE_EXCEL_H_
