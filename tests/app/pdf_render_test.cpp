// PDF documents through Ghostscript: pages arrive as 600 dpi raster of the
// job's sheet, and Ghostscript is gone afterwards on every path, a broken
// document, a refused page and a cancel included.
#include "app/pdf_render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/child_process.h"
#include "app/render_protocol.h"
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
  std::vector<uint8_t> firsts;  // every line's first byte
  bool keep = false;            // keep every page's pixels in pixels
  std::vector<uint8_t> pixels;
  long cancelAfter = -1;  // lines in all
  std::string refuse;     // beginPage's answer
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
    firsts.push_back(row[0]);
    if (keep) pixels.insert(pixels.end(), row, row + headers.back().cupsBytesPerLine);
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
    request.renderer = QV_RENDERER;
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
  // A cancel is looked at between bands of 128 lines.
  EXPECT_GE(pages.total, 1000);
  EXPECT_LE(pages.total, 1000 + 128);
  EXPECT_TRUE(noChildren());
}

// This process's children that are renderers started ahead, once there are
// `count` of them (or after two seconds, what there is).
std::vector<pid_t> spareRenderers(std::size_t count) {
  std::vector<pid_t> spares;
  for (int tries = 0; tries < 200; ++tries) {
    spares.clear();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // "pid (name) state parent ..."
      const std::size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == ::getpid() && state != 'Z' &&
          line.substr(open + 1, close - open - 1) == "qvpdl-spare") {
        spares.push_back(std::stoi(name));
      }
    }
    if (spares.size() == count) break;
    ::usleep(10000);
  }
  return spares;
}

// Renderers started ahead: a whole PDF document starts a set for the next
// one of its kind, which finds Ghostscript started and gets what a set
// started for it gets: the same pixels, and Ghostscript's words when it
// fails. A set that has gone meanwhile is passed over; a document of another
// kind starts renderers of its own and stops the set ahead.
TEST_F(PdfRenderTest, RenderersStartedAheadRenderTheNextDocument) {
  Pages started;
  ASSERT_TRUE(renderPdf(request, started, {}).ok);
  EXPECT_TRUE(spareRenderers(0).empty()) << "renderers started ahead unasked";

  request.spares = true;
  Pages first, ahead;
  ASSERT_TRUE(renderPdf(request, first, {}).ok);
  const std::vector<pid_t> spares = spareRenderers(2);
  ASSERT_EQ(spares.size(), 2u);
  const RenderResult r = renderPdf(request, ahead, {});
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ahead.lines, started.lines);
  EXPECT_EQ(ahead.sums, started.sums);
  const std::vector<pid_t> next = spareRenderers(2);
  ASSERT_EQ(next.size(), 2u);
  for (const pid_t p : spares) {
    EXPECT_EQ(std::count(next.begin(), next.end(), p), 0) << "the set ahead was not taken";
  }

  const std::string document = request.document;
  request.document = dir.write("broken.pdf", "%PDF-1.4\nthis is not a document\n");
  Pages none;
  std::vector<std::string> log;
  const RenderResult broken =
      renderPdf(request, none, [&](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.message.rfind("Ghostscript rendered no page: ", 0), 0u) << broken.message;
  EXPECT_FALSE(log.empty());
  request.document = document;

  for (const pid_t p : spareRenderers(2)) ::kill(p, SIGKILL);
  Pages afterGone;
  EXPECT_TRUE(renderPdf(request, afterGone, {}).ok);
  EXPECT_EQ(afterGone.sums, started.sums);

  const std::vector<pid_t> colour = spareRenderers(2);
  request.gray = true;
  Pages grey;
  EXPECT_TRUE(renderPdf(request, grey, {}).ok);
  ASSERT_EQ(grey.headers.size(), 2u);
  EXPECT_EQ(grey.headers[0].cupsColorSpace, CUPS_CSPACE_SW);
  const std::vector<pid_t> greySpares = spareRenderers(2);
  EXPECT_EQ(greySpares.size(), 2u);
  for (const pid_t p : colour) {
    EXPECT_EQ(std::count(greySpares.begin(), greySpares.end(), p), 0);
  }
  dropSpareRenderers();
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

// The renderer gives the pixels Ghostscript's PWG raster device gives in
// colour, and its PGM device in grey, for one renderer and for two that take
// the pages in turn. (On a sheet of whole points: the PWG device rounds the sheet's size
// to whole points before it fits the page on it, where the renderer keeps
// the exact size.)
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
  // An odd width: rows whose bytes are not a multiple of the alignment.
  request.width = 2401;
  request.height = 3600;
  ASSERT_EQ(test::run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" +
                      request.document + "' '" + ps + "'")
                .status,
            0);
  for (bool gray : {false, true}) {
    Pages reference;
    reference.keep = gray;
    if (!gray) {
      const std::string pwg = dir.file("doc.pwg");
      const test::RunResult r = test::run(
          "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r600x600 -dcupsColorSpace=19 "
          "-dcupsBitsPerColor=8 -g2401x3600 -dFIXEDMEDIA -dPDFFitPage -sOutputFile='" +
          pwg + "' '" + request.document + "'");
      ASSERT_EQ(r.status, 0) << r.err;
      const int fd = ::open(pwg.c_str(), O_RDONLY);
      cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
      cups_page_header2_t h;
      std::vector<uint8_t> row;
      while (cupsRasterReadHeader2(stream, &h)) {
        reference.beginPage(h);
        row.resize(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
          ASSERT_EQ(cupsRasterReadPixels(stream, row.data(), h.cupsBytesPerLine),
                    h.cupsBytesPerLine);
          reference.line(y, row.data());
        }
      }
      cupsRasterClose(stream);
      ::close(fd);
    } else {
      // In grey Ghostscript's devices disagree by a level here and there (its
      // PGM and PWG devices as much as the display device the renderer
      // uses): the renderer's grey is the PGM device's within one level.
      const std::string pgm = dir.file("doc.pgm");
      const test::RunResult r = test::run(
          "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r600x600 -g2401x3600 -dFIXEDMEDIA "
          "-dPDFFitPage -sOutputFile='" +
          pgm + "' '" + request.document + "'");
      ASSERT_EQ(r.status, 0) << r.err;
      const test::Bytes bytes = test::readFile(pgm);
      const std::string text(bytes.begin(), bytes.end());
      const std::string header = "\n2401 3600\n255\n";
      for (std::size_t at = 0; (at = text.find(header, at)) != std::string::npos;) {
        at += header.size();
        reference.beginPage(renderedPageHeader(2401, 3600, true));
        for (unsigned y = 0; y < 3600; ++y, at += 2401) reference.line(y, bytes.data() + at);
      }
    }
    ASSERT_EQ(reference.sums.size(), 2u);
    ASSERT_EQ(reference.headers[0].cupsBytesPerLine, gray ? 2401u : 3 * 2401u);
    request.gray = gray;
    for (unsigned renderers : {1u, 2u}) {
      request.renderers = renderers;
      Pages pages;
      pages.keep = gray;
      const RenderResult result = renderPdf(request, pages, {});
      EXPECT_TRUE(result.ok) << result.message;
      if (!gray) {
        EXPECT_EQ(pages.sums, reference.sums) << renderers << " renderer(s)";
      } else {
        ASSERT_EQ(pages.pixels.size(), 2u * 2401 * 3600);
        std::size_t same = 0, near = 0;
        for (std::size_t i = 0; i < pages.pixels.size(); ++i) {
          const int d = pages.pixels[i] - reference.pixels[i];
          same += d == 0;
          near += d == 1 || d == -1;
        }
        EXPECT_EQ(same + near, pages.pixels.size()) << renderers << " renderer(s), grey";
        EXPECT_GT(same, pages.pixels.size() * 3 / 4) << renderers << " renderer(s), grey";
      }
      ASSERT_EQ(pages.headers.size(), 2u);
      EXPECT_EQ(pages.headers[0].cupsBytesPerLine, reference.headers[0].cupsBytesPerLine);
      EXPECT_EQ(pages.headers[0].PageSize[0], reference.headers[0].PageSize[0]);
      EXPECT_EQ(pages.headers[0].PageSize[1], reference.headers[0].PageSize[1]);
    }
  }
  EXPECT_TRUE(noChildren());
}

// A renderer that dies inside a page (here one that hands over a page's
// first band, then ends as a crash would): the document is not printed, the
// message says how the renderer ended, and it is reaped.
TEST_F(PdfRenderTest, ARendererThatDiesInsideAPage) {
  request.renderer = dir.write("dying-renderer",
                               "#!/usr/bin/env python3\n"
                               "import os, signal, socket, struct\n"
                               "s = socket.socket(fileno=3)\n"
                               "s.send(struct.pack('<5I', 1, 2480, 3496, 7488, 3))\n"
                               "s.send(struct.pack('<5I', 2, 0, 128, 0, 0))\n"
                               "s.recv(4)\n"
                               "os.kill(os.getpid(), signal.SIGSEGV)\n");
  ASSERT_EQ(::chmod(request.renderer.c_str(), 0755), 0);
  Pages pages;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(pages.total, 128);
  EXPECT_NE(r.message.find("exit status " + std::to_string(128 + SIGSEGV)), std::string::npos)
      << r.message;
  EXPECT_TRUE(noChildren());
}

// Two renderers take the pages in turn, and a page Ghostscript cannot draw
// at all is left out. A renderer that says so (kLeftOut in the page's
// place) keeps the turns: the pages after it come in their order. One that
// leaves a page out without a word would have them come in the wrong order:
// the document is not taken for whole. Each page's rows begin with its
// number, written by the renderer into the band's first row.
TEST_F(PdfRenderTest, ARendererThatLeavesOutAPage) {
  const auto renderer = [&](const std::string& name, const std::string& odd,
                            const std::string& even) {
    request.renderer = dir.write(name,
                                 "#!/usr/bin/env python3\n"
                                 "import mmap, socket, struct, sys\n"
                                 "s = socket.socket(fileno=3)\n"
                                 "memory = mmap.mmap(4, 0)\n"
                                 "free = [0, 1, 2, 3]\n"
                                 "def page(number):\n"
                                 "    if number == 0:\n"
                                 "        s.send(struct.pack('<5I', 3, 0, 0, 0, 0))\n"
                                 "        return\n"
                                 "    s.send(struct.pack('<5I', 1, 2480, 3496, 7488, 3))\n"
                                 "    y = 0\n"
                                 "    while y < 3496:\n"
                                 "        if not free:\n"
                                 "            free.append(struct.unpack('<I', s.recv(4))[0])\n"
                                 "        slot = free.pop()\n"
                                 "        memory[slot * 128 * 7488] = number\n"
                                 "        rows = min(128, 3496 - y)\n"
                                 "        s.send(struct.pack('<5I', 2, slot, rows, 0, 0))\n"
                                 "        y += rows\n"
                                 "for number in (" +
                                     odd + ") if '-sPageList=odd' in sys.argv else (" + even +
                                     "):\n"
                                     "    page(number)\n");
    EXPECT_EQ(::chmod(request.renderer.c_str(), 0755), 0);
  };
  const auto pageOrder = [](const Pages& pages) {
    std::vector<int> order;
    for (std::size_t at = 0; at < pages.firsts.size(); at += 3496)
      order.push_back(pages.firsts[at]);
    return order;
  };
  {
    renderer("telling-renderer", "1, 0, 5", "2, 4, 6");  // page 3 left out, and said
    Pages pages;
    const RenderResult r = renderPdf(request, pages, {});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.pages, 5);
    EXPECT_EQ(r.leftOut, 1);
    EXPECT_EQ(pageOrder(pages), (std::vector<int>{1, 2, 4, 5, 6}));
  }
  {
    renderer("silent-renderer", "1,", "2, 4");  // page 3 left out without a word
    Pages pages;
    const RenderResult r = renderPdf(request, pages, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pages, 2);
    EXPECT_NE(r.message.find("left out a page"), std::string::npos) << r.message;
  }
  EXPECT_TRUE(noChildren());
}

// The renderer hears Ghostscript say that it left a page out (a PostScript
// document says the same words here), and tells it in that page's place.
TEST_F(PdfRenderTest, GhostscriptsWordForALeftOutPageIsPassedOn) {
  request.document = dir.write("says.ps",
                               "%!PS\n<< /PageSize [298 420] >> setpagedevice\n"
                               "20 20 100 100 rectfill showpage\n"
                               "(%stderr) (w) file dup (Could not draw this page at all, page "
                               "will be missing in the output.\\n) writestring flushfile\n"
                               "50 50 100 100 rectfill showpage\n");
  request.postscript = true;
  Pages pages;
  std::vector<std::string> log;
  const RenderResult r = renderPdf(request, pages, [&](const std::string& l) { log.push_back(l); });
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.pages, 2);
  EXPECT_EQ(r.leftOut, 1);
  ASSERT_FALSE(log.empty());  // the words are in the log still
  EXPECT_NE(log.back().find("page will be missing"), std::string::npos) << log.back();
  EXPECT_TRUE(noChildren());
}

TEST_F(PdfRenderTest, NoRenderer) {
  request.renderer = dir.file("qvpdl-render");
  Pages pages;
  const RenderResult r = renderPdf(request, pages, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("cannot run"), std::string::npos) << r.message;
  request.renderer = "";
  EXPECT_NE(renderPdf(request, pages, {}).message.find("not installed"), std::string::npos);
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

// The reading of a renderer's bands on its own: each row is read where its
// band lies, at the renderer's row length, and a message that does not fit
// the slots, or a renderer that ends inside a page, makes the document not
// whole.
TEST(RenderedPages, BandsAndDamagedMessages) {
  using render::Kind;
  // Two slots of four rows of 64 bytes; each row's first byte is its number
  // in the memory.
  std::vector<uint8_t> memory(2 * 4 * 64);
  for (std::size_t r = 0; r < 8; ++r) memory[r * 64] = static_cast<uint8_t>(r);
  // reset: the renderer ends with a slot given back that it did not read,
  // as it does when its last page is done before the application has read it.
  const auto readMessages = [&](const std::vector<render::Message>& messages, bool reset = false) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    for (const render::Message& m : messages) EXPECT_EQ(::send(pair[1], &m, sizeof m, 0), 20);
    if (reset) {
      const render::Freed unread{0};
      EXPECT_EQ(::send(pair[0], &unread, sizeof unread, 0), 4);
      ::close(pair[1]);
      pair[1] = -1;
    } else {
      ::shutdown(pair[1], SHUT_WR);
    }
    Pages pages;
    const RenderResult r =
        readRenderedPages({pair[0], memory.data(), 2, 4, 4 * 64}, pages, std::chrono::seconds(1));
    ::close(pair[0]);
    if (pair[1] >= 0) ::close(pair[1]);
    return std::make_pair(r, pages);
  };
  const render::Message page{Kind::kPage, 16, 6, 64, 3};
  const render::Message band0{Kind::kBand, 0, 4, 0, 0}, band1{Kind::kBand, 1, 2, 0, 0};
  auto [whole, pages] = readMessages({page, band0, band1, page, band1, band0});
  EXPECT_TRUE(whole.ok) << whole.message;
  EXPECT_EQ(whole.pages, 2);
  EXPECT_EQ(pages.headers[0].cupsBytesPerLine, 48u);
  EXPECT_EQ(pages.firsts, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 4, 5, 0, 1, 2, 3}));
  // A renderer gone with the socket reset still has every page read.
  const RenderResult afterReset =
      readMessages({page, band0, band1, page, band1, band0}, true).first;
  EXPECT_TRUE(afterReset.ok) << afterReset.message;
  EXPECT_EQ(afterReset.pages, 2);

  const std::vector<std::vector<render::Message>> damaged = {
      {},                                                    // no pages
      {page, band0},                                         // ends inside a page
      {page, band0, band0},                                  // more rows than the page
      {page, {Kind::kBand, 2, 4, 0, 0}},                     // no such slot
      {page, {Kind::kBand, 0, 5, 0, 0}},                     // more rows than a slot
      {page, {Kind::kBand, 0, 0, 0, 0}},                     // no rows
      {page, page},                                          // a page inside a page
      {band0},                                               // a band outside a page
      {{Kind::kPage, 16, 6, 47, 3}, band0, band1},           // rows shorter than the pixels
      {{Kind::kPage, 16, 6, 65, 3}, band0, band1},           // rows longer than a slot's
      {{Kind::kPage, 16, 6, 64, 2}, band0, band1},           // two channels
      {{Kind::kPage, 0, 6, 64, 3}, band0, band1},            // no width
      {{static_cast<Kind>(9), 16, 6, 64, 3}, band0, band1},  // no such message
  };
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const RenderResult r = readMessages(damaged[i]).first;
    EXPECT_FALSE(r.ok) << "case " << i;
    EXPECT_FALSE(r.message.empty()) << "case " << i;
  }
}

}  // namespace
}  // namespace qv
