// Debug pictures of every recognition stage, written only when isa.cfg sets
// dump_images.
//
// Files go to the temporary folder's "velmo/widget_dumps" (created when
// missing), named with a two-digit sequence number counted from 01 for every
// new screenshot, "_" and the stage's file name: "01_defined_elements.png".
// Four kinds: an image as it is; lines in green on a white canvas; rectangles
// in blue on the screenshot; the element tree drawn on the screenshot.
//
// Thread safety: every function may be called from several threads (the
// radio-button stage dumps from parallel tasks); numbering and writing are
// serialized by a mutex. When disabled every call returns at once.
#ifndef BOX_CORE_RECOGNIZER_VISUALIZER_H_
#define BOX_CORE_RECOGNIZER_VISUALIZER_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/geometry.h"
#include "core/image/image.h"
#include "core/recognizer/elements/element.h"

namespace velmo::recognizer {

class Visualizer {
 public:
  // `folder`: where dumps go; empty means the temporary folder's
  // "velmo/widget_dumps".
  explicit Visualizer(bool enabled, std::string folder = "");

  bool enabled() const { return enabled_; }

  // The screenshot that later dumps draw on; restarts the numbering.
  void SetImage(const Image& screenshot);

  void DumpImage(const Image& image, std::string_view name);
  // Vertical lines are given transposed, as the line lists hold them.
  void DumpLines(const std::vector<Line>& horizontal,
                 const std::vector<Line>& vertical_transposed,
                 std::string_view name);
  void DumpRectangles(const std::vector<Rectangle>& rectangles,
                      std::string_view name);
  void DumpElements(const Element& root, std::string_view name);

  const std::string& folder() const { return folder_; }

 private:
  void Save(const Image& image, std::string_view name);

  const bool enabled_;
  std::string folder_;
  std::mutex mu_;
  Image screenshot_;  // guarded by mu_
  int sequence_ = 0;  // guarded by mu_
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_VISUALIZER_H_
