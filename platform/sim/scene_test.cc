/*
 * Tests ParseScene on whole JSON scenes. Each test builds a JSON value, parses it into a fresh
 * Scene and then checks fields or the error text. The tests cover the defaults of an empty scene,
 * window defaults and the parent, index and window links inside element trees, handles written as
 * signed or unsigned 32-bit numbers, and PNG image and icon decoding. They also cover refusal of
 * malformed scenes, where the error must name the field, and refusal of element trees nested past
 * the depth limit. A local Base64 encoder turns WritePng's bytes into the text that the scene's
 * "png" fields take.
 */
#include "platform/sim/scene.h"

#include <gtest/gtest.h>

#include <string>

#include "core/image/png.h"
#include "platform/sim/layouts.h"

namespace velmo::platform::sim {
namespace {

using json = nlohmann::json;

// Encodes bytes in base64 three at a time, packing each group into a 24-bit value v that yields
// four 6-bit digits, with '=' for digits past the end. For example, {0x01, 0x02} gives v =
// 0x010200, whose 6-bit groups are 0, 16, 8 and 0, so the output is "AQI=".
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // bytes[i] is promoted to int before the shift, so the first byte lands in bits 16 to 23 of v.
    uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Scene's own default for layouts is empty, yet the parse gives the two layouts from layouts.h, so
// the parser fills them in when "layouts" is absent.
TEST(SceneTest, EmptySceneTakesTheDefaults) {
  Scene scene;
  std::string error;
  ASSERT_TRUE(ParseScene(json::object(), &scene, &error)) << error;
  EXPECT_EQ(scene.process_id, 1u);
  EXPECT_EQ(scene.screen_width, 1920);
  EXPECT_EQ(scene.screen_height, 1080);
  EXPECT_EQ(scene.foreground, kNoWindow);
  EXPECT_FALSE(scene.cursor.has_value());
  EXPECT_FALSE(scene.clipboard.has_value());
  EXPECT_EQ(scene.layouts,
            (std::vector<LayoutHandle>{kLayoutEnUs, kLayoutDeDe}));
  EXPECT_TRUE(scene.windows.empty());
}

// The root has children [0] and [1], and [1] has one leaf with native handle 9. The leaf's parent
// must be the address of children[1] in the parsed tree, that parent's index must be 1, and the
// leaf's window must be 7, the owning window, not its own handle.
TEST(SceneTest, WindowDefaultsAndElementLinks) {
  Scene scene;
  std::string error;
  ASSERT_TRUE(ParseScene(json::parse(R"({"windows": [{"handle": 7,
      "element": {"children": [{}, {"children": [{"handle": 9}]}]}}]})"),
                         &scene, &error))
      << error;
  const WindowContent& w = *scene.windows.at(0);
  EXPECT_EQ(w.handle, 7);
  EXPECT_EQ(w.title, "");
  EXPECT_EQ(w.process_id, 100u);
  EXPECT_FALSE(w.process_path.has_value());
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.minimized);
  EXPECT_EQ(w.rect, (Rect{0, 0, 100, 100}));
  // WindowContent defaults layout to 0, so kLayoutEnUs here comes from the parser, not from the
  // struct.
  EXPECT_EQ(w.layout, kLayoutEnUs);
  EXPECT_EQ(w.fill, 0xFFC0C0C0u);
  EXPECT_FALSE(w.icon.has_value());
  ASSERT_NE(w.element, nullptr);
  EXPECT_EQ(w.element->control_type, "pane");
  EXPECT_TRUE(w.element->enabled);
  const SceneElement& leaf = w.element->children[1].children[0];
  EXPECT_EQ(leaf.handle, 9);
  EXPECT_EQ(leaf.parent, &w.element->children[1]);
  EXPECT_EQ(leaf.parent->index, 1u);
  EXPECT_EQ(leaf.window, 7);
}

// 4294967295 is 0xFFFFFFFF, which as an int32_t reads as -1. A negative number such as -5 is kept
// as written, so either spelling of a handle is accepted.
TEST(SceneTest, HandlesAreThirtyTwoBitsSignedOrUnsigned) {
  Scene scene;
  std::string error;
  ASSERT_TRUE(ParseScene(
      json::parse(R"({"windows": [{"handle": 4294967295}, {"handle": -5}]})"),
      &scene, &error))
      << error;
  EXPECT_EQ(scene.windows[0]->handle, -1);
  EXPECT_EQ(scene.windows[1]->handle, -5);
}

// The rect {10, 10, 14, 12} is 4 wide and 2 high, which matches the 4x2 red image as the size
// check requires. The 16x16 icon has no such check against the rect.
TEST(SceneTest, PngImagesAndIconsAreDecoded) {
  const Image red(4, 2, Color(255, 0, 0));
  json j = {{"windows",
             {{{"handle", 1},
               {"rect", {10, 10, 14, 12}},
               {"image", {{"png", Base64(WritePng(red))}}},
               {"icon", {{"png", Base64(WritePng(Image(16, 16)))}}}}}}};
  Scene scene;
  std::string error;
  ASSERT_TRUE(ParseScene(j, &scene, &error)) << error;
  ASSERT_NE(scene.windows[0]->image, nullptr);
  EXPECT_EQ(*scene.windows[0]->image, red);
  EXPECT_EQ(scene.windows[0]->icon->width(), 16);
}

// Each case needs only a substring of the error. Some cases pin the full "path: message" and
// others only the part that identifies the check, such as "is out of range" for 4294967296, which
// is 2^32 and one past the largest unsigned 32-bit value.
TEST(SceneTest, RefusesMalformedScenesNamingTheField) {
  const std::string png2x2 = Base64(WritePng(Image(2, 2)));
  struct Case {
    std::string scene;
    std::string error;
  };
  const Case cases[] = {
      {R"([])", "scene: must be an object"},
      {R"({"windows": [{}]})", "windows[0].handle: is required"},
      {R"({"windows": [{"handle": 0}]})", "windows[0].handle: must not be 0"},
      {R"({"windows": [{"handle": 4294967296}]})", "is out of range"},
      {R"({"windows": [{"handle": 1.5}]})", "must be an integer"},
      {R"({"windows": [{"handle": 3}, {"handle": 3}]})",
       "windows[1].handle: repeats"},
      {R"({"windows": [{"handle": 1, "rect": [0, 0, 5]}]})",
       "windows[0].rect: must be"},
      {R"({"windows": [{"handle": 1, "layout": "fr-FR"}]})",
       "windows[0].layout"},
      {R"({"windows": [{"handle": 1, "image": {"fill": "red"}}]})",
       "windows[0].image.fill"},
      {R"({"windows": [{"handle": 1, "image": {"png": "!!"}}]})",
       "windows[0].image.png: is not base64"},
      {R"({"windows": [{"handle": 1, "image": {"png": "AAAA"}}]})",
       "windows[0].image.png: is not an RGBA PNG"},
      {R"({"windows": [{"handle": 1, "image": {"png": ")" + png2x2 + R"("}}]})",
       "not the size of rect"},
      {R"({"windows": [{"handle": 1, "element": {"toggle": 3}}]})",
       "windows[0].element.toggle"},
      {R"({"windows": [{"handle": 1, "element": {"children": [{"rect": [1]}]}}]})",
       "windows[0].element.children[0].rect"},
      {R"({"screen": [0, 10]})", "screen: must have a positive"},
      {R"({"layouts": []})", "layouts: must be a non-empty"},
      {R"({"clipboardBusy": -1})", "clipboardBusy: is out of range"},
      {R"({"openResults": {"a": "x"}})", "openResults.a: must be an integer"},
      {R"({"reservedHotKeys": [{"modifiers": 2}]})",
       "reservedHotKeys[0].vk: is required"},
  };
  // A new Scene is used for each case because a failed parse leaves its scene unspecified.
  for (const Case& c : cases) {
    Scene scene;
    std::string error;
    EXPECT_FALSE(ParseScene(json::parse(c.scene), &scene, &error)) << c.scene;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << c.scene << " gave: " << error;
  }
}

// A scene could nest elements deep enough to exhaust the stack of every
// recursive walk over them.
TEST(SceneTest, RefusesElementTreesDeeperThanTheTreeLimit) {
  json scene = {{"windows", {{{"handle", 1}, {"element", json::object()}}}}};
  // element walks down the chain by pointer, and each of the 1000 passes gives the current element
  // one empty child. With the root this makes the tree 1001 levels deep, one past the 1000 levels
  // the error names.
  json* element = &scene["windows"][0]["element"];
  for (int i = 0; i < 1000; ++i) {
    (*element)["children"] = json::array({json::object()});
    element = &(*element)["children"][0];
  }
  Scene parsed;
  std::string error;
  EXPECT_FALSE(ParseScene(scene, &parsed, &error));
  EXPECT_NE(error.find("deeper than the supported 1000 levels"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace velmo::platform::sim
