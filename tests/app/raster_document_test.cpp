// PWG and Apple raster documents read from a descriptor into the printer
// application's pages: every line once, a raster the printer does not take
// refused before anything of it is printed, and a document that breaks off
// ended with what came and a reason, never as a completed one.
#include "app/raster_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app_test_support.h"
#include "common/raster_encode.h"
#include "common/test_util.h"
#include "inspect/job_reader.h"

namespace qv {
namespace {

using test::Bytes;
using test::EncodedPage;
using test::Stream;

// What the document handed over.
struct Recorder final : RasterPages {
  // One entry for each beginPage call, refused pages included, so begun can be longer than ends.
  // The tests compare the two sizes to see whether a begun page was ended.
  std::vector<cups_page_header2_t> begun;
  std::vector<Bytes> lines;  // per page begun, its lines as they came
  std::vector<bool> ends;    // per page ended, whether as canceled
  std::string refusal;       // what beginPage answers
  long cancelAfter = -1;     // lines after which canceled() says yes
  long linesSeen = 0;
  std::function<bool()> canceledToo;

  // The header and an empty list of lines are stored before the answer is given. line() relies on
  // this, as it takes its line length from the last header and appends to the last list.
  std::string beginPage(const cups_page_header2_t& h) override {
    begun.push_back(h);
    lines.emplace_back();
    return refusal;
  }
  void line(unsigned y, const uint8_t* line) override {
    const std::size_t bpl = begun.back().cupsBytesPerLine;
    EXPECT_EQ(y, lines.back().size() / bpl);  // in order, each once
    lines.back().insert(lines.back().end(), line, line + bpl);
    ++linesSeen;
  }
  void endPage(bool canceled) override { ends.push_back(canceled); }
  bool canceled() override {
    // The two causes are independent: a line count, switched off by its default of -1, and a
    // function for cancels that come from elsewhere. The function is tested first because calling
    // an empty std::function throws.
    return (cancelAfter >= 0 && linesSeen >= cancelAfter) || (canceledToo && canceledToo());
  }
};

// Goes through a real file because printRasterDocument takes a descriptor. The folder lives until
// the return, and the descriptor is closed here after the document has been read.
RasterDocumentResult printBytes(const Bytes& document, RasterPages& pages) {
  test::TempDir dir;
  const int fd = ::open(dir.write("doc", document).c_str(), O_RDONLY);
  const RasterDocumentResult r = printRasterDocument(fd, pages);
  ::close(fd);
  return r;
}

// Grey has one channel and every other colour space passed here gets three, so a space with
// another number of channels needs its own case.
cups_page_header2_t pwgHeader(cups_cspace_t space, unsigned w, unsigned h) {
  cups_page_header2_t hd = test::streamHeader(space, space == CUPS_CSPACE_SW ? 1 : 3, 8, w, h);
  std::strcpy(hd.MediaClass, "PwgRaster");
  return hd;
}

// The two pages differ in colour space, width and height, so a reader that kept the first page's
// line length or size for the second would be caught. A width of 33 also leaves a partly used last
// byte at one bit per pixel.
const cups_page_header2_t kRgb = pwgHeader(CUPS_CSPACE_SRGB, 40, 30);
const cups_page_header2_t kGray = pwgHeader(CUPS_CSPACE_SW, 33, 12);

// Built anew on each call. The tests encode one result and compare what arrives with another, so
// patternLines has to give the same bytes for the same arguments.
std::vector<EncodedPage> twoPages() {
  return {{kRgb, test::patternLines(kRgb, 1)}, {kGray, test::patternLines(kGray, 2)}};
}

// When a layout is given, it receives the offsets at which each page's header and lines begin. The
// broken documents below are cut or altered at those offsets.
Bytes pwg(const std::vector<EncodedPage>& pages, test::StreamLayout* layout = nullptr) {
  return test::encodedStream(Stream::kV2, true, pages, layout);
}

TEST(RasterDocument, PwgAndAppleRasterPagesArriveLineByLine) {
  // The same two pages go through both stream kinds, so the expected pages and lines are the same
  // whichever format carried them.
  for (const Stream kind : {Stream::kV2, Stream::kApple}) {
    Recorder pages;
    const RasterDocumentResult r = printBytes(test::encodedStream(kind, true, twoPages()), pages);
    EXPECT_EQ(r.end, DocumentEnd::kCompleted) << r.message;
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(r.message, "");
    ASSERT_EQ(pages.begun.size(), 2u);
    EXPECT_EQ(pages.begun[1].cupsColorSpace, CUPS_CSPACE_SW);
    EXPECT_EQ(pages.lines[0], twoPages()[0].lines);
    EXPECT_EQ(pages.lines[1], twoPages()[1].lines);
    EXPECT_EQ(pages.ends, (std::vector<bool>{false, false}));
  }
}

struct BadDocument {
  // Also the name of the test, so it must be unique in the table and made of letters, digits or
  // underscores.
  const char* name;
  // A function rather than ready bytes, so the document is built when its test runs and a case can
  // cut or change it in several steps.
  std::function<Bytes()> make;
  int pages;            // pages begun and ended
  const char* message;  // a part of it
};

// For one-channel headers only, since the bits per pixel are set equal to the bits per colour. The
// line length is rounded up to whole bytes: 33 pixels at 1 bit give (33 + 7) / 8 = 5 bytes, at 16
// bits 66.
cups_page_header2_t withDepth(cups_page_header2_t h, unsigned bits) {
  h.cupsBitsPerColor = h.cupsBitsPerPixel = bits;
  h.cupsBytesPerLine = (h.cupsWidth * bits + 7) / 8;
  return h;
}

class BadDocuments : public testing::TestWithParam<BadDocument> {};

TEST_P(BadDocuments, EndAbortedWithWhatCameAndOneReason) {
  Recorder pages;
  const RasterDocumentResult r = printBytes(GetParam().make(), pages);
  EXPECT_EQ(r.end, DocumentEnd::kAborted);
  EXPECT_EQ(r.pages, GetParam().pages);
  EXPECT_NE(r.message.find(GetParam().message), std::string::npos) << r.message;
  // The reason has to stay on one line, without a newline inside or at its end.
  EXPECT_EQ(r.message.find('\n'), std::string::npos);
  // Every page begun was ended, none as canceled.
  EXPECT_EQ(pages.begun.size(), static_cast<std::size_t>(GetParam().pages));
  EXPECT_EQ(pages.ends, std::vector<bool>(pages.begun.size(), false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDocuments,
    testing::Values(
        BadDocument{"empty", [] { return Bytes{}; }, 0, "The document is empty"},
        BadDocument{"pdf", [] { return test::toBytes("%PDF-1.7\n"); }, 0,
                    "The document is not a PWG or Apple raster stream"},
        BadDocument{"noPages", [] { return pwg({}); }, 0, "The raster document has no pages"},
        // Not what the printer advertises: refused before any page.
        BadDocument{"oneBitGray",
                    [] {
                      // A page the printer does take follows the refused one. The expected count
                      // of 0 shows that the refusal ends the document instead of skipping to the
                      // next page.
                      const cups_page_header2_t h = withDepth(kGray, 1);
                      return pwg({{h, test::patternLines(h)}, {kRgb, test::patternLines(kRgb)}});
                    },
                    0, "Page 1 cannot be printed: unsupported raster depth of 1 bits per colour"},
        BadDocument{"lowResolution",
                    [] {
                      cups_page_header2_t h = kRgb;
                      h.HWResolution[0] = h.HWResolution[1] = 300;
                      return pwg({{h, test::patternLines(h)}});
                    },
                    0, "unsupported raster resolution 300x300 dpi"},
        BadDocument{"deviceRgb",
                    [] {
                      cups_page_header2_t h = kRgb;
                      // Only the colour space changes. Depth and line length stay those of a good
                      // page, so the refusal can come from nothing else.
                      h.cupsColorSpace = CUPS_CSPACE_RGB;
                      return pwg({{h, test::patternLines(h)}});
                    },
                    0, "(sRGB or sGray only)"},
        BadDocument{"secondPageSixteenBits",
                    [] {
                      // The first page is good and is printed before the second header is looked
                      // at, so one page counts and the reason names page 2.
                      const cups_page_header2_t h = withDepth(kGray, 16);
                      return pwg({{kRgb, test::patternLines(kRgb)}, {h, test::patternLines(h)}});
                    },
                    1, "Page 2 cannot be printed: unsupported raster depth of 16"},
        // Broken off: the lines that came print.
        BadDocument{"cutInsideThePage",
                    [] {
                      test::StreamLayout layout;
                      Bytes b = pwg(twoPages(), &layout);
                      // Leaves the second header whole with 30 bytes of encoded lines after it.
                      // That is enough for page 2 to be begun, so it counts and must be ended.
                      b.resize(layout.linesAt[1] + 30);
                      return b;
                    },
                    2, "The raster stream ends inside page 2"},
        BadDocument{"cutAfterTheHeader",
                    [] {
                      test::StreamLayout layout;
                      Bytes b = pwg(twoPages(), &layout);
                      // Cut exactly where the second page's lines would start. With a whole header
                      // but no line data the page is not begun, so the count is 1 here against 2
                      // in the case above, with the same reason.
                      b.resize(layout.linesAt[1]);
                      return b;
                    },
                    1, "The raster stream ends inside page 2"},
        BadDocument{"cutInsideTheHeader",
                    [] {
                      test::StreamLayout layout;
                      Bytes b = pwg(twoPages(), &layout);
                      // The raster header is 1796 bytes long, so a cut 1000 bytes into it leaves
                      // it incomplete. The reason then speaks of the header and not of the page.
                      b.resize(layout.headerAt[1] + 1000);
                      return b;
                    },
                    1, "The raster stream ends inside the header of page 2"},
        BadDocument{
            "appleCutBetweenPages",
            [] { return test::encodedStream(Stream::kApple, true, {twoPages()[0]}, nullptr, 2); },
            1, "The raster stream ends after page 1 of the 2 it announces"},
        BadDocument{"malformedHeader",
                    [] {
                      test::StreamLayout layout;
                      Bytes b = pwg(twoPages(), &layout);
                      // Tumble is a yes or no field, so 7 is no value for it. The field is found
                      // by its offset in the header structure, added to where page 2's header
                      // starts in the stream.
                      test::setWord(b, layout.headerAt[1], offsetof(cups_page_header2_t, Tumble), 7,
                                    true);
                      return b;
                    },
                    1, "Page 2 has a malformed raster header: Tumble is 7"},
        BadDocument{"hugePage",
                    [] {
                      test::StreamLayout layout;
                      Bytes b = pwg({twoPages()[0]}, &layout);
                      // Only the header's height is changed; the stream still holds 30 lines. At
                      // 120 bytes a line the page would need 240,000,000,000 bytes, far beyond 32
                      // bits, so the size must be judged from the header before any line is read.
                      test::setWord(b, layout.headerAt[0],
                                    offsetof(cups_page_header2_t, cupsHeight), 2000000000, true);
                      return b;
                    },
                    0, "Page 1 cannot be printed: raster size 40x2000000000 pixels"}),
    [](const testing::TestParamInfo<BadDocument>& i) { return std::string(i.param.name); });

TEST(RasterDocument, APageTheSinkRefusesEndsTheDocument) {
  Recorder pages;
  pages.refusal = "the job's settings were refused";
  const RasterDocumentResult r = printBytes(pwg(twoPages()), pages);
  EXPECT_EQ(r.end, DocumentEnd::kAborted);
  EXPECT_EQ(r.pages, 0);
  EXPECT_EQ(r.message, "Page 1 cannot be printed: the job's settings were refused");
  // The sink was asked about page 1 only. A page it refuses is not counted in r.pages and gets no
  // endPage, so a sink must not wait for one to clean up.
  EXPECT_EQ(pages.begun.size(), 1u);
  EXPECT_TRUE(pages.ends.empty());
}

TEST(RasterDocument, ACancelBetweenLinesEndsThePageAsCanceled) {
  Recorder pages;
  pages.cancelAfter = 5;
  const RasterDocumentResult r = printBytes(pwg(twoPages()), pages);
  EXPECT_EQ(r.end, DocumentEnd::kCanceled);
  EXPECT_EQ(r.message, "");
  // Exactly five lines: the cancel is noticed before a sixth is handed over. The page is still
  // ended, as canceled, and page 2 is not begun.
  EXPECT_EQ(pages.linesSeen, 5);
  EXPECT_EQ(pages.ends, (std::vector<bool>{true}));
}

// A pipe whose writer stops sending: a cancel is seen while the read waits.
TEST(RasterDocument, ACancelIsSeenWhileAPipeWaits) {
  test::StreamLayout layout;
  const Bytes document = pwg(twoPages(), &layout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // One header and 200 bytes of lines, about 2000 bytes. The write comes before anything reads the
  // pipe, so this has to stay below the pipe's capacity or the test would block here.
  const auto part = static_cast<ssize_t>(layout.linesAt[0] + 200);
  ASSERT_EQ(write(fds[1], document.data(), static_cast<std::size_t>(part)), part);
  // Atomic because the canceler thread sets it while this thread reads it through canceledToo.
  std::atomic<bool> cancel = false;
  Recorder pages;
  pages.canceledToo = [&] { return cancel.load(); };
  std::thread canceler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const auto begin = std::chrono::steady_clock::now();
  // The writing end is still open during the call, so the read gets neither more data nor an end
  // of file. Closing it earlier would turn the cancel into a document that broke off.
  const RasterDocumentResult r = printRasterDocument(fds[0], pages);
  const auto took = std::chrono::steady_clock::now() - begin;
  // Joined before the checks below: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  canceler.join();
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(r.end, DocumentEnd::kCanceled);
  // The cancel comes after 200 ms, so the bound leaves room for a slow machine and still fails if
  // the wait does not ask about cancels.
  EXPECT_LT(took, std::chrono::seconds(2));
  ASSERT_EQ(pages.begun.size(), 1u);
  EXPECT_EQ(pages.ends, (std::vector<bool>{true}));
}

// The write function given to CallbackSink. The context is the Bytes to append to, and true says
// that the data was taken.
bool appendTo(void* context, const void* data, std::size_t length) {
  auto* out = static_cast<Bytes*>(context);
  const auto* b = static_cast<const uint8_t*>(data);
  out->insert(out->end(), b, b + length);
  return true;
}

// Through a RasterJob: the job a document prints is the job its lines make
// when the framework hands them over, and a document cut off still leaves a
// closed, well-formed job.
TEST(RasterDocument, ThroughARasterJob) {
  const cups_page_header2_t sheet = test::sheetHeader(*paperNamed("A6"), CUPS_CSPACE_SW);
  const std::vector<EncodedPage> pages = {{sheet, test::patternLines(sheet, 3)},
                                          {sheet, test::patternLines(sheet, 90)}};
  JobRequest request;
  request.format = "image/pwg-raster";
  request.copies = 2;
  const PrinterModel& model = *printerModel("qvc520");
  testing::internal::CaptureStderr();  // the job loop's messages

  Bytes direct;
  {
    // The block destroys the job and then the sink before direct is compared. The sink is declared
    // first because the job writes to it.
    CallbackSink sink(appendTo, nullptr, &direct);
    RasterJob job(model, request, sink);
    for (const EncodedPage& p : pages) {
      ASSERT_EQ(job.beginPage(p.header), "");
      for (unsigned y = 0; y < p.header.cupsHeight; ++y) {
        job.line(y, p.lines.data() + std::size_t{y} * p.header.cupsBytesPerLine);
      }
      job.endPage();
    }
    job.endJob();
  }
  // Prints a document through the adapter into a job of its own. endJob is called here and not by
  // the document, also after one that broke off, and the job must report no problem of its own in
  // either case.
  const auto print = [&](const Bytes& document, RasterDocumentResult& result, int copies) {
    Bytes out;
    CallbackSink sink(appendTo, nullptr, &out);
    JobRequest r = request;
    r.copies = copies;
    RasterJob job(model, r, sink);
    RasterJobPages jobPages(job);
    result = printBytes(document, jobPages);
    job.endJob();
    EXPECT_EQ(job.problem(), "");
    return out;
  };
  test::StreamLayout layout;
  const Bytes document = test::encodedStream(Stream::kV2, true, pages, &layout);
  RasterDocumentResult whole, cut;
  EXPECT_EQ(print(document, whole, 2), direct);
  EXPECT_EQ(whole.end, DocumentEnd::kCompleted);
  // Halfway down the second page.
  const std::size_t half = (layout.linesAt[1] + document.size()) / 2;
  const Bytes cutOut =
      print(Bytes(document.begin(), document.begin() + static_cast<long>(half)), cut, 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cut.end, DocumentEnd::kAborted);
  EXPECT_EQ(cut.pages, 2);
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(cutOut, info, error)) << error.what << " at " << error.offset;
  EXPECT_EQ(info.pages.size(), 2u);
}

// Canceled while the lines that came all lay in the sheet's top margin: no
// row of the page reached the job, whose bytes are still a closed job, with
// the page before and no padding where no image is open.
TEST(RasterDocument, ACancelBeforeAPageHasARowLeavesAClosedJob) {
  const cups_page_header2_t sheet = test::sheetHeader(*paperNamed("A6"), CUPS_CSPACE_SW);
  const std::vector<EncodedPage> pages = {{sheet, test::patternLines(sheet, 3)},
                                          {sheet, test::patternLines(sheet, 4)}};
  JobRequest request;
  request.format = "image/pwg-raster";
  Bytes out;
  testing::internal::CaptureStderr();
  {
    CallbackSink sink(appendTo, nullptr, &out);
    RasterJob job(*printerModel("qvc520"), request, sink);
    long lines = 0;
    bool told = false;
    RasterJobPages jobPages(job, [&] {
      // Counts the questions, taking one for each line. For a sheet of 3496 lines the answer turns
      // to yes at question 3547, some 50 lines into page 2 and still inside its top margin.
      if (++lines <= sheet.cupsHeight + 50) return false;
      // The job loop, done with the first page, waits for the second's rows.
      if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // Remembered so that only the first yes waits; later questions are answered at once.
      told = true;
      return true;
    });
    EXPECT_EQ(printBytes(test::encodedStream(Stream::kV2, true, pages), jobPages).end,
              DocumentEnd::kCanceled);
    job.endJob();
  }
  testing::internal::GetCapturedStderr();
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(out, info, error)) << error.what << " at " << error.offset;
  // Only the first page is in the job. The second was begun by the document but left nothing
  // behind.
  EXPECT_EQ(info.pages.size(), 1u);
}

}  // namespace
}  // namespace qv
