// Whole jobs run in-process and read back with the job inspector: what reaches
// the printer is what the converter, the halftoner and the coders make of the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "color/color_table.h"
#include "color/convert_row.h"
#include "common/test_util.h"
#include "compress/level_coder.h"
#include "halftone/halftone_row.h"
#include "inspect/job_reader.h"
#include "inspect/preview.h"
#include "job/command_line.h"
#include "job/job_ops.h"
#include "output/device_context.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

struct Job {
  int status = -1;
  std::string err;
  Bytes out;
  JobInfo info;
  std::vector<std::string> dump;
  bool valid = false;
  InspectError error;
};

Job runJob(const std::string& rc, const std::string& paperInfo, const Bytes& pages) {
  TempDir dir;
  const std::string rcPath = dir.write("rc", rc);
  const std::string piPath = dir.write("pi", paperInfo);
  const std::string inPath = dir.write("in", pages);
  Job job;
  test::MemoryFile out;
  {
    JobContext context(out.get());
    const char* argv[] = {"ppmtoqvpdl", "-rc",          rcPath.c_str(),
                          "-pi",        piPath.c_str(), inPath.c_str()};
    testing::internal::CaptureStderr();
    job.status = runFilter(6, const_cast<char**>(argv), context);
    job.err = testing::internal::GetCapturedStderr();
  }
  job.out = out.bytes();
  InspectOptions options;
  options.onDump = [&](std::size_t, std::string_view line) { job.dump.emplace_back(line); };
  job.valid = inspectJob(job.out, job.info, job.error, options);
  return job;
}

// One image block of the dump: its plane, length and first and last rows.
struct BlockLine {
  char plane = 0;
  unsigned length = 0, first = 0, last = 0;
};

std::vector<BlockLine> blocks(const Job& job) {
  std::vector<BlockLine> all;
  for (const std::string& line : job.dump) {
    BlockLine b;
    if (std::sscanf(line.c_str(), "data %u bytes: block of plane %c, %*[^,], %*[^,], rows %u-%u",
                    &b.length, &b.plane, &b.first, &b.last) == 4) {
      all.push_back(b);
    }
  }
  return all;
}

Bytes ppm(int w, int h, const std::function<void(int x, int y, uint8_t* rgb)>& pixel) {
  Bytes page = test::toBytes("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  const std::size_t start = page.size();
  page.resize(start + std::size_t(w) * h * 3, 255);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixel(x, y, &page[start + (std::size_t(y) * w + x) * 3]);
  }
  return page;
}

Bytes samplePage(const std::string& paperInfo, const char* kind) {
  TempDir dir;
  const std::string pi = dir.write("pi", paperInfo);
  const test::RunResult r = test::run(std::string(QV_SAMPLE_PAGE) + " '" + pi + "' A4 " + kind);
  EXPECT_EQ(r.status, 0);
  return r.out;
}

// Every kind of sample page at sizes down to one pixel: the whole page and
// status 0 (a chart shorter than its eight bands once divided by zero).
TEST(SamplePageTest, EveryKindAtSmallSizes) {
  for (const char* size : {"48 11", "4 12", "1 1", "40 3"}) {
    for (const char* kind : {"chart", "text", "photo", "white"}) {
      TempDir dir;
      const std::string pi = dir.write("pi", std::string("a b c d A4: ") + size + "\n");
      const test::RunResult r = test::run(std::string(QV_SAMPLE_PAGE) + " '" + pi + "' A4 " + kind);
      int w = 0, h = 0;
      ASSERT_EQ(std::sscanf(size, "%d %d", &w, &h), 2);
      const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
      EXPECT_EQ(r.status, 0) << size << " " << kind;
      EXPECT_EQ(r.out.size(), header.size() + std::size_t(w) * h * 3) << size << " " << kind;
    }
  }
}

struct ChartCase {
  const char* name;
  const char* rc;
  const char* kind = "chart";  // photo: rows of many short runs, converted pixel by pixel
};

class ChartTest : public testing::TestWithParam<ChartCase> {};

// Every plane row of the job equals the row that convertRow and halftoneRow give
// for the same page row, level-reduced at the fine resolution; rows without ink
// are not sent.
TEST_P(ChartTest, PlanesAreTheHalftonedRows) {
  const std::string paperInfo = "a b c d A4: 1240 900\n";
  const Bytes page = samplePage(paperInfo, GetParam().kind);
  const Job job = runJob(GetParam().rc, paperInfo, page);
  ASSERT_EQ(job.status, 0) << job.err;
  ASSERT_TRUE(job.valid) << "offset " << job.error.offset << ": " << job.error.what;
  ASSERT_EQ(job.info.pages.size(), 1u);
  const PageInfo& p = job.info.pages[0];

  // The same job set-up the filter makes.
  TempDir dir;
  SettingsTable table;
  ASSERT_EQ(readSettingsFile(dir.write("rc", GetParam().rc).c_str(), table), 0);
  JobSettings settings;
  const std::string pi = dir.write("pi", paperInfo);
  settings.paperInfoPath = pi.c_str();
  ASSERT_EQ(translateSettings(table, settings), 0);
  PrintParams params;
  BandGeometry geometry;
  derivePrintParams(settings, params, geometry);
  DeviceContext device;
  setupJobDevice(device, params, 0);
  ASSERT_EQ(allocateDeviceAreas(device, geometry.rowPixels), 0);
  loadColorTable(device.color, device.colorTableLoaded, device.tonerSave, device.mediaType);
  std::unique_ptr<DitherTables> dither;
  const bool fine = params.resolution == 2;
  const bool color = params.colorMode != 0;
  ASSERT_EQ(loadDitherTables(dither, "/nonexistent/", ditherMode(params), color ? 1 : 0), 0);

  const uint32_t width = 1240;
  const uint32_t rowBytes = fine ? 620 : 156;
  EXPECT_EQ(p.sourceWidth, fine ? 1240 : 1248);
  EXPECT_EQ(p.colorDepth, fine ? 1 : 0);
  EXPECT_EQ(p.colorJob, color);
  std::vector<uint8_t> rows(4 * rowBytes, 0);
  uint8_t* planeRow[4] = {&rows[0], &rows[rowBytes], &rows[2 * rowBytes], &rows[3 * rowBytes]};
  if (!color) planeRow[1] = planeRow[2] = planeRow[3] = planeRow[0];
  const int planeNumber[4] = {1, 2, 3, 0};  // C, M, Y, K
  const uint8_t inkFlag[4] = {kInkC, kInkM, kInkY, kInkK};
  const uint8_t* pixels = page.data() + (page.size() - std::size_t(width) * 900 * 3);
  ConversionBuffers& line = device.line;
  std::size_t inkedRows = 0;
  for (uint32_t y = 0; y < 900; ++y) {
    uint8_t ink = 0;
    if (convertRow(device.color, pixels + std::size_t(y) * width * 3, width, 3, line.lineC,
                   line.lineM, line.lineY, line.lineK, line.lineRuns, &line.runCount)) {
      const RunRow runs{line.lineC, line.lineM,    line.lineY,
                        line.lineK, line.lineRuns, line.runCount};
      ink = halftoneRow(*dither, device.color, runs, 0, static_cast<int>(y), width,
                        PlaneRows{planeRow[0], planeRow[1], planeRow[2], planeRow[3]});
    }
    for (int i = 0; i < 4; ++i) {
      const PlaneImage& plane = p.planes[planeNumber[i]];
      if (!(ink & inkFlag[i])) {
        ASSERT_FALSE(plane.rowGiven(y)) << "plane " << planeNumber[i] << " row " << y;
        continue;
      }
      ++inkedRows;
      ASSERT_TRUE(plane.rowGiven(y)) << "plane " << planeNumber[i] << " row " << y;
      Bytes expected(planeRow[i], planeRow[i] + rowBytes);
      if (fine) {
        for (uint8_t& b : expected) b = reduceLevelByte(b);
      }
      const std::span<const uint8_t> got = plane.row(y);
      ASSERT_EQ(Bytes(got.begin(), got.end()), expected)
          << "plane " << planeNumber[i] << " row " << y;
    }
  }
  EXPECT_GT(inkedRows, 500u);  // the chart and the photo ink most rows of their planes
  if (!color) {
    for (int n : {kPlaneC, kPlaneM, kPlaneY}) EXPECT_EQ(p.planes[n].blocks, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChartTest,
    testing::Values(
        ChartCase{"colourNormal", "[qvc510]\nQVResolution=Normal\n"},
        ChartCase{"colourFine", "[qvc510]\nQVResolution=Fine\n"},
        ChartCase{"monoNormal", "[qvc510]\nQVResolution=Normal\nQVMonoColor=Mono\n"},
        ChartCase{"monoFine", "[qvc510]\nQVResolution=Fine\nQVMonoColor=Mono\n"},
        ChartCase{"vividTonerSaveGlossy",
                  "[qvc510]\nQVResolution=Normal\nQVColorMatching=Vivid\nTonerSaveMode=ON\n"
                  "MediaType=Glossy\nSaturation=20\nBrightness=-10\n"},
        ChartCase{"fineTonerSave", "[qvc510]\nQVResolution=Fine\nTonerSaveMode=ON\nQVGray=ON\n"},
        ChartCase{"photoNormal", "[qvc510]\nQVResolution=Normal\n", "photo"},
        ChartCase{"photoFine", "[qvc510]\nQVResolution=Fine\n", "photo"},
        ChartCase{"photoNormalTonerSave", "[qvc510]\nQVResolution=Normal\nTonerSaveMode=ON\n",
                  "photo"},
        ChartCase{"photoMatchingNone", "[qvc510]\nQVResolution=Normal\nQVColorMatching=None\n",
                  "photo"}),
    [](const testing::TestParamInfo<ChartCase>& i) { return std::string(i.param.name); });

// With matching None, cyan pixels ink the cyan plane alone.
TEST(BandRenderer, InkedRowRangesBecomeBlocks) {
  const Bytes page = ppm(64, 50, [](int, int y, uint8_t* rgb) {
    if ((y >= 10 && y < 20) || (y >= 30 && y < 40)) rgb[0] = 0;
  });
  const Job job =
      runJob("[qvc510]\nQVResolution=Normal\nQVColorMatching=None\n", "a b c d A4: 64 50\n", page);
  ASSERT_TRUE(job.valid) << job.error.what;
  const std::vector<BlockLine> b = blocks(job);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].plane, 'C');
  EXPECT_EQ(b[0].first, 10u);
  EXPECT_EQ(b[0].last, 19u);
  EXPECT_EQ(b[1].plane, 'C');
  EXPECT_EQ(b[1].first, 30u);
  EXPECT_EQ(b[1].last, 39u);
  EXPECT_EQ(job.info.pages[0].planes[kPlaneC].inkedRows, 20u);
}

TEST(BandRenderer, ReversedPagesGoOutBottomUp) {
  const Bytes page = ppm(64, 50, [](int, int y, uint8_t* rgb) {
    if (y == 0) rgb[0] = rgb[1] = rgb[2] = 0;
  });
  const Job job =
      runJob("[qvc510]\nQVResolution=Normal\nQVReverse=ON\n", "a b c d A4: 64 50\n", page);
  ASSERT_TRUE(job.valid) << job.error.what;
  const std::vector<BlockLine> b = blocks(job);
  ASSERT_FALSE(b.empty());
  for (const BlockLine& l : b) {
    EXPECT_EQ(l.first, 49u);
    EXPECT_EQ(l.last, 49u);
  }
  EXPECT_TRUE(job.info.pages[0].hasVendorFlag);
}

TEST(BandRenderer, FullBlocksAreSentAt27004Bytes) {
  std::mt19937 random(7);
  const Bytes page = ppm(23040, 30, [&](int, int, uint8_t* rgb) {
    const uint32_t v = random();
    rgb[0] = static_cast<uint8_t>(v);
    rgb[1] = static_cast<uint8_t>(v >> 8);
    rgb[2] = static_cast<uint8_t>(v >> 16);
  });
  const Job job = runJob("[qvc510]\nQVResolution=Normal\n", "a b c d A4: 23040 30\n", page);
  ASSERT_TRUE(job.valid) << job.error.what;
  std::map<char, std::vector<BlockLine>> byPlane;
  for (const BlockLine& l : blocks(job)) byPlane[l.plane].push_back(l);
  ASSERT_EQ(byPlane.size(), 4u);
  for (const auto& [plane, list] : byPlane) {
    ASSERT_GT(list.size(), 1u) << plane;
    unsigned next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].first, next) << plane;  // each block starts where the last one ended
      next = list[i].last + 1;
      EXPECT_LE(list[i].length, 32768u);
      if (i + 1 < list.size()) {
        EXPECT_GE(list[i].length, 27004u) << plane;
        // The block was sent by the row that took it past the threshold.
        EXPECT_LT(list[i].length - (list[i].length - 17) / (list[i].last - list[i].first + 1),
                  27004u)
            << plane;
      }
    }
    EXPECT_EQ(next, 30u);
  }
}

TEST(BandRenderer, ImageDeclaresTheRowsOfThePrintableHeight) {
  const Job job = runJob("[qvc510]\nQVResolution=Normal\n", "a b c d A4: 4760 6814\n",
                         test::ppmPage(4760, 6814));
  ASSERT_TRUE(job.valid) << job.error.what;
  ASSERT_EQ(job.info.pages.size(), 1u);
  EXPECT_EQ(job.info.pages[0].sourceWidth, 4768);
  EXPECT_EQ(job.info.pages[0].sourceHeight, 6808);
  EXPECT_EQ(job.info.pages[0].destinationHeight, 6808);
  EXPECT_TRUE(blocks(job).empty());  // all white: an image without ReadImage
}

TEST(BandRenderer, BlocksCoverRowsPastTheDeclaredHeight) {
  const Bytes page = ppm(64, 6814, [](int, int y, uint8_t* rgb) {
    if (y >= 6810) rgb[0] = rgb[1] = rgb[2] = 0;
  });
  const Job job =
      runJob("[qvc510]\nQVResolution=Normal\nQVMonoColor=Mono\n", "a b c d A4: 64 6814\n", page);
  ASSERT_TRUE(job.valid) << job.error.what;
  const std::vector<BlockLine> b = blocks(job);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].plane, 'K');
  EXPECT_EQ(b[0].first, 6810u);
  EXPECT_EQ(b[0].last, 6813u);
}

// A two-sided job's pages drawn as the sheet reads, against their source
// pages: every page upright, the turned backs (and, with the pages turned,
// the fronts) as well as the others, and in stream order the turned ones
// upside down. The printable height is the image's, so the source's rows are
// the picture's.
TEST(WholeJob, TwoSidedPreviewReadsUpright) {
  constexpr int kW = 96, kH = 6400;  // Letter's printable height
  const auto marked = [](int page) {
    return ppm(kW, kH, [page](int x, int y, uint8_t* rgb) {
      // An L of the page's own size near the top left, never symmetric.
      const int size = 8 * page;
      if ((x >= 4 && x < 8 && y >= 10 && y < 10 + 4 * size) ||
          (y >= 10 + 4 * size - 4 && y < 10 + 4 * size && x >= 4 && x < 4 + 2 * size)) {
        rgb[0] = rgb[1] = rgb[2] = 0;
      }
    });
  };
  const Bytes pages = test::concat({marked(1), marked(2), marked(3)});
  for (const char* reverse : {"OFF", "ON"}) {
    SCOPED_TRACE(reverse);
    const Job job = runJob(std::string("[qvc510]\nQVResolution=Normal\nPageSize=Letter\n"
                                       "Duplex=DuplexNoTumble\nQVReverse=") +
                               reverse + "\n",
                           "a b c d Letter: 96 6400\n", pages);
    ASSERT_TRUE(job.valid) << job.error.what;
    ASSERT_EQ(job.info.pages.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
      const PageInfo& page = job.info.pages[n];
      EXPECT_EQ(page.turned(), (n % 2 == 1) != (std::string(reverse) == "ON")) << n;
      ASSERT_EQ(page.imageRows, static_cast<uint32_t>(kH));
      const Bytes source = marked(static_cast<int>(n) + 1);
      const std::size_t start = source.size() - std::size_t{kW} * kH * 3;
      for (const PageView view : {PageView::kSheet, PageView::kStream}) {
        const Picture picture = renderPage(page, 600, view);
        std::size_t differ = 0;
        for (int y = 0; y < kH; ++y) {
          const int from = view == PageView::kStream && page.turned() ? kH - 1 - y : y;
          for (int x = 0; x < kW; ++x) {
            const bool ink = source[start + (std::size_t(from) * kW + x) * 3] == 0;
            const bool drawn = picture.pixels[(std::size_t(y) * picture.width + x) * 3] == 0;
            differ += ink != drawn;
          }
        }
        EXPECT_EQ(differ, 0u) << "page " << n + 1 << (view == PageView::kStream ? " raw" : "");
      }
    }
  }
}

// Three pages, two uncollated copies on two sides: the input is read once,
// every sheet goes out twice in a row, the same both times, and the third
// page's first copy has a white back so that its second starts a sheet.
TEST(WholeJob, UncollatedCopiesOfSeveralPages) {
  TempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  const auto colour = [](uint8_t r, uint8_t g, uint8_t b) {
    return [=](int x, int y, uint8_t* rgb) {
      if ((x / 8 + y / 8) % 2) rgb[0] = r, rgb[1] = g, rgb[2] = b;
    };
  };
  const Bytes pages = test::concat({ppm(96, 40, colour(0, 0, 0)), ppm(96, 40, colour(255, 0, 0)),
                                    ppm(96, 40, colour(20, 120, 250))});
  const Job job =
      runJob("[qvc510]\nQVResolution=Fine\nCopies=2\nCollate=OFF\nDuplex=DuplexTumble\n",
             "a b c d A4: 96 40\n", pages);
  unsetenv("TMPDIR");
  ASSERT_EQ(job.status, 0);
  ASSERT_TRUE(job.valid) << job.error.what;
  ASSERT_EQ(job.info.pages.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const PageInfo& p = job.info.pages[i];
    EXPECT_EQ(p.copies, 1);
    EXPECT_TRUE(p.duplex);
    EXPECT_EQ(p.duplexPageMode, 0x81);
  }
  // Sides 1 2 | 1 2 | 3 white | 3: each side the same as its twin in the
  // other copy of its sheet.
  for (const auto& [side, twin] : {std::pair{0, 2}, {1, 3}, {4, 6}}) {
    for (int n = 0; n < kPlaneCount; ++n) {
      EXPECT_EQ(job.info.pages[side].planes[n].data, job.info.pages[twin].planes[n].data)
          << "side " << side << " plane " << n;
    }
  }
  EXPECT_NE(job.info.pages[0].planes[kPlaneK].data, job.info.pages[1].planes[kPlaneK].data);
  EXPECT_GT(job.info.pages[0].planes[kPlaneK].inkedRows, 0u);
  for (const PlaneImage& plane : job.info.pages[5].planes) EXPECT_EQ(plane.blocks, 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 0);
}

}  // namespace
}  // namespace qv
