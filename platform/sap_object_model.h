// SAP GUI Scripting's object model as the driver and the SAP GUI fake both
// speak it: the interface ids of its objects and the dispatch ids of their
// members.
//
// Thread safety: constants only.
#ifndef BOX_PLATFORM_SAP_OBJECT_MODEL_H_
#define BOX_PLATFORM_SAP_OBJECT_MODEL_H_

#include "platform/automation_object.h"

namespace velmo::sap {

// Interface ids of SAP GUI Scripting.
inline constexpr char kEngine[] = "{93A37525-9118-4731-92A7-B93DF1E34455}";
inline constexpr char kCollection[] = "{51A23A63-C5B7-41BD-971D-191D29051B55}";
inline constexpr char kConnection[] = "{353E0825-73D6-4E24-9722-F0DA9AC6CCC0}";
inline constexpr char kSession[] = "{0EF96048-1AA9-4371-9853-E69649363447}";
inline constexpr char kWindow[] = "{E09CEC66-A6BA-4A4B-A918-B921DBAC3D75}";
inline constexpr char kComponent[] = "{DC6DA2D7-AADB-406B-A783-754C4D83D702}";
inline constexpr char kVisualComponent[] =
    "{64738F6D-ABCA-458B-BC82-E37408AD9CEE}";
inline constexpr char kContainer[] = "{57444F57-428E-4013-AAD9-5AAAB3BC1858}";
inline constexpr char kShell[] = "{837C42B3-E4C8-4743-8834-B5299C3C59E3}";
inline constexpr char kStatusBar[] = "{B2349699-5ACB-4E07-BDC3-C39F2FF9E0BA}";
inline constexpr char kTextField[] = "{2CA09150-B434-4C38-A2E3-50FFD63561B0}";
inline constexpr char kTextComponent[] =
    "{B4D89EE3-6EFD-4F4C-9F42-AD42B71C8EB7}";
inline constexpr char kTextOther[] = "{FEAF0B66-074B-40EC-96A3-9890A7965A02}";
inline constexpr char kCheckBox[] = "{82C02371-6CD0-4D04-A903-178C98FFCD2A}";
inline constexpr char kTree[] = "{9E861862-AF78-4D43-86B6-DC74575B13B0}";
inline constexpr char kGridView[] = "{A1503395-673A-4C47-A6AD-610C031F9FBF}";

// Dispatch ids.
enum : platform::DispatchId {
  kText = 32000,
  kName = 32001,
  kWidth = 32005,
  kHeight = 32006,
  kSelected = 32011,
  kTypeName = 32015,
  kChildren = 32019,
  kId = 32025,
  kTypeNumber = 32032,
  kScreenLeft = 32046,
  kScreenTop = 32047,
  kWindowHandle = 32420,
  kConnections = 32900,
  kMajorVersion = 32909,
  kMinorVersion = 32910,
  kSessions = 33000,
  kDisabledByServer = 33001,
  kCount = 33100,
  kElementAt = 33102,
  kSubType = 33700,
  kMessageType = 34000,
  // Tree control.
  kTreeNodeText = 219,
  kTreeNodeLeft = 329,
  kTreeNodeTop = 330,
  kTreeNodeWidth = 331,
  kTreeNodeHeight = 332,
  kTreeAllNodeKeys = 338,
  // Grid view.
  kGridColumnOrder = 24,
  kGridCellValue = 38,
  kGridToolbarButtonCount = 40,
  kGridToolbarButtonText = 41,
  kGridRowCount = 53,
  kGridCellLeft = 84,
  kGridCellTop = 85,
  kGridCellWidth = 86,
  kGridCellHeight = 87,
};
}  // namespace velmo::sap

#endif  // BOX_PLATFORM_SAP_OBJECT_MODEL_H_
