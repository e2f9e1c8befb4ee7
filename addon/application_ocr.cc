// extractOcr of Win32Application: the text of a found component, read by
// the process's OCR object (one recognition at a time, core/ocr/shared_ocr.h).
#include <memory>
#include <string>

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/application_methods.h"
#include "addon/events.h"
#include "addon/node_helper.h"
#include "core/ocr/shared_ocr.h"
#include "driver/events/application_queries.h"

namespace velmo {
namespace {

// Holds by value everything ExtractOcr read on the main thread, and the finder by shared pointer,
// so Execute on the pool touches no JavaScript values.
class ExtractLocationsOcrWorker : public ResultWorker {
 public:
  ExtractLocationsOcrWorker(const OcrArguments& arguments,
                            platform::WindowHandle window)
      : ResultWorker(arguments.callback, "box:extractOcr"),
        finder_(arguments.finder),
        font_size_(arguments.fontSize),
        mode_(arguments.mode),
        threshold_delta_(arguments.thresholdDelta),
        window_(window) {}

 private:
  void Execute() override {
    // The recognizer is passed in as a function. ExtractTextInWindow locates the component and
    // supplies the image and rectangle, and the process's shared OCR object does the reading.
    // FontSizeToHeight converts the caller's font size into the height Extract takes.
    outcome_ =
        ExtractTextInWindow(Events(), Platform(), window_, *finder_, font_size_,
                            mode_, threshold_delta_,
                            [](const Image& image, const Rectangle& rect,
                               int font_size, int mode, int threshold_delta) {
                              return SharedOcr::Get().Extract(
                                  image, rect, Ocr::FontSizeToHeight(font_size),
                                  mode, threshold_delta);
                            });
  }

  std::pair<std::string, Napi::Value> Deliver(Napi::Env env) override {
    BOX_TRACE_FUNCTION(log::kDriver, "ExtractTreeOcr Callback");
    // Both the error and a buffer of the text are always delivered, so a failed read still gets a
    // buffer, possibly empty.
    return {outcome_.error,
            CopyToBuffer(env, outcome_.text.data(), outcome_.text.size())};
  }

  std::shared_ptr<const Finder> finder_;
  int32_t font_size_;
  bool mode_;
  int32_t threshold_delta_;
  platform::WindowHandle window_;
  OcrOutcome outcome_;
};

}  // namespace

Napi::Value ExtractOcr(const Napi::CallbackInfo& info) {
  BOX_TRACE_FUNCTION(log::kDriver, "ExtractOcr (startup)");
  const platform::WindowHandle window = ReceiverHandle(info);
  // The receiver is checked before ReadOcrArguments, so a wrong receiver throws before any
  // argument is examined.
  const OcrArguments arguments = ReadOcrArguments(info);
  (new ExtractLocationsOcrWorker(arguments, window))->Queue();
  return info.Env().Undefined();
}

}  // namespace velmo
