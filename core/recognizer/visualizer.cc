/*
 * Draws debug pictures of recognition stages and writes them as numbered PNG files. The
 * constructor settles the folder, and SetImage stores the screenshot that later dumps draw on and
 * restarts the numbering. Each Dump method returns at once when disabled; otherwise it locks mu_,
 * draws on a white canvas or a copy of the screenshot, and hands the result to Save, which numbers
 * the file and writes it. The drawing helpers cut rectangles to the image, drop lines that leave
 * it, and walk the element tree.
 */
#include "core/recognizer/visualizer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/common/logging.h"
#include "core/image/painter.h"
#include "core/image/png.h"
#include "core/recognizer/widget_helper.h"

namespace velmo::recognizer {
namespace {

// Stage colours: kGreen for lines, regions and label connectors, kOrange for set-aside regions and
// text locations, and kBlue for DumpRectangles.
const Color kGreen(0, 255, 0);
const Color kOrange(255, 165, 0);
const Color kBlue(0, 0, 255);

// Outline colour of a widget, chosen by its type; any type not listed takes the default case.
Color WidgetColor(ElementType type) {
  switch (type) {
    case ElementType::CHECKBOX:
      return Color(75, 0, 130);
    case ElementType::RADIOBUTTON:
      return Color(130, 206, 235);
    case ElementType::ICON:
      return Color(0, 0, 255);
    case ElementType::LINKLABEL:
      return Color(255, 128, 64);
    case ElementType::TEXTBOX:
      return Color(0, 255, 255);
    case ElementType::BUTTON:
      return Color(210, 105, 30);
    default:
      return Color(255, 0, 255);
  }
}

// Outline colour of a container; ROW and ITEM share one colour, and other container types take the
// default.
Color ContainerColor(ElementType type) {
  switch (type) {
    case ElementType::TABLE:
      return Color(255, 0, 0);
    case ElementType::ROW:
    case ElementType::ITEM:
      return Color(210, 105, 30);
    default:
      return Color(255, 255, 0);
  }
}

// Outline of `r` cut to the image; the painter refuses what does not fit.
void DrawClipped(Image& image, const Rectangle& r, const Color& color) {
  const Rectangle bounds{0, 0, image.width(), image.height()};
  if (r.IsEmpty()) return;
  // A rectangle fully inside the image is drawn as given. Otherwise only its part inside the image
  // is drawn, and a rectangle wholly outside draws nothing.
  if (bounds.Includes(r)) {
    Painter(image).DrawRectangle(r, color);
    return;
  }
  const Rectangle c = r.Intersection(bounds);
  if (!c.IsEmpty()) Painter(image).DrawRectangle(c, color);
}

void DrawLineClipped(Image& image, const Line& l, const Color& color) {
  const Rectangle bounds{0, 0, image.width(), image.height()};
  // Lines are not cut: if either end lies outside the image, the whole line is dropped.
  if (!bounds.Includes(l.start) || !bounds.Includes(l.end)) return;
  Painter(image).DrawLine(l, color);
}

// Swaps x and y at both ends, which turns a transposed vertical line back: a stored {(10, 5), (40,
// 5)} becomes the segment from (5, 10) to (5, 40).
Line Upright(const Line& t) {
  return {{t.start.y, t.start.x}, {t.end.y, t.end.x}};
}

// Draws lines and regions first and outlines last, so outlines lie on top. A container draws its
// children before its own outline, so the parent's outline is painted over anything of a child
// along its edge.
void DrawElement(Image& image, const Element& e) {
  for (const Line& l : e.horizontal_lines) DrawLineClipped(image, l, kGreen);
  for (const Line& l : e.vertical_lines) {
    DrawLineClipped(image, Upright(l), kGreen);
  }
  for (const Rectangle& r : e.regions) DrawClipped(image, r, kGreen);
  for (const Rectangle& r : e.set_aside_regions) DrawClipped(image, r, kOrange);
  if (e.IsWidget()) {
    const auto& w = static_cast<const Widget&>(e);
    if (w.type != ElementType::LINKLABEL && IsValidRectangle(w.text_location)) {
      DrawClipped(image, w.text_location, kOrange);
    }
    // Dotted connector to the widget's label: every second pixel of the centre-to-centre path,
    // skipping any pixel off the image.
    if (w.label != nullptr) {
      const std::vector<Point> path =
          GetLinePoints(w.location, w.label->location);
      const Rectangle bounds{0, 0, image.width(), image.height()};
      for (size_t i = 0; i < path.size(); i += 2) {
        if (bounds.Includes(path[i])) {
          Painter(image).DrawPixel(path[i].x, path[i].y, kGreen);
        }
      }
    }
    DrawClipped(image, w.location.Squeeze(1), WidgetColor(w.type));
    // A widget ends the descent, so nothing beneath it is drawn.
    return;
  }
  if (e.IsContainer()) {
    for (const auto& child : static_cast<const Container&>(e).children) {
      DrawElement(image, *child);
    }
    DrawClipped(image, e.location, ContainerColor(e.type));
  }
}

}  // namespace

Visualizer::Visualizer(bool enabled, std::string folder)
    : enabled_(enabled), folder_(std::move(folder)) {
  // A disabled visualizer keeps whatever folder it was given, and an explicit folder is used as
  // is.
  if (!enabled_ || !folder_.empty()) return;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::temp_directory_path(ec);
  // If the temporary folder cannot be found, the folder stays empty and Save writes nothing.
  if (ec) return;
  folder_ = (path / "velmo" / "widget_dumps").string();
}

void Visualizer::SetImage(const Image& screenshot) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  screenshot_ = screenshot;
  // Each new screenshot restarts the file numbering, so the next dump is named 01_.
  sequence_ = 0;
}

void Visualizer::Save(const Image& image, std::string_view name) {
  // Called with mu_ held.
  if (folder_.empty()) return;
  std::error_code ec;
  // An error creating the folder is ignored here; it shows only as SavePng failing below.
  std::filesystem::create_directories(folder_, ec);
  char number[16];
  // Pre-increment makes the first file 01_. %02d pads to two digits but does not cut, so the 100th
  // dump is 100_.
  std::snprintf(number, sizeof(number), "%02d_", ++sequence_);
  const std::string path = folder_ + "/" + number + std::string(name);
  if (!SavePng(image, path)) {
    BOX_LOG_WARNING(log::kIsa) << "Cannot write " << path;
  }
}

void Visualizer::DumpImage(const Image& image, std::string_view name) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  Save(image, name);
}

void Visualizer::DumpLines(const std::vector<Line>& horizontal,
                           const std::vector<Line>& vertical_transposed,
                           std::string_view name) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // A white canvas of the screenshot's size, so the lines show alone.
  Image canvas(screenshot_.width(), screenshot_.height(), Color(255, 255, 255));
  for (const Line& l : horizontal) DrawLineClipped(canvas, l, kGreen);
  for (const Line& l : vertical_transposed) {
    DrawLineClipped(canvas, Upright(l), kGreen);
  }
  Save(canvas, name);
}

void Visualizer::DumpRectangles(const std::vector<Rectangle>& rectangles,
                                std::string_view name) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Draws on a copy, so the stored screenshot stays unmarked for later dumps.
  Image canvas = screenshot_;
  for (const Rectangle& r : rectangles) DrawClipped(canvas, r, kBlue);
  Save(canvas, name);
}

void Visualizer::DumpElements(const Element& root, std::string_view name) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Without a screenshot, the canvas is white and just large enough to reach the root's right and
  // bottom edges.
  Image canvas =
      screenshot_.IsEmpty()
          ? Image(root.location.x + root.location.width,
                  root.location.y + root.location.height, Color(255, 255, 255))
          : screenshot_;
  DrawElement(canvas, root);
  Save(canvas, name);
}

}  // namespace velmo::recognizer
