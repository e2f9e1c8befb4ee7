/*
 * Tests ReadPng, WritePng and SavePng from the outside. They cover round trips, the channel order
 * and compression level of written files, the refusal of other formats, of oversized or short
 * headers and of damaged input, and file replacement. Refusals are checked through the error text
 * that ScopedLogCapture records. EncodeWithLibpng builds PNGs in formats the writer does not
 * produce. WithHeaderSize patches the IHDR size of a written PNG and re-signs its CRC, so that
 * only the size is wrong. SavePngTest gives each file test its own temporary directory and removes
 * it afterwards.
 */
#include "core/image/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/common/log_capture.h"

namespace velmo {
namespace {

// ReadPng takes a std::string while WritePng returns bytes in a vector, so the tests copy one into
// the other.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Every byte, alpha included, comes from an mt19937 seeded with `seed`, so a failing case repeats
// exactly. The buffer size is computed in size_t before multiplying.
Image RandomImage(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return Image(width, height, bytes.data());
}

// Encodes rows of raw samples with libpng itself, for the formats our writer
// never produces.
std::string EncodeWithLibpng(int width, int height, int color_type,
                             int bit_depth, int interlace,
                             const std::vector<std::vector<uint8_t>>& rows) {
  // No error callbacks are installed, and the results of png_create_* are used unchecked. Only
  // well-formed headers are passed in here.
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  // Captureless lambdas convert to libpng's function pointers. The write callback appends each
  // block to `out` through the io pointer, and flushing does nothing.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))
            ->append(reinterpret_cast<char*>(data), length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, bit_depth, color_type, interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A palette file needs a PLTE chunk. Two entries are enough because the caller's rows hold the
  // value 1, a valid index.
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(png, info, palette, 2);
  }
  // libpng's row type is non-const, but png_write_png only reads the rows. `pointers` must stay
  // alive until the write is done.
  std::vector<png_bytep> pointers;
  for (const auto& row : rows)
    pointers.push_back(const_cast<png_bytep>(row.data()));
  png_set_rows(png, info, pointers.data());
  // PNG_TRANSFORM_IDENTITY writes the row bytes as given. Each row must already hold width ×
  // channels × bytes per sample, high byte first for 16 bits. For example, 3 pixels of 16-bit RGBA
  // take 24 bytes.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Chunk lengths and CRCs are stored big-endian. Each char goes through uint8_t so that no sign is
// extended. For example, bytes 00 00 00 0d give 13.
uint32_t ReadBigEndian(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
         static_cast<uint8_t>(bytes[at + 3]);
}

// The loop writes the most significant byte first (value >> 24 at `at`). The char cast keeps the
// low 8 bits of each shift.
void PutBigEndian(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
  }
}

// The offset of the data of the first chunk of `type`, or npos.
size_t FindChunk(const std::string& png, const std::string& type) {
  // The search starts after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type,
  // the data and a 4-byte CRC, hence the step of 12 + length. The loop stops once fewer than 8
  // header bytes remain.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = ReadBigEndian(png, at);
    if (png.compare(at + 4, 4, type) == 0) return at + 8;
    at += 12 + length;
  }
  return std::string::npos;
}

// Gives the IHDR chunk another size, with a valid checksum, so that only the
// size is wrong.
std::string WithHeaderSize(std::string png, uint32_t width, uint32_t height) {
  // IHDR data is 13 bytes: width, height, then five one-byte fields. Its CRC covers the 4 type
  // bytes plus that data, so it starts at data - 4, spans 17 bytes and is stored at data + 13.
  const size_t data = FindChunk(png, "IHDR");
  PutBigEndian(png, data, width);
  PutBigEndian(png, data + 4, height);
  const uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + data - 4), 4 + 13);
  PutBigEndian(png, data + 13, crc);
  return png;
}

// Each size gets its own seed, so the cases hold different pixels.
TEST(PngTest, RoundTripGivesBackTheSameBytes) {
  for (auto [width, height] : {std::pair{1, 1}, {3, 7}, {64, 33}, {257, 2}}) {
    const Image image = RandomImage(width, height, width * 1000 + height);
    const std::vector<uint8_t> png = WritePng(image);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(ReadPng(AsString(png)), image) << width << "x" << height;
  }
}

TEST(PngTest, PixelBytesAreStoredAsRedGreenBlueAlpha) {
  const uint8_t bgra[4] = {1, 2, 3, 4};  // blue 1, green 2, red 3, alpha 4
  const std::vector<uint8_t> png = WritePng(Image(1, 1, bgra));

  // Decoding with libpng's simplified API, and not with ReadPng, checks the channel order in the
  // file itself. A round trip could hide a swap made twice.
  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(
      png_image_begin_read_from_memory(&decoded, png.data(), png.size()));
  EXPECT_EQ(decoded.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));
  uint8_t rgba[4] = {};
  // Row stride 0 asks libpng for tightly packed rows. The format is the file's own, which the line
  // above requires to be RGBA.
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, rgba, 0, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4),
            (std::vector<uint8_t>{3, 2, 1, 4}));
}

TEST(PngTest, WritesWithTheFastestCompression) {
  const std::string png = AsString(WritePng(RandomImage(16, 16, 7)));
  // The IDAT data starts with the two-byte zlib header. Byte idat + 1 is the FLG byte, whose top
  // two bits hold FLEVEL.
  const size_t idat = FindChunk(png, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The zlib header's FLEVEL bits: 0 is what levels 0 and 1 write, 2 the
  // default level 6.
  EXPECT_EQ(static_cast<uint8_t>(png[idat + 1]) >> 6, 0);
}

TEST(PngTest, OtherColorTypesAreRefused) {
  struct Case {
    const char* name;
    int color_type;
    int bit_depth;
    int bytes_per_pixel;
  };
  for (const Case& c : {Case{"rgb", PNG_COLOR_TYPE_RGB, 8, 3},
                        Case{"palette", PNG_COLOR_TYPE_PALETTE, 8, 1},
                        Case{"gray", PNG_COLOR_TYPE_GRAY, 8, 1},
                        Case{"gray alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2}}) {
    // A fresh capture per case makes sure each expected message comes from that case alone.
    ScopedLogCapture logs(LoggerLevel::kError);
    // Two rows of 2 pixels. Each byte is 1, which is also palette index 1 for the palette case.
    const std::vector<std::vector<uint8_t>> rows(
        2, std::vector<uint8_t>(2 * c.bytes_per_pixel, 1));
    const std::string png = EncodeWithLibpng(2, 2, c.color_type, c.bit_depth,
                                             PNG_INTERLACE_NONE, rows);
    EXPECT_TRUE(ReadPng(png).IsEmpty()) << c.name;
    EXPECT_TRUE(logs.Contains(LoggerLevel::kError, "Unexpected color type"))
        << c.name;
  }
}

TEST(PngTest, SixteenBitAndInterlacedRgbaAreConverted) {
  // Rows of 3 pixels, red 10*x+y, green 1, blue 2, alpha 200.
  std::vector<std::vector<uint8_t>> rows8;
  std::vector<std::vector<uint8_t>> rows16;
  std::vector<uint8_t> expected;
  // Pixel (x, y) has red 10x + y. For example, x = 2, y = 4 gives red 24. `expected` holds the
  // bytes blue, green, red, alpha, the order Image keeps in memory.
  for (int y = 0; y < 5; ++y) {
    rows8.emplace_back();
    rows16.emplace_back();
    for (int x = 0; x < 3; ++x) {
      const uint8_t red = static_cast<uint8_t>(10 * x + y);
      for (uint8_t v : {red, uint8_t{1}, uint8_t{2}, uint8_t{200}}) {
        rows8.back().push_back(v);
        rows16.back().push_back(v);
        // The sample's high byte comes first and is the one kept, so the 16-bit file must read
        // back equal to the 8-bit one.
        rows16.back().push_back(0x7f);  // the low byte, dropped
      }
      expected.insert(expected.end(), {2, 1, red, 200});
    }
  }
  const Image want(3, 5, expected.data());
  EXPECT_EQ(ReadPng(EncodeWithLibpng(3, 5, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                                     PNG_INTERLACE_NONE, rows16)),
            want);
  // The Adam7 file holds the same pixels and is expected to decode to the same image as the
  // non-interlaced ones.
  EXPECT_EQ(ReadPng(EncodeWithLibpng(3, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                                     PNG_INTERLACE_ADAM7, rows8)),
            want);
}

TEST(PngTest, HeaderSizesBeyondTheLimitsAreRefusedBeforeAllocating) {
  const std::string png = AsString(WritePng(RandomImage(4, 4, 1)));
  struct Case {
    uint32_t width;
    uint32_t height;
    const char* log;
  };
  // 100000 x 100000 passes libpng's own limits but would need 40 GB;
  // 2^31 wide is beyond libpng's limits and beyond an int.
  for (const Case& c : {Case{100000, 100000, "Png image is too large"},
                        Case{0x80000000u, 1, "Could not read png header"}}) {
    ScopedLogCapture logs(LoggerLevel::kError);
    // 100000 × 100000 is 10^10 pixels, well over kMaxPngPixels = 2^27 = 134217728. The two cases
    // must fail at different checks, which the distinct messages show.
    EXPECT_TRUE(ReadPng(WithHeaderSize(png, c.width, c.height)).IsEmpty());
    EXPECT_TRUE(logs.Contains(LoggerLevel::kError, c.log)) << c.log;
  }
}

TEST(PngTest, HeaderLargerThanTheDataGivesTheEmptyImage) {
  const std::string png = AsString(WritePng(RandomImage(4, 4, 2)));
  ScopedLogCapture logs(LoggerLevel::kError);
  // 4 × 400 = 1600 pixels passes every size check. But the IDAT still holds only 4 rows, so the
  // failure must come while reading the pixel data.
  EXPECT_TRUE(ReadPng(WithHeaderSize(png, 4, 400)).IsEmpty());
  EXPECT_TRUE(
      logs.Contains(LoggerLevel::kError, "Could not read png image data"));
}

// The empty string, a bare signature with nothing after it, and a GIF-like text must all fail
// before any image data is read.
TEST(PngTest, NotAPngGivesTheEmptyImage) {
  for (const std::string& bytes :
       {std::string(), std::string("\x89PNG\r\n\x1a\n", 8),
        std::string("GIF89a and more")}) {
    ScopedLogCapture logs(LoggerLevel::kError);
    EXPECT_TRUE(ReadPng(bytes).IsEmpty());
    EXPECT_TRUE(
        logs.Contains(LoggerLevel::kError, "Could not read png header"));
  }
}

// Damaged input must give the empty image (or, where the damage only hits an
// ancillary part, some image) and never end the process.
TEST(PngTest, DamagedBytesNeverCrash) {
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  const Image image = RandomImage(9, 6, 3);
  const std::string png = AsString(WritePng(image));

  // Every truncation. The reader stops after the image data, so only a cut
  // inside the final IEND chunk (12 bytes) still decodes.
  for (size_t length = 0; length < png.size(); ++length) {
    const Image got = ReadPng(png.substr(0, length));
    if (length < png.size() - 12) {
      EXPECT_TRUE(got.IsEmpty()) << length;
    } else {
      EXPECT_EQ(got, image) << length;
    }
  }

  std::mt19937 random(42);
  for (int round = 0; round < 2000; ++round) {
    std::string damaged = png;
    // Each round changes 1 to 4 bytes. XOR with a value from 1 to 255 always changes the byte,
    // though two flips can land on the same byte.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      damaged[random() % damaged.size()] ^=
          static_cast<char>(1 + random() % 255);
    }
    const Image got = ReadPng(damaged);
    // A damaged file may still decode. The test then requires only that the pixel buffer agrees
    // with the stated size.
    if (!got.IsEmpty()) {
      EXPECT_EQ(got.size_bytes(),
                static_cast<size_t>(got.width()) * got.height() * 4);
    }
  }
  for (int round = 0; round < 500; ++round) {
    // Between 0 and 199 random bytes. Only strings of 8 or more bytes can take the copied
    // signature.
    std::string noise(random() % 200, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Half of them start like a PNG, to get past the signature.
    if (round % 2 == 0 && noise.size() >= 8) noise.replace(0, 8, png, 0, 8);
    EXPECT_TRUE(ReadPng(noise).IsEmpty());
  }
}

// What broke: a libpng error while writing ended the whole process.
TEST(PngTest, WriteFailureIsReportedNotFatal) {
  // The empty image has width 0, and 1000001 pixels exceed libpng's width
  // limit: both make libpng raise an error from inside the encoder.
  for (const Image& image : {Image(), Image(1000001, 1)}) {
    // The expected text is the logged message exactly as written, character for character.
    ScopedLogCapture logs(LoggerLevel::kError);
    EXPECT_TRUE(WritePng(image).empty());
    EXPECT_TRUE(logs.Contains(LoggerLevel::kError,
                              "png error: setjmp(png_jmpbuf(p) failed"));
  }
}

class SavePngTest : public ::testing::Test {
 protected:
  // The random suffix gives each test its own directory under the system temp path.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("box_png_test_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir_);
  }
  // remove_all deletes the directory together with every file a test left in it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string ReadFile(const std::filesystem::path& path) {
    // The file is read in binary mode and in full. A file that cannot be opened gives the empty
    // string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path dir_;
};

TEST_F(SavePngTest, WritesTheEncodedBytesReplacingTheFile) {
  const auto path = dir_ / "out.png";
  // The old content is longer than the PNG. Any trailing bytes left by an overwrite without
  // truncation would make the comparison fail.
  std::ofstream(path) << "an older and much longer content than the png";
  const Image image = RandomImage(5, 5, 4);
  ASSERT_TRUE(SavePng(image, path.string()));
  EXPECT_EQ(ReadFile(path), AsString(WritePng(image)));
}

TEST_F(SavePngTest, UnopenablePathIsLogged) {
  ScopedLogCapture logs(LoggerLevel::kError);
  // The `missing` directory is never created, so opening the file must fail.
  const std::string path = (dir_ / "missing" / "out.png").string();
  EXPECT_FALSE(SavePng(RandomImage(2, 2, 5), path));
  EXPECT_TRUE(
      logs.Contains(LoggerLevel::kError, "Failed to open file " + path));
}

TEST_F(SavePngTest, FailedEncodingLeavesTheFileAlone) {
  const auto path = dir_ / "keep.png";
  std::ofstream(path) << "keep";
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  // The empty image cannot be encoded, so the file must keep its 4 bytes.
  EXPECT_FALSE(SavePng(Image(), path.string()));
  EXPECT_EQ(ReadFile(path), "keep");
}

}  // namespace
}  // namespace velmo
