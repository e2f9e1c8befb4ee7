// Image benchmarks, each next to the OpenCV or libpng way of doing the same
// job on the same input (run with bench/image/run.sh, which prints ratios):
//  - exact search of a 16 x 16 feature in a 1920 x 1080 picture with no, one
//    and about 2000 occurrences, against matchTemplate (TM_SQDIFF) on the
//    gray and on the BGRA picture followed by an exact check of its zeros;
//  - changed regions of a 1080p pair with a few small changes and with a
//    full-frame change, the update loop's way (a finder kept from pass to
//    pass) against compare -> findContours -> boundingRect, each warm (its
//    memory reused) and cold (a new caller's first call, on memory the
//    system must fault in);
//  - PNG encoding of a 1080p screenshot-like picture, against libpng's
//    default settings;
//  - one read pass over the picture's memory, the floor of any search.
// OpenCV runs on one thread, as our code does: the figures compare work.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <png.h>

#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "core/finder/image_selector.h"
#include "core/image/changed_regions.h"
#include "core/image/feature_search.h"
#include "core/image/image.h"
#include "core/image/png.h"

namespace velmo {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFeature = 16;

Image Noise(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (uint32_t& w : words) w = 0xFF000000u | (random() & 0xFFFFFFu);
  return Image(width, height, words.data());
}

void Paste(Image& picture, const Image& part, int x, int y) {
  for (int r = 0; r < part.height(); ++r) {
    std::memcpy(picture.data() + (y + r) * picture.stride() + x * 4,
                part.data() + r * part.stride(), part.stride());
  }
}

cv::Mat AsMat(const Image& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4,
                 const_cast<uint8_t*>(image.data()));
}

// --- Exact feature search ---

enum SearchCase { kNoHit = 0, kOneHit = 1, kManyHits = 2 };

struct SearchInput {
  Image picture;
  Image feature;
};

// kNoHit: noise, and a feature from other noise. kOneHit: the feature is cut
// from the picture. kManyHits: 2000 flat squares of the feature's one colour
// in noise, 80 a row on 25 rows.
const SearchInput& Input(int which) {
  static const SearchInput* inputs = [] {
    auto* in = new SearchInput[3];
    in[kNoHit] = {Noise(kWidth, kHeight, 1), Noise(kFeature, kFeature, 2)};
    in[kOneHit].picture = Noise(kWidth, kHeight, 3);
    in[kOneHit].feature =
        in[kOneHit].picture.GetSubImage({1000, 600, kFeature, kFeature});
    in[kManyHits].picture = Noise(kWidth, kHeight, 4);
    in[kManyHits].feature = Image(kFeature, kFeature, Color(10, 200, 30));
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        Paste(in[kManyHits].picture, in[kManyHits].feature, column * 24,
              row * 40);
      }
    }
    return in;
  }();
  return inputs[which];
}

// Find() alone: the picture and the feature are already copied in.
void BM_FeatureFind(benchmark::State& state) {
  const SearchInput& in = Input(static_cast<int>(state.range(0)));
  FeatureSearch search;
  search.SetImage(in.picture.data(), kWidth, kHeight);
  search.SetFeature(in.feature.data(), kFeature, kFeature);
  search.SetSearchRectangle({0, 0, kWidth, kHeight});
  size_t hits = 0;
  for (auto _ : state) {
    FinderResult<Rectangle> found = search.Find(kMaxFeatureMatches);
    hits = found.values.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// A whole single-feature image selector search of the picture: the copy of
// the picture, the key, Find() and the combination.
void BM_SelectorSearch(benchmark::State& state) {
  const SearchInput& in = Input(static_cast<int>(state.range(0)));
  const ImageSelector selector(1, 0, nullptr, {ImageFeature(in.feature, 0, 0)});
  size_t hits = 0;
  for (auto _ : state) {
    FinderResult<Rectangle> found =
        selector.Search(in.picture, {0, 0, kWidth, kHeight});
    hits = found.values.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// matchTemplate's zeros, confirmed pixel for pixel. TM_SQDIFF is computed
// through float correlations, so a true zero may come out slightly off; the
// check removes what the tolerance lets in.
size_t ExactHits(const cv::Mat& sqdiff, const Image& picture,
                 const Image& feature) {
  size_t hits = 0;
  for (int y = 0; y < sqdiff.rows; ++y) {
    const float* row = sqdiff.ptr<float>(y);
    for (int x = 0; x < sqdiff.cols; ++x) {
      if (row[x] > 100.0f) continue;
      if (picture.GetSubImage({x, y, feature.width(), feature.height()}) ==
          feature) {
        ++hits;
      }
    }
  }
  return hits;
}

void BM_MatchTemplateGray(benchmark::State& state) {
  const SearchInput& in = Input(static_cast<int>(state.range(0)));
  cv::Mat feature_gray;
  cv::cvtColor(AsMat(in.feature), feature_gray, cv::COLOR_BGRA2GRAY);
  cv::Mat gray;
  cv::Mat result;
  size_t hits = 0;
  for (auto _ : state) {
    cv::cvtColor(AsMat(in.picture), gray, cv::COLOR_BGRA2GRAY);
    cv::matchTemplate(gray, feature_gray, result, cv::TM_SQDIFF);
    hits = ExactHits(result, in.picture, in.feature);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_MatchTemplateBgra(benchmark::State& state) {
  const SearchInput& in = Input(static_cast<int>(state.range(0)));
  cv::Mat result;
  size_t hits = 0;
  for (auto _ : state) {
    cv::matchTemplate(AsMat(in.picture), AsMat(in.feature), result,
                      cv::TM_SQDIFF);
    hits = ExactHits(result, in.picture, in.feature);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// One read of every byte of the picture, at full vector width: the floor of
// any search.
void BM_PicturePass(benchmark::State& state) {
  const Image& picture = Input(kNoHit).picture;
  const size_t blocks = picture.size_bytes() / 64;
  for (auto _ : state) {
    const auto* p = reinterpret_cast<const __m128i*>(picture.data());
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (size_t i = 0; i < blocks; ++i, p += 4) {
      a = _mm_or_si128(a, _mm_loadu_si128(p));
      b = _mm_or_si128(b, _mm_loadu_si128(p + 1));
      c = _mm_or_si128(c, _mm_loadu_si128(p + 2));
      d = _mm_or_si128(d, _mm_loadu_si128(p + 3));
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    benchmark::DoNotOptimize(_mm_cvtsi128_si32(all));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(picture.size_bytes()));
}

// One copy of the picture into memory of its own, as every search makes.
void BM_PictureCopy(benchmark::State& state) {
  const Image& picture = Input(kNoHit).picture;
  std::vector<uint8_t> copy(picture.size_bytes());
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(picture.size_bytes()));
}

// The work bound of the combination, spent to the end: the longest a
// pathological selector (thousands of occurrences in cells far apart) can
// take before it fails.
void BM_CombineUntilBound(benchmark::State& state) {
  std::vector<Rectangle> matches;
  for (int x = 0; x < 2000; ++x) matches.push_back({x, 0, 1, 1});
  FeatureMatchTable table;
  table[0][0] = matches;
  table[0][2] = matches;
  table[0][4] = matches;
  for (auto _ : state) {
    FinderResult<Rectangle> result = CombineFeatureMatches(table, 5);
    if (result.success) state.SkipWithError("the bound was not reached");
    benchmark::DoNotOptimize(result);
  }
}

// --- Changed regions ---

// A screenshot-like picture: a desktop colour, a window with a title bar,
// panels with borders, and rows of dark "text" specks on light panels.
Image Screenshot(uint32_t seed) {
  std::mt19937 random(seed);
  Image image(kWidth, kHeight, Color(30, 80, 140));
  auto fill = [&](int x, int y, int w, int h, Color c) {
    for (int r = y; r < y + h; ++r) {
      for (int q = x; q < x + w; ++q) image.SetPixel(q, r, c);
    }
  };
  fill(100, 60, 1700, 960, Color(240, 240, 240));
  for (int x = 100; x < 1800; ++x) {
    const uint8_t shade = static_cast<uint8_t>(60 + (x - 100) * 120 / 1700);
    for (int y = 60; y < 90; ++y)
      image.SetPixel(x, y, Color(shade, shade, 200));
  }
  for (int panel = 0; panel < 6; ++panel) {
    const int x = 130 + (panel % 3) * 550;
    const int y = 120 + (panel / 3) * 450;
    fill(x, y, 520, 420, Color(200, 200, 200));
    fill(x + 1, y + 1, 518, 418, Color(255, 255, 255));
    for (int line = 0; line < 25; ++line) {
      for (int q = x + 10; q < x + 10 + static_cast<int>(random() % 480); ++q) {
        for (int r = y + 10 + line * 16; r < y + 22 + line * 16; ++r) {
          if (random() % 4 == 0) image.SetPixel(q, r, Color(20, 20, 20));
        }
      }
    }
  }
  return image;
}

struct RegionsInput {
  Image previous;
  Image current;
};

// 0: five small changes (a caret, a clock, a few glyphs); 1: every pixel.
const RegionsInput& Regions(int which) {
  static const RegionsInput* inputs = [] {
    auto* in = new RegionsInput[2];
    in[0].previous = Screenshot(5);
    in[0].current = in[0].previous;
    const Rectangle changes[] = {{200, 140, 2, 14},
                                 {1700, 1040, 60, 16},
                                 {700, 300, 40, 12},
                                 {1300, 700, 24, 24},
                                 {150, 900, 100, 12}};
    for (const Rectangle& r : changes) {
      for (int y = r.y; y <= r.Bottom(); ++y) {
        for (int x = r.x; x <= r.Right(); ++x) {
          in[0].current.SetPixel(x, y, Color(255, 0, 0));
        }
      }
    }
    in[1].previous = in[0].previous;
    in[1].current = in[0].previous;
    // Every pixel changes colour.
    uint8_t* p = in[1].current.data();
    for (size_t i = 0; i < in[1].current.size_bytes(); i += 4) {
      p[i] ^= 32;
      p[i + 1] ^= 32;
      p[i + 2] ^= 32;
    }
    return in;
  }();
  return inputs[which];
}

// Gives freed heap memory back to the system, so that the next allocation
// faults its pages in as a new caller's first call does.
void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The driver's path: the update loop keeps one finder for its thread.
void BM_ChangedRegions(benchmark::State& state) {
  const RegionsInput& in = Regions(static_cast<int>(state.range(0)));
  ChangedRegionsFinder finder;
  std::vector<Rectangle> regions;
  for (auto _ : state) {
    regions.clear();
    finder.Find(in.previous, in.current, 32, regions);
    benchmark::DoNotOptimize(regions);
  }
  state.counters["regions"] = static_cast<double>(regions.size());
}

// A new window's first comparison: a fresh finder, fresh memory.
void BM_ChangedRegionsCold(benchmark::State& state) {
  const RegionsInput& in = Regions(static_cast<int>(state.range(0)));
  size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ReturnFreedMemory();
    state.ResumeTiming();
    ChangedRegionsFinder finder;
    std::vector<Rectangle> regions;
    finder.Find(in.previous, in.current, 32, regions);
    count = regions.size();
    benchmark::DoNotOptimize(regions);
  }
  state.counters["regions"] = static_cast<double>(count);
}

// The plain OpenCV way to the same contours: compare the pixels as 32-bit
// words (one mask byte per pixel, alpha counts), then findContours and
// boundingRect, without merging. `mask` and `contours` are the caller's.
size_t OpenCvCompareContours(const RegionsInput& in, cv::Mat& mask,
                             std::vector<std::vector<cv::Point>>& contours) {
  const cv::Mat a(kHeight, kWidth, CV_32SC1,
                  const_cast<uint8_t*>(in.previous.data()));
  const cv::Mat b(kHeight, kWidth, CV_32SC1,
                  const_cast<uint8_t*>(in.current.data()));
  cv::compare(a, b, mask, cv::CMP_NE);
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  std::vector<cv::Rect> regions;
  for (const auto& c : contours) regions.push_back(cv::boundingRect(c));
  benchmark::DoNotOptimize(regions);
  return regions.size();
}

// Warm: the mask and the contour vectors are reused from call to call.
void BM_OpenCvCompareContours(benchmark::State& state) {
  const RegionsInput& in = Regions(static_cast<int>(state.range(0)));
  cv::Mat mask;
  std::vector<std::vector<cv::Point>> contours;
  size_t count = 0;
  for (auto _ : state) count = OpenCvCompareContours(in, mask, contours);
  state.counters["regions"] = static_cast<double>(count);
}

void BM_OpenCvCompareContoursCold(benchmark::State& state) {
  const RegionsInput& in = Regions(static_cast<int>(state.range(0)));
  size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ReturnFreedMemory();
    state.ResumeTiming();
    cv::Mat mask;
    std::vector<std::vector<cv::Point>> contours;
    count = OpenCvCompareContours(in, mask, contours);
  }
  state.counters["regions"] = static_cast<double>(count);
}

// --- PNG ---

const Image& PngPicture() {
  static const Image* image = new Image(Screenshot(6));
  return *image;
}

void BM_WritePng(benchmark::State& state) {
  const Image& image = PngPicture();
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> png = WritePng(image);
    size = png.size();
    benchmark::DoNotOptimize(png);
  }
  const std::vector<uint8_t> png = WritePng(image);
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["roundtrip_ok"] =
      ReadPng(std::string(png.begin(), png.end())) == image ? 1 : 0;
}

// libpng with every setting left at its default (compression level 6,
// adaptive filtering), the same pixel layout.
std::vector<uint8_t> WritePngLibpngDefaults(const Image& image) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, image.width(), image.height(), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(image.height());
  for (int y = 0; y < image.height(); ++y) {
    rows[y] = const_cast<png_bytep>(image.data() + y * image.stride());
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_WritePngLibpngDefaults(benchmark::State& state) {
  const Image& image = PngPicture();
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> png = WritePngLibpngDefaults(image);
    size = png.size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_ReadPng(benchmark::State& state) {
  const std::vector<uint8_t> png = WritePng(PngPicture());
  const std::string bytes(png.begin(), png.end());
  for (auto _ : state) {
    Image image = ReadPng(bytes);
    benchmark::DoNotOptimize(image);
  }
}

BENCHMARK(BM_FeatureFind)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectorSearch)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchTemplateGray)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchTemplateBgra)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PicturePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombineUntilBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedRegions)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangedRegionsCold)
    ->DenseRange(0, 1)
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvCompareContours)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvCompareContoursCold)
    ->DenseRange(0, 1)
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePngLibpngDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
