// The Java Access Bridge: which windows belong to Java applications (their
// trees come from the bridge, not from the generic accessibility walk), and
// the accessible contexts of those windows.
//
// The bridge is optional: the driver works without it, and then no window is
// a Java window. A bridge that is loaded but offers no contexts (the default
// of every context query below) fails each query, as the real bridge does for
// a window whose Java side does not answer.
//
// Java objects (contexts, tables) are handles the bridge hands out; each one
// obtained from GetAccessibleContextFromHwnd, GetAccessibleChildFromContext,
// a table query or a table cell must be given back with ReleaseJavaObject.
// Texts stay in the bridge's UTF-16, so that character counts and caret
// indexes keep their meaning; the tree code converts them to UTF-8.
//
// Thread safety: Initialize on the main thread at start-up; the queries from
// any thread (each extraction uses the bridge on its own thread).
#ifndef BOX_PLATFORM_JAVA_BRIDGE_H_
#define BOX_PLATFORM_JAVA_BRIDGE_H_

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace velmo::platform {

// A Java virtual machine as the bridge numbers it.
using JavaVmId = int32_t;
// A Java object handle (64-bit, as the bridge's JOBJECT64); 0 is none.
using JavaObject = int64_t;

// AccessibleContextInfo.
struct JavaContextInfo {
  std::u16string name;
  std::u16string description;
  std::u16string role;
  std::u16string role_en_us;
  std::u16string states;
  std::u16string states_en_us;
  int32_t index_in_parent = -1;
  int32_t children_count = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool accessible_component = false;
  bool accessible_action = false;
  bool accessible_selection = false;
  bool accessible_text = false;
  // Bit set of the extra interfaces (value, action, component, selection,
  // table, text, hypertext); 0 when the context has none.
  int32_t accessible_interfaces = 0;
};

// AccessibleTableInfo: `table` is what the cell queries take.
struct JavaTableInfo {
  JavaObject caption = 0;
  JavaObject summary = 0;
  int32_t row_count = 0;
  int32_t column_count = 0;
  JavaObject context = 0;
  JavaObject table = 0;
};

// AccessibleTableCellInfo.
struct JavaTableCellInfo {
  JavaObject context = 0;
  int32_t index = 0;
  int32_t row = 0;
  int32_t column = 0;
  int32_t row_extent = 1;
  int32_t column_extent = 1;
  bool selected = false;
};

// AccessibleTextInfo.
struct JavaTextInfo {
  int32_t char_count = 0;
  int32_t caret_index = 0;
  int32_t index_at_point = 0;
};

// AccessibleTextItemsInfo.
struct JavaTextItems {
  char16_t letter = 0;
  std::u16string word;
  std::u16string sentence;
};

// AccessibleTextSelectionInfo.
struct JavaTextSelection {
  int32_t start = 0;
  int32_t end = 0;
  std::u16string selected_text;
};

class JavaBridge {
 public:
  virtual ~JavaBridge() = default;

  // Whether this desktop has a Java Access Bridge at all. Where it has none
  // (Linux, whose Java applications speak AT-SPI), its absence is no failure
  // and Initialize is not called.
  virtual bool ExistsOnDesktop() const { return true; }
  // Loads the bridge; false when it is not available.
  virtual bool Initialize() = 0;
  virtual bool IsLoaded() = 0;
  virtual bool IsJavaWindow(WindowHandle window) = 0;

  // Every query below answers false (or 0) when it fails.

  virtual bool GetAccessibleContextFromHwnd(WindowHandle /*window*/,
                                            JavaVmId* /*vm*/,
                                            JavaObject* /*context*/) {
    return false;
  }
  virtual void ReleaseJavaObject(JavaVmId /*vm*/, JavaObject /*object*/) {}
  virtual bool GetAccessibleContextInfo(JavaVmId /*vm*/, JavaObject /*context*/,
                                        JavaContextInfo* /*info*/) {
    return false;
  }
  // The index-th child, or 0.
  virtual JavaObject GetAccessibleChildFromContext(JavaVmId /*vm*/,
                                                   JavaObject /*context*/,
                                                   int32_t /*index*/) {
    return 0;
  }

  virtual bool GetAccessibleTableInfo(JavaVmId /*vm*/, JavaObject /*context*/,
                                      JavaTableInfo* /*info*/) {
    return false;
  }
  virtual bool GetAccessibleTableColumnHeader(JavaVmId /*vm*/,
                                              JavaObject /*context*/,
                                              JavaTableInfo* /*info*/) {
    return false;
  }
  virtual bool GetAccessibleTableRowHeader(JavaVmId /*vm*/,
                                           JavaObject /*context*/,
                                           JavaTableInfo* /*info*/) {
    return false;
  }
  // A cell of `table` (JavaTableInfo::table).
  virtual bool GetAccessibleTableCellInfo(JavaVmId /*vm*/, JavaObject /*table*/,
                                          int32_t /*row*/, int32_t /*column*/,
                                          JavaTableCellInfo* /*info*/) {
    return false;
  }

  virtual bool GetAccessibleTextInfo(JavaVmId /*vm*/, JavaObject /*context*/,
                                     int32_t /*x*/, int32_t /*y*/,
                                     JavaTextInfo* /*info*/) {
    return false;
  }
  // The characters from `start` to `end`, both included.
  virtual bool GetAccessibleTextRange(JavaVmId /*vm*/, JavaObject /*context*/,
                                      int32_t /*start*/, int32_t /*end*/,
                                      std::u16string* /*text*/) {
    return false;
  }
  virtual bool GetAccessibleTextItems(JavaVmId /*vm*/, JavaObject /*context*/,
                                      int32_t /*index*/,
                                      JavaTextItems* /*items*/) {
    return false;
  }
  virtual bool GetAccessibleTextSelectionInfo(JavaVmId /*vm*/,
                                              JavaObject /*context*/,
                                              JavaTextSelection* /*info*/) {
    return false;
  }

  // The AccessibleValue texts.
  virtual bool GetCurrentAccessibleValue(JavaVmId /*vm*/,
                                         JavaObject /*context*/,
                                         std::u16string* /*value*/) {
    return false;
  }
  virtual bool GetMaximumAccessibleValue(JavaVmId /*vm*/,
                                         JavaObject /*context*/,
                                         std::u16string* /*value*/) {
    return false;
  }
  virtual bool GetMinimumAccessibleValue(JavaVmId /*vm*/,
                                         JavaObject /*context*/,
                                         std::u16string* /*value*/) {
    return false;
  }
};

}  // namespace velmo::platform

#endif  // BOX_PLATFORM_JAVA_BRIDGE_H_
