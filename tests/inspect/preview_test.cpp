// Pictures of small decoded pages: ink colours, averaging down, 4-bit
// exposures, grey planes, and the PNG file itself.
#include "inspect/preview.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>

#include "inspect/job_builder.h"

namespace qv {
namespace {

using test::Bytes;

PageInfo parse(test::JobBuilder& b) {
  JobInfo info;
  InspectError error;
  EXPECT_TRUE(inspectJob(b.bytes(), info, error)) << error.offset << ": " << error.what;
  return info.pages.empty() ? PageInfo{} : info.pages[0];
}

std::array<int, 3> rgb(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* px = p.pixels.data() + (std::size_t{y} * p.width + x) * 3;
  return {px[0], px[1], px[2]};
}

// 32 x 4 pixels: K dots over row 0; C on pixels 0-3 and M on 0-7 of row 2.
PageInfo normalPage() {
  test::JobBuilder b;
  b.header().beginPage().beginImage(32, 4);
  b.rows(kPlaneC, 2, {Bytes{0xF0, 0, 0, 0}});
  b.rows(kPlaneM, 2, {Bytes{0xFF, 0, 0, 0}});
  b.rows(kPlaneK, 0, {Bytes{0xFF, 0xFF, 0xFF, 0xFF}});
  b.endPage().trailer();
  return parse(b);
}

TEST(Preview, InksAtFullResolution) {
  const Picture p = renderPage(normalPage(), 600);
  ASSERT_EQ(p.width, 32u);
  ASSERT_EQ(p.height, 4u);
  ASSERT_EQ(p.channels, 3u);
  using C = std::array<int, 3>;
  EXPECT_EQ(rgb(p, 0, 0), (C{0, 0, 0}));  // black
  EXPECT_EQ(rgb(p, 31, 0), (C{0, 0, 0}));
  EXPECT_EQ(rgb(p, 0, 1), (C{255, 255, 255}));  // paper
  EXPECT_EQ(rgb(p, 3, 2), (C{0, 0, 255}));      // cyan over magenta
  EXPECT_EQ(rgb(p, 4, 2), (C{255, 0, 255}));    // magenta alone
  EXPECT_EQ(rgb(p, 8, 2), (C{255, 255, 255}));
}

// A page announced as turned comes bottom-up: the sheet view draws its rows
// the other way up over the image's rows, the stream view as they came; its
// planes likewise.
TEST(Preview, TurnedPageIsDrawnAsTheSheetReads) {
  test::JobBuilder b;
  b.device.orientationBits = 3;
  b.header().beginPage().beginImage(32, 6);
  b.rows(kPlaneK, 0, {Bytes{0xFF, 0, 0, 0}});  // the stream's first row: the page's last
  b.rows(kPlaneC, 4, {Bytes{0, 0, 0, 0x01}, Bytes{0, 0, 0, 0x01}});  // rows 4 and 5
  b.endPage().trailer();
  const PageInfo page = parse(b);
  ASSERT_TRUE(page.turned());
  using C = std::array<int, 3>;
  const Picture sheet = renderPage(page, 600);
  const Picture stream = renderPage(page, 600, PageView::kStream);
  ASSERT_EQ(sheet.height, 6u);
  EXPECT_EQ(rgb(sheet, 0, 5), (C{0, 0, 0}));
  EXPECT_EQ(rgb(sheet, 0, 0), (C{255, 255, 255}));
  EXPECT_EQ(rgb(sheet, 31, 1), (C{0, 255, 255}));  // columns stay where they are
  EXPECT_EQ(rgb(stream, 0, 0), (C{0, 0, 0}));
  EXPECT_EQ(rgb(stream, 31, 4), (C{0, 255, 255}));
  // Averaged down, a picture row covers the same two rows either way.
  const Picture half = renderPage(page, 300);
  ASSERT_EQ(half.height, 3u);
  EXPECT_EQ(rgb(half, 0, 2), (C{128, 128, 128}));
  EXPECT_EQ(rgb(half, 15, 0), (C{128, 255, 255}));  // two cyan dots of four
  const Picture k = renderPlane(page.planes[kPlaneK], page.imageRows, true);
  EXPECT_EQ(k.pixels[5 * 32], 0);
  EXPECT_EQ(k.pixels[0], 255);
  EXPECT_EQ(renderPlane(page.planes[kPlaneK], page.imageRows).pixels[0], 0);
}

TEST(Preview, AveragedDown) {
  // At 300 dpi every picture pixel covers 2 x 2 page pixels.
  const Picture p = renderPage(normalPage(), 300);
  ASSERT_EQ(p.width, 16u);
  ASSERT_EQ(p.height, 2u);
  using C = std::array<int, 3>;
  EXPECT_EQ(rgb(p, 0, 0), (C{128, 128, 128}));  // half black: 255 * 2 / 4, rounded
  EXPECT_EQ(rgb(p, 0, 1), (C{128, 128, 255}));  // two blue dots of four
  EXPECT_EQ(rgb(p, 2, 1), (C{255, 128, 255}));  // two magenta dots of four
  EXPECT_EQ(rgb(p, 5, 1), (C{255, 255, 255}));
  // 7 picture columns over 32 pixels at 128 dpi: the last one covers what is left.
  const Picture odd = renderPage(normalPage(), 128);
  EXPECT_EQ(odd.width, 7u);
  EXPECT_EQ(odd.height, 1u);
}

TEST(Preview, FourBitExposuresAndGreyPlanes) {
  test::JobBuilder b(/*fine=*/true);
  b.header().beginPage().beginImage(8, 2);
  // Exposures 8, 8, 15, 0, 3 (received as 2), 0, 0, 0 in row 0.
  b.rows(kPlaneK, 0, {Bytes{0x88, 0xF0, 0x30, 0x00}});
  b.endPage().trailer();
  const PageInfo page = parse(b);
  const Picture p = renderPage(page, 600);
  ASSERT_EQ(p.width, 8u);
  using C = std::array<int, 3>;
  EXPECT_EQ(rgb(p, 0, 0), (C{119, 119, 119}));  // 255 * 7 / 15
  EXPECT_EQ(rgb(p, 2, 0), (C{0, 0, 0}));
  EXPECT_EQ(rgb(p, 3, 0), (C{255, 255, 255}));
  EXPECT_EQ(rgb(p, 4, 0), (C{221, 221, 221}));  // 255 * 13 / 15
  EXPECT_EQ(rgb(p, 0, 1), (C{255, 255, 255}));

  const Picture k = renderPlane(page.planes[kPlaneK], page.imageRows);
  ASSERT_EQ(k.channels, 1u);
  ASSERT_EQ(k.width, 8u);
  ASSERT_EQ(k.height, 2u);
  const std::vector<uint8_t> row0(k.pixels.begin(), k.pixels.begin() + 8);
  EXPECT_EQ(row0, (std::vector<uint8_t>{119, 119, 0, 255, 221, 255, 255, 255}));
  EXPECT_EQ(k.pixels[8], 255);
  const Picture c = renderPlane(page.planes[kPlaneC], page.imageRows);
  EXPECT_EQ(c.pixels, std::vector<uint8_t>(16, 255));
}

TEST(Preview, PngFileHoldsThePicture) {
  const Picture p = renderPage(normalPage(), 600);
  test::TempDir dir;
  std::string why;
  ASSERT_TRUE(writePng(dir.file("page.png"), p, why)) << why;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("page.png").c_str()))
      << image.message;
  image.format = PNG_FORMAT_RGB;
  EXPECT_EQ(image.width, 32u);
  EXPECT_EQ(image.height, 4u);
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, p.pixels);

  EXPECT_FALSE(writePng(dir.file("none.png"), Picture{}, why));
  EXPECT_FALSE(writePng(dir.file("missing/dir.png"), p, why));
}

// What a sink is handed: rows as "row" with their pixels, white stretches as
// their count.
struct Recorder final : PictureSink {
  std::vector<std::pair<uint32_t, Bytes>> calls;  // (count, {}) or (0, the row's pixels)
  bool row(std::span<const uint8_t> pixels) override {
    calls.emplace_back(0, Bytes(pixels.begin(), pixels.end()));
    return true;
  }
  bool whiteRows(uint32_t count) override {
    calls.emplace_back(count, Bytes());
    return true;
  }
};

TEST(Preview, WhiteStretchesAreHandedOnAsCounts) {
  // One K row far down the page, as a hostile job might send it: the picture
  // still spans the page, but drawing it is one count and one row.
  test::JobBuilder b;
  b.header().beginPage().beginImage(32, 4);
  b.rows(kPlaneK, 65533, {Bytes{0xFF, 0xFF, 0, 0}});
  b.endPage().trailer();
  const PageInfo page = parse(b);
  ASSERT_EQ(page.imageRows, 65534u);

  Recorder atQuarter;
  ASSERT_TRUE(drawPage(page, 150, atQuarter));
  ASSERT_EQ(pageSize(page, 150).height, 16384u);
  ASSERT_EQ(atQuarter.calls.size(), 2u);
  EXPECT_EQ(atQuarter.calls[0].first, 16383u);  // page rows 0-65531
  // Page rows 65532-65533, the second of them black over 16 of 32 pixels:
  // the last picture row covers only those two.
  const Bytes last = atQuarter.calls[1].second;
  ASSERT_EQ(last.size(), 8u * 3);
  EXPECT_EQ(last[0], 128);  // 255 / 2, rounded
  EXPECT_EQ(last[3 * 4], 255);

  Recorder plane;
  ASSERT_TRUE(drawPlane(page.planes[kPlaneK], page.imageRows, plane));
  ASSERT_EQ(plane.calls.size(), 2u);
  EXPECT_EQ(plane.calls[0].first, 65533u);
  EXPECT_EQ(plane.calls[1].second[15], 0);
  EXPECT_EQ(plane.calls[1].second[16], 255);
  Recorder blank;
  ASSERT_TRUE(drawPlane(page.planes[kPlaneC], page.imageRows, blank));
  ASSERT_EQ(blank.calls.size(), 1u);
  EXPECT_EQ(blank.calls[0].first, 65534u);

  // The picture in memory is the same drawing.
  const Picture whole = renderPage(page, 150);
  EXPECT_EQ(Bytes(whole.pixels.end() - 24, whole.pixels.end()), last);
  EXPECT_EQ(std::count(whole.pixels.begin(), whole.pixels.end() - 24, 255),
            static_cast<std::ptrdiff_t>(whole.pixels.size() - 24));
}

}  // namespace
}  // namespace qv
