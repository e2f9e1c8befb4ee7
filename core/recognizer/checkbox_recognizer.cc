/*
 * Finds checkboxes in an element tree by building small framed regions out of detected lines and
 * then pruning them. Horizontal and vertical lines are detected in parallel, trimmed to the
 * checkbox size range, attached to elements, joined, extended and closed into bordered regions.
 * The regions are then filtered by aspect ratio, by conflicts with existing children, by nesting,
 * by layout and by black-list pictures, and the survivors become CHECKBOX elements. The candidates
 * pass from step to step in each element's `regions` list, and each step writes a visualizer dump.
 */
#include "core/recognizer/checkbox_recognizer.h"

#include <climits>
#include <vector>

#include "core/image/feature_search.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/region_filters.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {

void CheckboxRecognizer::Recognize(Container& root, const Image& screenshot,
                                   const LineDetector& detector) const {
  const Config& c = config_;
  std::vector<Line> horizontal;
  std::vector<Line> vertical;
#pragma omp parallel sections
  {
#pragma omp section
    // The two sections fill separate vectors and only read the const detector, so they can run at
    // once without locking.
    detector.DetectLines(root, c.checkbox_threshold, false, horizontal);
#pragma omp section
    detector.DetectLines(root, c.checkbox_threshold, true, vertical);
  }
  visualizer_.DumpLines(horizontal, vertical, "lines.png");

  // Short lines are removed first and long ones in a second pass, so that each dump shows one
  // effect; INT_MAX leaves the upper bound open.
  FilterLinesByLength(horizontal, c.min_checkbox_size, INT_MAX);
  FilterLinesByLength(vertical, c.min_checkbox_size, INT_MAX);
  visualizer_.DumpLines(horizontal, vertical, "short_lines_filtered_out.png");

  FilterLinesByLength(horizontal, 0, c.max_checkbox_size);
  FilterLinesByLength(vertical, 0, c.max_checkbox_size);
  visualizer_.DumpLines(horizontal, vertical, "long_lines_filtered_out.png");

  AssignLines(root, horizontal, vertical);
  visualizer_.DumpElements(root, "assigned_lines.png");

  CombineNeighbourLines(root, c.checkbox_combine_distance);
  visualizer_.DumpElements(root, "lines_combined.png");

  ExtendLines(root, c.checkbox_extend_length);
  visualizer_.DumpElements(root, "lines_extended.png");

  // The same size limits bound both the width and the height of a formed region.
  FormBorders(root, c.min_checkbox_size, c.min_checkbox_size,
              c.max_checkbox_size, c.max_checkbox_size);
  visualizer_.DumpElements(root, "regions.png");

  FilterByAspectRatio(root, c.min_checkbox_width_to_height_ratio,
                      c.max_checkbox_width_to_height_ratio);
  visualizer_.DumpElements(root, "checkbox_candidates.png");

  FilterConflictingRegions(root);
  visualizer_.DumpElements(root, "conflicting_regions_filtered_out.png");

  // Merging inner regions can give shapes the first ratio check never saw, so the ratio is checked
  // again after CombineRegions.
  KeepInnerOnly(root);
  CombineRegions(root, 0, 0);
  visualizer_.DumpElements(root, "intersecting_regions_combined.png");

  FilterByAspectRatio(root, c.min_checkbox_width_to_height_ratio,
                      c.max_checkbox_width_to_height_ratio);
  visualizer_.DumpElements(root, "incorrect_regions_filtered_out.png");

  FilterByLayout(root);
  visualizer_.DumpElements(root, "regions_not_fitting_layout_filtered_out.png");

  // The search over the screenshot is set up only when there are pictures to look for; the dump
  // below is written either way.
  if (!blacklist_.empty()) {
    FeatureSearch search;
    search.SetImage(screenshot.data(), screenshot.width(), screenshot.height());
    // A region is erased from its element's list as soon as any black-list picture occurs inside
    // it.
    VisitChildrenFirst(root, [&](Element& e) {
      std::erase_if(e.regions, [&](const Rectangle& r) {
        return blacklist_.Occurs(search, r);
      });
    });
  }
  visualizer_.DumpElements(root, "blacklisted_regions_filtered_out.png");

  CreateElementsFromRegions(root, ElementType::CHECKBOX);
  visualizer_.DumpElements(root, "checkboxes.png");
}

void CheckboxRecognizer::FilterByLayout(Element& root) const {
  VisitChildrenFirst(root, [this](Element& e) {
    // An element narrower than the minimum loses all of its candidates, whatever their size.
    if (e.location.width < config_.min_checkbox_parent_width) {
      e.regions.clear();
      return;
    }
    // A candidate is dropped when its parent is not tall enough or its centre is too high. With a
    // ratio of 1.5, a 20-pixel candidate needs a parent at least 30 high. For y = 3 and height 5,
    // the integer centre is 3 + 2 = 5, which is compared with the minimum centre y.
    std::erase_if(e.regions, [&](const Rectangle& r) {
      return config_.min_parent_to_checkbox_height_ratio * r.height >
                 e.location.height ||
             r.y + r.height / 2 < config_.min_checkbox_center_y;
    });
  });
}

}  // namespace velmo::recognizer
