#include "driver/input/key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmo {
namespace {

TEST(KeyNamesTest, HasEveryNameOnceInFillOrder) {
  const auto keys = KeyNames();
  ASSERT_EQ(keys.size(), kKeyNameCount);
  std::set<std::string_view> names;
  for (const KeyName& key : keys) {
    EXPECT_TRUE(names.insert(key.name).second) << key.name;
    EXPECT_EQ(FindKeyName(key.name), &key);
  }
  EXPECT_EQ(keys.front().name, "VK_BACK");
  EXPECT_EQ(keys[25].name, "VK_0");
  EXPECT_EQ(keys[35].name, "VK_A");
  EXPECT_EQ(keys.back().name, "VK_OEM_2");
}

TEST(KeyNamesTest, CodesOfSampleKeys) {
  struct Case {
    const char* name;
    uint16_t vk;
  };
  for (const Case& c :
       {Case{"VK_BACK", 0x08}, Case{"VK_RETURN", 0x0D}, Case{"VK_0", '0'},
        Case{"VK_9", '9'}, Case{"VK_A", 'A'}, Case{"VK_Z", 'Z'},
        Case{"VK_NUMPAD9", 0x69}, Case{"VK_F1", 0x70}, Case{"VK_F24", 0x87},
        Case{"VK_SLEEP", 0x5F}, Case{"VK_RMENU", 0xA5},
        Case{"VK_BROWSER_HOME", 0xAC}, Case{"VK_OEM_3", 0xC0},
        Case{"VK_OEM_MINUS", 0xBD}, Case{"VK_OEM_2", 0xBF}}) {
    const KeyName* key = FindKeyName(c.name);
    ASSERT_NE(key, nullptr) << c.name;
    EXPECT_EQ(key->vk, c.vk) << c.name;
  }
}

TEST(KeyNamesTest, ExactlyTheNineteenExtendedKeys) {
  const std::set<std::string_view> extended = {
      "VK_CLEAR",   "VK_PRIOR",  "VK_NEXT",     "VK_END",  "VK_HOME",
      "VK_LEFT",    "VK_UP",     "VK_RIGHT",    "VK_DOWN", "VK_PRINT",
      "VK_INSERT",  "VK_DELETE", "VK_LWIN",     "VK_RWIN", "VK_APPS",
      "VK_NUMLOCK", "VK_RSHIFT", "VK_RCONTROL", "VK_RMENU"};
  ASSERT_EQ(extended.size(), 19u);
  for (const KeyName& key : KeyNames()) {
    EXPECT_EQ(key.extended, extended.count(key.name) == 1) << key.name;
  }
}

TEST(KeyNamesTest, NamesMatchExactly) {
  for (const char* name : {"vk_a", "VK_a", "VK_A ", "", "VK_SHIFT", "A"}) {
    EXPECT_EQ(FindKeyName(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace velmo
