// Raster jobs as the printing framework hands them over, a line at a time:
// each must be, byte for byte, the job the PPM filter writes for the printable
// pixels of the same pages, with the copies, sides and refusals a user expects.
#include "app/raster_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "app_test_support.h"
#include "common/sheets.h"
#include "common/test_util.h"
#include "job/command_line.h"

namespace qv {
namespace {

using test::Bytes;
using test::paperNamedOrDie;
using test::sheetHeader;

const PaperSize& kA6 = paperNamedOrDie("A6");
constexpr int kWidth = 2280, kHeight = 3296;  // A6, printable
constexpr int kMargin = 100;                  // 12 points at 600 dpi

// A whole A6 sheet: a band of colour at the top that changes along both axes
// and a dark block in the bottom right corner that reaches past the printable
// area, so that a shifted or unclipped raster changes the job.
Bytes sheetPixels(const cups_page_header2_t& h, uint8_t shade) {
  const unsigned channels = h.cupsBitsPerPixel / 8;
  Bytes sheet(std::size_t{h.cupsBytesPerLine} * h.cupsHeight, 255);
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    uint8_t* row = sheet.data() + std::size_t{y} * h.cupsBytesPerLine;
    for (unsigned x = 0; x < h.cupsWidth; ++x) {
      uint8_t* px = row + std::size_t{x} * channels;
      if (y >= 60 && y < 700) {
        px[0] = static_cast<uint8_t>(shade + x / 9);
        if (channels == 3) {
          px[1] = static_cast<uint8_t>(y / 3);
          px[2] = static_cast<uint8_t>(x * 3 + y);
        }
      } else if (y > 3200 && x > 2100) {
        std::memset(px, 30, channels);
      }
    }
  }
  return sheet;
}

// The printable part of a sheet as the filter's RGB page.
Bytes printablePixels(const cups_page_header2_t& h, const Bytes& sheet) {
  const unsigned channels = h.cupsBitsPerPixel / 8;
  Bytes page(std::size_t{kWidth} * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* in = sheet.data() + std::size_t(y + kMargin) * h.cupsBytesPerLine +
                          std::size_t(x + kMargin) * channels;
      uint8_t* out = page.data() + (std::size_t{static_cast<unsigned>(y)} * kWidth + x) * 3;
      for (int c = 0; c < 3; ++c) out[c] = in[channels == 3 ? c : 0];
    }
  }
  return page;
}

const Bytes& whitePage() {
  static const Bytes white(std::size_t{kWidth} * kHeight * 3, 255);
  return white;
}

// What ppmtoqvpdl writes for the pages with these settings.
Bytes throughTheFilter(const SettingPairs& pairs, const std::vector<const Bytes*>& pages,
                       const char* model = "qvc520") {
  test::TempDir dir;
  std::string rc = std::string("[") + model + "]\n";
  for (const auto& [key, value] : pairs) rc += key + "=" + value + "\n";
  Bytes input;
  for (const Bytes* p : pages) {
    input = test::concat(
        {input,
         test::toBytes("P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n"),
         *p});
  }
  const std::string rcPath = dir.write("rc", rc), in = dir.write("in", input);
  const std::string pi = QV_EXAMPLES "/paperinfo.txt";
  test::MemoryFile out;
  JobContext job(out.get());
  const char* argv[] = {"ppmtoqvpdl", "-rc", rcPath.c_str(), "-pi", pi.c_str(), in.c_str()};
  testing::internal::CaptureStderr();
  EXPECT_EQ(runFilter(6, const_cast<char**>(argv), job), 0);
  testing::internal::GetCapturedStderr();
  return out.bytes();
}

bool appendTo(void* context, const void* data, std::size_t length) {
  auto* out = static_cast<Bytes*>(context);
  const auto* b = static_cast<const uint8_t*>(data);
  out->insert(out->end(), b, b + length);
  return true;
}

bool refuse(void*, const void*, std::size_t) {
  return false;
}

struct Page {
  cups_page_header2_t header;
  const Bytes* sheet;
};

struct Outcome {
  Bytes out;
  std::vector<std::string> refusals;  // beginPage's answers that were not ""
  std::string problem;
};

// Lends bands of lines as the PDF renderer does: a few slots of memory, each
// filled again as soon as the job gives it back. A slot given back is
// blackened at once, so that a job that read it later would print black.
class SlotLender {
 public:
  SlotLender(unsigned slots, std::size_t slotBytes) : memory_(slots, Bytes(slotBytes)) {
    for (unsigned s = 0; s < slots; ++s) free_.push_back(s);
  }
  // False when no slot came back within ten seconds: the job waits for the
  // lender while the lender waits for it.
  bool lend(RasterJob& job, unsigned y, const uint8_t* lines, std::size_t stride, unsigned count) {
    unsigned slot;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !free_.empty(); }))
        return false;
      slot = free_.back();
      free_.pop_back();
    }
    Bytes& band = memory_[slot];
    std::memcpy(band.data(), lines, stride * count);
    job.lend(y, band.data(), stride, count, [this, slot] {
      std::lock_guard lock(mutex_);
      std::fill(memory_[slot].begin(), memory_[slot].end(), uint8_t{0});
      free_.push_back(slot);
      changed_.notify_all();
    });
    return true;
  }
  bool allBack() {
    std::lock_guard lock(mutex_);
    return free_.size() == memory_.size();
  }

 private:
  std::vector<Bytes> memory_;
  std::vector<unsigned> free_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Hands the pages over as the framework's callbacks do. cancelAtLine cancels
// the last page after that many of its lines.
// run > 0 hands the lines over in runs of that many, as the PDF renderer
// does its bands; with lendSlots, they are lent from that many slots.
Outcome printRaster(const JobRequest& request, const std::vector<Page>& pages,
                    long cancelAtLine = -1, CallbackSink::WriteFunction write = appendTo,
                    std::function<bool()> canceled = {}, const char* model = "qvc520",
                    unsigned run = 0, unsigned lendSlots = 0) {
  Outcome o;
  CallbackSink sink(write, nullptr, &o.out);
  testing::internal::CaptureStderr();  // the job loop's messages
  {
    std::optional<SlotLender> lender;
    if (lendSlots > 0) {
      lender.emplace(lendSlots, std::size_t{run} * pages.front().header.cupsBytesPerLine);
    }
    RasterJob job(*printerModel(model), request, sink, std::move(canceled));
    if (lender) job.willLend(lendSlots);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const cups_page_header2_t& h = pages[p].header;
      const std::string why = job.beginPage(h);
      if (!why.empty()) o.refusals.push_back(why);
      const bool last = p + 1 == pages.size();
      bool canceledHere = false;
      for (unsigned y = 0; y < h.cupsHeight && run > 0; y += run) {
        const unsigned n = std::min(run, h.cupsHeight - y);
        if (last && cancelAtLine >= 0 && y >= static_cast<unsigned>(cancelAtLine)) {
          canceledHere = true;
          break;
        }
        const uint8_t* lines = pages[p].sheet->data() + std::size_t{y} * h.cupsBytesPerLine;
        if (!lender) {
          job.lines(y, lines, h.cupsBytesPerLine, n);
        } else if (!lender->lend(job, y, lines, h.cupsBytesPerLine, n)) {
          ADD_FAILURE() << "no slot came back, page " << p + 1 << ", line " << y;
          job.endPage(true);
          return o;
        }
      }
      for (unsigned y = 0; y < h.cupsHeight && run == 0; ++y) {
        if (last && cancelAtLine == static_cast<long>(y)) {
          canceledHere = true;  // the framework stops handing lines
          break;
        }
        job.line(y, pages[p].sheet->data() + std::size_t{y} * h.cupsBytesPerLine);
      }
      job.endPage(canceledHere);
    }
    job.endJob();
    o.problem = job.problem();
    if (lender) {
      EXPECT_TRUE(lender->allBack()) << "a slot was not given back";
    }
  }
  testing::internal::GetCapturedStderr();
  return o;
}

// The job reads back as cancelled inside its second page, the first whole.
void expectCancelledInTheSecondPage(const Bytes& job) {
  JobInfo info;
  InspectError error;
  EXPECT_FALSE(inspectJob(job, info, error));
  EXPECT_TRUE(info.cancelled) << error.what;
  EXPECT_TRUE(info.cancelledInPage);
  EXPECT_EQ(info.pagesEnded, 1u);
}

JobRequest pdfRequest() {
  JobRequest r;
  r.format = "application/pdf";
  r.media = kA6.pwg;
  return r;
}

class RasterJobTest : public testing::Test {
 protected:
  cups_page_header2_t rgb = sheetHeader(kA6);
  Bytes sheetA = sheetPixels(rgb, 10), sheetB = sheetPixels(rgb, 150);
  Bytes pageA = printablePixels(rgb, sheetA), pageB = printablePixels(rgb, sheetB);
};

TEST_F(RasterJobTest, WholeSheetsAreCroppedToThePrintableArea) {
  const JobRequest r = pdfRequest();
  const Outcome o = printRaster(r, {{rgb, &sheetA}, {rgb, &sheetB}});
  EXPECT_TRUE(o.refusals.empty());
  EXPECT_EQ(o.problem, "");
  EXPECT_EQ(o.out,
            throughTheFilter(jobSettings(*printerModel("qvc520"), r, rgb), {&pageA, &pageB}));
}

TEST_F(RasterJobTest, GreyRasterPrintsInMonochrome) {
  const cups_page_header2_t gray = sheetHeader(kA6, CUPS_CSPACE_SW);
  const Bytes sheet = sheetPixels(gray, 40), page = printablePixels(gray, sheet);
  const JobRequest r = pdfRequest();
  const SettingPairs pairs = jobSettings(*printerModel("qvc520"), r, gray);
  ASSERT_NE(std::find(pairs.begin(), pairs.end(),
                      std::pair<std::string, std::string>("QVMonoColor", "Mono")),
            pairs.end());
  EXPECT_EQ(printRaster(r, {{gray, &sheet}}).out, throughTheFilter(pairs, {&page}));
}

// Lines handed over in runs, as the PDF renderer hands its bands (the runs
// cross the margins, the feed's buffers and the pages' ends), make the job
// they make one at a time: cropped colour and grey sheets, and collated
// copies, whose pages are kept in runs too.
TEST_F(RasterJobTest, LinesInRunsMakeTheSameJob) {
  const cups_page_header2_t gray = sheetHeader(kA6, CUPS_CSPACE_SW);
  const Bytes graySheet = sheetPixels(gray, 40);
  JobRequest copies = pdfRequest();
  copies.copies = 2;
  const struct {
    const char* name;
    JobRequest request;
    std::vector<Page> pages;
  } cases[] = {
      {"colour", pdfRequest(), {{rgb, &sheetA}, {rgb, &sheetB}}},
      {"grey", pdfRequest(), {{gray, &graySheet}}},
      {"collated copies", copies, {{rgb, &sheetA}, {rgb, &sheetB}}},
  };
  for (const auto& c : cases) {
    const Bytes oneByOne = printRaster(c.request, c.pages).out;
    ASSERT_FALSE(oneByOne.empty()) << c.name;
    for (unsigned run : {1u, 7u, 128u, 5000u}) {
      const Outcome o = printRaster(c.request, c.pages, -1, appendTo, {}, "qvc520", run);
      EXPECT_EQ(o.problem, "") << c.name << ", runs of " << run;
      EXPECT_TRUE(o.out == oneByOne) << c.name << ", runs of " << run;
    }
  }
}

// Bands lent from a few slots, as the PDF renderer lends them, make the job
// lines make one at a time: read where they lie (colour, a sheet shorter than
// the printable area, a printer that stops taking the job), or copied where
// the job needs them in its own buffers (grey, copies kept or recorded, the
// backs of two-sided sheets). No slot is read once given back, the job never
// waits for a slot while it holds all the others, and every slot comes back.
TEST_F(RasterJobTest, LentBandsMakeTheSameJob) {
  const cups_page_header2_t gray = sheetHeader(kA6, CUPS_CSPACE_SW);
  const Bytes graySheet = sheetPixels(gray, 40);
  cups_page_header2_t shortSheet = rgb;
  shortSheet.cupsHeight = 2000;
  JobRequest collated = pdfRequest(), uncollated = pdfRequest(), twoSided = pdfRequest();
  collated.copies = uncollated.copies = 2;
  uncollated.collate = false;
  twoSided.sides = "two-sided-long-edge";
  const struct {
    const char* name;
    JobRequest request;
    std::vector<Page> pages;
    CallbackSink::WriteFunction write = appendTo;
  } cases[] = {
      {"colour", pdfRequest(), {{rgb, &sheetA}, {rgb, &sheetB}}},
      {"short sheet", pdfRequest(), {{shortSheet, &sheetA}, {rgb, &sheetB}}},
      {"grey", pdfRequest(), {{gray, &graySheet}}},
      {"collated copies", collated, {{rgb, &sheetA}, {rgb, &sheetB}}},
      {"uncollated copies", uncollated, {{rgb, &sheetA}, {rgb, &sheetB}}},
      {"two sides", twoSided, {{rgb, &sheetA}, {rgb, &sheetB}, {rgb, &sheetA}}},
      {"printer stops taking the job", pdfRequest(), {{rgb, &sheetA}, {rgb, &sheetB}}, refuse},
  };
  for (const auto& c : cases) {
    const Outcome lines = printRaster(c.request, c.pages, -1, c.write);
    for (unsigned slots : {2u, 6u}) {
      for (unsigned run : {16u, 128u}) {
        const Outcome o = printRaster(c.request, c.pages, -1, c.write, {}, "qvc520", run, slots);
        const std::string what =
            std::string(c.name) + ", " + std::to_string(slots) + " slots of " + std::to_string(run);
        EXPECT_EQ(o.problem, lines.problem) << what;
        EXPECT_TRUE(o.out == lines.out) << what;
      }
    }
  }
}

// A cancel while bands are lent ends the job well-formed, and every band
// comes back.
TEST_F(RasterJobTest, CancelWhileBandsAreLent) {
  const Outcome o =
      printRaster(pdfRequest(), {{rgb, &sheetA}, {rgb, &sheetB}}, 1500, appendTo, {}, "qvc520",
                  128, 4);
  expectCancelledInTheSecondPage(o.out);
}

// Collated copies feed the document again; uncollated ones are the job loop's.
TEST_F(RasterJobTest, CopiesCollatedAndUncollated) {
  JobRequest r = pdfRequest();
  r.copies = 2;
  SettingPairs one = jobSettings(*printerModel("qvc520"), r, rgb);
  EXPECT_EQ(printRaster(r, {{rgb, &sheetA}, {rgb, &sheetB}}).out,
            throughTheFilter(one, {&pageA, &pageB, &pageA, &pageB}));
  r.collate = false;
  const SettingPairs uncollated = jobSettings(*printerModel("qvc520"), r, rgb);
  EXPECT_EQ(printRaster(r, {{rgb, &sheetA}, {rgb, &sheetB}}).out,
            throughTheFilter(uncollated, {&pageA, &pageB}));
}

// On two sides, a copy of an odd number of pages ends with a white back, so
// that the next copy starts a sheet of its own; the framework's repeated
// images get the same.
TEST_F(RasterJobTest, TwoSidedCopiesStartOnASheetOfTheirOwn) {
  JobRequest r = pdfRequest();
  r.copies = 2;
  r.sides = "two-sided-long-edge";
  const SettingPairs pairs = jobSettings(*printerModel("qvc520"), r, rgb);
  EXPECT_EQ(printRaster(r, {{rgb, &sheetA}}).out,
            throughTheFilter(pairs, {&pageA, &whitePage(), &pageA}));
  EXPECT_EQ(printRaster(r, {{rgb, &sheetA}, {rgb, &sheetB}}).out,
            throughTheFilter(pairs, {&pageA, &pageB, &pageA, &pageB}));
  r.format = "image/png";
  EXPECT_EQ(printRaster(r, {{rgb, &sheetA}, {rgb, &sheetA}}).out,
            throughTheFilter(pairs, {&pageA, &whitePage(), &pageA}));
}

// The table of copies, collation, sides and documents on the application's
// own job path: every job read back side by side and cut into sheets. The
// pages are small rasters of one colour each, which the placement pads with
// white to the family's smallest sheet, the index card.
TEST(RasterJobSheets, EveryCopyOnSheetsOfItsOwn) {
  const PaperSize& card = paperNamedOrDie("Qv3x5");
  cups_page_header2_t h = sheetHeader(card);
  h.cupsWidth = 300;
  h.cupsHeight = 200;
  h.cupsBytesPerLine = 900;
  h.PageSize[0] = h.PageSize[1] = 0;  // the request's media decides
  std::vector<Bytes> sheets;
  for (int page = 0; page <= 3; ++page) {
    const test::PageColour c = test::colourOfPage(page);
    Bytes sheet(std::size_t{900} * 200);
    for (std::size_t i = 0; i < sheet.size(); i += 3) {
      sheet[i] = c.r, sheet[i + 1] = c.g, sheet[i + 2] = c.b;
    }
    sheets.push_back(sheet);
  }
  const char* sides[] = {"one-sided", "two-sided-long-edge", "two-sided-short-edge"};
  for (const test::SheetCase& c : test::sheetCases()) {
    JobRequest r = pdfRequest();
    r.media = card.pwg;
    r.copies = c.copies;
    r.collate = c.collate;
    r.sides = sides[c.sides];
    r.vendor = {{"skip-blank-pages", "on"}};
    std::vector<Page> pages;
    for (int p : c.document) pages.push_back({h, &sheets[static_cast<std::size_t>(p)]});
    const Outcome o = printRaster(r, pages, -1, appendTo, {}, c.duplexUnit ? "qvc520" : "qvl410");
    ASSERT_EQ(o.problem, "") << c.name();
    JobInfo info;
    InspectError error;
    InspectOptions options;
    options.keepPlanes = false;
    ASSERT_TRUE(inspectJob(o.out, info, error, options)) << c.name() << ": " << error.what;
    test::expectSheets(c, info.pages);
  }
}

TEST_F(RasterJobTest, RefusedFirstPageWritesNothing) {
  cups_page_header2_t low = rgb;
  low.HWResolution[0] = low.HWResolution[1] = 300;
  const Outcome o = printRaster(pdfRequest(), {{low, &sheetA}, {rgb, &sheetB}});
  ASSERT_EQ(o.refusals.size(), 2u);
  EXPECT_NE(o.refusals[0].find("300x300 dpi"), std::string::npos) << o.refusals[0];
  EXPECT_TRUE(o.out.empty());
}

// A refused page ends the job with the pages before it, whole, and without the
// copies still to come.
TEST_F(RasterJobTest, RefusedLaterPageEndsTheJobWithThePagesBefore) {
  cups_page_header2_t rgb16 = rgb;
  rgb16.cupsBitsPerColor = 16;
  rgb16.cupsBitsPerPixel = 48;
  JobRequest r = pdfRequest();
  r.copies = 3;
  const Outcome o = printRaster(r, {{rgb, &sheetA}, {rgb16, &sheetB}});
  ASSERT_EQ(o.refusals.size(), 1u);
  EXPECT_NE(o.refusals[0].find("16 bits"), std::string::npos) << o.refusals[0];
  EXPECT_EQ(o.out, throughTheFilter(jobSettings(*printerModel("qvc520"), r, rgb), {&pageA}));
}

// Canceled mid-page: the open block is padded and the job closed, as the
// filter ends a job at SIGTERM.
TEST_F(RasterJobTest, CancelMidPageEndsTheJobWellFormed) {
  JobRequest r = pdfRequest();
  r.copies = 2;
  const Outcome o = printRaster(r, {{rgb, &sheetA}, {rgb, &sheetB}}, 1500);
  EXPECT_EQ(o.problem, "");
  const Bytes uel = test::toBytes("\x1B%-12345X");
  const Bytes tail = test::concat({Bytes(5768, 0), Bytes{0x49, 0x42}, uel, uel});
  ASSERT_GT(o.out.size(), tail.size());
  EXPECT_EQ(Bytes(o.out.end() - static_cast<long>(tail.size()), o.out.end()), tail);
  // The first page went out whole before it, and the job reads back as
  // cancelled inside the second.
  const Bytes first = throughTheFilter(jobSettings(*printerModel("qvc520"), r, rgb), {&pageA});
  EXPECT_LT(first.size(), o.out.size());
  expectCancelledInTheSecondPage(o.out);
}

// A cancel while further copies are fed ends the job between pages: whole,
// with the pages printed so far.
TEST_F(RasterJobTest, CancelBetweenCopiesEndsTheJobWhole) {
  JobRequest r = pdfRequest();
  r.copies = 3;
  int asked = 0;
  const auto canceledAtTheSecondPageOfACopy = [&] { return ++asked > 2; };
  const Outcome o = printRaster(r, {{rgb, &sheetA}, {rgb, &sheetB}}, -1, appendTo,
                                canceledAtTheSecondPageOfACopy);
  EXPECT_EQ(o.problem, "");
  EXPECT_EQ(o.out, throughTheFilter(jobSettings(*printerModel("qvc520"), r, rgb),
                                    {&pageA, &pageB, &pageA}));
}

TEST_F(RasterJobTest, AFailedWriteIsReported) {
  const Outcome o = printRaster(pdfRequest(), {{rgb, &sheetA}}, -1, refuse);
  EXPECT_EQ(o.problem, "the printer did not take the whole job");
}

}  // namespace
}  // namespace qv
