#include "platform/win32/java_bridge.h"

#include <gtest/gtest.h>

#include "platform/win32/os.h"

namespace velmo::platform::win32 {
namespace {

int FakeCount(const char* name) {
  HMODULE module = GetModuleHandleW(L"WindowsAccessBridge-64");
  if (module == nullptr) return -1;
  auto fn = reinterpret_cast<int (*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn ? fn() : -1;
}

class JavaBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge_.Initialize()); }
  void TearDown() override { EXPECT_EQ(FakeCount("fakeBridgeLiveObjects"), 0); }
  Win32JavaBridge bridge_;
};

TEST_F(JavaBridgeTest, LoadsOnceAndRunsTheBridge) {
  EXPECT_TRUE(bridge_.IsLoaded());
  EXPECT_TRUE(bridge_.Initialize());
  Win32JavaBridge second;
  EXPECT_TRUE(second.Initialize());
  // Each bridge object runs the module once; loading again does not.
  EXPECT_GE(FakeCount("fakeBridgeRunCount"), 1);
  EXPECT_TRUE(bridge_.IsJavaWindow(0x4242));
  EXPECT_FALSE(bridge_.IsJavaWindow(0x4243));
}

TEST_F(JavaBridgeTest, ContextsAndTheirChildren) {
  JavaVmId vm = 0;
  JavaObject frame = 0;
  EXPECT_FALSE(bridge_.GetAccessibleContextFromHwnd(0x1, &vm, &frame));
  ASSERT_TRUE(bridge_.GetAccessibleContextFromHwnd(0x4242, &vm, &frame));
  EXPECT_EQ(vm, 7);
  JavaContextInfo info;
  ASSERT_TRUE(bridge_.GetAccessibleContextInfo(vm, frame, &info));
  EXPECT_EQ(info.name, u"Frame");
  EXPECT_EQ(info.role, u"Rahmen");
  EXPECT_EQ(info.role_en_us, u"frame");
  EXPECT_EQ(info.states_en_us, u"enabled,visible");
  EXPECT_EQ(info.children_count, 3);
  EXPECT_EQ(info.index_in_parent, -1);
  EXPECT_EQ((std::array{info.x, info.y, info.width, info.height}),
            (std::array{1, 2, 30, 40}));

  const JavaObject text = bridge_.GetAccessibleChildFromContext(vm, frame, 0);
  EXPECT_EQ(bridge_.GetAccessibleChildFromContext(vm, frame, 3), 0);
  ASSERT_NE(text, 0);
  ASSERT_TRUE(bridge_.GetAccessibleContextInfo(vm, text, &info));
  // A name without a terminator stops at the end of its buffer.
  EXPECT_EQ(info.name, std::u16string(1024, u'n'));
  EXPECT_TRUE(info.accessible_text);
  bridge_.ReleaseJavaObject(vm, text);
  bridge_.ReleaseJavaObject(vm, frame);
}

TEST_F(JavaBridgeTest, TextQueries) {
  JavaTextInfo info;
  ASSERT_TRUE(bridge_.GetAccessibleTextInfo(7, 101, 4, 5, &info));
  EXPECT_EQ(info.char_count, 11);
  EXPECT_EQ(info.caret_index, 3);
  EXPECT_EQ(info.index_at_point, 9);
  std::u16string range;
  ASSERT_TRUE(bridge_.GetAccessibleTextRange(7, 101, 0, 10, &range));
  EXPECT_EQ(range, u"hello world");
  ASSERT_TRUE(bridge_.GetAccessibleTextRange(7, 101, 6, 6, &range));
  EXPECT_EQ(range, u"w");
  EXPECT_FALSE(bridge_.GetAccessibleTextRange(7, 101, 5, 2, &range));
  JavaTextItems items;
  ASSERT_TRUE(bridge_.GetAccessibleTextItems(7, 101, 6, &items));
  EXPECT_EQ(items.letter, u'w');
  EXPECT_EQ(items.word, u"world");
  EXPECT_EQ(items.sentence, u"hello world");
  JavaTextSelection selection;
  ASSERT_TRUE(bridge_.GetAccessibleTextSelectionInfo(7, 101, &selection));
  EXPECT_EQ(selection.end, 5);
  EXPECT_EQ(selection.selected_text, u"hello");
}

TEST_F(JavaBridgeTest, TablesAndValues) {
  JavaTableInfo table;
  ASSERT_TRUE(bridge_.GetAccessibleTableInfo(7, 102, &table));
  EXPECT_EQ(table.row_count, 2);
  EXPECT_EQ(table.column_count, 3);
  EXPECT_EQ(table.table, 500);
  ASSERT_TRUE(bridge_.GetAccessibleTableColumnHeader(7, 102, &table));
  EXPECT_EQ(table.row_count, 1);
  EXPECT_FALSE(bridge_.GetAccessibleTableRowHeader(7, 102, &table));
  JavaTableCellInfo cell;
  ASSERT_TRUE(bridge_.GetAccessibleTableCellInfo(7, 500, 1, 2, &cell));
  EXPECT_EQ(cell.context, 612);
  EXPECT_EQ(cell.index, 5);
  EXPECT_FALSE(cell.selected);
  bridge_.ReleaseJavaObject(7, cell.context);
  EXPECT_FALSE(bridge_.GetAccessibleTableCellInfo(7, 500, 2, 0, &cell));

  std::u16string value;
  ASSERT_TRUE(bridge_.GetCurrentAccessibleValue(7, 103, &value));
  EXPECT_EQ(value, u"5");
  ASSERT_TRUE(bridge_.GetMaximumAccessibleValue(7, 103, &value));
  EXPECT_EQ(value, u"10");
  ASSERT_TRUE(bridge_.GetMinimumAccessibleValue(7, 103, &value));
  EXPECT_EQ(value, u"0");
  EXPECT_FALSE(bridge_.GetCurrentAccessibleValue(7, 101, &value));
}

TEST(JavaBridgeLoadTest, WithoutABridgeEveryQueryFails) {
  for (const wchar_t* module :
       {L"NoSuchAccessBridge", L"IncompleteAccessBridge"}) {
    Win32JavaBridge bridge(module);
    EXPECT_FALSE(bridge.Initialize());
    EXPECT_FALSE(bridge.IsLoaded());
    EXPECT_FALSE(bridge.IsJavaWindow(0x4242));
    JavaVmId vm = 0;
    JavaObject context = 0;
    EXPECT_FALSE(bridge.GetAccessibleContextFromHwnd(0x4242, &vm, &context));
    EXPECT_EQ(bridge.GetAccessibleChildFromContext(7, 100, 0), 0);
    std::u16string text;
    EXPECT_FALSE(bridge.GetAccessibleTextRange(7, 101, 0, 1, &text));
    bridge.ReleaseJavaObject(7, 100);  // nothing to release, no crash
  }
}

}  // namespace
}  // namespace velmo::platform::win32
