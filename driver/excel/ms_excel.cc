/*
 * Drives a running Excel through its automation object model and through host calls.
 * ConnectToExcel finds the application object behind a worksheet window, picks the working window
 * by Excel version and builds an MSExcelImpl that holds the application, the window traits and the
 * screen scale. Every range it hands out is a RangeImpl carrying that same scale, and the empty
 * range wraps no object. After Quit the application is released, so every later call that needs it
 * throws. A range's picture travels through the clipboard, with the copy and the read retried as
 * separate steps.
 */
#include "driver/excel/ms_excel.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/common/logging.h"
#include "driver/automation/automation_call.h"
#include "driver/excel/excel_errors.h"

namespace velmo::excel {

using automation::Call;
using automation::CallObject;
using automation::Get;
using automation::GetObject;
using automation::ScriptingError;
using automation::ToInt32;
using automation::ToText;
using error_handling::HresultException;
using error_handling::RetryHandler;
using error_handling::WinApiException;
using error_handling::WindowsException;
using platform::AutomationObjectPtr;
using platform::Variant;

bool IsExcelWorksheetWindow(platform::ExcelHost& host,
                            platform::WindowHandle window) {
  return host.GetClassName(window) == kExcelWorksheetClass;
}

std::string ColorText(const Variant& color) {
  if (color.type() != Variant::Type::kDouble) {
    throw std::invalid_argument("color");
  }
  const double value = color.double_value();
  // Negative and non-numbers are no colour either (and would not convert).
  if (!(value >= 0) || value > 16777214) return "none";
  char text[16];
  // The cast drops any fraction and %06x pads to six digits, so 255 gives "0x0000ff" and 16711680
  // gives "0xff0000".
  std::snprintf(text, sizeof(text), "0x%06x", static_cast<unsigned>(value));
  return text;
}

std::string ReadArrayElementText(const Variant& array, int64_t i, int64_t j) {
  if (array.type() != Variant::Type::kArray) {
    throw WindowsException("Invalid argument: variant should be VT_ARRAY");
  }
  if (array.extents().size() != 2) {
    throw WindowsException("Invalid argument: array should be 2-dimensional");
  }
  // At yields null for an index outside the extents, which is reported as a bad index instead of
  // being read.
  const Variant* element = array.At(i, j);
  if (!element) throw ScriptingError(platform::kDispEBadIndex, "");
  // Every error element reads "#VALUE!", whatever its code.
  if (element->type() == Variant::Type::kError) return "#VALUE!";
  return ToText(*element);
}

Rectangle DAExcelTraits::GetWindowRectangle() const {
  std::optional<platform::Rect> r = host_.GetWindowRect(hwnd_);
  if (!r) {
    // ERROR_INVALID_WINDOW_HANDLE
    throw WinApiException(platform::CallStatus::Failed(
        static_cast<platform::HResult>(0x80070578)));
  }
  // The +1 makes the size include both edges: a rect from (100, 50) to (900, 650) gives width 801
  // and height 601.
  return {r->left, r->top, static_cast<int>(r->Width() + 1),
          static_cast<int>(r->Height() + 1)};
}

Rectangle DAExcelTraits::GetCellAreaRectangle() const {
  const Rectangle w = GetWindowRectangle();
  // With the window {100, 50, 801, 601} the cell area is {125, 68, 776, 583}.
  return {w.x + kRowHeadingWidth, w.y + kColumnHeadingHeight,
          w.width - kRowHeadingWidth, w.height - kColumnHeadingHeight};
}

platform::AutomationObject& MSExcelImpl::application() const {
  // application_ is null after Quit, so any member that reaches Excel through here throws
  // E_POINTER from then on.
  if (!application_) throw ScriptingError(platform::kEPointer, "");
  return *application_;
}

std::shared_ptr<Range> MSExcelImpl::Wrap(AutomationObjectPtr range) const {
  // Each range gets the scale read at connection, so its layout converts points with the same
  // pixels per inch; a null object yields the empty range.
  return std::make_shared<RangeImpl>(std::move(range), scale_);
}

std::shared_ptr<Range> MSExcelImpl::GetRange(const std::string& address) {
  return Wrap(GetObject(application(), kRange, {Variant::String(address)}));
}

std::vector<std::shared_ptr<Range>> MSExcelImpl::GetVisibleRanges() {
  auto panes = GetObject(*GetObject(application(), kActiveWindow), kPanes);
  const int32_t count = ToInt32(Get(*panes, kCount));
  std::vector<std::shared_ptr<Range>> ranges;
  // Pane items are 1-based, so k runs from 1 to Count inclusive.
  for (int32_t k = 1; k <= count; ++k) {
    auto pane = GetObject(*panes, kItem, {Variant::Int(k)});
    ranges.push_back(Wrap(GetObject(*pane, kVisibleRange)));
  }
  return ranges;
}

std::shared_ptr<Range> MSExcelImpl::GetUsedRange() {
  return Wrap(GetObject(*GetObject(application(), kActiveSheet), kUsedRange));
}

std::shared_ptr<Range> MSExcelImpl::GetCells() {
  return Wrap(GetObject(*GetObject(application(), kActiveSheet), kCells));
}

std::shared_ptr<Range> MSExcelImpl::GetActiveCell() {
  return Wrap(GetObject(application(), kActiveCell));
}

std::shared_ptr<Range> MSExcelImpl::GetEmptyRange() { return Wrap(nullptr); }

std::shared_ptr<Image> MSExcelImpl::GetImage(Range& range) {
  BOX_TRACE_FUNCTION(log::kExcel, "GetImage(range)");
  // Only ranges made by this class carry an automation object; any other Range is treated as
  // empty.
  auto* impl = dynamic_cast<RangeImpl*>(&range);
  if (!impl || impl->IsEmpty()) throw WindowsException("Empty range");
  auto sleep = [this](std::chrono::milliseconds d) { host_.Sleep(d); };
  // The copy is retried on its own, so a failing clipboard read below never triggers a fresh copy.
  RetryHandler(kPictureAttempts, kPictureDelay, sleep).Run([&] {
    BOX_LOG_TRACE(log::kExcel) << "Copy picture to clipboard";
    Call(impl->object(), kCopyPicture,
         {Variant::Int(kXlScreen), Variant::Int(kXlBitmap)});
  });
  return RetryHandler(kPictureAttempts, kPictureDelay, sleep).Run([&] {
    BOX_LOG_TRACE(log::kExcel) << "Lock clipboard";
    // The clipboard is opened for the working window held by the traits.
    platform::CallStatus status = host_.OpenClipboard(traits_->hwnd());
    if (!status.ok()) throw WinApiException(status);
    struct Closer {
      platform::ExcelHost& host;
      // The destructor closes the clipboard on every exit from the attempt, including a failed
      // bitmap read, so the next attempt can open it again.
      ~Closer() { host.CloseClipboard(); }
    } closer{host_};
    BOX_LOG_TRACE(log::kExcel) << "Get clipboard data";
    auto image = std::make_shared<Image>();
    status = host_.GetClipboardBitmap(image.get());
    if (!status.ok()) throw WinApiException(status);
    BOX_LOG_TRACE(log::kExcel) << "Convert bitmap to image";
    return image;
  });
}

std::shared_ptr<Range> MSExcelImpl::GetIntersection(Range& a, Range& b) {
  auto* first = dynamic_cast<RangeImpl*>(&a);
  auto* second = dynamic_cast<RangeImpl*>(&b);
  // A foreign or empty operand short-cuts to the empty range without asking Excel.
  if (!first || !second || first->IsEmpty() || second->IsEmpty()) {
    return GetEmptyRange();
  }
  const Variant result = Call(application(), kIntersect,
                              {Variant::Object(first->object_ptr()),
                               Variant::Object(second->object_ptr())});
  // No common cell: Excel answers Nothing.
  if (result.type() != Variant::Type::kObject) return GetEmptyRange();
  return Wrap(result.object_value());
}

void MSExcelImpl::ActivateSheet(int step) {
  auto sheets =
      GetObject(*GetObject(application(), kActiveWorkbook), kWorksheets);
  const int32_t count = ToInt32(Get(*sheets, kCount));
  const std::string active =
      ToText(Get(*GetObject(application(), kActiveSheet), kName));
  // The active sheet is found by name, so if no worksheet matches it nothing is activated.
  for (int32_t k = 1; k <= count; ++k) {
    auto sheet = GetObject(*sheets, kItem, {Variant::Int(k)});
    if (ToText(Get(*sheet, kName)) != active) continue;
    // Positions are 1-based and wrap around; adding count keeps the dividend non-negative for step
    // -1. With three sheets, from sheet 1 a step of -1 gives (0 - 1 + 3) % 3 + 1 = 3, and from
    // sheet 3 a step of 1 gives (2 + 1 + 3) % 3 + 1 = 1.
    const int32_t next = (k - 1 + step + count) % count + 1;
    Call(*GetObject(*sheets, kItem, {Variant::Int(next)}), kActivate);
    return;
  }
}

void MSExcelImpl::ActivateNextSheet() { ActivateSheet(1); }

void MSExcelImpl::ActivatePreviousSheet() { ActivateSheet(-1); }

void MSExcelImpl::Save() {
  Call(*GetObject(application(), kActiveWorkbook), kSave);
}

void MSExcelImpl::SaveAs(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  // The folder is everything before the last slash or backslash, so "C:\\out\\b.xlsx" checks
  // "C:\\out"; a bare file name checks ".".
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (!host_.FolderExists(folder)) {
    throw WindowsException("Folder does not exist");
  }
  auto workbook = GetObject(application(), kActiveWorkbook);
  // The copy is written first, then the current workbook is closed and the copy opened and
  // activated, so later calls such as Save act on the file at path.
  Call(*workbook, kSaveCopyAs, {Variant::String(path)});
  Call(*workbook, kClose);
  auto opened = CallObject(*GetObject(application(), kWorkbooks), kOpen,
                           {Variant::String(path)});
  Call(*opened, kActivate);
}

void MSExcelImpl::Quit() {
  Call(application(), kQuit);
  // Dropping the pointer makes application() refuse every later call.
  application_.reset();
}

std::unique_ptr<MSExcelImpl> ConnectToExcel(platform::ExcelHost& host,
                                            platform::WindowHandle window,
                                            const MonotonicClock& clock) {
  // The deadline is in the clock's nanoseconds, counted from the first attempt.
  const int64_t deadline =
      clock() + std::chrono::nanoseconds(kConnectBudget).count();
  auto sleep = [&host](std::chrono::milliseconds d) { host.Sleep(d); };
  // Bounded by count too: a host whose sleeps cost no time (a fake) must
  // not spin through the budget.
  int attempts_left = static_cast<int>(kConnectBudget / kConnectDelay);
  // Another attempt is allowed only while the count lasts and one more delay still ends by the
  // deadline; with a 1000 ms budget and 250 ms delay the count starts at 4.
  auto more = [&] {
    return attempts_left-- > 0 &&
           clock() + std::chrono::nanoseconds(kConnectDelay).count() <=
               deadline;
  };
  return RetryHandler(kConnectDelay, sleep, more).Run([&] {
    BOX_LOG_TRACE(log::kExcel) << "Connecting to MS Excel instance";
    AutomationObjectPtr native;
    platform::CallStatus status = host.GetNativeObjectModel(window, &native);
    // A call that succeeds but returns no object is reported as E_POINTER; a failing call keeps
    // its own HRESULT and message.
    if (!status.ok() || !native) {
      throw HresultException(status.ok() ? platform::kEPointer : status.hr,
                             status.message);
    }
    AutomationObjectPtr excel_window;
    status = native->QueryInterface(kWindowIid, &excel_window);
    // Likewise a missing window interface after a successful query is reported as E_NOINTERFACE.
    if (!status.ok() || !excel_window) {
      throw HresultException(status.ok() ? platform::kENoInterface : status.hr,
                             status.message);
    }
    AutomationObjectPtr application = GetObject(*excel_window, kApplication);
    const std::string version = ToText(Get(*application, kVersion));
    // The major version is the text before the first comma, read by stoi up to the first
    // non-digit: "16.0" gives 16. Text that does not start with a number makes stoi throw.
    const int major = std::stoi(version.substr(0, version.find(',')));
    platform::WindowHandle working = window;
    // Before Excel 15 the traits use the worksheet window's parent; a failed lookup or a parent of
    // kNoWindow fails as an invalid window handle.
    if (major < 15) {
      status = host.GetParent(window, &working);
      if (!status.ok() || working == platform::kNoWindow) {
        throw WinApiException(
            status.ok() ? platform::CallStatus::Failed(
                              static_cast<platform::HResult>(0x80070578))
                        : status);
      }
    }
    // The scale is taken from the host's logical pixels per inch on each axis.
    ScreenScale scale{host.GetLogPixelsX(), host.GetLogPixelsY()};
    return std::make_unique<MSExcelImpl>(
        host, std::move(application),
        std::make_shared<DAExcelTraits>(host, working), scale);
  });
}

}  // namespace velmo::excel
