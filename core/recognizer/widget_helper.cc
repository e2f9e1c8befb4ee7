/*
 * Works on element trees and geometry for the recognition stages. BuildTree sorts elements largest
 * area first and nests clones by inclusion through FillFrom. PlaceRegion, SortChildren,
 * VisitChildrenFirst and CollectWidgets each walk a tree through Container::children, recursing or
 * descending. PositionHash, SortRectangles, the string conversions and GetLinePoints are
 * standalone computations on their arguments.
 */
#include "core/recognizer/widget_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/common/logging.h"
#include "core/recognizer/elements/element_factory.h"

namespace velmo::recognizer {
namespace {

// Adds to `container` (a clone) every unused element after `from` that it
// includes, each container among them filled the same way first.
void FillFrom(Container& container,
              const std::vector<std::shared_ptr<Element>>& elements,
              size_t from, std::vector<bool>& used) {
  // Only indices after `from` are examined; because elements are sorted largest area first, these
  // are the ones that can fit inside. `used` is set before recursing, so each element goes into
  // the first (largest) container that includes it, and the outer loops skip it afterwards.
  for (size_t i = from; i < elements.size(); ++i) {
    if (used[i] || !container.location.Includes(elements[i]->location)) {
      continue;
    }
    used[i] = true;
    std::shared_ptr<Element> copy = CloneElement(*elements[i]);
    // An element that cannot be cloned stays marked as used and is dropped from the tree.
    if (!copy) continue;
    if (copy->IsContainer()) {
      FillFrom(static_cast<Container&>(*copy), elements, i + 1, used);
    }
    container.AddChild(std::move(copy));
  }
}

}  // namespace

void PlaceRegion(Element& element, const Rectangle& region) {
  Element* at = &element;
  while (at->IsContainer()) {
    Element* inner = nullptr;
    for (const auto& child : static_cast<Container*>(at)->children) {
      // The first including child in child order wins; when two overlapping children both include
      // the region, the earlier one gets it.
      if (child->location.Includes(region)) {
        inner = child.get();
        break;
      }
    }
    // When no child holds the whole region, it stays at the current level, as a region straddling
    // two siblings does.
    if (inner == nullptr) break;
    at = inner;
  }
  at->regions.push_back(region);
}

std::string PositionHash(int x, int y, int x_div, int y_div,
                         const Config& config) {
  if (!IsaCheck(x >= 0, "x >= 0") || !IsaCheck(y >= 0, "y >= 0") ||
      !IsaCheck(x_div > 0 && x_div <= config.max_x_hash_divisor,
                "x_div > 0 && x_div <= Config::Get().max_x_hash_divisor") ||
      !IsaCheck(y_div > 0 && y_div <= config.max_y_hash_divisor,
                "y_div > 0 && y_div <= Config::Get().max_y_hash_divisor")) {
    return "";
  }
  // The y cell goes in the low 12 bits and the x cell above them. For x 1023 and y 767 with
  // divisors 16 and 5, the cells are 63 (0x3f) and 153 (0x99), giving 0x3f099, printed as
  // 0x03f099.
  const uint32_t value = static_cast<uint32_t>(y / y_div) |
                         (static_cast<uint32_t>(x / x_div) << 12);
  char text[16];
  std::snprintf(text, sizeof(text), "0x%06x", value);
  return text;
}

std::string PositionHash(int x, int y, int x_div, int y_div) {
  return PositionHash(x, y, x_div, y_div, Config::Get());
}

void SortRectangles(std::vector<Rectangle>& rectangles, int sorting_type) {
  // Each case passes its comparator here; stable_sort keeps rectangles with equal keys in their
  // input order.
  auto by = [&rectangles](auto less) {
    std::stable_sort(rectangles.begin(), rectangles.end(), less);
  };
  switch (sorting_type) {
    case kLargestAreaFirst:
      by([](const Rectangle& a, const Rectangle& b) {
        return a.Area() > b.Area();
      });
      return;
    case kSmallestAreaFirst:
      by([](const Rectangle& a, const Rectangle& b) {
        return a.Area() < b.Area();
      });
      return;
    case kByXThenY:
      by([](const Rectangle& a, const Rectangle& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
      });
      return;
    case kByYThenXThenSize:
      by([](const Rectangle& a, const Rectangle& b) {
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        if (a.width != b.width) return a.width < b.width;
        return a.height < b.height;
      });
      return;
    case kByCenterXThenY:
      by([](const Rectangle& a, const Rectangle& b) {
        // The centre uses integer division: width 5 at x 0 gives a centre of 2.
        const int ca = a.x + a.width / 2;
        const int cb = b.x + b.width / 2;
        return ca != cb ? ca < cb : a.y < b.y;
      });
      return;
    default:
      BOX_LOG_ERROR(log::kIsa) << "Unknown sorting type";
  }
}

void SortChildren(Container& container) {
  std::stable_sort(container.children.begin(), container.children.end(),
                   [](const auto& a, const auto& b) {
                     if (a->location.y != b->location.y) {
                       return a->location.y < b->location.y;
                     }
                     return a->location.x < b->location.x;
                   });
  for (const auto& child : container.children) {
    if (child->IsContainer()) SortChildren(static_cast<Container&>(*child));
  }
}

std::shared_ptr<Element> BuildTree(
    std::vector<std::shared_ptr<Element>> elements) {
  if (!IsaCheck(!elements.empty(), "!elements.empty()")) return nullptr;
  // `elements` is taken by value, so the caller's order is untouched. Equal areas keep their input
  // order, which decides which of two same-size elements is tried first.
  std::stable_sort(elements.begin(), elements.end(),
                   [](const auto& a, const auto& b) {
                     return a->location.Area() > b->location.Area();
                   });
  // The root is a clone, so nothing in the input is changed. A root that is not a container comes
  // back with no children, and elements the root does not include are left out of the tree.
  std::shared_ptr<Element> root = CloneElement(*elements.front());
  if (root && root->IsContainer()) {
    std::vector<bool> used(elements.size(), false);
    // The root's own index is marked so FillFrom never clones it again.
    used[0] = true;
    FillFrom(static_cast<Container&>(*root), elements, 1, used);
  }
  return root;
}

void VisitChildrenFirst(Element& root,
                        const std::function<void(Element&)>& visit) {
  if (root.IsContainer()) {
    // Indices, not iterators: a visit may replace a child in place.
    auto& container = static_cast<Container&>(root);
    for (size_t i = 0; i < container.children.size(); ++i) {
      // Copying the pointer keeps the child alive through its visit even if its slot is replaced
      // meanwhile; the loop rereads the size on each step.
      std::shared_ptr<Element> child = container.children[i];
      VisitChildrenFirst(*child, visit);
    }
  }
  visit(root);
}

void CollectWidgets(Element& root, std::vector<Widget*>& out) {
  // A widget ends the descent, so nothing beneath a widget is collected.
  if (root.IsWidget()) {
    out.push_back(static_cast<Widget*>(&root));
    return;
  }
  if (root.IsContainer()) {
    for (const auto& child : static_cast<Container&>(root).children) {
      CollectWidgets(*child, out);
    }
  }
}

bool StringToInt(const std::string& text, int& value) {
  try {
    // stoi throws before the assignment happens, so `value` changes only on success. For example,
    // " 12abc" gives 12.
    value = std::stoi(text);
    return true;
  } catch (const std::invalid_argument&) {
    BOX_LOG_ERROR(log::kIsa) << "invalid stoi argument";
  } catch (const std::out_of_range&) {
    BOX_LOG_ERROR(log::kIsa) << "stoi argument out of range";
  }
  return false;
}

bool StringToDouble(const std::string& text, double& value) {
  try {
    value = std::stod(text);
    return true;
  } catch (const std::invalid_argument&) {
    BOX_LOG_ERROR(log::kIsa) << "invalid stod argument";
  } catch (const std::out_of_range&) {
    BOX_LOG_ERROR(log::kIsa) << "stod argument out of range";
  }
  return false;
}

std::vector<Point> GetLinePoints(const Rectangle& a, const Rectangle& b) {
  // Centres come from integer division: a 3 by 3 rectangle at (0, 0) centres on (1, 1).
  Point p{a.x + a.width / 2, a.y + a.height / 2};
  Point q{b.x + b.width / 2, b.y + b.height / 2};
  std::vector<Point> points;
  // Straight runs go from the smaller coordinate to the larger one, whichever rectangle holds it.
  if (p.x == q.x) {
    for (int y = std::min(p.y, q.y); y <= std::max(p.y, q.y); ++y) {
      points.push_back({p.x, y});
    }
    return points;
  }
  if (p.y == q.y) {
    for (int x = std::min(p.x, q.x); x <= std::max(p.x, q.x); ++x) {
      points.push_back({x, p.y});
    }
    return points;
  }
  const int dx = std::abs(q.x - p.x);
  const int dy = std::abs(q.y - p.y);
  // Flatter than 45 degrees: one point per x, starting from the left end, with y advanced by the
  // slope and truncated. Centres (0, 0) and (4, 2) give s 0.5 and y values 0, 0, 1, 1, 2.
  if (dy < dx) {
    if (q.x < p.x) std::swap(p, q);
    const float s = static_cast<float>(q.y - p.y) / static_cast<float>(dx);
    for (int i = 0; i <= dx; ++i) {
      points.push_back({p.x + i, p.y + static_cast<int>(i * s)});
    }
  } else {
    // Steep: one point per y, starting from the upper end, with x advanced by 1/s and truncated.
    // Centres (0, 0) and (2, 4) after the swap give s 2 and x values 0, 0, 1, 1, 2.
    if (q.y < p.y) std::swap(p, q);
    const float s = static_cast<float>(dy) / static_cast<float>(q.x - p.x);
    for (int i = 0; i <= dy; ++i) {
      points.push_back({p.x + static_cast<int>(i / s), p.y + i});
    }
  }
  return points;
}

}  // namespace velmo::recognizer
