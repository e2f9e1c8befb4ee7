#include "driver/tree_modes/tree_modes.h"

#include <exception>
#include <mutex>
#include <utility>

#include "core/common/logging.h"
#include "core/recognizer/widget_recognizer.h"
#include "driver/accessibility/accessibility_tree.h"
#include "driver/application_info.h"
#include "driver/capture.h"
#include "driver/hand_overs/hand_overs.h"
#include "driver/java/java_tree.h"

namespace velmo {
namespace {

using platform::WindowHandle;
using tree_utils::ExtractSettings;
using tree_utils::TreeNodeBuilder;

struct Registry {
  std::mutex mu;
  std::shared_ptr<const TreeModeList> list = std::make_shared<TreeModeList>();
  std::function<void()> changed;
};

Registry& GetRegistry() {
  // Never destroyed: the update loop may still read it while the process
  // ends.
  static Registry* registry = new Registry;
  return *registry;
}

void Replace(std::shared_ptr<const TreeModeList> list) {
  Registry& r = GetRegistry();
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    r.list = std::move(list);
    changed = r.changed;
  }
  if (changed) changed();
}

void AddTreeModeAttribute(StateChange_Tree& root, const char* value) {
  Attribute* attribute =
      root.mutable_component()->mutable_derivedattributes()->add_attributes();
  attribute->set_key(kTreeModeAttribute);
  attribute->set_value(value);
}

std::shared_ptr<StateChange_Tree> RecognizedTree(
    platform::Platform& platform, WindowHandle window,
    const std::shared_ptr<const Image>& image) {
  auto tree = std::make_shared<StateChange_Tree>();
  if (!image || image->IsEmpty()) {
    BOX_LOG_ERROR(log::kDriver) << "No cached image for HWND " << window;
    return tree;
  }
  const ExtractSettings settings = DefaultTreeSettings();
  TreeNodeBuilder root(settings, tree.get());
  const platform::Rect bounds = GetApplicationBounds(platform, window);
  try {
    recognizer::WidgetRecognizer::Get().RecognizeTree(*image, bounds.left,
                                                      bounds.top, root);
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kDriver)
        << "Widget recognition of HWND " << window << " failed: " << e.what();
    tree->Clear();
  }
  return tree;
}

}  // namespace

ExtractSettings DefaultTreeSettings() {
  ExtractSettings s;
  s.maxDepth = -1;
  s.maxSiblings = -1;
  s.enableSap = true;
  s.enableInternetExplorer = true;
  s.enableJava = true;
  s.enableExcel = true;
  s.enableHidden = true;
  s.enableDepthAndIndexAttributes = false;
  return s;
}

ExtractSettings SettingsFromMessage(
    const contract::TreeModeWindowsSettings& m) {
  ExtractSettings s;
  s.maxDepth = m.maxdepth();
  s.maxSiblings = m.maxsiblings();
  s.enableSap = m.enablesap();
  s.enableInternetExplorer = m.enableinternetexplorer();
  s.enableJava = m.enablejava();
  s.enableExcel = m.enableexcel();
  s.enableHidden = m.enablehidden();
  s.enableDepthAndIndexAttributes = m.enabledepthandindexattributes();
  return s;
}

void AddTreeModes(const Request& request) {
  auto list = std::make_shared<TreeModeList>(*CurrentTreeModes());
  for (const contract::Request_TreeMode& mode : request.treemodes()) {
    list->push_back(TreeModeEntry{Finder::create(mode.finder()), mode});
  }
  Replace(std::move(list));
}

void ClearTreeModes() { Replace(std::make_shared<TreeModeList>()); }

std::shared_ptr<const TreeModeList> CurrentTreeModes() {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.list;
}

void SetTreeModesChangedCallback(std::function<void()> callback) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.changed = std::move(callback);
}

TreeModeList MatchTreeModes(platform::Platform& platform, WindowHandle window) {
  const std::shared_ptr<const TreeModeList> list = CurrentTreeModes();
  TreeModeList matched;
  if (list->empty()) return matched;

  const ApplicationInfo info = GetApplicationInfo(platform, window);
  auto tree = std::make_shared<StateChange_Tree>();
  const ExtractSettings settings = DefaultTreeSettings();
  TreeNodeBuilder root(settings, tree.get());
  TreeNodeBuilder box = root.AddChild();
  box.SetName("box");
  TreeNodeBuilder application = box.AddChild();
  DescribeApplication(info, application);

  const std::shared_ptr<const StateChange_Tree> shared = std::move(tree);
  for (const TreeModeEntry& entry : *list) {
    const FinderResult<TreeSearchResult> hits =
        entry.finder->applicationSelector().Select(shared);
    if (hits.success && !hits.values.empty()) matched.push_back(entry);
  }
  return matched;
}

std::shared_ptr<StateChange_Tree> BuildTree(
    platform::Platform& platform, WindowHandle window,
    std::shared_ptr<const Image> cached_image) {
  ExtractSettings settings = DefaultTreeSettings();
  auto type = contract::TreeModeSupported_TreeModeType_AUTO;
  const TreeModeList matched = MatchTreeModes(platform, window);
  if (!matched.empty()) {
    type = matched.front().mode.treemodetype();
    settings = SettingsFromMessage(matched.front().mode.windowssettings());
  }

  std::shared_ptr<StateChange_Tree> tree;
  switch (type) {
    case contract::TreeModeSupported_TreeModeType_NONE:
      tree = GetEmptyTree(platform, window);
      AddTreeModeAttribute(*tree, kTreeModeNone);
      break;
    case contract::TreeModeSupported_TreeModeType_AUTO:
    case contract::TreeModeSupported_TreeModeType_WINDOWS:
      if (settings.enableJava && IsJavaWindow(platform.java(), window)) {
        tree = GetJavaTreeFromHwnd(platform.java(), platform.windows(), window,
                                   settings);
      } else {
        tree = GetAccessibilityTree(platform, window, settings,
                                    PlatformHandOvers(platform));
      }
      AddTreeModeAttribute(*tree, kTreeModeWindows);
      break;
    case contract::TreeModeSupported_TreeModeType_ISA:
      tree = RecognizedTree(platform, window, cached_image);
      AddTreeModeAttribute(*tree, kTreeModeIsa);
      break;
    default:
      break;
  }
  return tree;
}

}  // namespace velmo
