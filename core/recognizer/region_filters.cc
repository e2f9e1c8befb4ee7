/*
 * Filters over the candidate regions held by each element of a tree. RemoveIf drives the removing
 * filters: it walks the tree children first and asks a predicate about each element's regions. The
 * Keep and Combine filters work on one element's list and are applied to every element by the tree
 * forms at the end. No filter adds elements or moves regions between elements.
 */
#include "core/recognizer/region_filters.h"

#include <algorithm>

#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// The predicate gets the owning element too, so filters such as FilterConflictingRegions can look
// at its children.
template <typename Remove>
void RemoveIf(Element& root, Remove remove) {
  VisitChildrenFirst(root, [&remove](Element& e) {
    std::erase_if(e.regions, [&](const Rectangle& r) { return remove(e, r); });
  });
}

}  // namespace

void FilterConflictingRegions(Element& root) {
  RemoveIf(root, [](const Element& e, const Rectangle& r) {
    // Non-containers have no children to conflict with and keep all regions.
    if (!e.IsContainer()) return false;
    for (const auto& child : static_cast<const Container&>(e).children) {
      const Rectangle& c = child->location;
      if (r.IntersectsWith(c) || r.Includes(c) || c.Includes(r)) return true;
    }
    return false;
  });
}

void FilterByAspectRatio(Element& root, double min, double max) {
  RemoveIf(root, [min, max](const Element&, const Rectangle& r) {
    // Heights of zero or less are removed before the division could divide by zero.
    if (r.height <= 0) return true;
    const double ratio = static_cast<double>(r.width) / r.height;
    return ratio < min || ratio > max;
  });
}

void FilterTooSmall(Element& root, int min_width, int min_height) {
  RemoveIf(root, [=](const Element&, const Rectangle& r) {
    return r.width < min_width || r.height < min_height;
  });
}

void FilterTooLarge(Element& root, int max_width, int max_height) {
  RemoveIf(root, [=](const Element&, const Rectangle& r) {
    return r.width > max_width || r.height > max_height;
  });
}

void KeepOuterOnly(std::vector<Rectangle>& regions) {
  // Smallest first; every region is checked against all others, so the order only decides which of
  // equal regions survives.
  SortRectangles(regions, kSmallestAreaFirst);
  std::vector<Rectangle> kept;
  for (size_t i = 0; i < regions.size(); ++i) {
    bool inside = false;
    for (size_t j = 0; j < regions.size() && !inside; ++j) {
      // An equal region counts once: the first of equals stays.
      inside = j != i && regions[j].Includes(regions[i]) &&
               !(regions[j] == regions[i] && j > i);
    }
    if (!inside) kept.push_back(regions[i]);
  }
  regions = std::move(kept);
}

// Of equal regions, the last in sorted order is kept, since an equal region earlier in the order
// does not count as included.
void KeepInnerOnly(std::vector<Rectangle>& regions) {
  SortRectangles(regions, kLargestAreaFirst);
  std::vector<Rectangle> kept;
  for (size_t i = 0; i < regions.size(); ++i) {
    bool outer = false;
    for (size_t j = 0; j < regions.size() && !outer; ++j) {
      outer = j != i && regions[i].Includes(regions[j]) &&
              !(regions[j] == regions[i] && j < i);
    }
    if (!outer) kept.push_back(regions[i]);
  }
  regions = std::move(kept);
}

void CombineRegions(std::vector<Rectangle>& regions, int distance, int extra) {
  // Sorting by x is what makes the break below valid: later regions start no further left.
  SortRectangles(regions, kByXThenY);
  for (size_t i = 0; i < regions.size(); ++i) {
    bool absorbed = true;
    while (absorbed) {
      absorbed = false;
      for (size_t j = i + 1; j < regions.size(); ++j) {
        Rectangle& p = regions[i];
        const Rectangle& r = regions[j];
        // For example, with distance 2 and extra 1, a region starting 5 pixels past p's right edge
        // ends the scan for this pass.
        if (r.x - p.Right() > distance + extra) break;
        if (p.Stretch(distance).IntersectsWith(r.Stretch(extra))) {
          p = p.Combine(r);
          // Erasing keeps index i in place, and the absorbed region is gone before the next scan.
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
          // p has grown and may now reach regions it missed earlier in this scan, so the scan
          // starts again at i + 1.
          absorbed = true;
          break;
        }
      }
    }
  }
}

void KeepOuterOnly(Element& root) {
  VisitChildrenFirst(root, [](Element& e) { KeepOuterOnly(e.regions); });
}

void KeepInnerOnly(Element& root) {
  VisitChildrenFirst(root, [](Element& e) { KeepInnerOnly(e.regions); });
}

void CombineRegions(Element& root, int distance, int extra) {
  VisitChildrenFirst(
      root, [=](Element& e) { CombineRegions(e.regions, distance, extra); });
}

}  // namespace velmo::recognizer
