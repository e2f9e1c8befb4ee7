// A small object model over a running Excel, reached from one of its
// worksheet windows (class "EXCEL7"): the application, the visible ranges of
// the active window, ranges, a picture of a range, sheets and workbooks.
//
// Every Excel member is invoked by its dispatch id (range.h). Failures are
// exceptions: automation::ScriptingError for failing Excel calls,
// error_handling::WindowsException and its kinds, std::exception. Only the
// connection (10 attempts, 3000 ms apart) and the two picture steps (10
// attempts each, 15 ms apart) are retried.
//
// Ownership: an MSExcel holds the application object and the traits of its
// working window; it is meant for one use (one tree extraction). The host
// must outlive it.
// Thread safety: everything runs on the extracting thread.
#ifndef BOX_DRIVER_EXCEL_MS_EXCEL_H_
#define BOX_DRIVER_EXCEL_MS_EXCEL_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/common/geometry.h"
#include "core/common/timer.h"
#include "core/image/image.h"
#include "core/tree/tree_node_builder.h"
#include "driver/excel/range.h"
#include "platform/excel_host.h"

namespace velmo::excel {

// A busy Excel (a cell in edit mode) refuses the connection. One extraction
// waits for it at most kConnectBudget, trying kConnectDelay apart, so that
// the update loop and click triggers are not held up; the window's
// extractions within kConnectRetryAfter of a failed connection do not try.
inline constexpr std::chrono::milliseconds kConnectBudget{1000};
inline constexpr std::chrono::milliseconds kConnectDelay{250};
inline constexpr std::chrono::milliseconds kConnectRetryAfter{3000};
inline constexpr uint16_t kPictureAttempts = 10;
inline constexpr std::chrono::milliseconds kPictureDelay{15};

// Heading sizes cut off the window to give the cell area.
inline constexpr int kRowHeadingWidth = 25;
inline constexpr int kColumnHeadingHeight = 18;

// True when `window`'s class name is exactly "EXCEL7".
bool IsExcelWorksheetWindow(platform::ExcelHost& host,
                            platform::WindowHandle window);

// The colour text of an Excel colour: "0x" and six lower-case hexadecimal
// digits (blue, green, red from high to low byte), or "none" for white and
// beyond. A value that is not a double raises std::invalid_argument("color").
std::string ColorText(const platform::Variant& color);

// Element (i, j), 1-based, of a two-dimensional array value as text; an
// error element reads "#VALUE!". Raises WindowsException "Invalid argument:
// variant should be VT_ARRAY" or "Invalid argument: array should be
// 2-dimensional", and ScriptingError(DISP_E_BADINDEX) for an index outside.
std::string ReadArrayElementText(const platform::Variant& array, int64_t i,
                                 int64_t j);

class ExcelTraits {
 public:
  virtual ~ExcelTraits() = default;
  virtual Rectangle GetWindowRectangle() const = 0;
  virtual Rectangle GetCellAreaRectangle() const = 0;
};

class DAExcelTraits : public ExcelTraits {
 public:
  DAExcelTraits(platform::ExcelHost& host, platform::WindowHandle hwnd)
      : host_(host), hwnd_(hwnd) {}

  // x = left, y = top, width = right - left + 1, height = bottom - top + 1.
  Rectangle GetWindowRectangle() const override;
  // The window without the row and column headings.
  Rectangle GetCellAreaRectangle() const override;
  platform::WindowHandle hwnd() const { return hwnd_; }

 private:
  platform::ExcelHost& host_;
  platform::WindowHandle hwnd_;
};

class MSExcel {
 public:
  virtual ~MSExcel() = default;

  // The Excel subtree (excel_tree.h) under `parent`.
  virtual void WriteTree(std::vector<std::shared_ptr<Range>>& visible_ranges,
                         tree_utils::TreeNodeBuilder& parent) = 0;
  virtual std::shared_ptr<Range> GetRange(const std::string& address) = 0;
  // One per pane of the active window, in pane order.
  virtual std::vector<std::shared_ptr<Range>> GetVisibleRanges() = 0;
  virtual std::shared_ptr<Range> GetUsedRange() = 0;
  virtual std::shared_ptr<Range> GetCells() = 0;
  virtual std::shared_ptr<Range> GetActiveCell() = 0;
  virtual std::shared_ptr<Range> GetEmptyRange() = 0;
  virtual std::shared_ptr<Image> GetImage(Range& range) = 0;
  virtual std::shared_ptr<Range> GetIntersection(Range& a, Range& b) = 0;
  virtual void ActivateNextSheet() = 0;
  virtual void ActivatePreviousSheet() = 0;
  virtual void Save() = 0;
  virtual void SaveAs(const std::string& path) = 0;
  virtual void Quit() = 0;
};

class MSExcelImpl : public MSExcel {
 public:
  MSExcelImpl(platform::ExcelHost& host,
              platform::AutomationObjectPtr application,
              std::shared_ptr<DAExcelTraits> traits, ScreenScale scale)
      : host_(host),
        application_(std::move(application)),
        traits_(std::move(traits)),
        scale_(scale) {}

  void WriteTree(std::vector<std::shared_ptr<Range>>& visible_ranges,
                 tree_utils::TreeNodeBuilder& parent) override;
  std::shared_ptr<Range> GetRange(const std::string& address) override;
  std::vector<std::shared_ptr<Range>> GetVisibleRanges() override;
  std::shared_ptr<Range> GetUsedRange() override;
  std::shared_ptr<Range> GetCells() override;
  std::shared_ptr<Range> GetActiveCell() override;
  std::shared_ptr<Range> GetEmptyRange() override;
  std::shared_ptr<Image> GetImage(Range& range) override;
  std::shared_ptr<Range> GetIntersection(Range& a, Range& b) override;
  void ActivateNextSheet() override;
  void ActivatePreviousSheet() override;
  void Save() override;
  void SaveAs(const std::string& path) override;
  void Quit() override;

  const DAExcelTraits& traits() const { return *traits_; }

 private:
  platform::AutomationObject& application() const;
  std::shared_ptr<Range> Wrap(platform::AutomationObjectPtr range) const;
  void ActivateSheet(int step);

  platform::ExcelHost& host_;
  platform::AutomationObjectPtr application_;
  std::shared_ptr<DAExcelTraits> traits_;
  ScreenScale scale_;
};

// Connects to the Excel behind worksheet window `window`, retrying
// kConnectDelay apart (slept through the host) while another attempt still
// ends within kConnectBudget of the first by `clock`. The working window is
// `window` for Excel 15 and later, its parent before. The last attempt's
// exception reaches the caller.
std::unique_ptr<MSExcelImpl> ConnectToExcel(
    platform::ExcelHost& host, platform::WindowHandle window,
    const MonotonicClock& clock = SteadyClockNanoseconds);

}  // namespace velmo::excel

#endif  // BOX_DRIVER_EXCEL_MS_EXCEL_H_
