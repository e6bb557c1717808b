// Whole-program runs of rastertoqvpdl on raster streams: the calling
// convention, settings from the page header, the page log, and every way a
// stream can be wrong, which ends in one ERROR line, status 1 and never a
// half-written job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/raster_encode.h"
#include "common/sheets.h"
#include "cups/raster_stream.h"
#include "raster/raster_page.h"

namespace qv {
namespace {

using test::Bytes;
using test::RasterPage;
using test::TempDir;

struct FilterRun {
  int status = -1;
  Bytes job;
  std::vector<std::string> lines;  // standard error
  std::string inspected;           // the inspector's JSON of the job, when it has one
  bool valid = false;              // the inspector found the job well-formed

  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.starts_with(prefix);
    return n;
  }
  int pages() const {
    int n = 0;
    for (std::size_t at = 0; (at = inspected.find("\"mediaSource\":", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  }
};

FilterRun runFilter(const Bytes& input, const std::string& args = "1 user title 1 ''",
                    const std::string& env = "") {
  TempDir dir;
  const std::string in = dir.write("in.ras", input);
  const test::RunResult r = test::run(env + " '" QV_RASTER_FILTER "' " + args, in);
  FilterRun run;
  run.status = r.status;
  run.job = r.out;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) run.lines.push_back(line);
  if (!r.out.empty()) {
    const std::string job = dir.write("job", r.out);
    const test::RunResult inspect = test::run("'" QV_INSPECT "' --json '" + job + "'");
    run.valid = inspect.status == 0;
    run.inspected.assign(inspect.out.begin(), inspect.out.end());
  }
  return run;
}

// Every line cupsd reads has one of its prefixes.
void expectCupsLines(const FilterRun& run) {
  for (const std::string& l : run.lines) {
    EXPECT_TRUE(l.starts_with("ERROR: ") || l.starts_with("INFO: ") || l.starts_with("DEBUG: ") ||
                l.starts_with("PAGE: ") || l.starts_with("ATTR: "))
        << l;
  }
}

Bytes twoPages(cups_cspace_t space = CUPS_CSPACE_SW) {
  return test::rasterStream({{test::cardHeader(space), 0x40}, {test::cardHeader(space), 0x80}});
}

TEST(RasterFilter, ArgumentCountOtherThanSixOrSevenIsAUsageError) {
  for (const char* args : {"", "1 user title 1", "1 user title 1 '' in extra"}) {
    const FilterRun r = runFilter(twoPages(), args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(r.job.empty());
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(r.lines[0].starts_with("ERROR: Usage: rastertoqvpdl job-id user title")) << args;
  }
}

TEST(RasterFilter, TwoPagesFromStandardInputAndFromAFile) {
  TempDir dir;
  const std::string file = dir.write("pages.ras", twoPages());
  for (const bool fromFile : {false, true}) {
    const std::string args = fromFile ? "7 user title 1 '' " + file : "7 user title 1 ''";
    const FilterRun r = runFilter(fromFile ? Bytes{} : twoPages(), args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.pages(), 2);
    EXPECT_EQ(r.count("ERROR:"), 0);
    EXPECT_EQ(r.count("INFO: Printing page"), 2);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "PAGE: 2 1"), r.lines.end());
    EXPECT_EQ(r.lines.end()[-2], "ATTR: job-impressions-completed=2");
    expectCupsLines(r);
  }
}

// What CUPS shows as the printer's state is the filter's progress: the
// missing cache files of the built-in tables are debug lines, and a cache
// file in the folder the spooler runs the filter in is not looked at.
TEST(RasterFilter, StateLinesAreProgressAndNoticesAreDebugLines) {
  TempDir cwd;
  cwd.write("0600-k_cache09.bin", "not a cache file");  // would be "incorrect LUT file length"
  cups_page_header2_t h = test::cardHeader();
  h.NumCopies = 2;
  const std::string in = cwd.write("in.ras", test::rasterStream({{h, 0x40}, {h, 0x80}}));
  const test::RunResult r = test::run("cd '" + cwd.path() + "' && TMPDIR='" + cwd.path() + "' '" +
                                      QV_RASTER_FILTER "' 1 u t 1 '' in.ras");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto info = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream err(text);
    for (std::string line; std::getline(err, line);) {
      if (line.starts_with("INFO: ")) lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(info(r.err),
            (std::vector<std::string>{
                "INFO: Printing page 1, copy 1 of 2", "INFO: Printing page 1, copy 2 of 2",
                "INFO: Printing page 2, copy 1 of 2", "INFO: Printing page 2, copy 2 of 2",
                "INFO: The printer is ready to print."}));
  EXPECT_NE(r.err.find("DEBUG: Open LUT file 0600-k_cache09.bin failed!\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("LUT file length"), std::string::npos) << r.err;

  // Collated copies, which the filter makes from the kept pages, the same.
  h.cupsInteger[kCollateInteger] = 2;
  const std::string collated = cwd.write("c.ras", test::rasterStream({{h, 0x40}, {h, 0x80}}));
  const test::RunResult c = test::run("TMPDIR='" + cwd.path() + "' '" + QV_RASTER_FILTER +
                                      "' 1 u t 1 '' '" + collated + "'");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(info(c.err),
            (std::vector<std::string>{
                "INFO: Printing page 1, copy 1 of 2", "INFO: Printing page 2, copy 1 of 2",
                "INFO: Printing page 1, copy 2 of 2", "INFO: Printing page 2, copy 2 of 2",
                "INFO: The printer is ready to print."}));
}

TEST(RasterFilter, UnreadableFileIsOneError) {
  const FilterRun r = runFilter({}, "1 user title 1 '' /nonexistent/in.ras");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.job.empty());
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].starts_with("ERROR: Unable to open raster file")) << r.lines[0];
}

// Settings come from the header alone: the copies argument and the options
// argument say otherwise and are not read.
TEST(RasterFilter, HeaderDecidesColourCopiesAndModel) {
  cups_page_header2_t h = test::cardHeader(CUPS_CSPACE_SW);
  h.NumCopies = 2;
  h.Duplex = CUPS_TRUE;
  h.MediaPosition = 2;
  h.cupsInteger[5] = 3;  // fix intensity
  const Bytes stream = test::rasterStream({{h, 0x40}, {h, 0x80}});
  const FilterRun r = runFilter(stream, "1 user title 5 'print-color-mode=color ColorModel=RGB'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.pages(), 4);  // each page twice in a row
  EXPECT_NE(r.inspected.find("RENDERMODE=GRAYSCALE"), std::string::npos);
  EXPECT_NE(r.inspected.find("FIXINTENSITYUP=ON"), std::string::npos);
  EXPECT_NE(r.inspected.find("\"mediaSourceName\": \"Tray2\""), std::string::npos);
  EXPECT_NE(r.inspected.find("\"duplex\": true"), std::string::npos);
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "PAGE: 1 2"), r.lines.end());
  EXPECT_EQ(r.lines.end()[-2], "ATTR: job-impressions-completed=4");

  // The model without a duplex unit prints one-sided whatever the header says.
  std::strcpy(h.cupsString[0], "qvl410");
  const FilterRun simplex = runFilter(test::rasterStream({{h, 0x40}}));
  EXPECT_EQ(simplex.status, 0);
  EXPECT_EQ(simplex.inspected.find("\"duplex\": true"), std::string::npos);

  // A raster that names no model of the driver still prints.
  std::strcpy(h.cupsString[0], "");
  const FilterRun unnamed = runFilter(test::rasterStream({{h, 0x40}}));
  EXPECT_EQ(unnamed.status, 0);
  EXPECT_TRUE(unnamed.valid);
}

TEST(RasterFilter, BlankPagesLeftOutAreNotCounted) {
  cups_page_header2_t h = test::cardHeader();
  h.cupsInteger[6] = 2;  // skip blank pages
  const FilterRun r = runFilter(test::rasterStream({{h, 0x40}, {h, 0xFF}, {h, 0x40}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.pages(), 2);
  EXPECT_EQ(r.count("PAGE:"), 2);
  EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), "PAGE: 2 1"), r.lines.end());
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "PAGE: 3 1"), r.lines.end());
  EXPECT_EQ(r.lines.end()[-2], "ATTR: job-impressions-completed=2");
}

// The copies CUPS hands the filter, uncollated or (with the PPDs' Collate
// option) collated, on sheets: the table of copies, sides and documents, each
// job read back side by side, and the page log's count of every page's
// copies.
TEST(RasterFilter, EveryCopyOnSheetsOfItsOwn) {
  for (const test::SheetCase& c : test::sheetCases()) {
    std::vector<RasterPage> pages;
    for (int p : c.document) {
      cups_page_header2_t h = test::cardHeader(CUPS_CSPACE_RGB);
      h.NumCopies = static_cast<unsigned>(c.copies);
      h.Duplex = c.sides != 0 ? CUPS_TRUE : CUPS_FALSE;
      h.Tumble = c.sides == 2 ? CUPS_TRUE : CUPS_FALSE;
      h.cupsInteger[6] = 2;  // skip blank pages
      // Collated as a header may say it, or as the PPD's Collate choice does.
      if (c.collate && c.copies == 2) h.Collate = CUPS_TRUE;
      if (c.collate && c.copies != 2) h.cupsInteger[kCollateInteger] = 2;
      std::strcpy(h.cupsString[0], c.duplexUnit ? "qvc510" : "qvl410");
      // The card's printable area starts 100 pixels in: the colour covers it.
      h.cupsWidth = h.cupsHeight = 200;
      h.cupsBytesPerLine = 600;
      const test::PageColour colour = test::colourOfPage(p);
      RasterPage page{h, 0, false};
      page.rgb = {colour.r, colour.g, colour.b};
      pages.push_back(page);
    }
    TempDir dir;
    const std::string in = dir.write("in.ras", test::rasterStream(pages));
    const test::RunResult r =
        test::run("TMPDIR='" + dir.path() + "' '" QV_RASTER_FILTER "' 1 u t 1 '' '" + in + "'");
    ASSERT_EQ(r.status, 0) << c.name() << r.err;
    JobInfo info;
    InspectError error;
    InspectOptions options;
    options.keepPlanes = false;
    ASSERT_TRUE(inspectJob(r.out, info, error, options)) << c.name() << ": " << error.what;
    test::expectSheets(c, info.pages);
    // Every page that prints is in the page log once with all its copies;
    // collated, every page of every copy once.
    std::string log;
    const std::size_t given = c.collate ? static_cast<std::size_t>(c.copies) : 1;
    for (std::size_t i = 0; i < c.document.size() * given; ++i) {
      if (c.document[i % c.document.size()] != 0) {
        log += "PAGE: " + std::to_string(i + 1) + " " + std::to_string(c.collate ? 1 : c.copies) +
               "\n";
      }
    }
    std::string pageLines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
      if (line.starts_with("PAGE: ")) pageLines += line + "\n";
    }
    EXPECT_EQ(pageLines, log) << c.name();
  }
}

// The same pages in every version and byte order of CUPS raster, and as PWG
// raster's compressed lines: the same job, byte for byte.
TEST(RasterFilter, EveryVersionAndByteOrderPrintsTheSameJob) {
  cups_page_header2_t gray = test::cardHeader(CUPS_CSPACE_SW, 64, 48);
  cups_page_header2_t rgb = test::cardHeader(CUPS_CSPACE_RGB, 1600, 40);
  const std::vector<test::EncodedPage> pages = {{gray, test::patternLines(gray, 5)},
                                                {rgb, test::patternLines(rgb, 9)}};
  const FilterRun reference = runFilter(test::encodedStream(test::Stream::kV3, false, pages));
  ASSERT_EQ(reference.status, 0);
  ASSERT_TRUE(reference.valid);
  EXPECT_EQ(reference.pages(), 2);
  for (const test::Stream kind : {test::Stream::kV1, test::Stream::kV2, test::Stream::kV3}) {
    for (const bool big : {false, true}) {
      const FilterRun r = runFilter(test::encodedStream(kind, big, pages));
      EXPECT_EQ(r.status, 0) << static_cast<int>(kind) << big;
      EXPECT_EQ(r.job, reference.job) << static_cast<int>(kind) << big;
    }
  }
  // Apple raster has no page size name nor model: it prints on the default
  // paper, whole.
  const FilterRun apple = runFilter(test::encodedStream(test::Stream::kApple, true, pages));
  EXPECT_EQ(apple.status, 0);
  EXPECT_TRUE(apple.valid);
  EXPECT_EQ(apple.pages(), 2);
}

// How a stream goes wrong, and how many pages the closed job keeps.
struct BadStream {
  const char* name;
  Bytes (*make)();
  int pages;          // -1: nothing is written at all
  const char* error;  // a part of the one ERROR line
};

cups_page_header2_t spoiled(void (*change)(cups_page_header2_t&)) {
  cups_page_header2_t h = test::cardHeader();
  change(h);
  return h;
}

constexpr std::size_t kPage = test::kHeaderBytes + 64 * 48;  // one page of twoPages()

Bytes firstHeaderSpoiled(void (*change)(cups_page_header2_t&)) {
  return test::rasterStream({{spoiled(change), 0x40}});
}
Bytes secondHeaderSpoiled(void (*change)(cups_page_header2_t&)) {
  return test::rasterStream({{test::cardHeader(), 0x40}, {spoiled(change), 0x40}});
}
// One word of page index's header in a stream libcups wrote (in this
// machine's order), set to a value no header of its own would hold.
Bytes wordSpoiled(int index, std::size_t offset, uint32_t value) {
  Bytes b = twoPages();
  const std::size_t headerAt = test::kSyncBytes + static_cast<std::size_t>(index) * kPage;
  test::setWord(b, headerAt, offset, value, std::endian::native == std::endian::big);
  return b;
}
Bytes cut(std::size_t keep) {
  Bytes b = twoPages();
  b.resize(keep);
  return b;
}

void cmyk(cups_page_header2_t& h) {
  h.cupsColorSpace = CUPS_CSPACE_CMYK;
  h.cupsBitsPerPixel = 32;
  h.cupsBytesPerLine = h.cupsWidth * 4;
}
void sixteenBits(cups_page_header2_t& h) {
  h.cupsBitsPerColor = 16;
  h.cupsBitsPerPixel = 16;
  h.cupsBytesPerLine = h.cupsWidth * 2;
}
void oneBit(cups_page_header2_t& h) {
  h.cupsBitsPerColor = h.cupsBitsPerPixel = 1;
  h.cupsBytesPerLine = h.cupsWidth / 8;
}
void banded(cups_page_header2_t& h) {
  h = test::cardHeader(CUPS_CSPACE_RGB);
  h.cupsColorOrder = CUPS_ORDER_BANDED;
  h.cupsBitsPerPixel = 8;
}
void lowResolution(cups_page_header2_t& h) {
  h.HWResolution[0] = h.HWResolution[1] = 300;
}
void paddedLines(cups_page_header2_t& h) {
  h.cupsBytesPerLine += 4;
}
void tooWide(cups_page_header2_t& h) {
  h.cupsWidth = 24000;
  h.cupsBytesPerLine = 24000;
}
void noRows(cups_page_header2_t& h) {
  h.cupsHeight = 0;
}

class MalformedStream : public testing::TestWithParam<BadStream> {};

TEST_P(MalformedStream, OneErrorStatusOneAndAClosedJobOrNone) {
  const FilterRun r = runFilter(GetParam().make());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.count("ERROR:"), 1);
  for (const std::string& l : r.lines) {
    if (l.starts_with("ERROR:")) {
      EXPECT_NE(l.find(GetParam().error), std::string::npos) << l;
    }
  }
  for (const std::string& l : r.lines) EXPECT_EQ(l.find("Error:"), std::string::npos) << l;
  expectCupsLines(r);
  if (GetParam().pages < 0) {
    EXPECT_TRUE(r.job.empty());
  } else {
    EXPECT_TRUE(r.valid) << r.inspected;
    EXPECT_EQ(r.pages(), GetParam().pages);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedStream,
    testing::Values(
        BadStream{"empty", [] { return Bytes{}; }, -1, "No pages found"},
        BadStream{"noPages", [] { return test::rasterStream({}); }, -1, "No pages found"},
        BadStream{"notRaster", [] { return test::toBytes("%PDF-1.5\n%junk\n"); }, -1,
                  "not a CUPS raster stream"},
        BadStream{"cutInFirstHeader", [] { return cut(test::kSyncBytes + 100); }, -1,
                  "ends inside the header of page 1"},
        BadStream{"cmyk", [] { return firstHeaderSpoiled(cmyk); }, -1,
                  "Page 1 cannot be printed: unsupported raster colour space 6"},
        BadStream{"sixteenBits", [] { return firstHeaderSpoiled(sixteenBits); }, -1,
                  "16 bits per colour"},
        BadStream{"oneBit", [] { return firstHeaderSpoiled(oneBit); }, -1, "1 bits per colour"},
        BadStream{"banded", [] { return firstHeaderSpoiled(banded); }, -1, "colour order"},
        BadStream{"lowResolution", [] { return firstHeaderSpoiled(lowResolution); }, -1,
                  "300x300 dpi"},
        BadStream{"paddedLines", [] { return firstHeaderSpoiled(paddedLines); }, -1,
                  "raster line of 68 bytes"},
        BadStream{"tooWide", [] { return firstHeaderSpoiled(tooWide); }, -1, "size 24000x48"},
        BadStream{"noRows", [] { return firstHeaderSpoiled(noRows); }, -1,
                  "Page 1 has a malformed raster header"},
        // Values libcups would have stored as they came, or allocated for.
        BadStream{"duplexTwo",
                  [] { return wordSpoiled(0, offsetof(cups_page_header2_t, Duplex), 2); }, -1,
                  "Page 1 has a malformed raster header: Duplex is 2 (0 to 1 only)"},
        BadStream{
            "secondSpaceUnknown",
            [] { return wordSpoiled(1, offsetof(cups_page_header2_t, cupsColorSpace), 1000); }, 1,
            "Page 2 has a malformed raster header: unknown colour space 1000"},
        BadStream{"fourGigabyteLine",
                  [] {
                    Bytes b =
                        wordSpoiled(0, offsetof(cups_page_header2_t, cupsBytesPerLine), 0xFFFFFFFF);
                    return b;
                  },
                  -1, "raster line of 4294967295 bytes"},
        BadStream{"compressedRunPastItsLine",
                  [] {
                    cups_page_header2_t h = test::cardHeader();
                    Bytes b = test::encodedStream(test::Stream::kV2, true, {});
                    const Bytes header = test::cupsHeaderBytes(h, true, false);
                    b.insert(b.end(), header.begin(), header.end());
                    // A line of 64 pixels, then one of 65.
                    for (uint8_t c : {0, 63, 0x40, 0, 64, 0x40}) b.push_back(c);
                    return b;
                  },
                  1, "Page 1 has malformed raster data: line 2 has a run past its end"},
        // Cut inside the pixels: the rows that came print, white below them.
        BadStream{"cutInFirstPage", [] { return cut(test::kSyncBytes + kPage - 64 * 10); }, 1,
                  "ends inside page 1"},
        // Cut right after a header: no row of the page, so no page.
        BadStream{"cutAfterFirstHeader", [] { return cut(test::kSyncBytes + test::kHeaderBytes); },
                  0, "Reading pixels failed"},
        BadStream{"cutInSecondHeader", [] { return cut(test::kSyncBytes + kPage + 10); }, 1,
                  "ends inside the header of page 2"},
        BadStream{"cutInSecondPage", [] { return cut(test::kSyncBytes + 2 * kPage - 64); }, 2,
                  "ends inside page 2"},
        BadStream{"secondCmyk", [] { return secondHeaderSpoiled(cmyk); }, 1,
                  "Page 2 cannot be printed: unsupported raster colour space 6"},
        BadStream{"secondLowResolution", [] { return secondHeaderSpoiled(lowResolution); }, 1,
                  "Page 2 cannot be printed"},
        BadStream{"secondTooWide", [] { return secondHeaderSpoiled(tooWide); }, 1,
                  "Page 2 cannot be printed"},
        BadStream{"secondGarbage",
                  [] {
                    Bytes b = twoPages();
                    std::fill(b.begin() + test::kSyncBytes + kPage, b.end(), 0xA5);
                    return b;
                  },
                  1, "Page 2"}),
    [](const testing::TestParamInfo<BadStream>& i) { return std::string(i.param.name); });

struct Stall {
  const char* name;
  unsigned rasterRows;  // of the page
  unsigned rowsSent;    // before the input stalls
};

class RasterTermination : public testing::TestWithParam<Stall> {};

// SIGTERM while the filter waits for a page's rows: the job ends with the
// termination bytes, status 0, and the temporary file of its copies is gone;
// whether the job's own thread waits for the first rows, or a read-ahead
// thread for later ones.
TEST_P(RasterTermination, WhileWaitingForRows) {
  TempDir dir, tmp;
  cups_page_header2_t h = test::cardHeader(CUPS_CSPACE_SW, 64, GetParam().rasterRows);
  h.NumCopies = 2;  // uncollated: the page is kept in a temporary file
  Bytes part = test::rasterStream({{h, 0x40}});
  part.resize(test::kSyncBytes + test::kHeaderBytes + 64 * GetParam().rowsSent);
  test::PipedProcess filter({QV_RASTER_FILTER, "1", "user", "title", "1", ""}, dir.file("out"),
                            dir.file("err"), {"TMPDIR=" + tmp.path(), "QVPDL_THREADS=3"});
  ASSERT_TRUE(filter.started());
  ASSERT_TRUE(filter.write(part));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  filter.signal(SIGTERM);
  const int status = filter.waitFor(std::chrono::seconds(10));
  ASSERT_NE(status, -1) << "the filter did not end after SIGTERM while its input stayed open";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes out = test::readFile(dir.file("out"));
  const Bytes uel = test::toBytes("\x1B%-12345X");
  const Bytes tail = test::concat({Bytes(5768, 0), Bytes{0x49, 0x42}, uel, uel});
  ASSERT_GT(out.size(), tail.size());
  EXPECT_EQ(Bytes(out.end() - static_cast<long>(tail.size()), out.end()), tail);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  const Bytes err = test::readFile(dir.file("err"));
  EXPECT_EQ(std::string(err.begin(), err.end()).find("ERROR:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stalls, RasterTermination,
                         testing::Values(Stall{"firstRows", 48, 10}, Stall{"readAhead", 2000, 600}),
                         [](const testing::TestParamInfo<Stall>& i) {
                           return std::string(i.param.name);
                         });

// Output that cannot be written is a failed job.
TEST(RasterFilter, UnwritableOutputIsAFailure) {
  TempDir dir;
  const std::string in = dir.write("in.ras", twoPages());
  const int raw = std::system(
      ("'" QV_RASTER_FILTER "' 1 u t 1 '' '" + in + "' >/dev/full 2>'" + dir.file("err") + "'")
          .c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const Bytes err = test::readFile(dir.file("err"));
  EXPECT_NE(std::string(err.begin(), err.end()).find("ERROR: Unable to write the printer job"),
            std::string::npos);
}

}  // namespace
}  // namespace qv
