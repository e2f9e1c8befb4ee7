/*
 * Extracts an Internet Explorer document into the tree by injecting a page script, reading the
 * JSON it leaves in a data element, and converting that JSON into child nodes.
 * ExtractInternetExplorer gets the document from the host, names and boxes the node, and stops at
 * the depth limit. It then runs InjectScript, ExtractJson and BuildPageTree in that order, and
 * finally adds Java applet and Silverlight windows found among the browser window's children.
 * Script limits come from the extract settings and the document's depth, and every page box is
 * clipped to the window rectangle.
 */
#include "driver/ie/ie_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "contract/contract.h"
#include "core/common/geometry.h"
#include "core/common/logging.h"
#include "core/common/utf.h"
#include "driver/ie/page_script_text.h"
#include "driver/java/java_tree.h"

namespace velmo {
namespace {

using Json = nlohmann::json;
using tree_utils::TreeNodeBuilder;

// Formats the 32-bit result as eight uppercase hex digits, from the high nibble down: 5 gives
// 0x00000005 and -1 gives 0xFFFFFFFF.
std::string Hex(platform::HResult hr) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint32_t value = static_cast<uint32_t>(hr);
  std::string out = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) {
    out += kDigits[(value >> shift) & 0xF];
  }
  return out;
}

// Truncates toward zero before clamping: 12.9 gives 12, -3.7 gives -3, 1e12 gives 2147483647 and
// NaN gives 0. A non-number throws from get, which BuildPageTree catches.
int32_t TruncatedInt(const Json& value) {
  double d = std::trunc(value.get<double>());
  if (std::isnan(d)) return 0;
  d = std::clamp(d, static_cast<double>(std::numeric_limits<int32_t>::min()),
                 static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(d);
}

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

// Writes one node's own content; returns its "c" when it is an element whose
// children are to be converted.
const Json* FillNode(const Json& json, const platform::Rect& window_rect,
                     TreeNodeBuilder& node) {
  // Only "t" = 1 (element) and "t" = 3 (text, with its value in "v") fill the node. A missing,
  // non-integer or other type leaves the already added child empty and without children.
  const auto type = json.find("t");
  if (type == json.end() || !type->is_number_integer()) return nullptr;
  const int64_t t = type->get<int64_t>();
  if (t == 3) {
    node.SetTextValue(json.at("v").get<std::string>());
    return nullptr;
  }
  if (t != 1) return nullptr;
  node.SetName(json.at("n").get<std::string>());
  const Json& b = json.at("b");
  // The box array is read as top, left, right, bottom, in that order.
  const int32_t top = TruncatedInt(b.at(0));
  const int32_t left = TruncatedInt(b.at(1));
  const int32_t right = TruncatedInt(b.at(2));
  const int32_t bottom = TruncatedInt(b.at(3));
  // The page's boxes may lie anywhere in the 32-bit range: clipping is done
  // in 64 bits, where neither the window's offset nor an edge overflows.
  const int64_t x0 = int64_t{left} + window_rect.left;
  const int64_t y0 = int64_t{top} + window_rect.top;
  // Edges are inclusive. With window left 100 and top 50, a box [10, 20, 60, 120] gives x0 = 120,
  // x1 = 159, y0 = 60 and y1 = 169, so inside the window the node gets (120, 60, 40, 110).
  const int64_t x1 = x0 + (int64_t{right} - left) - 1;  // last pixel
  const int64_t y1 = y0 + (int64_t{bottom} - top) - 1;
  // The window's right and bottom edges count as inside, like the element's.
  const int64_t left_edge = std::max<int64_t>(x0, window_rect.left);
  const int64_t top_edge = std::max<int64_t>(y0, window_rect.top);
  // Clipping trims a box that runs past the window: x0 = 480 and width 40 with window right 499
  // gives right_edge 499 and width 20.
  const int64_t right_edge = std::min<int64_t>(x1, window_rect.right);
  const int64_t bottom_edge = std::min<int64_t>(y1, window_rect.bottom);
  // An empty box (right not past left) or one wholly outside the window keeps its unclipped origin
  // with zero size.
  if (x1 < x0 || y1 < y0 || left_edge > right_edge || top_edge > bottom_edge) {
    node.SetBoundingBox(Saturate(x0), Saturate(y0), 0, 0);
  } else {
    node.SetBoundingBox(Saturate(left_edge), Saturate(top_edge),
                        Saturate(right_edge - left_edge + 1),
                        Saturate(bottom_edge - top_edge + 1));
  }
  if (const auto a = json.find("a"); a != json.end()) {
    for (const auto& [key, value] : a->items()) {
      // Attribute values must be strings; any other type throws and ends the conversion in
      // BuildPageTree.
      node.AddAttribute(key, value.get<std::string>());
    }
  }
  const auto c = json.find("c");
  return c == json.end() ? nullptr : &*c;
}

}  // namespace

// The page script gets the depth left below the document: maxDepth 10 at document depth 3 gives 6.
// ExtractInternetExplorer returns before this when the depth has already reached maxDepth, so from
// there the result is at least 0. A zero or negative setting means no limit, passed as the largest
// int32 minus one for depth and the largest int32 for children.
PageScriptLimits ComputePageScriptLimits(
    const tree_utils::ExtractSettings& settings, size_t document_depth) {
  PageScriptLimits limits;
  limits.max_depth = settings.maxDepth > 0
                         ? Saturate(int64_t{settings.maxDepth} -
                                    static_cast<int64_t>(document_depth) - 1)
                         : std::numeric_limits<int32_t>::max() - 1;
  limits.max_children = settings.maxSiblings > 0
                            ? settings.maxSiblings
                            : std::numeric_limits<int32_t>::max();
  return limits;
}

std::string_view PageScriptTemplate() { return ie_internal::kPageScriptText; }

// Replaces the first "%d" with max_depth and the next with max_children. The search resumes after
// the inserted digits, and missing placeholders leave the rest unformatted.
std::u16string FormatPageScript(const PageScriptLimits& limits) {
  std::string script(PageScriptTemplate());
  const int32_t values[] = {limits.max_depth, limits.max_children};
  size_t from = 0;
  for (int32_t value : values) {
    const size_t at = script.find("%d", from);
    if (at == std::string::npos) break;
    const std::string text = std::to_string(value);
    script.replace(at, 2, text);
    from = at + text.size();
  }
  return Utf8ToUtf16(script);
}

void BuildPageTree(std::string_view json_text,
                   const platform::Rect& window_rect, TreeNodeBuilder& node) {
  // Any parse or conversion exception is logged and swallowed; nodes already added stay in the
  // tree.
  try {
    BOX_LOG_TRACE(log::kDriver) << "Parsing json from IE";
    const Json root = Json::parse(json_text);
    BOX_LOG_TRACE(log::kDriver) << "Done parsing json from IE";

    // Iterative, so that a deep page cannot exhaust the stack. Each frame's
    // builder is the one that adds its children, so their indexes follow on.
    struct Frame {
      const Json* children;
      size_t next;
      TreeNodeBuilder parent;
    };
    std::vector<Frame> stack;
    // Adds a child only for a JSON object and fills it. It returns a frame when the child is an
    // element with a non-empty child array and is still below kMaxTreeDepth; otherwise the child
    // stays a leaf.
    auto convert = [&](const Json& json,
                       TreeNodeBuilder& parent) -> std::optional<Frame> {
      if (!json.is_object()) return std::nullopt;
      TreeNodeBuilder child = parent.AddChild();
      const Json* children = FillNode(json, window_rect, child);
      if (!children || !children->is_array() || children->empty() ||
          child.path().size() >= static_cast<size_t>(kMaxTreeDepth)) {
        return std::nullopt;
      }
      return Frame{children, 0, std::move(child)};
    };
    // The root is converted under the document node itself, so the page becomes one child of it.
    if (auto frame = convert(root, node)) stack.push_back(std::move(*frame));
    while (!stack.empty()) {
      // top is a reference into the stack, and it is not used after push_back, which may
      // reallocate.
      Frame& top = stack.back();
      if (top.next >= top.children->size()) {
        stack.pop_back();
        continue;
      }
      // next is advanced before convert, so children are added to top.parent in array order.
      const Json& json = (*top.children)[top.next++];
      if (auto frame = convert(json, top.parent)) {
        stack.push_back(std::move(*frame));
      }
    }
    BOX_LOG_TRACE(log::kDriver) << "Tree created";
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kDriver) << "Exception parsing json : " << e.what();
  }
}

namespace {

// Returns true only for a non-negative result. A failure at the parent window step is logged as an
// error; a later failure is logged only at trace level.
bool InjectScript(platform::HtmlDocument& document,
                  const PageScriptLimits& limits) {
  BOX_LOG_TRACE(log::kDriver) << "Getting parent IHTMLWindow2";
  platform::HtmlDocument::ScriptStep step{};
  const platform::HResult hr =
      document.RunScript(FormatPageScript(limits), &step);
  if (hr < 0 && step == platform::HtmlDocument::ScriptStep::kParentWindow) {
    BOX_LOG_ERROR(log::kDriver)
        << "Error getting parent IHTMLWindow2. HR: " << Hex(hr);
    return false;
  }
  BOX_LOG_TRACE(log::kDriver) << "Got IHTMLWindow2";
  if (hr < 0) {
    BOX_LOG_TRACE(log::kDriver)
        << "Unable to inject JavaScript. HR: " << Hex(hr);
    return false;
  }
  return true;
}

// Reads the data element's value as UTF-16 and converts it to UTF-8. Each failing step logs its
// own message and returns empty text, which the caller treats as no page.
std::string ExtractJson(platform::HtmlDocument& document) {
  using Step = platform::HtmlDocument::ReadStep;
  std::u16string value;
  Step step{};
  const platform::HResult hr =
      document.ReadInputValue(Utf8ToUtf16(kDataElementId), &value, &step);
  if (hr < 0 && step == Step::kDocument3) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to QueryInterface document to get IHTMLDocument3. HR: "
        << Hex(hr);
    return {};
  }
  BOX_LOG_TRACE(log::kDriver) << "Got IHTMLDocument3";
  if (hr < 0 && step == Step::kElement) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to get the velmoDataElement from IHTMLDocument3. HR: "
        << Hex(hr);
    return {};
  }
  if (hr < 0 && step == Step::kInputElement) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to QueryInterface velmoDataElement to get "
           "IHTMLInputElement. HR: "
        << Hex(hr);
    return {};
  }
  BOX_LOG_TRACE(log::kDriver) << "Got Input Element interface";
  if (hr < 0) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unable to get value from IHTMLInputElement. HR: " << Hex(hr);
    return {};
  }
  std::string json = Utf16ToUtf8(value);
  BOX_LOG_TRACE(log::kDriver) << "Exiting ExtractJson";
  return json;
}

void SetWindowBox(platform::HtmlDocumentHost& host,
                  platform::WindowHandle window, TreeNodeBuilder& node) {
  const platform::Rect r =
      host.GetWindowRect(window).value_or(platform::Rect{});
  // An unavailable rectangle gives a zero box.
  node.SetBoundingBox(r.left, r.top, Saturate(r.Width()), Saturate(r.Height()));
}

enum class SubWindowKind { kJavaApplet = 0, kSilverlight = 1 };

// Collects all candidates first and adds nodes afterwards, so the Java check on each child's
// parent sees every earlier match.
void SubWindows(const InternetExplorerContext& context, TreeNodeBuilder& node) {
  std::vector<std::pair<SubWindowKind, platform::WindowHandle>> listed;
  auto is_listed = [&](platform::WindowHandle window) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const auto& e) { return e.second == window; });
  };
  for (const auto& child :
       context.host->EnumerateChildWindows(context.window)) {
    // A Java window whose parent is already listed is skipped, so an applet's nested Java windows
    // are not walked twice.
    if (context.java && IsJavaWindow(*context.java, child.handle) &&
        !is_listed(child.parent)) {
      listed.emplace_back(SubWindowKind::kJavaApplet, child.handle);
    }
    if (child.class_name == u"MicrosoftSilverlight") {
      listed.emplace_back(SubWindowKind::kSilverlight, child.handle);
    }
  }
  for (const auto& [kind, window] : listed) {
    TreeNodeBuilder sub = node.AddChild();
    if (kind == SubWindowKind::kJavaApplet) {
      platform::JavaVmId vm = 0;
      platform::JavaObject applet = 0;
      // The applet object is released after the walk; when no context is found, a named
      // placeholder node is left instead.
      if (context.java->GetAccessibleContextFromHwnd(window, &vm, &applet)) {
        sub.SetName("JavaApplet");
        sub.AddDerivedAttribute("SubWindow", "JavasApplet");
        SetWindowBox(*context.host, window, sub);
        if (sub.CanAddChild()) JavaNode(*context.java, vm, applet, sub, false);
        context.java->ReleaseJavaObject(vm, applet);
      } else {
        sub.SetName("error getting JavaApplet widgets");
        BOX_LOG_ERROR(log::kDriver)
            << "Could not get Java Context for " << window;
      }
    } else {
      sub.SetName("Silverlight");
      sub.AddDerivedAttribute("SubWindow", "Silverlight");
      SetWindowBox(*context.host, window, sub);
      if (sub.CanAddChild()) {
        // The Silverlight content node is added even when no element walk is set, in which case it
        // stays empty.
        TreeNodeBuilder content = sub.AddChild();
        if (context.element_walk) context.element_walk(window, content);
      }
    }
  }
}

}  // namespace

void ExtractInternetExplorer(const InternetExplorerContext& context,
                             TreeNodeBuilder& builder) {
  using Failure = platform::HtmlDocumentHost::DocumentFailure;
  std::unique_ptr<platform::HtmlDocument> document;
  if (context.window == platform::kNoWindow || !context.host) {
    BOX_LOG_ERROR(log::kDriver)
        << "No browser window or Accesibillitiy instance";
  } else {
    Failure failure{};
    const platform::HResult hr =
        context.host->GetDocument(context.window, &document, &failure);
    // A negative result and a null document both count as failure; the reset drops any partial
    // result so the check below sees no document.
    if (hr < 0 || !document) {
      document.reset();
      switch (failure) {
        case Failure::kNoAccessibilityModule:
          BOX_LOG_ERROR(log::kDriver)
              << "No browser window or Accesibillitiy instance";
          break;
        case Failure::kNoObjectFromLresult:
          BOX_LOG_ERROR(log::kDriver) << "Got NULL from GetProcAddress";
          break;
        case Failure::kNoDocument:
          BOX_LOG_ERROR(log::kDriver)
              << "Unable to get IHTMLDocument2 pointer, HR: " << Hex(hr);
          break;
      }
    }
  }
  if (!document) {
    builder.SetName("Error getting IE document");
    return;
  }

  builder.SetName("IHTMLDocument2");
  const platform::Rect& r = context.window_rect;
  builder.SetBoundingBox(r.left, r.top, Saturate(r.Width()),
                         Saturate(r.Height()));
  // A document node at the depth limit has no room for a page or applets.
  const int32_t max_depth = builder.settings().maxDepth;
  // Nothing is added under a document already at maxDepth, neither the page nor sub-windows.
  if (max_depth > 0 &&
      builder.path().size() >= static_cast<size_t>(max_depth)) {
    return;
  }

  const PageScriptLimits limits =
      ComputePageScriptLimits(builder.settings(), builder.path().size());
  // The page tree is built only if the script ran and left non-empty JSON; sub-windows are added
  // either way, after the page's children.
  if (InjectScript(*document, limits)) {
    const std::string json = ExtractJson(*document);
    if (!json.empty()) BuildPageTree(json, context.window_rect, builder);
  }
  SubWindows(context, builder);
}

}  // namespace velmo
