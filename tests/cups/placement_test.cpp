// Registration marks through rastertoqvpdl on every paper size: a raster with
// the page header Ghostscript writes for the PPDs (the sheet's exact
// fractional size, the imageable area, PageSize in whole points), black
// squares at known raster positions, and each square's centre measured on
// the job's 600-dpi preview, where the imageable area puts it.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/test_util.h"
#include "inspect/job_reader.h"
#include "inspect/preview.h"
#include "settings/media_tables.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

// The numbers of a PPD line's quoted value, for a paper by its PPD name.
std::vector<double> ppdNumbers(const std::string& keyword, const std::string& paper) {
  std::ifstream in(std::string(QV_PPD_DIR) + "/qvc510.ppd");
  const std::string start = "*" + keyword + " " + paper + "/";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(start)) continue;
    std::istringstream values(line.substr(line.find('"') + 1));
    std::vector<double> v;
    for (double d; values >> d;) v.push_back(d);
    return v;
  }
  return {};
}

// A square mark's top left corner on the raster, and its side.
struct Mark {
  unsigned x, y;
};
constexpr unsigned kSide = 24;

// The page header gstoraster writes for a paper of the PPDs: grey, the
// imageable area rendered, its box and the sheet in the exact points of the
// PPD, PageSize and the integer box rounded.
cups_page_header2_t headerOf(const PaperSize& paper) {
  const std::vector<double> sheet = ppdNumbers("PaperDimension", paper.ppd);
  const std::vector<double> box = ppdNumbers("ImageableArea", paper.ppd);
  cups_page_header2_t h{};
  if (sheet.size() != 2 || box.size() != 4) return h;
  h.cupsColorSpace = CUPS_CSPACE_SW;
  h.cupsBitsPerColor = h.cupsBitsPerPixel = 8;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.HWResolution[0] = h.HWResolution[1] = 600;
  h.cupsWidth = static_cast<unsigned>(paper.printWidth);
  h.cupsHeight = static_cast<unsigned>(paper.printHeight);
  h.cupsBytesPerLine = h.cupsWidth;
  for (int i = 0; i < 2; ++i) {
    h.cupsPageSize[i] = static_cast<float>(sheet[static_cast<std::size_t>(i)]);
    h.PageSize[i] = static_cast<unsigned>(std::lround(sheet[static_cast<std::size_t>(i)]));
  }
  for (int i = 0; i < 4; ++i) {
    h.cupsImagingBBox[i] = static_cast<float>(box[static_cast<std::size_t>(i)]);
    h.ImagingBoundingBox[i] = static_cast<unsigned>(std::lround(box[static_cast<std::size_t>(i)]));
  }
  h.Margins[0] = h.Margins[1] = 12;
  std::strncpy(h.cupsPageSizeName, paper.ppd, sizeof h.cupsPageSizeName - 1);
  std::strcpy(h.cupsString[0], "qvc510");
  h.NumCopies = 1;
  return h;
}

Bytes markedRaster(const cups_page_header2_t& header, const std::vector<Mark>& marks) {
  Bytes stream;
  auto write = [](void* context, unsigned char* data, std::size_t length) -> ssize_t {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), data, data + length);
    return static_cast<ssize_t>(length);
  };
  cups_raster_t* r = cupsRasterOpenIO(write, &stream, CUPS_RASTER_WRITE_COMPRESSED);
  cups_page_header2_t h = header;
  cupsRasterWriteHeader2(r, &h);
  Bytes row(h.cupsBytesPerLine);
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    std::fill(row.begin(), row.end(), uint8_t{255});
    for (const Mark& m : marks) {
      if (y >= m.y && y < m.y + kSide) std::fill_n(row.begin() + m.x, kSide, uint8_t{0});
    }
    cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine);
  }
  cupsRasterClose(r);
  return stream;
}

// The centre of the ink of every region of the picture, a region per mark
// (the picture's halves, left and right).
class Centres final : public PictureSink {
 public:
  explicit Centres(uint32_t width) : width_(width) {}
  bool row(std::span<const uint8_t> pixels) override {
    for (uint32_t x = 0; x < width_; ++x) {
      const double ink = 255.0 * 3 - pixels[3 * x] - pixels[3 * x + 1] - pixels[3 * x + 2];
      if (ink <= 0) continue;
      Sum& s = sums_[x < width_ / 2 ? 0 : 1];
      s.weight += ink;
      s.x += ink * (x + 0.5);
      s.y += ink * (y_ + 0.5);
    }
    ++y_;
    return true;
  }
  bool whiteRows(uint32_t count) override {
    y_ += count;
    return true;
  }
  // The centre of a region; (-1, -1) without ink.
  std::pair<double, double> centre(int region) const {
    const Sum& s = sums_[region];
    return s.weight > 0 ? std::pair{s.x / s.weight, s.y / s.weight} : std::pair{-1.0, -1.0};
  }

 private:
  struct Sum {
    double weight = 0, x = 0, y = 0;
  };
  uint32_t width_;
  uint32_t y_ = 0;
  Sum sums_[2];
};

TEST(Placement, MarksLandWithinHalfAPixelOnEveryPaperSize) {
  for (const PaperSize& paper : kPaperSizes) {
    SCOPED_TRACE(paper.ppd);
    const cups_page_header2_t h = headerOf(paper);
    ASSERT_GT(h.cupsWidth, 0u) << "no such paper in the PPD";
    // One mark near the top left, one near the bottom right.
    const std::vector<Mark> marks = {{150, 200}, {h.cupsWidth - 300, h.cupsHeight - 250}};
    TempDir dir;
    const std::string in = dir.write("in.ras", markedRaster(h, marks));
    const test::RunResult r = test::run("'" QV_RASTER_FILTER "' 1 u t 1 '' '" + in + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    JobInfo info;
    InspectError error;
    ASSERT_TRUE(inspectJob(r.out, info, error)) << error.what;
    ASSERT_EQ(info.pages.size(), 1u);
    const PageInfo& page = info.pages[0];
    Centres centres(pageSize(page, 600).width);
    ASSERT_TRUE(drawPage(page, 600, centres));
    // The raster covers the imageable area: its corner lies this far from
    // the printable area's, 12 points in from the sheet's left and top.
    const double left = (h.cupsImagingBBox[0] - kMarginPoints) * 600 / 72;
    const double top = (h.cupsPageSize[1] - h.cupsImagingBBox[3] - kMarginPoints) * 600 / 72;
    for (int i = 0; i < 2; ++i) {
      const auto [x, y] = centres.centre(i);
      EXPECT_NEAR(x, left + marks[i].x + kSide / 2.0, 0.5) << "mark " << i;
      EXPECT_NEAR(y, top + marks[i].y + kSide / 2.0, 0.5) << "mark " << i;
    }
  }
}

}  // namespace
}  // namespace qv
