// PDF documents through Ghostscript: pages arrive as 600 dpi raster of the
// job's sheet, and Ghostscript is gone afterwards on every path, a broken
// document, a refused page and a cancel included.
#include "app/pdf_render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/child_process.h"
#include "common/test_util.h"

namespace qv {
namespace {

using test::TempDir;

// No child of this process is left, running or unreaped.
bool noChildren() {
  int status;
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ChildProcess, StatusOutputAndErrorLines) {
  std::vector<std::string> lines;
  {
    ChildProcess child;
    ASSERT_EQ(child.start({"sh", "-c", "echo out; echo one >&2; printf two >&2; exit 3"},
                          [&](const std::string& line) { lines.push_back(line); }),
              "");
    char buffer[16] = {};
    EXPECT_EQ(::read(child.output(), buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "out\n");
    EXPECT_EQ(child.wait(), 3);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(noChildren());
}

TEST(ChildProcess, AProgramThatIsNotThere) {
  ChildProcess child;
  const std::string why = child.start({"qvpdl-no-such-program"}, {});
  EXPECT_NE(why.find("cannot run qvpdl-no-such-program"), std::string::npos) << why;
  EXPECT_TRUE(noChildren());
}

// stop() ends a program that ignores TERM too, and goes out of scope reaped.
TEST(ChildProcess, StopEndsAndReaps) {
  const auto begin = std::chrono::steady_clock::now();
  {
    ChildProcess child;
    ASSERT_EQ(child.start({"sh", "-c", "trap '' TERM; echo ready; sleep 30"}, {}), "");
    char ready[6];
    ASSERT_EQ(::read(child.output(), ready, sizeof ready), 6);  // TERM is ignored from now on
    const pid_t pid = child.pid();
    EXPECT_EQ(child.stop(), 128 + SIGKILL);
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH);
  }
  {
    ChildProcess child;  // the destructor stops it
    ASSERT_EQ(child.start({"sleep", "30"}, {}), "");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_TRUE(noChildren());
}

// A program that ends but leaves one of its own running (and holding its
// standard error): wait() returns at once and ends that one too.
TEST(ChildProcess, WaitEndsWhatTheProgramLeftRunning) {
  const auto begin = std::chrono::steady_clock::now();
  ChildProcess child;
  ASSERT_EQ(child.start({"sh", "-c", "sleep 30 & echo $!; exit 4"}, {}), "");
  char text[32] = {};
  ASSERT_GT(::read(child.output(), text, sizeof text - 1), 0);
  const pid_t left = static_cast<pid_t>(std::atol(text));
  ASSERT_GT(left, 0);
  EXPECT_EQ(child.wait(), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // Killed: gone, or a zombie until its new parent reaps it.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i, ::usleep(10000)) {
    const test::Bytes stat = test::readFile("/proc/" + std::to_string(left) + "/stat");
    const std::string text(stat.begin(), stat.end());
    const std::size_t close = text.rfind(')');
    gone = close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(noChildren());
}

// Collects what the renderer hands over.
class Pages final : public RasterPages {
 public:
  std::vector<cups_page_header2_t> headers;
  std::vector<unsigned> lines;  // per page
  std::vector<uint64_t> sums;   // of every page's pixels
  long cancelAfter = -1;        // lines in all
  std::string refuse;           // beginPage's answer
  long total = 0;

  std::string beginPage(const cups_page_header2_t& h) override {
    if (!refuse.empty()) return refuse;
    headers.push_back(h);
    lines.push_back(0);
    sums.push_back(1469598103934665603ull);
    return "";
  }
  void line(unsigned, const uint8_t* row) override {
    ++lines.back();
    ++total;
    for (unsigned i = 0; i < headers.back().cupsBytesPerLine; ++i) {
      sums.back() = (sums.back() ^ row[i]) * 1099511628211ull;
    }
  }
  void endPage(bool) override {}
  bool canceled() override { return cancelAfter >= 0 && total >= cancelAfter; }
};

class PdfRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Two pages of A6 made by Ghostscript itself.
    const std::string ps = dir.write("doc.ps",
                                     "%!PS\n<< /PageSize [298 420] >> setpagedevice\n"
                                     "1 0 0 setrgbcolor 20 20 100 100 rectfill showpage\n"
                                     "0 0 1 setrgbcolor 50 50 100 100 rectfill showpage\n");
    pdf = dir.file("doc.pdf");
    const test::RunResult r =
        test::run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" +
                  ps + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    request.document = pdf;
    request.width = 2480;
    request.height = 3496;
  }
  TempDir dir;
  std::string pdf;
  RenderRequest request;
};

TEST_F(PdfRenderTest, EveryPageAtTheSheetsSizeAnd600Dpi) {
  Pages pages;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.pages, 2);
  ASSERT_EQ(pages.headers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const cups_page_header2_t& h = pages.headers[i];
    EXPECT_EQ(h.cupsWidth, 2480u);
    EXPECT_EQ(h.cupsHeight, 3496u);
    EXPECT_EQ(h.HWResolution[0], 600u);
    EXPECT_EQ(h.HWResolution[1], 600u);
    EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_SRGB);
    EXPECT_EQ(h.cupsBitsPerColor, 8u);
    EXPECT_EQ(pages.lines[i], 3496u);
  }
  EXPECT_TRUE(noChildren());
}

TEST_F(PdfRenderTest, GreyAndAPageRange) {
  request.gray = true;
  request.firstPage = request.lastPage = 2;
  Pages pages;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_TRUE(r.ok) << r.message;
  ASSERT_EQ(pages.headers.size(), 1u);
  EXPECT_EQ(pages.headers[0].cupsColorSpace, CUPS_CSPACE_SW);
}

TEST_F(PdfRenderTest, BrokenDocumentFailsWithGhostscriptsWord) {
  request.document = dir.write("broken.pdf", "%PDF-1.4\nthis is not a document\n");
  Pages pages;
  std::vector<std::string> log;
  const RenderResult r = renderPdf(request, pages, [&](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pages, 0);
  // Ghostscript ends well with no page for this one; its error says why.
  EXPECT_EQ(r.message.rfind("Ghostscript rendered no page: ", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("Error"), std::string::npos) << r.message;
  EXPECT_EQ(r.message.find('\n'), std::string::npos);
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(noChildren());
}

TEST_F(PdfRenderTest, MissingDocument) {
  request.document = dir.file("missing.pdf");
  Pages pages;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("Ghostscript"), std::string::npos) << r.message;
  EXPECT_TRUE(noChildren());
}

TEST_F(PdfRenderTest, CancelStopsGhostscriptMidPage) {
  Pages pages;
  pages.cancelAfter = 1000;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_TRUE(r.canceled);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(pages.headers.size(), 1u);
  EXPECT_EQ(pages.total, 1000);
  EXPECT_TRUE(noChildren());
}

TEST_F(PdfRenderTest, RefusedPageStopsGhostscript) {
  Pages pages;
  pages.refuse = "not this one";
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "not this one");
  EXPECT_TRUE(noChildren());
}

// The PPM device gives the pixels Ghostscript's PWG raster device gives, for
// one renderer and for two that take the pages in turn. (On a sheet of whole
// points: the PWG device rounds the sheet's size to whole points before it
// fits the page on it, where the PPM device keeps the exact size.)
TEST_F(PdfRenderTest, SamePixelsAsTheRasterDevice) {
  const std::string ps = dir.write("photo.ps",
                                   "%!PS\n<< /PageSize [288 432] >> setpagedevice\n"
                                   "/Helvetica findfont 30 scalefont setfont\n"
                                   "0.9 0.4 0.1 setrgbcolor 20 300 moveto (Photo 1) show\n"
                                   "0 1 99 { dup 100 div 0.5 1 sethsbcolor 2.5 mul 30 add 40 2.6 "
                                   "200 rectfill } for showpage\n"
                                   "0.1 0.3 0.9 setrgbcolor 72 72 translate 30 rotate 0 0 120 60 "
                                   "rectfill showpage\n");
  request.document = dir.file("photo.pdf");
  request.width = 2400;
  request.height = 3600;
  ASSERT_EQ(test::run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" +
                      request.document + "' '" + ps + "'")
                .status,
            0);
  const std::string pwg = dir.file("doc.pwg");
  const test::RunResult r = test::run(
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r600x600 -dcupsColorSpace=19 "
      "-dcupsBitsPerColor=8 -g2400x3600 -dFIXEDMEDIA -dPDFFitPage -sOutputFile='" +
      pwg + "' '" + request.document + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  Pages raster;
  const int fd = ::open(pwg.c_str(), O_RDONLY);
  cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  std::vector<uint8_t> row;
  while (cupsRasterReadHeader2(stream, &h)) {
    raster.beginPage(h);
    row.resize(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      ASSERT_EQ(cupsRasterReadPixels(stream, row.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
      raster.line(y, row.data());
    }
  }
  cupsRasterClose(stream);
  ::close(fd);
  ASSERT_EQ(raster.sums.size(), 2u);
  for (unsigned renderers : {1u, 2u}) {
    request.renderers = renderers;
    Pages pages;
    const RenderResult result = renderPdf(request, pages, {});
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(pages.sums, raster.sums) << renderers << " renderer(s)";
    ASSERT_EQ(pages.headers.size(), 2u);
    EXPECT_EQ(pages.headers[0].PageSize[0], raster.headers[0].PageSize[0]);
    EXPECT_EQ(pages.headers[0].PageSize[1], raster.headers[0].PageSize[1]);
  }
  EXPECT_TRUE(noChildren());
}

// A PostScript loop sent as a PDF renders nothing: a cancel stops it within a
// fraction of a second, and left alone it is stopped after the idle limit.
TEST_F(PdfRenderTest, ALoopIsCanceledAndStalls) {
  request.document = dir.write("loop.pdf", "%!PS\n{ } loop\n");
  {
    Pages pages;
    const auto begin = std::chrono::steady_clock::now();
    std::atomic<bool> cancel = false;
    struct Canceling final : RasterPages {
      std::atomic<bool>& flag;
      explicit Canceling(std::atomic<bool>& f) : flag(f) {}
      std::string beginPage(const cups_page_header2_t&) override { return ""; }
      void line(unsigned, const uint8_t*) override {}
      void endPage(bool) override {}
      bool canceled() override { return flag; }
    } canceling(cancel);
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    const RenderResult r = renderPdf(request, canceling, {});
    later.join();
    EXPECT_TRUE(r.canceled);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1800));
  }
  request.idleLimit = std::chrono::milliseconds(400);
  Pages pages;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_TRUE(r.stalled);
  EXPECT_NE(r.message.find("rendered nothing"), std::string::npos) << r.message;
  EXPECT_TRUE(noChildren());
}

// The reading of rendered pages on its own: a stream cut inside a page, or
// whose header is not a page's, is not whole.
TEST(RenderedPages, CutAndDamagedStreams) {
  TempDir dir;
  const auto readText = [&](const std::string& text) {
    const std::string path = dir.write("stream", text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    Pages pages;
    const RenderResult r = readRenderedPages(fd, pages, std::chrono::seconds(1));
    ::close(fd);
    return std::make_pair(r, pages.total);
  };
  const std::string page = "P5\n# comment\n4 2\n255\n" + std::string(8, '\x7f');
  auto [whole, rows] = readText(page + page);
  EXPECT_TRUE(whole.ok) << whole.message;
  EXPECT_EQ(whole.pages, 2);
  EXPECT_EQ(rows, 4);
  EXPECT_FALSE(readText(page + page.substr(0, page.size() - 3)).first.ok);
  EXPECT_FALSE(readText(page + "P7\n4 2\n255\n").first.ok);
  EXPECT_FALSE(readText("P6\n99999999 1\n255\n").first.ok);
  EXPECT_FALSE(readText("").first.ok);
}

}  // namespace
}  // namespace qv
