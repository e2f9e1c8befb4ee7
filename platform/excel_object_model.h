// Excel's object model as the driver and the Excel fake both speak it: the
// class of its worksheet windows, the interface ids of its window, worksheet
// and range objects, the dispatch ids of their members, and the constants
// those members take.
//
// Thread safety: constants only.
#ifndef BOX_PLATFORM_EXCEL_OBJECT_MODEL_H_
#define BOX_PLATFORM_EXCEL_OBJECT_MODEL_H_

#include <cstdint>

#include "platform/automation_object.h"

namespace velmo::excel {

inline constexpr char kExcelWorksheetClass[] = "EXCEL7";
inline constexpr char kWindowIid[] = "{00020893-0000-0000-C000-000000000046}";
inline constexpr char kWorksheetIid[] =
    "{000208D8-0000-0000-C000-000000000046}";
inline constexpr char kRangeIid[] = "{00020846-0000-0000-C000-000000000046}";

// Excel's dispatch ids.
enum : platform::DispatchId {
  kValue = 6,
  kColor = 99,
  kName = 110,
  kCount = 118,
  kWidth = 122,
  kHeight = 123,
  kTop = 126,
  kLeft = 127,
  kInterior = 129,
  kText = 138,
  kFont = 146,
  kApplication = 148,
  kItem = 170,
  kSaveCopyAs = 175,
  kNumberFormat = 193,
  kRange = 197,
  kCopyPicture = 213,
  kAddress = 236,
  kCells = 238,
  kColumns = 241,
  kOffset = 254,
  kResize = 256,
  kRows = 258,
  kFormula = 261,
  kClose = 277,
  kSave = 283,
  kQuit = 302,
  kActivate = 304,
  kActiveCell = 305,
  kActiveSheet = 307,
  kActiveWorkbook = 308,
  kVersion = 392,
  kUsedRange = 412,
  kWorksheets = 494,
  kWorkbooks = 572,
  kPanes = 653,
  kActiveWindow = 759,
  kIntersect = 766,
  kComment = 910,
  kVisibleRange = 1118,
  kOpen = 1923,
};

inline constexpr int32_t kXlA1 = 1;
inline constexpr int32_t kXlRangeValueDefault = 10;
inline constexpr int32_t kXlScreen = 1;
inline constexpr int32_t kXlBitmap = 2;

}  // namespace velmo::excel

#endif  // BOX_PLATFORM_EXCEL_OBJECT_MODEL_H_
