/*
 * Turns the small contour regions found on a grayscale picture into text parts of the element
 * tree. Recognize runs fixed steps on one shared tree: contour detection, a height filter, text
 * placement in tables, joining each element's regions into words and lines, a filter for small
 * regions and again for tall ones, and finally CreateTextElements, with a visualizer dump after
 * each step. Joining reads its gap limits through MaxGap from the spacing table that
 * BuildSpacingTable fills from the configuration. CreateTextElements stretches the regions, gives
 * a widget with one region its text location and hands the remaining regions over to become link
 * label elements.
 */
#include "core/recognizer/text_region_recognizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/common/logging.h"
#include "core/common/string_util.h"
#include "core/recognizer/elements/element_factory.h"
#include "core/recognizer/region_filters.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// Beside a widget's text, small about-square marks (a combo box's arrow, a
// spin button's minus and plus) are drawn parts of the widget, not texts of
// their own: they are dropped when one wider text remains.
void DropMarks(std::vector<Rectangle>& regions) {
  // Callers pass at least two regions; on equal widths max_element keeps the first of them.
  const auto widest = std::max_element(
      regions.begin(), regions.end(),
      [](const Rectangle& a, const Rectangle& b) { return a.width < b.width; });
  const Rectangle text = *widest;
  auto is_mark = [&text](const Rectangle& r) {
    // A mark is at most 1.3 times as wide as it is high (14 x 12: 140 <= 156), at most 4 pixels
    // taller than the text, narrower than it and apart from it.
    return r != text && r.width * 10 <= r.height * 13 &&
           r.height <= text.height + 4 && r.width < text.width &&
           !r.IntersectsWith(text);
  };
  const size_t marks = static_cast<size_t>(
      std::count_if(regions.begin(), regions.end(), is_mark));
  // A single region that is neither the text nor a mark keeps all regions as they are.
  if (marks + 1 != regions.size()) return;
  regions = {text};
}

}  // namespace

bool BuildSpacingTable(const Config& config, SpacingTable& table) {
  table.clear();
  const std::vector<std::string> values =
      string_util::Split(config.max_x_distance_between_words, ",");
  // Computed in 64 bits so extreme heights cannot overflow; heights 8 to 10 expect 3 values.
  const int64_t expected = static_cast<int64_t>(config.max_text_region_height) -
                           config.min_text_region_height + 1;
  if (static_cast<int64_t>(values.size()) != expected) {
    BOX_LOG_ERROR(log::kIsa)
        << "Incorrect number of values in 'max_x_distance_between_words'";
    return false;
  }
  int height = config.min_text_region_height;
  for (const std::string& v : values) {
    int gap = 0;
    // A value that fails to convert leaves no partial table behind.
    if (!StringToInt(v, gap)) {
      table.clear();
      return false;
    }
    // Values are paired with heights in order, starting at the minimum height.
    table[height++] = gap;
  }
  return true;
}

int TextRegionRecognizer::MaxGap(int h) const {
  auto it = spacing_.find(h);
  if (it != spacing_.end()) return it->second;
  // Heights above the configured maximum reuse the entry of the largest height; any other missing
  // height gets 0.
  if (h > config_.max_text_region_height && !spacing_.empty()) {
    return spacing_.rbegin()->second;
  }
  BOX_LOG_ERROR(log::kIsa) << "Can't get proper max X distance value";
  return 0;
}

void TextRegionRecognizer::CombineTextRegions(
    std::vector<Rectangle>& regions) const {
  const int min_h = config_.min_text_region_height;
  // Sorted by x, so every later region starts at least as far right; once one is beyond
  // max_distance_between_text_regions, the rest are too and the scan stops.
  SortRectangles(regions, kByXThenY);
  for (size_t i = 0; i < regions.size(); ++i) {
    Rectangle p = regions[i];
    for (;;) {
      const Rectangle before = p;
      size_t j = i + 1;
      while (j < regions.size()) {
        const Rectangle r = regions[j];
        // Counts the columns between the two, plus one: p ending at x 9 and r starting at 14 give
        // 5; overlapping columns clamp to 0.
        const int gap = std::max(0, r.x - (p.x + p.width) + 1);
        if (gap > config_.max_distance_between_text_regions) break;
        // Negative when the rows overlap, 0 when one region starts on the row right after the
        // other ends, 1 with one empty row between them.
        const int v_gap =
            std::max(r.y - (p.y + p.height), p.y - (r.y + r.height));
        // Regions touching or overlapping in both directions join regardless of the table when
        // either is shorter than the minimum height; any intersection or containment joins as
        // well.
        bool join =
            (gap <= 1 && v_gap < 1 && (p.height < min_h || r.height < min_h)) ||
            p.IntersectsWith(r) || p.Includes(r);
        if (!join) {
          // Reference height: the smaller of two heights that reach min_h, else whichever one
          // does, else min_h itself.
          int h = min_h;
          if (p.height >= min_h && r.height >= min_h) {
            h = std::min(p.height, r.height);
          } else if (p.height >= min_h) {
            h = p.height;
          } else if (r.height >= min_h) {
            h = r.height;
          }
          // The vertical centres must also lie within half that height: with 10, centres 5 and 11
          // are 6 apart, which is over 5.
          join = gap <= MaxGap(h) &&
                 std::abs((p.y + p.height / 2) - (r.y + r.height / 2)) <= h / 2;
        }
        if (join) {
          p = p.Combine(r);
          // Erasing at j leaves j on the next region, and i stays valid because j > i.
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
        } else {
          ++j;
        }
      }
      regions[i] = p;
      // A grown region can reach regions it passed over.
      if (p == before) break;
    }
  }
}

void TextRegionRecognizer::PlaceTextInTables(Element& root) const {
  const int stretch = config_.text_region_stretch;
  VisitChildrenFirst(root, [stretch](Element& e) {
    // Tables and rows drop their regions.
    if (e.type == ElementType::TABLE || e.type == ElementType::ROW) {
      e.regions.clear();
      return;
    }
    // Only item elements that are containers can take a text box.
    if (e.type != ElementType::ITEM || !e.IsContainer()) return;
    auto& item = static_cast<Container&>(e);
    // The union of the item's regions, taken before they are cleared.
    const Rectangle text = Rectangle::Combine(item.regions);
    item.regions.clear();
    // An item that already has children keeps no text of its own.
    if (!item.children.empty()) return;
    auto box = CreateElement(ElementType::TEXTBOX, item.location);
    if (!box) return;
    // An item without text gets a text box without a text part (the OCR
    // skips it) rather than a corner of the item grown out of nothing.
    if (!text.IsEmpty()) {
      static_cast<Widget&>(*box).text_location =
          text.Stretch(stretch, box->location);
    }
    item.AddChild(box);
  });
}

void TextRegionRecognizer::CreateTextElements(Container& root) const {
  const int stretch = config_.text_region_stretch;
  VisitChildrenFirst(root, [stretch](Element& e) {
    // Each region grows by the stretch within its element's location; regions left empty are
    // removed.
    for (Rectangle& r : e.regions) r = r.Stretch(stretch, e.location);
    std::erase_if(e.regions, [](const Rectangle& r) { return r.IsEmpty(); });
  });
  visualizer_.DumpElements(root, "stretched_text_regions.png");

  VisitChildrenFirst(root, [](Element& e) {
    // DropMarks only sees widgets with two or more regions, since it needs a widest one.
    if (e.IsWidget() && e.regions.size() > 1) DropMarks(e.regions);
    if (e.IsWidget() && e.regions.size() == 1) {
      static_cast<Widget&>(e).text_location = e.regions.front();
      e.regions.clear();
    }
  });
  visualizer_.DumpElements(root, "assigned_single_regions.png");

  // Whatever regions remain are handed over with the link label type.
  CreateElementsFromRegions(root, ElementType::LINKLABEL);
  visualizer_.DumpElements(root, "text_links.png");

  VisitChildrenFirst(root, [](Element& e) {
    if (e.type == ElementType::LINKLABEL && e.IsWidget()) {
      static_cast<Widget&>(e).text_location = e.location;
    }
  });
}

void TextRegionRecognizer::Recognize(Container& root,
                                     const cv::Mat& gray) const {
  const Config& c = config_;
  cv::Mat edges;
  contours_.Detect(root, gray, edges, kGaussianBlur, c.text_canny_low_threshold,
                   c.text_canny_high_threshold, c.max_text_line_x_length,
                   c.max_text_line_y_length);

  // Height limit only; INT_MAX leaves the width unbounded.
  FilterTooLarge(root, INT_MAX, c.max_text_region_height);
  visualizer_.DumpElements(root, "large_regions_filtered_out.png");

  PlaceTextInTables(root);
  visualizer_.DumpElements(root, "text_in_tables.png");

  VisitChildrenFirst(root,
                     [this](Element& e) { CombineTextRegions(e.regions); });
  visualizer_.DumpElements(root, "combined_text.png");

  // Small regions are filtered only after combining, so fragments can join words first.
  FilterTooSmall(root, c.min_text_region_width, c.min_text_region_height);
  visualizer_.DumpElements(root, "small_regions_filtered_out.png");

  // Combining can make regions taller than the maximum, so the height filter runs again.
  FilterTooLarge(root, INT_MAX, c.max_text_region_height);
  visualizer_.DumpElements(root, "large_regions_filtered_out.png");

  CreateTextElements(root);
}

}  // namespace velmo::recognizer
