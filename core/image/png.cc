#include "core/image/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <utility>

#include "core/common/logging.h"

namespace velmo {
namespace {

// libpng's last error text, kept in a plain buffer: the error handler runs
// just before a longjmp and must not allocate.
struct PngError {
  char text[200] = "";
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  if (error != nullptr) {
    std::snprintf(error->text, sizeof(error->text), "%s", message);
  }
  // Jumps to the return point of RunPngStep(); libpng's own handler would
  // print to standard error first.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp message) {
  BOX_LOG_DEBUG(log::kUnknown) << "png warning: " << message;
}

// libpng reports errors by longjmp to the return point set here, which skips
// C++ destructors. So `step`, and every callback it reaches, must hold no
// object with a destructor while libpng can jump; such objects live in the
// callers of this function. Returns false when libpng reported an error.
using PngStep = void (*)(png_structp png, png_infop info, void* context);
bool RunPngStep(png_structp png, png_infop info, PngStep step, void* context) {
  if (setjmp(png_jmpbuf(png))) return false;
  step(png, info, context);
  return true;
}

// --- Reading ---

struct ReadSource {
  const std::string* bytes;
  size_t position;
};

void ReadFromSource(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
  if (source == nullptr) png_error(png, "Could not retrieve png io ptr");
  // A short read is an error: leaving `out` unfilled would let libpng parse
  // whatever the buffer held before.
  if (source->bytes->size() - source->position < length) {
    png_error(png, "Unexpected end of png data");
  }
  std::memcpy(out, source->bytes->data() + source->position, length);
  source->position += length;
}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
};

void ReadHeader(png_structp png, png_infop info, void* context) {
  auto* header = static_cast<Header*>(context);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bit_depth,
               &header->color_type, &header->interlace, nullptr, nullptr);
}

struct Rows {
  uint8_t* pixels;
  size_t row_bytes;
  png_uint_32 height;
  int passes;
};

void ReadRows(png_structp png, png_infop info, void* context) {
  auto* rows = static_cast<Rows*>(context);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rows->row_bytes) {
    png_error(png, "Unexpected row size after transformations");
  }
  for (int pass = 0; pass < rows->passes; ++pass) {
    for (png_uint_32 y = 0; y < rows->height; ++y) {
      png_read_row(png, rows->pixels + y * rows->row_bytes, nullptr);
    }
  }
}

// Owns the read structures of one ReadPng() call.
class PngReader {
 public:
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_, OnPngError,
                                  OnPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const char* error() const { return error_.text; }

 private:
  PngError error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// --- Writing ---

void AppendToOutput(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "Out of memory for the png output");
}

// libpng's default flush treats the output pointer as a FILE*.
void FlushNothing(png_structp) {}

struct WriteJob {
  const Image* image;
  png_bytepp rows;
  std::vector<uint8_t>* out;
};

void WriteImage(png_structp png, png_infop info, void* context) {
  auto* job = static_cast<WriteJob*>(context);
  png_set_IHDR(png, info, static_cast<png_uint_32>(job->image->width()),
               static_cast<png_uint_32>(job->image->height()), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screenshots are encoded on every change; level 1 is several times faster
  // than the default and costs little size on flat user-interface pictures.
  png_set_compression_level(png, 1);
  png_set_rows(png, info, job->rows);
  png_set_write_fn(png, job->out, AppendToOutput, FlushNothing);
  png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
}

class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, OnPngError,
                                   OnPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const char* error() const { return error_.text; }

 private:
  PngError error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

Image ReadPng(const std::string& bytes) {
  PngReader reader;
  if (reader.png() == nullptr) {
    BOX_LOG_ERROR(log::kUnknown) << "Could not create png pointer";
    return Image();
  }
  if (reader.info() == nullptr) {
    BOX_LOG_ERROR(log::kUnknown) << "Could not create png info struct";
    return Image();
  }
  ReadSource source{&bytes, 0};
  png_set_read_fn(reader.png(), &source, ReadFromSource);

  Header header;
  if (!RunPngStep(reader.png(), reader.info(), ReadHeader, &header)) {
    BOX_LOG_ERROR(log::kUnknown)
        << "Could not read png header: " << reader.error();
    return Image();
  }
  if (header.color_type != PNG_COLOR_TYPE_RGB_ALPHA) {
    BOX_LOG_ERROR(log::kUnknown) << "Unexpected color type";
    return Image();
  }
  const int64_t pixel_count =
      static_cast<int64_t>(header.width) * static_cast<int64_t>(header.height);
  if (pixel_count > kMaxPngPixels) {
    BOX_LOG_ERROR(log::kUnknown)
        << "Png image is too large: " << header.width << "x" << header.height;
    return Image();
  }
  // These only set flags, they cannot fail.
  if (header.bit_depth == 16) png_set_strip_16(reader.png());
  png_set_bgr(reader.png());
  const int passes = png_set_interlace_handling(reader.png());

  std::vector<uint8_t> pixels;
  try {
    pixels.resize(static_cast<size_t>(pixel_count) * 4);
  } catch (const std::bad_alloc&) {
    BOX_LOG_ERROR(log::kUnknown) << "Out of memory for a png image of "
                                 << header.width << "x" << header.height;
    return Image();
  }
  Rows rows{pixels.data(), static_cast<size_t>(header.width) * 4, header.height,
            passes};
  if (!RunPngStep(reader.png(), reader.info(), ReadRows, &rows)) {
    BOX_LOG_ERROR(log::kUnknown)
        << "Could not read png image data: " << reader.error();
    return Image();
  }
  return Image(static_cast<int>(header.width), static_cast<int>(header.height),
               std::move(pixels));
}

std::vector<uint8_t> WritePng(const Image& image) {
  PngWriter writer;
  if (writer.png() == nullptr) {
    BOX_LOG_ERROR(log::kUnknown) << "png error: "
                                 << "png_create_write_struct() failed";
    return {};
  }
  if (writer.info() == nullptr) {
    BOX_LOG_ERROR(log::kUnknown) << "png error: "
                                 << "png_create_info_struct() failed";
    return {};
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height()));
  for (size_t y = 0; y < rows.size(); ++y) {
    // libpng copies each row before it swaps the colour bytes, so the image
    // is only read.
    rows[y] = const_cast<png_bytep>(image.data() + y * image.stride());
  }
  std::vector<uint8_t> out;
  WriteJob job{&image, rows.data(), &out};
  if (!RunPngStep(writer.png(), writer.info(), WriteImage, &job)) {
    BOX_LOG_ERROR(log::kUnknown)
        << "png error: "
        << "setjmp(png_jmpbuf(p) failed: " << writer.error();
    return {};
  }
  return out;
}

bool SavePng(const Image& image, const std::string& path) {
  const std::vector<uint8_t> bytes = WritePng(image);
  if (bytes.empty()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    BOX_LOG_ERROR(log::kUnknown) << "Failed to open file " << path;
    return false;
  }
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    BOX_LOG_ERROR(log::kUnknown) << "Failed to write file " << path;
    return false;
  }
  return true;
}

}  // namespace velmo
