// Jobs written with the filter's own writers and coders read back to what was
// written: PJL settings, page attributes, images, and every decoded plane row.
#include "inspect/job_reader.h"

#include <gtest/gtest.h>

#include <map>

#include "compress/level_coder.h"
#include "inspect/job_builder.h"

namespace qv {
namespace {

using test::Bytes;
using test::JobBuilder;

// Gives the first value stored under the key. An absent key reads as "(none)", so a missing
// setting fails as a plain string mismatch.
std::string settingOf(const JobInfo& info, const std::string& key) {
  for (const auto& [k, v] : info.settings) {
    if (k == key) return v;
  }
  return "(none)";
}

// A fixed pseudo-random row, so that the coders see literals, runs and copies.
Bytes noiseRow(uint32_t rowBytes, uint32_t seed) {
  // Unsigned arithmetic wraps, and the odd multiplier keeps different seeds apart, so each seed
  // starts its own sequence.
  uint32_t x = seed * 2654435761u + 12345;
  return test::patternRow(rowBytes, [&](uint32_t i) {
    // The state steps before the early returns below, so the noise moves on during the constant
    // stretches too.
    x = x * 1103515245u + 12345;
    // Stretches of zero and of FF between noise, as halftoned rows have.
    if (i % 37 < 9) return 0u;
    // Of every 37 bytes, 0-8 are zero, 9-13 are FF and 14-36 are noise. Any row longer than 9
    // bytes therefore holds some ink.
    if (i % 37 < 14) return 0xFFu;
    // The low bits of such a generator repeat after short periods, so the byte is taken from bits
    // 16-23.
    return (x >> 16) & 0xFF;
  });
}

TEST(JobReader, WhitePagesCarryAnImageWithoutBlocks) {
  JobBuilder b;
  b.header().beginPage().beginImage(1248, 20).endPage().beginPage().endPage().trailer();
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(b.bytes(), info, error)) << error.offset << ": " << error.what;
  EXPECT_EQ(info.language, "QVPDL");
  EXPECT_EQ(settingOf(info, "RENDERMODE"), "COLOR");
  EXPECT_EQ(settingOf(info, "APTMODE"), "OFF");
  EXPECT_EQ(settingOf(info, "RESOLUTION"), "600");
  EXPECT_EQ(info.pjl.front(), "@PJL ");
  EXPECT_EQ(info.pjl.back(), "@PJL ENTER LANGUAGE=QVPDL");
  EXPECT_EQ(info.unitsX, 600);
  EXPECT_EQ(info.dataOrg, 1);
  ASSERT_EQ(info.pages.size(), 2u);
  const PageInfo& p = info.pages[0];
  // A page's offset is that of its BeginPage operator, which comes after the 30 bytes of
  // attributes. The dump test finds the BeginPage line at the same place.
  EXPECT_EQ(p.offset, b.pages[0] + 30);  // Orientation, MediaSource, MediaSize, MediaType, Simplex
  EXPECT_TRUE(p.hasImage);
  EXPECT_EQ(p.sourceWidth, 1248);
  EXPECT_EQ(p.sourceHeight, 20);
  EXPECT_EQ(p.imageRows, 20u);
  EXPECT_TRUE(p.colorJob);
  EXPECT_EQ(p.originX, 100);
  EXPECT_EQ(p.originY, 100);
  for (const PlaneImage& plane : p.planes) {
    EXPECT_EQ(plane.blocks, 0u);
    EXPECT_EQ(plane.storedRows(), 0u);
    // A pixel in a row that no block gave must read as white, even though the plane stores
    // nothing.
    EXPECT_EQ(plane.pixel(5, 5), 0u);
    EXPECT_EQ(plane.coverage, 0.0);
  }
  EXPECT_FALSE(info.pages[1].hasImage);  // a page end without an image writes no EndImage
}

// The fields from mediaSource to orientationBits go into the builder's device settings; those from
// sourceValue on are what the reader must report for them.
struct PageCase {
  const char* name;
  int16_t mediaSource;
  int16_t pageSize;
  int16_t mediaType;
  uint16_t duplexMode;
  uint8_t orientationBits;
  uint32_t sourceValue;
  const char* sourceName;
  bool sizeIsName;
  const char* sizeName;
  const char* typeName;
};

// The last case uses a size and a type that come back as the defaults, Letter and dRegular,
// instead of failing the job.
TEST(JobReader, PageAttributesReadBackAsWritten) {
  const PageCase cases[] = {
      {"tray1 A4", 1, 9, 0, 0, 0, 1001, "Tray1", false, "A4", "dRegular"},
      {"tray2 letter", 2, 1, 1, 0, 0, 1005, "Tray2", false, "Letter", "dThick"},
      {"mp tray, name size", 258, 73, 12, 0x0301, 0, 1004, "MPTray", true, "Envelope MAX",
       "dGlossy"},
      {"manual, tumble, turned", 4, 35, 6, 0x0311, 3, 2, "ManualFeed", true, "B6", "dEnvelopes"},
      {"auto, unknown size", 7, 999, 99, 0, 0, 1, "AutoSelect", false, "Letter", "dRegular"},
  };
  for (const PageCase& c : cases) {
    JobBuilder b;
    b.device.mediaSource = c.mediaSource;
    b.device.pageSize = c.pageSize;
    b.device.mediaType = c.mediaType;
    b.device.duplexMode = c.duplexMode;
    b.device.orientationBits = c.orientationBits;
    // Five page copies against one image copy: with equal counts, a reader that mixed up the two
    // fields would still pass.
    b.header().beginPage().beginImage(64, 2).endPageWithCopies(5).trailer();
    JobInfo info;
    InspectError error;
    ASSERT_TRUE(inspectJob(b.bytes(), info, error)) << c.name << ": " << error.what;
    ASSERT_EQ(info.pages.size(), 1u);
    const PageInfo& p = info.pages[0];
    EXPECT_EQ(p.mediaSource, c.sourceValue) << c.name;
    EXPECT_EQ(p.mediaSourceName, c.sourceName) << c.name;
    EXPECT_EQ(p.mediaSizeIsName, c.sizeIsName) << c.name;
    EXPECT_EQ(p.mediaSizeName, c.sizeName) << c.name;
    EXPECT_EQ(p.mediaType, c.typeName) << c.name;
    EXPECT_EQ(p.duplex, c.duplexMode != 0) << c.name;
    // Mode 0x0301 is duplex and yet has page mode 0, the same value as simplex, so only the duplex
    // flag checked above tells those two apart.
    EXPECT_EQ(p.duplexPageMode, c.duplexMode == 0x0311 ? 0x81 : 0) << c.name;
    // Only bit 0 of the orientation bits decides whether the flag is present. The turned case has
    // 3, so it is set there; the other cases have 0 and expect both no flag and a value of 0.
    EXPECT_EQ(p.hasVendorFlag, (c.orientationBits & 1) != 0) << c.name;
    EXPECT_EQ(p.vendorFlag, (c.orientationBits & 1) ? 0x10 : 0) << c.name;
    EXPECT_EQ(p.copies, 5) << c.name;
    EXPECT_EQ(p.imageCopies, 1) << c.name;
  }
}

TEST(JobReader, PjlOptionsAndMonochromeTable) {
  JobBuilder b(/*fine=*/true, /*color=*/false);
  b.header("QVLessPaperCurl").beginPage().beginImage(64, 2).endPage().trailer();
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(b.bytes(), info, error)) << error.what;
  EXPECT_EQ(settingOf(info, "RENDERMODE"), "GRAYSCALE");
  // The option named in the header call turns on its own setting only; FIXINTENSITYUP stays OFF.
  EXPECT_EQ(settingOf(info, "LESSPAPERCURL"), "ON");
  EXPECT_EQ(settingOf(info, "FIXINTENSITYUP"), "OFF");
  EXPECT_EQ(settingOf(info, "APTMODE"), "ON4");
  EXPECT_FALSE(info.pages[0].colorJob);
  EXPECT_EQ(info.pages[0].colorDepth, 1);
  EXPECT_EQ(info.pages[0].planes[kPlaneK].bitsPerPixel, 4);
  // 64 pixels at 4 bits each take 32 bytes.
  EXPECT_EQ(info.pages[0].planes[kPlaneK].rowBytes, 32u);
}

// The blocks of one test page: plane, first row, number of rows.
struct Span {
  int plane;
  uint32_t start;
  uint32_t rows;
};

// The parameter selects the resolution: true for 4 bits per pixel, false for 1 bit.
class PlaneRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(PlaneRoundTrip, EveryRowDecodesToWhatWasCoded) {
  const bool fine = GetParam();
  const uint32_t width = 1248, height = 40;
  // Bytes per row: 1248 / 2 = 624 at 4 bits, 1248 / 8 = 156 at 1 bit. The width divides evenly, so
  // no row ends in padding bits.
  const uint32_t e = fine ? width / 2 : width / 8;
  // Several blocks per plane, interleaved as the renderer sends them.
  const Span spans[] = {{kPlaneC, 0, 5},  {kPlaneM, 3, 5},   {kPlaneK, 5, 1},
                        {kPlaneC, 10, 5}, {kPlaneY, 20, 20}, {kPlaneK, 38, 2}};
  // Keyed by plane and page row. A key that is absent marks a row no block gave, which the checks
  // below rely on.
  std::map<std::pair<int, uint32_t>, Bytes> written;
  JobBuilder b(fine);
  b.header().beginPage().beginImage(width, height);
  // Every noise row takes the next seed, so a row decoded into the wrong plane or position does
  // not match what is expected there.
  uint32_t seed = 1;
  for (const Span& s : spans) {
    std::vector<Bytes> rows;
    for (uint32_t i = 0; i < s.rows; ++i) {
      // One white row among them: given, but not inked.
      Bytes r = s.plane == kPlaneY && i == 7 ? Bytes(e, 0) : noiseRow(e, seed++);
      written[{s.plane, s.start + i}] = r;
      rows.push_back(r);
    }
    b.rows(s.plane, s.start, rows);
  }
  b.endPage().trailer();

  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(b.bytes(), info, error)) << error.offset << ": " << error.what;
  ASSERT_EQ(info.pages.size(), 1u);
  const PageInfo& p = info.pages[0];
  EXPECT_EQ(p.colorDepth, fine ? 1 : 0);
  EXPECT_EQ(p.imageRows, height);
  // Indexed by plane number. K and C each come in two separate blocks, so their rows must be
  // gathered across blocks with other planes' blocks in between.
  const uint32_t expectedBlocks[] = {2, 2, 1, 1};  // K, C, M, Y
  for (int n = 0; n < kPlaneCount; ++n) {
    const PlaneImage& plane = p.planes[n];
    EXPECT_EQ(plane.blocks, expectedBlocks[n]) << planeLetter(n);
    EXPECT_EQ(plane.rowBytes, e);
    EXPECT_EQ(plane.width, width);
    uint32_t given = 0, inked = 0;
    uint64_t ink = 0;
    for (uint32_t y = 0; y < height; ++y) {
      const auto it = written.find({n, y});
      EXPECT_EQ(plane.rowGiven(y), it != written.end()) << planeLetter(n) << " row " << y;
      if (it == written.end()) {
        // Every 97th column is enough here: 13 samples across the 1248 pixels of a row that must
        // be wholly white.
        for (uint32_t x = 0; x < width; x += 97) EXPECT_EQ(plane.pixel(x, y), 0u);
        continue;
      }
      // The printer receives nine levels: every nibble but 15 loses its low bit.
      Bytes expect = it->second;
      if (fine) {
        // For example 0x3F becomes 0x2F: the 3 drops to 2 and the 15 stays. The comparison is with
        // the reduced row, not with the noise as generated.
        for (uint8_t& byte : expect) byte = reduceLevelByte(byte);
      }
      const auto row = plane.row(y);
      ASSERT_EQ(Bytes(row.begin(), row.end()), expect) << planeLetter(n) << " row " << y;
      ++given;
      uint64_t rowInk = 0;
      // The ink is summed again through pixel(), so the plane's own totals are checked against the
      // decoded pixels, after the reduction of levels.
      for (uint32_t x = 0; x < width; ++x) rowInk += plane.pixel(x, y);
      ink += rowInk;
      if (rowInk) ++inked;
    }
    EXPECT_EQ(plane.rowsGiven, given);
    EXPECT_EQ(plane.inkedRows, inked);
    EXPECT_EQ(plane.ink, ink);
    // Full ink is the highest exposure on every pixel: 1248 * 40 = 49920 at 1 bit, and 15 times
    // that, 748800, at 4 bits.
    const double full = (fine ? 15.0 : 1.0) * width * height;
    EXPECT_DOUBLE_EQ(plane.coverage, 100.0 * static_cast<double>(ink) / full);
  }
  // Fixed figures, independent of the loop's own counting: the white row, i = 7 of the block at 20
  // and so page row 27, is given but not inked.
  EXPECT_EQ(p.planes[kPlaneY].inkedRows, 19u);
  EXPECT_EQ(p.planes[kPlaneY].rowsGiven, 20u);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PlaneRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "fine" : "normal"; });

TEST(JobReader, BlocksMayCoverRowsPastSourceHeight) {
  // The declared height is the printable height in rows, a few rows short of
  // the page's pixel rows, which the blocks still cover.
  JobBuilder b;
  b.header().beginPage().beginImage(64, 6);
  // The block covers rows 4-7 of an image declared 6 rows high, so the page grows to 8. The last
  // two rows are opposites, so reading row 6 in place of row 7 would swap the two pixels checked
  // below.
  b.rows(kPlaneK, 4, {Bytes(8, 0xFF), Bytes(8, 0xFF), Bytes(8, 0x0F), Bytes(8, 0xF0)});
  b.endPage().trailer();
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(b.bytes(), info, error)) << error.what;
  EXPECT_EQ(info.pages[0].imageRows, 8u);
  // Counts down to the last given row, so it is 8 although only four rows were given.
  EXPECT_EQ(info.pages[0].planes[kPlaneK].storedRows(), 8u);
  // The leftmost pixel is the highest bit: 0xF0 inks pixels 0-3 and leaves 4-7 white.
  EXPECT_EQ(info.pages[0].planes[kPlaneK].pixel(4, 7), 0u);
  EXPECT_EQ(info.pages[0].planes[kPlaneK].pixel(3, 7), 1u);
}

TEST(JobReader, LastPageRowIsAcceptedAndNoFurther) {
  // Page rows count from 0 and 65535 is the last one allowed. One row there makes a page of 65536
  // rows, a count that no longer fits 16 bits; a second row would be number 65536 and must be
  // refused.
  for (uint32_t rows : {1u, 2u}) {
    JobBuilder b;
    b.header().beginPage().beginImage(32, 4);
    std::vector<Bytes> plain(rows, Bytes(4, 0x80));
    b.rows(kPlaneK, 65535, plain).endPage().trailer();
    JobInfo info;
    InspectError error;
    const bool ok = inspectJob(b.bytes(), info, error);
    if (rows == 1) {
      ASSERT_TRUE(ok) << error.what;
      EXPECT_EQ(info.pages[0].imageRows, 65536u);
      EXPECT_EQ(info.pages[0].planes[kPlaneK].pixel(0, 65535), 1u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.what.find("pass page row 65535"), std::string::npos) << error.what;
    }
  }
}

TEST(JobReader, AbsurdImageSizesAreRefusedBeforeAllocating) {
  JobBuilder b(/*fine=*/true);
  // At 4 bits a row takes 32767 bytes, so a single plane would come to about 2.1 GB.
  b.header().beginPage().beginImage(65534, 65535).endPage().trailer();
  JobInfo info;
  InspectError error;
  EXPECT_FALSE(inspectJob(b.bytes(), info, error));
  EXPECT_EQ(error.offset, b.imageAt);
  EXPECT_NE(error.what.find("limit"), std::string::npos) << error.what;

  // Rows far below a small image grow its planes, within the same limit.
  JobBuilder c;
  c.header().beginPage().beginImage(32, 1).rows(kPlaneK, 50, {Bytes(4, 1)}).endPage().trailer();
  InspectOptions small;
  small.maxPageBytes = 100;
  EXPECT_FALSE(inspectJob(c.bytes(), info, error, small));
  // The image itself fits the limit, so the fault is reported at the block that reaches too far
  // down, not at the image.
  EXPECT_EQ(error.offset, c.last.data);
  EXPECT_NE(error.what.find("limit"), std::string::npos) << error.what;
  // The block gives one row of 4 bytes, yet 100 was too little: the limit counts the 51 rows down
  // to row 50, 204 bytes at least. 255 is enough.
  small.maxPageBytes = 51 * 5;
  EXPECT_TRUE(inspectJob(c.bytes(), info, error, small)) << error.what;
}

TEST(JobReader, PlanesCanBeDroppedAfterEachPage) {
  JobBuilder b;
  b.header();
  for (int page = 0; page < 3; ++page) {
    // 0x55 inks the odd pixels, four in each byte. Eight bytes make 32 inked pixels of 64 * 4 =
    // 256, which is the 12.5 percent expected below.
    b.beginPage().beginImage(64, 4).rows(kPlaneC, 1, {Bytes(8, 0x55)}).endPage();
  }
  b.trailer();
  InspectOptions options;
  options.keepPlanes = false;
  int seen = 0;
  // The callback must see the planes before they are dropped, so the pixels are checked inside it.
  options.onPage = [&](const PageInfo& p) {
    ++seen;
    EXPECT_EQ(p.planes[kPlaneC].pixel(1, 1), 1u);
    EXPECT_EQ(p.planes[kPlaneC].pixel(0, 1), 0u);
  };
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(b.bytes(), info, error, options)) << error.what;
  // Without this count, a callback that never ran would leave its expectations untested and the
  // test would still pass.
  EXPECT_EQ(seen, 3);
  ASSERT_EQ(info.pages.size(), 3u);
  for (const PageInfo& p : info.pages) {
    EXPECT_TRUE(p.planes[kPlaneC].data.empty());
    EXPECT_EQ(p.planes[kPlaneC].ink, 32u);  // the figures stay
    EXPECT_DOUBLE_EQ(p.planes[kPlaneC].coverage, 12.5);
  }
}

TEST(JobReader, DumpGivesOneLinePerOperatorAtItsOffset) {
  JobBuilder b;
  b.header().beginPage().beginImage(64, 4).rows(kPlaneK, 2, {Bytes(8, 0xFF)}).endPage().trailer();
  std::vector<std::pair<std::size_t, std::string>> lines;
  InspectOptions options;
  options.onDump = [&](std::size_t offset, std::string_view line) {
    // The line arrives as a view, which does not own its text, so it is copied to be compared
    // after the call.
    lines.emplace_back(offset, std::string(line));
  };
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(b.bytes(), info, error, options)) << error.what;
  // Guards the fixed indexes below, both from the front and from the back.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::make_pair(std::size_t{0}, std::string("UEL")));
  // The UEL sequence is 9 bytes long, so the first PJL line starts at offset 9.
  EXPECT_EQ(lines[1], std::make_pair(std::size_t{9}, std::string("PJL @PJL ")));
  auto find = [&](std::size_t offset) {
    for (const auto& l : lines) {
      if (l.first == offset) return l.second;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(find(b.last.readImage),
            "ReadImage StartLine=2 BlockHeight=1 CompressMode=1 VendorParam=0");
  const std::string blockLine = "data " + std::to_string(b.last.size) +
                                " bytes: block of plane K, scheme 4 period 2 unitBits 12, E 8, "
                                "rows 2-2, checksum ";
  // Only the text up to the checksum is compared; its value is left open.
  EXPECT_EQ(find(b.last.data).substr(0, blockLine.size()), blockLine) << find(b.last.data);
  EXPECT_EQ(find(b.pages[0] + 30),
            "BeginPage Orientation=0 MediaSource=1001 MediaSize=2 "
            "MediaType=\"dRegular\" SimplexPageMode=0");
  EXPECT_EQ(lines.back().second, "UEL");
  EXPECT_EQ(lines[lines.size() - 3].second, "EndSession");
}

}  // namespace
}  // namespace qv
