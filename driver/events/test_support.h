// Test fixture of the event handler: a sim desktop, windows whose pictures
// the test paints, and a tree builder whose trees the test sets (written in
// the tree text of core/tree/tree_text.h) and whose calls it counts.
#ifndef BOX_DRIVER_EVENTS_TEST_SUPPORT_H_
#define BOX_DRIVER_EVENTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/finder/test_support.h"
#include "core/image/png.h"
#include "driver/events/event_handler.h"
#include "driver/test_support.h"

namespace velmo::events_test {

// A patch of colour painted over a window's fill.
struct Patch {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  Color color;
};

// Window 1 at (10, 20), 100 x 50, light grey, unless told otherwise.
struct TestWindow {
  TestWindow& Handle(platform::WindowHandle h) {
    handle = h;
    return *this;
  }
  TestWindow& At(platform::Rect r) {
    rect = r;
    return *this;
  }
  TestWindow& Fill(Color c) {
    fill = c;
    return *this;
  }
  TestWindow& With(Patch p) {
    patches.push_back(p);
    return *this;
  }
  TestWindow& Process(uint32_t id) {
    process = id;
    return *this;
  }
  // The window's accessibility root, in the scene's form.
  TestWindow& Element(nlohmann::json e) {
    element = std::move(e);
    return *this;
  }

  platform::WindowHandle handle = 1;
  platform::Rect rect{10, 20, 110, 70};
  Color fill{200, 200, 200};
  std::vector<Patch> patches;
  std::optional<uint32_t> process;  // 100 + handle when not given
  std::optional<nlohmann::json> element;
};

inline std::string Hex(const Color& c) {
  char text[10];
  std::snprintf(text, sizeof(text), "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// A plain fill is given as such (any size); patches make a PNG.
inline nlohmann::json WindowJson(const TestWindow& w) {
  nlohmann::json window = {
      {"handle", w.handle},
      {"title", "Window " + std::to_string(w.handle)},
      {"processId", w.process.value_or(100 + w.handle)},
      {"rect", {w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}}};
  if (w.element) window["element"] = *w.element;
  if (w.patches.empty()) {
    window["image"] = {{"fill", Hex(w.fill)}};
    return window;
  }
  Image image(static_cast<int>(w.rect.Width()),
              static_cast<int>(w.rect.Height()), w.fill);
  for (const Patch& p : w.patches) {
    for (int y = p.y; y < p.y + p.height; ++y) {
      for (int x = p.x; x < p.x + p.width; ++x) image.SetPixel(x, y, p.color);
    }
  }
  window["image"] = {{"png", Base64(WritePng(image))}};
  return window;
}

class EventsTest : public SimTest {
 protected:
  EventsTest() { LoadWindows({TestWindow{}}); }

  // `element_events` false: the desktop tells of no element change, as a
  // backend without events.
  void LoadWindows(const std::vector<TestWindow>& windows,
                   bool element_events = true) {
    nlohmann::json list = nlohmann::json::array();
    for (const TestWindow& w : windows) list.push_back(WindowJson(w));
    std::string error;
    ASSERT_TRUE(sim_.desktop().Load(
        nlohmann::json{{"windows", list}, {"elementEvents", element_events}},
        &error))
        << error;
  }

  // The tree the builder returns for `window` from now on; nullopt: none.
  void SetTree(platform::WindowHandle window, std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (text) {
      trees_[window] = std::make_shared<const StateChange_Tree>(
          test_tree::TreeFromText(*text));
    } else {
      trees_[window] = nullptr;
    }
  }
  void SetBuilderThrows(bool throws) {
    std::lock_guard<std::mutex> lock(mu_);
    throws_ = throws;
  }
  int Builds(platform::WindowHandle window) {
    std::lock_guard<std::mutex> lock(mu_);
    return builds_[window];
  }
  std::shared_ptr<const Image> CachedImage(platform::WindowHandle window) {
    std::lock_guard<std::mutex> lock(mu_);
    return cached_[window];
  }

  EventHandler::TreeBuilder Builder() {
    return [this](platform::WindowHandle window,
                  std::shared_ptr<const Image> cached)
               -> std::shared_ptr<StateChange_Tree> {
      std::lock_guard<std::mutex> lock(mu_);
      ++builds_[window];
      cached_[window] = std::move(cached);
      if (throws_) throw std::runtime_error("walk failed");
      const auto found = trees_.find(window);
      if (found == trees_.end() || !found->second) return nullptr;
      return std::make_shared<StateChange_Tree>(*found->second);
    };
  }

  std::mutex mu_;
  std::map<platform::WindowHandle, std::shared_ptr<const StateChange_Tree>>
      trees_;
  std::map<platform::WindowHandle, int> builds_;
  std::map<platform::WindowHandle, std::shared_ptr<const Image>> cached_;
  bool throws_ = false;
};

}  // namespace velmo::events_test

#endif  // BOX_DRIVER_EVENTS_TEST_SUPPORT_H_
