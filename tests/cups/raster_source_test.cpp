// The raster page source in-process: rows cropped above and below the
// printable area are read past, so the next page starts at its header; rows
// the raster lacks are white.
#include "cups/raster_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cups/raster_stream.h"

namespace qv {
namespace {

using test::Bytes;

class SourceOf {
 public:
  explicit SourceOf(const Bytes& stream) {
    path_ = dir_.write("in.ras", stream);
    fd_ = open(path_.c_str(), O_RDONLY);
  }
  ~SourceOf() { close(fd_); }
  int fd() const { return fd_; }

 private:
  test::TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

// A grey raster whose row y has the value y, taller than the printable area
// and starting above it.
cups_page_header2_t tallHeader(unsigned rows) {
  cups_page_header2_t h = test::cardHeader(CUPS_CSPACE_SW, 4, rows);
  h.ImagingBoundingBox[3] = 349;  // one point (8.33 pixels, so 8) above the printable top
  return h;
}

TEST(RasterSource, CroppedRowsAreReadPastAndMissingRowsAreWhite) {
  constexpr int kWidth = 6, kRows = 5;
  const SourceOf in(test::rasterStream(
      {{tallHeader(20), 0, true}, {test::cardHeader(CUPS_CSPACE_SW, 4, 2), 0, true}}));
  RasterSource source(in.fd());
  ASSERT_EQ(source.start(), NextPage::kPage);
  source.setPrintWidth(kWidth);

  ASSERT_EQ(source.nextPage(), NextPage::kPage);
  Bytes page(kWidth * 3 * kRows, 0);
  // Asked for in two parts, as a job loop of several bands would.
  EXPECT_EQ(source.fill(page.data(), kWidth * 3 * 2).result, Fill::kFull);
  EXPECT_EQ(source.fill(page.data() + kWidth * 3 * 2, kWidth * 3 * 3).result, Fill::kFull);
  for (int y = 0; y < kRows; ++y) {
    // Printable row y is raster row y + 8; columns 4 and 5 lie beside the raster.
    EXPECT_EQ(page[y * kWidth * 3], y + 8) << y;
    EXPECT_EQ(page[y * kWidth * 3 + 3 * 3 + 2], y + 8) << y;
    EXPECT_EQ(page[y * kWidth * 3 + 4 * 3], 255) << y;
  }

  // The 7 rows below the printable area were never asked for; the second
  // page is still found at its header.
  ASSERT_EQ(source.nextPage(), NextPage::kPage);
  EXPECT_EQ(source.fill(page.data(), page.size()).result, Fill::kFull);
  EXPECT_EQ(page[0], 0);
  EXPECT_EQ(page[kWidth * 3], 1);
  EXPECT_EQ(page[2 * kWidth * 3], 255);  // the raster has two rows
  EXPECT_EQ(source.nextPage(), NextPage::kEnd);
  EXPECT_TRUE(source.complete());
  EXPECT_FALSE(source.failed());
}

// An RGB raster of the printable width goes straight into the page buffer.
TEST(RasterSource, PrintableRgbRowsAreTakenAsTheyAre) {
  cups_page_header2_t h = test::cardHeader(CUPS_CSPACE_RGB, 1600, 3);
  const SourceOf in(test::rasterStream({{h, 0x21}}));
  RasterSource source(in.fd());
  ASSERT_EQ(source.start(), NextPage::kPage);
  source.setPrintWidth(1600);
  ASSERT_EQ(source.nextPage(), NextPage::kPage);
  Bytes page(1600 * 3 * 4, 0);
  EXPECT_EQ(source.fill(page.data(), page.size()).result, Fill::kFull);
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 1600 * 9), Bytes(1600 * 9, 0x21));
  EXPECT_EQ(Bytes(page.begin() + 1600 * 9, page.end()), Bytes(1600 * 3, 0xFF));
}

}  // namespace
}  // namespace qv
