// PNG files written row by row: pictures with white stretches of every length
// around the spliced white run read back pixel for pixel, every chunk is
// whole, and a picture that is not whole or cannot be written fails.
#include "inspect/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "inspect/job_builder.h"

namespace qv {
namespace {

using test::Bytes;

// The picture in the file as 8-bit pixels of its own channel count.
Picture readPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << image.message;
    return p;
  }
  const bool rgb = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  p.width = image.width;
  p.height = image.height;
  p.channels = rgb ? 3 : 1;
  p.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
  }
  return p;
}

// The chunk types in order, checking each chunk's length and CRC on the way.
std::vector<std::string> chunkTypes(const Bytes& file) {
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t n =
        uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (at + 12 + n > file.size()) {
      ADD_FAILURE() << "chunk at " << at << " runs past the file";
      break;
    }
    const uLong crc = crc32(0, file.data() + at + 4, 4 + n);
    const std::size_t c = at + 8 + n;
    const uint32_t stored =
        uint32_t{file[c]} << 24 | file[c + 1] << 16 | file[c + 2] << 8 | file[c + 3];
    types.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    EXPECT_EQ(stored, crc) << types.back() << " at " << at;
    at += 12 + n;
  }
  EXPECT_EQ(at, file.size());
  return types;
}

struct StretchCase {
  const char* name;
  uint32_t width;
  unsigned channels;
  std::vector<uint32_t> stretches;  // white rows before each inked row, then after the last
};

TEST(PngWriter, WhiteStretchesReadBackAsWhiteRows) {
  // The white run holds 2^18 image bytes: 290 rows of 300 RGB pixels, 1310 of
  // 200 grey ones.
  const StretchCase cases[] = {
      {"no white", 300, 3, {0, 0, 0}},
      {"short stretches", 300, 3, {1, 5, 289}},
      {"one run exactly", 300, 3, {290, 0}},
      {"runs and a rest, first and last", 300, 3, {3 * 290 + 7, 1, 291, 2 * 290}},
      {"grey", 200, 1, {1310, 4000, 1309}},
      {"white only", 300, 3, {1000}},
  };
  test::TempDir dir;
  for (const StretchCase& c : cases) {
    const uint32_t rowBytes = c.width * c.channels;
    Picture expect;
    expect.width = c.width;
    expect.channels = c.channels;
    for (uint32_t rows : c.stretches) expect.height += rows;
    expect.height += static_cast<uint32_t>(c.stretches.size()) - 1;

    const std::string path = dir.file("stretches.png");
    PngWriter png(path, {expect.width, expect.height, expect.channels});
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
      if (c.stretches[i] > 0) {
        ASSERT_TRUE(png.whiteRows(c.stretches[i])) << c.name;
      }
      expect.pixels.resize(expect.pixels.size() + std::size_t{c.stretches[i]} * rowBytes, 255);
      if (i + 1 == c.stretches.size()) break;
      const Bytes inked = test::patternRow(rowBytes, [&](uint32_t x) { return x * 7 + i * 31; });
      ASSERT_TRUE(png.row(inked)) << c.name;
      expect.pixels.insert(expect.pixels.end(), inked.begin(), inked.end());
    }
    std::string why;
    ASSERT_TRUE(png.finish(why)) << c.name << ": " << why;

    const Picture back = readPng(path);
    EXPECT_EQ(back.width, expect.width) << c.name;
    EXPECT_EQ(back.height, expect.height) << c.name;
    EXPECT_EQ(back.channels, expect.channels) << c.name;
    EXPECT_TRUE(back.pixels == expect.pixels) << c.name;
    const std::vector<std::string> types = chunkTypes(test::readFile(path));
    ASSERT_GE(types.size(), 3u) << c.name;
    EXPECT_EQ(types.front(), "IHDR") << c.name;
    EXPECT_EQ(types.back(), "IEND") << c.name;
    for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT") << c.name;
  }
}

TEST(PngWriter, LongWhiteStretchCostsItsCompressedCopiesOnly) {
  // A full-resolution plane of a page whose one row is its last: 367 MB of
  // image, nearly all white, in a file of about a thousandth of that.
  test::TempDir dir;
  const uint32_t width = 5600, height = 65535;
  PngWriter png(dir.file("plane.png"), {width, height, 1});
  ASSERT_TRUE(png.whiteRows(height - 1));
  ASSERT_TRUE(png.row(Bytes(width, 0)));
  std::string why;
  ASSERT_TRUE(png.finish(why)) << why;
  const Bytes file = test::readFile(dir.file("plane.png"));
  EXPECT_LT(file.size(), std::size_t{width} * height / 500);
  chunkTypes(file);
}

TEST(PngWriter, PicturesThatAreNotWholeOrCannotBeWrittenFail) {
  test::TempDir dir;
  std::string why;
  {
    PngWriter png(dir.file("short.png"), {4, 3, 3});
    EXPECT_TRUE(png.row(Bytes(12, 0)));
    EXPECT_FALSE(png.finish(why));
    EXPECT_EQ(why, "the picture lacks 2 rows");
  }
  {
    PngWriter png(dir.file("long.png"), {4, 3, 1});
    EXPECT_TRUE(png.whiteRows(2));
    EXPECT_FALSE(png.whiteRows(2));
    EXPECT_FALSE(png.row(Bytes(4, 0)));  // stays failed
    EXPECT_FALSE(png.finish(why));
    EXPECT_EQ(why, "more white rows than the picture has");
  }
  {
    PngWriter png(dir.file("wide.png"), {4, 3, 1});
    EXPECT_FALSE(png.row(Bytes(5, 0)));
    EXPECT_FALSE(png.finish(why));
  }
  {
    PngWriter png(dir.file("missing/dir.png"), {4, 3, 1});
    EXPECT_FALSE(png.whiteRows(3));
    EXPECT_FALSE(png.finish(why));
    EXPECT_EQ(why, std::strerror(ENOENT));
  }
  PngWriter empty(dir.file("empty.png"), {0, 3, 1});
  EXPECT_FALSE(empty.finish(why));
  EXPECT_EQ(why, "empty picture");
}

}  // namespace
}  // namespace qv
