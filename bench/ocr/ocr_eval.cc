// Side-by-side evaluation of velmo::Ocr and the tesseract command line.
//
//   ocr_eval prepare DATA OUT
//       writes every crop of DATA upscaled 2x (cubic) to OUT, and OUT/list.txt
//   ocr_eval compare DATA CONFIG MODE CLI_TEXT CLI_SECONDS
//       reads every crop with Extract (engine warm) and prints exact-line
//       accuracy and per-line time of both; CLI_TEXT is the command line's
//       batch output over list.txt (pages separated by form feeds) and
//       CLI_SECONDS its wall time.
// Set OCR_EVAL_SHOW=1 to list the lines either reader got wrong.
#include <leptonica/allheaders.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ocr/eval_set.h"
#include "core/common/config_file.h"
#include "core/common/string_util.h"
#include "core/ocr/leptonica_image.h"
#include "core/ocr/ocr.h"

namespace velmo::eval {
namespace {

// Per-key counters: lines seen, and lines each reader got wrong.
struct Tally {
  int lines = 0;
  int ours_wrong = 0;
  int cli_wrong = 0;
};

// Writes each crop, upscaled, under OUT with its own file name. Each path goes on its own line of
// list.txt, in the evaluation-set order that Compare expects of the command line's pages. Returns
// 1 for an empty set.
int Prepare(const std::string& data, const std::string& out) {
  std::vector<Sample> samples = ReadEvalSet(data);
  std::ofstream list(out + "/list.txt");
  for (const Sample& s : samples) {
    Image image = ReadImageFile(data + "/crops/" + s.file);
    // The Mat views the image's buffer as 8-bit four-channel pixels without copying, so image must
    // outlive the resize.
    cv::Mat source(image.height(), image.width(), CV_8UC4, image.data());
    cv::Mat scaled;
    // An empty target size with fx = fy = 2 doubles both sides: a 120x18 crop becomes 240x36.
    cv::resize(source, scaled, cv::Size(), 2, 2, cv::INTER_CUBIC);
    // scaled stays in scope until PixFromImage has returned, so the buffer behind scaled.data is
    // still valid here.
    PixPtr pix = PixFromImage(Image(scaled.cols, scaled.rows, scaled.data));
    std::string path = out + "/" + s.file;
    pixWritePng(path.c_str(), pix.get(), 0);
    list << path << "\n";
  }
  std::cout << samples.size() << " crops written to " << out << "\n";
  return samples.empty() ? 1 : 0;
}

// Splits the command line's batch output at form feeds, one page per crop, in list.txt order.
std::vector<std::string> ReadCliPages(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> pages = string_util::Split(all.str(), "\f");
  // A last piece holding only spaces and newlines, as left after a trailing form feed, is dropped
  // so that the page count can equal the crop count.
  if (!pages.empty() &&
      pages.back().find_first_not_of(" \n") == std::string::npos) {
    pages.pop_back();
  }
  // Trimming lets a page compare exactly with the one-line truth text.
  for (std::string& p : pages) string_util::Trim(p);
  return pages;
}

// Runs Extract over every crop, scores both readers against the truth, prints breakdowns and
// timing, and returns 0 for pass, 2 for fail and 1 when the inputs are unusable.
int Compare(const std::string& data, const std::string& config_path, int mode,
            const std::string& cli_text, double cli_seconds) {
  std::vector<Sample> samples = ReadEvalSet(data);
  OcrConfig config = OcrConfig::FromConfigFile(ConfigFile(config_path));
  if (!config.valid || samples.empty()) {
    std::cerr << "invalid configuration or empty evaluation set\n";
    return 1;
  }
  // The tessdata folder is the config's directory with its slash: "lib/ocr.cfg" gives "lib/". For
  // a bare "ocr.cfg", rfind gives npos, npos + 1 wraps to 0, and library is empty.
  std::string library = config_path.substr(0, config_path.rfind('/') + 1);
  Ocr ocr(false, config, TessdataFolder(library));
  std::vector<Image> images;
  for (const Sample& s : samples) {
    images.push_back(ReadImageFile(data + "/crops/" + s.file));
  }
  // Warm the engine: start-up is paid once per process, not per line.
  ocr.Extract(images[0], {0, 0, images[0].width(), images[0].height()},
              Ocr::FontSizeToHeight(FontClass(samples[0].font_px)), mode, 0);

  std::vector<std::string> ours(samples.size());
  // Only the Extract calls are timed. Loading and warming happened before.
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < samples.size(); ++i) {
    const Image& image = images[i];
    ours[i] = ocr.Extract(image, {0, 0, image.width(), image.height()},
                          Ocr::FontSizeToHeight(FontClass(samples[i].font_px)),
                          mode, 0);
  }
  double our_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  std::vector<std::string> cli = ReadCliPages(cli_text);
  // Page i is scored against crop i. A count mismatch would pair wrong texts, so nothing is
  // scored.
  if (cli.size() != samples.size()) {
    std::cerr << "command line gave " << cli.size() << " pages for "
              << samples.size() << " crops\n";
    return 1;
  }
  const bool show = std::getenv("OCR_EVAL_SHOW") != nullptr;
  int our_right = 0;
  int cli_right = 0;
  // Per breakdown and key: lines, ours wrong, command line wrong.
  std::map<std::string, std::map<std::string, Tally>> tallies;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    // Plain string equality: any difference in blanks counts as wrong.
    bool ok = ours[i] == s.text;
    bool cli_ok = cli[i] == s.text;
    our_right += ok;
    cli_right += cli_ok;
    // The scheme splits at its first '/': "dark/cleartype" gives colours "dark" and anti-aliasing
    // "cleartype". Without a slash, the whole scheme is the colours and the anti-aliasing is
    // "gray".
    const size_t slash = s.scheme.find('/');
    const std::string colours = s.scheme.substr(0, slash);
    const std::string antialias =
        slash == std::string::npos ? "gray" : s.scheme.substr(slash + 1);
    const int font_class = FontClass(s.font_px);
    // The labels follow FontClass's thresholds: up to 11 px, 12 to 17 px, and above 17 px.
    const std::string size = font_class == 0   ? "9-11 px"
                             : font_class == 1 ? "12-17 px"
                                               : "18-24 px";
    // Each line is tallied once in each of the four breakdowns, so the line counts of every
    // breakdown add up to the total.
    for (const auto& [breakdown, key] :
         {std::pair<std::string, std::string>{"colours", colours},
          {"anti-aliasing", antialias},
          {"family", s.family},
          {"size", size}}) {
      Tally& t = tallies[breakdown][key];
      ++t.lines;
      t.ours_wrong += !ok;
      t.cli_wrong += !cli_ok;
    }
    if (show && (!ok || !cli_ok)) {
      std::cout << s.file << " " << s.font_px << "px " << s.family << " "
                << s.scheme << "\n"
                << "  truth: " << s.text << "\n"
                << "  ours:  " << ours[i] << (ok ? "" : "   <-- wrong") << "\n"
                << "  cli:   " << cli[i] << (cli_ok ? "" : "   <-- wrong")
                << "\n";
    }
  }
  // n is nonzero because an empty set returned above. For example, 3 s over 600 lines gives 5 ms
  // per line.
  const double n = static_cast<double>(samples.size());
  const double our_ms = our_seconds * 1000 / n;
  const double cli_ms = cli_seconds * 1000 / n;
  std::printf("lines: %zu (mode %d)\n", samples.size(), mode);
  // Keys within a breakdown print in std::map order, which is sorted by string.
  for (const char* breakdown : {"colours", "anti-aliasing", "family", "size"}) {
    std::printf("wrong lines by %s (ours / command line, of lines):\n",
                breakdown);
    for (const auto& [key, t] : tallies[breakdown]) {
      std::printf("  %-22s %3d / %3d  of %3d\n", key.c_str(), t.ours_wrong,
                  t.cli_wrong, t.lines);
    }
  }
  std::printf("exact lines   ours %6.2f %%   command line %6.2f %%\n",
              100.0 * our_right / n, 100.0 * cli_right / n);
  std::printf("ms per line   ours %6.2f     command line %6.2f   ratio %.2f\n",
              our_ms, cli_ms, our_ms / cli_ms);
  bool pass = our_right >= cli_right && our_ms <= 1.2 * cli_ms;
  std::printf("%s: accuracy >= command line and time <= 1.2x command line\n",
              pass ? "PASS" : "FAIL");
  return pass ? 0 : 2;
}

}  // namespace
}  // namespace velmo::eval

// Dispatch is by subcommand and exact argument count. std::stoi and std::stod throw on a
// non-numeric MODE or CLI_SECONDS.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "prepare") {
    return velmo::eval::Prepare(args[1], args[2]);
  }
  if (args.size() == 6 && args[0] == "compare") {
    return velmo::eval::Compare(args[1], args[2], std::stoi(args[3]), args[4],
                                std::stod(args[5]));
  }
  std::cerr
      << "usage: ocr_eval prepare DATA OUT\n"
         "       ocr_eval compare DATA CONFIG MODE CLI_TEXT CLI_SECONDS\n";
  // Wrong usage returns 2, the same code as a failed comparison.
  return 2;
}
