// The program's own raster reader: every format and byte order read back as
// written, the same headers and lines as libcups on streams libcups and
// Ghostscript wrote, and every header, line and cut that is wrong told apart
// in one line.
#include "raster/raster_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/raster_encode.h"
#include "common/test_util.h"

namespace qv {
namespace {

using test::Bytes;
using test::EncodedPage;
using test::Stream;
using test::streamHeader;

// A Read over bytes in memory, in reads of at most chunk bytes.
RasterStream::Read memoryRead(const Bytes& bytes, std::size_t chunk = 1 << 20) {
  // The position sits in shared storage because std::function copies the lambda when it is itself
  // copied. Each copy then goes on from the same byte instead of starting the stream again.
  auto at = std::make_shared<std::size_t>(0);
  // The bytes are held by reference, so the vector must outlive the stream that reads through this
  // function and must not change while it does.
  return [&bytes, at, chunk](uint8_t* buffer, std::size_t length) -> long {
    // The smallest of three limits wins: the room in the buffer, the chunk, and what is left. With
    // chunk 7 and 10 bytes left, a request for 100 gets 7, the next one 3, and the one after that
    // 0, which the reader takes as the end.
    const std::size_t n = std::min({length, chunk, bytes.size() - *at});
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (n > 0) std::memcpy(buffer, bytes.data() + *at, n);
    *at += n;
    return static_cast<long>(n);
  };
}

// What one pass over a stream gave. headers and lines grow together, so lines[p] belongs to
// headers[p], even for a page that was cut short.
struct ReadBack {
  std::vector<cups_page_header2_t> headers;
  std::vector<Bytes> lines;
  RasterResult end = RasterResult::kOk;  // the result that ended the reading
  std::string problem;
};

// Every page, its lines read a few at a time in varied counts.
ReadBack readAll(RasterStream& stream) {
  // A page goes through readHeader and then readLines until linesLeft() is 0. The first result
  // other than kOk, from either call, stops everything and is kept in end, so a complete stream
  // finishes with kEnd from readHeader.
  ReadBack r;
  cups_page_header2_t h;
  for (;;) {
    r.end = stream.readHeader(h);
    if (r.end != RasterResult::kOk) break;
    r.headers.push_back(h);
    // The buffer is sized by pageLines(), the reader's own count, and starts as zeros. Lines a cut
    // page did not deliver therefore stay 0.
    Bytes lines(stream.pageLines() * h.cupsBytesPerLine);
    // The counts grow by one with each read, so that reads begin and stop inside runs of repeated
    // lines. A page of 20 lines is read as 1, 2, 3, 4, 5 and then the remaining 5.
    std::size_t step = 1;
    while (stream.linesLeft() > 0 && r.end == RasterResult::kOk) {
      const std::size_t n = std::min(step++, stream.linesLeft());
      // linesRead() is evaluated before the call moves it on, so each batch lands right behind the
      // previous one.
      r.end = stream.readLines(lines.data() + stream.linesRead() * h.cupsBytesPerLine, n);
    }
    // The lines are kept before the result is looked at, so a page that failed halfway still has
    // an entry beside its header.
    r.lines.push_back(lines);
    if (r.end != RasterResult::kOk) break;
  }
  // Taken once the loop is over, when the reader has settled on its final result. The tests expect
  // it to be empty after a clean end.
  r.problem = stream.problem();
  return r;
}

// For tests that need nothing from the stream afterwards. The stream is gone on return, which is
// also why a temporary can be passed for bytes: it lives until the full expression ends.
ReadBack readAll(const Bytes& bytes, std::size_t chunk = 1 << 20) {
  RasterStream stream(memoryRead(bytes, chunk));
  return readAll(stream);
}

// Pages with every kind of run: colour and grey at 8 bits, CMYK at 16, and a
// white page taller than a line repeat reaches.
std::vector<EncodedPage> samplePages(bool apple) {
  // The pages differ in size, depth and colour count, so state left over from one page would show
  // up in the next.
  std::vector<EncodedPage> pages;
  // 300 pixels of 3 bytes make lines of 900 bytes, longer than the 128 pixels one run can cover.
  cups_page_header2_t rgb = streamHeader(CUPS_CSPACE_SRGB, 3, 8, 300, 20);
  rgb.Duplex = CUPS_TRUE;
  rgb.Tumble = CUPS_TRUE;
  rgb.MediaPosition = 3;
  pages.push_back({rgb, test::patternLines(rgb, 1)});
  const cups_page_header2_t gray = streamHeader(CUPS_CSPACE_SW, 1, 8, 37, 9);
  pages.push_back({gray, test::patternLines(gray, 2)});
  // Four colours of 16 bits make pixels of 8 bytes. This is the one page here whose samples depend
  // on byte order, so it is the page that machineOrder changes.
  const cups_page_header2_t cmyk = streamHeader(CUPS_CSPACE_CMYK, 4, 16, 11, 5, 300);
  pages.push_back({cmyk, test::patternLines(cmyk, 3)});
  // The repeat count is one byte that stands for 1 to 256 lines. 600 equal lines therefore need at
  // least three groups, such as 256, 256 and 88.
  const cups_page_header2_t white = streamHeader(CUPS_CSPACE_SRGB, 3, 8, 20, 600);
  pages.push_back({white, Bytes(std::size_t{white.cupsBytesPerLine} * 600, 0xFF)});
  // Apple raster has no black colour space of one bit, so this page goes into CUPS streams alone.
  // Its 21 pixels do not fill whole bytes: they take 3, with 3 bits left over.
  if (!apple) {
    cups_page_header2_t bits = streamHeader(CUPS_CSPACE_K, 1, 1, 21, 4);
    pages.push_back({bits, test::patternLines(bits, 4)});
  }
  return pages;
}

// The lines of a page as the reader hands them out on this machine: 16-bit
// samples of a big-endian stream swapped.
Bytes machineOrder(const EncodedPage& page, bool bigEndian) {
  // Works on a copy, as the page is still needed unchanged for other comparisons.
  Bytes lines = page.lines;
  // Samples of 8 bits or less have no byte order. A swap is due when the stream and the machine
  // differ: on a little-endian machine the bytes 12 34 of a big-endian stream come back as 34 12,
  // while those of a little-endian stream stay as they are.
  if (page.header.cupsBitsPerColor == 16 &&
      bigEndian != (std::endian::native == std::endian::big)) {
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) std::swap(lines[i], lines[i + 1]);
  }
  return lines;
}

// One way to write a stream and the format the reader must report for it. name becomes part of the
// test's name.
struct FormatCase {
  const char* name;
  Stream kind;
  bool bigEndian;
  RasterFormat format;
};

// Runs the same pages through each stream format, so a difference between formats shows as one
// failing case.
class RoundTrip : public testing::TestWithParam<FormatCase> {};

TEST_P(RoundTrip, PagesComeBackAsWritten) {
  const FormatCase& c = GetParam();
  const bool apple = c.kind == Stream::kApple;
  const std::vector<EncodedPage> pages = samplePages(apple);
  const Bytes bytes = test::encodedStream(c.kind, c.bigEndian, pages);
  // Small reads as a pipe gives them, and one large one.
  for (const std::size_t chunk : {std::size_t{7}, std::size_t{1} << 20}) {
    // Reads of 7 bytes split headers, fields and pixel runs at places that have nothing to do with
    // their boundaries, so the reader has to join them. A chunk of 1 MiB instead lets one read
    // return as much as the reader asks for.
    RasterStream stream(memoryRead(bytes, chunk));
    const ReadBack r = readAll(stream);
    EXPECT_EQ(stream.format(), c.format);
    // This and the page count are assertions that stop the test, because the loop below indexes
    // both lists by the same number.
    ASSERT_EQ(r.end, RasterResult::kEnd) << r.problem;
    ASSERT_EQ(r.headers.size(), pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const cups_page_header2_t& want = pages[p].header;
      const cups_page_header2_t& got = r.headers[p];
      // An Apple page header has room for just a few settings and the reader makes up the rest of
      // the CUPS header. The two structures cannot be equal byte for byte, so the fields that
      // survive are compared one by one.
      if (apple) {
        EXPECT_STREQ(got.MediaClass, "PwgRaster");
        EXPECT_EQ(got.cupsColorSpace, want.cupsColorSpace);
        EXPECT_EQ(got.cupsBitsPerColor, want.cupsBitsPerColor);
        EXPECT_EQ(got.cupsBitsPerPixel, want.cupsBitsPerPixel);
        EXPECT_EQ(got.cupsNumColors, want.cupsNumColors);
        EXPECT_EQ(got.cupsWidth, want.cupsWidth);
        EXPECT_EQ(got.cupsHeight, want.cupsHeight);
        EXPECT_EQ(got.cupsBytesPerLine, want.cupsBytesPerLine);
        EXPECT_EQ(got.HWResolution[1], want.HWResolution[1]);
        EXPECT_EQ(got.PageSize[0], want.PageSize[0]);
        EXPECT_EQ(got.Duplex, want.Duplex);
        EXPECT_EQ(got.Tumble, want.Tumble);
        EXPECT_EQ(got.MediaPosition, want.MediaPosition);
      } else {
        // Everything a version 1 header has, or the whole header.
        const std::size_t size = c.kind == Stream::kV1 ? 420 : sizeof want;
        // The version 1 header is the first 420 bytes of the larger structure, which consists of
        // 4-byte numbers and character arrays and so has no padding that could differ.
        EXPECT_EQ(std::memcmp(&got, &want, size), 0) << "page " << p + 1;
      }
      // Apple raster is big-endian whatever the case's flag says.
      EXPECT_EQ(r.lines[p], machineOrder(pages[p], c.bigEndian || apple)) << "page " << p + 1;
    }
    // The end stays the end.
    cups_page_header2_t h;
    // Asking again after the end must neither read on nor turn into an error, and page() must keep
    // the number of the last real page.
    EXPECT_EQ(stream.readHeader(h), RasterResult::kEnd);
    EXPECT_EQ(stream.page(), static_cast<int>(pages.size()));
  }
}

// The name function feeds GoogleTest, which takes only letters, digits and underscores in test
// names and needs each one to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    testing::Values(FormatCase{"v1Big", Stream::kV1, true, RasterFormat::kCupsV1},
                    FormatCase{"v1Little", Stream::kV1, false, RasterFormat::kCupsV1},
                    FormatCase{"v2Big", Stream::kV2, true, RasterFormat::kCupsV2},
                    FormatCase{"v2Little", Stream::kV2, false, RasterFormat::kCupsV2},
                    FormatCase{"v3Big", Stream::kV3, true, RasterFormat::kCupsV3},
                    FormatCase{"v3Little", Stream::kV3, false, RasterFormat::kCupsV3},
                    FormatCase{"apple", Stream::kApple, true, RasterFormat::kApple}),
    [](const testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// Lines read past are the lines not handed out: what follows is where it was.
TEST(RasterStream, SkippedLinesAndPagesLeaveTheRestInPlace) {
  // Version 2 is compressed and version 3 is not. In the first, lines that are skipped still have
  // to be decoded to find where the next ones start; in the second their length alone tells it.
  for (const Stream kind : {Stream::kV2, Stream::kV3}) {
    const std::vector<EncodedPage> pages = samplePages(false);
    const Bytes bytes = test::encodedStream(kind, true, pages);
    RasterStream stream(memoryRead(bytes));
    cups_page_header2_t h;
    ASSERT_EQ(stream.readHeader(h), RasterResult::kOk);
    const std::size_t bpl = h.cupsBytesPerLine;
    ASSERT_EQ(stream.skipLines(4), RasterResult::kOk);  // inside a run of repeated lines
    Bytes line(bpl);
    ASSERT_EQ(stream.readLines(line.data(), 1), RasterResult::kOk);
    // After four skipped lines the next one has index 4, so its bytes run from 4 * bpl to 5 * bpl.
    EXPECT_EQ(line, Bytes(pages[0].lines.begin() + 4 * bpl, pages[0].lines.begin() + 5 * bpl));
    // The rest of page 1 and all of page 2 are left unread.
    ASSERT_EQ(stream.readHeader(h), RasterResult::kOk);
    // The first of the two calls has to pass the 15 lines left of page 1's 20, the second all 9
    // lines of page 2. Asking for a header with lines still unread is allowed.
    ASSERT_EQ(stream.readHeader(h), RasterResult::kOk);
    EXPECT_EQ(stream.page(), 3);
    Bytes third(pages[2].lines.size());
    // Here the whole page is taken in one call, unlike in readAll. It is the 16-bit page, so the
    // comparison also shows that the byte order is still right after skipping.
    ASSERT_EQ(stream.readLines(third.data(), stream.linesLeft()), RasterResult::kOk);
    EXPECT_EQ(third, machineOrder(pages[2], true));
  }
}

// libcups' own writer and reader, on the same pages: the same headers and the
// same lines.
TEST(RasterStream, ReadsWhatLibcupsWritesAsLibcupsReadsIt) {
  // The four modes cover uncompressed and compressed CUPS raster, PWG raster and Apple raster.
  for (const cups_mode_t mode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED,
                                 CUPS_RASTER_WRITE_PWG, CUPS_RASTER_WRITE_APPLE}) {
    // Built anew for each mode, since the loop below may change MediaClass in the pages. The pages
    // without the one-bit one are used because Apple raster cannot hold it.
    std::vector<EncodedPage> pages = samplePages(true);
    Bytes bytes;
    // A lambda without captures converts to the plain function pointer libcups wants, so the
    // output vector has to come in through context.
    const auto write = [](void* context, unsigned char* data, std::size_t length) -> ssize_t {
      auto* out = static_cast<Bytes*>(context);
      out->insert(out->end(), data, data + length);
      return static_cast<ssize_t>(length);
    };
    cups_raster_t* w = cupsRasterOpenIO(write, &bytes, mode);
    ASSERT_NE(w, nullptr);
    for (EncodedPage& p : pages) {
      if (mode == CUPS_RASTER_WRITE_PWG || mode == CUPS_RASTER_WRITE_APPLE) {
        std::strcpy(p.header.MediaClass, "PwgRaster");
      }
      ASSERT_TRUE(cupsRasterWriteHeader2(w, &p.header));
      ASSERT_EQ(cupsRasterWritePixels(w, p.lines.data(), static_cast<unsigned>(p.lines.size())),
                p.lines.size());
    }
    cupsRasterClose(w);

    // A read of 1000 bytes is shorter than the 1796 bytes of a CUPS page header, so such a header
    // takes at least two reads.
    const ReadBack ours = readAll(bytes, 1000);
    ASSERT_EQ(ours.end, RasterResult::kEnd) << ours.problem << " in mode " << mode;
    // Called on the spot, so that the temporary directory, the descriptor and the libcups reader
    // all end before the comparison begins.
    const auto reference = [&] {
      ReadBack r;
      test::TempDir dir;
      const int fd = open(dir.write("r", bytes).c_str(), O_RDONLY);
      cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
      cups_page_header2_t h;
      while (cupsRasterReadHeader2(in, &h)) {
        r.headers.push_back(h);
        // Widened before the multiplication, as both header fields are 32 bits and their product
        // would wrap in that width.
        Bytes lines(std::size_t{h.cupsBytesPerLine} * h.cupsHeight);
        cupsRasterReadPixels(in, lines.data(), static_cast<unsigned>(lines.size()));
        r.lines.push_back(lines);
      }
      cupsRasterClose(in);
      // cupsRasterClose leaves the descriptor open, so it is closed here as well.
      close(fd);
      return r;
    }();
    ASSERT_EQ(ours.headers.size(), reference.headers.size()) << mode;
    for (std::size_t p = 0; p < ours.headers.size(); ++p) {
      // The whole structure is compared, including fields a format does not carry. The reader must
      // therefore fill those exactly as libcups does.
      EXPECT_EQ(std::memcmp(&ours.headers[p], &reference.headers[p], sizeof ours.headers[p]), 0)
          << "page " << p + 1 << " in mode " << mode;
      // No machineOrder here: libcups swaps 16-bit samples to the machine's order too, so the two
      // results must already agree.
      EXPECT_EQ(ours.lines[p], reference.lines[p]) << "page " << p + 1 << " in mode " << mode;
    }
  }
}

// Files as Ghostscript writes them for the front ends: PWG raster in colour
// and grey, Apple raster and CUPS raster, each read as libcups reads it.
TEST(RasterStream, ReadsGhostscriptsFilesAsLibcupsDoes) {
  test::TempDir dir;
  // Two pages: a colour image (runs of every length) with a red square, and
  // a blue square on white.
  const std::string ps =
      dir.write("doc.ps",
                "%!PS\n"
                "/s 192 string def 0 1 191 { dup 13 mul 256 mod s 3 1 roll put } for\n"
                "gsave 2 2 translate 20 14 scale\n"
                "64 48 8 [64 0 0 48 0 0] {s} false 3 colorimage grestore\n"
                "1 0 0 setrgbcolor 1 1 5 5 rectfill showpage\n"
                "0 0 1 setrgbcolor 3 3 6 6 rectfill showpage\n");
  // Ghostscript's arguments for one output device, with the format the reader should recognise in
  // the file.
  struct Device {
    const char* args;
    RasterFormat format;
  };
  // Colour space 19 is sRGB and 18 is sGray in the CUPS enumeration. PWG raster is expected as
  // version 2 because it uses that version's compressed layout.
  const Device devices[] = {
      {"-sDEVICE=pwgraster -dcupsColorSpace=19", RasterFormat::kCupsV2},
      {"-sDEVICE=pwgraster -dcupsColorSpace=18", RasterFormat::kCupsV2},
      {"-sDEVICE=urf -dcupsColorSpace=19", RasterFormat::kApple},
      {"-sDEVICE=cups -dcupsColorSpace=19", RasterFormat::kCupsV3},
  };
  for (const Device& d : devices) {
    // The same file name serves each device in turn. That works because both readers are done with
    // the file before the next round overwrites it.
    const std::string out = dir.file("out");
    // 230 x 170 pixels at 600 dpi are 27.6 x 20.4 points. The image, which reaches from 2,2 to
    // 22,16, and both squares fit on such a page.
    const std::string command = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -g230x170 ") +
                                d.args + " -dcupsBitsPerColor=8 -sOutputFile=" + out + " " + ps +
                                " >/dev/null 2>&1";
    // A missing or failing Ghostscript stops the test here, and the command is printed because its
    // own output is discarded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes bytes = test::readFile(out);

    RasterStream stream(memoryRead(bytes, 4096));
    const ReadBack ours = readAll(stream);
    EXPECT_EQ(stream.format(), d.format) << d.args;
    ASSERT_EQ(ours.end, RasterResult::kEnd) << ours.problem;
    const int fd = open(out.c_str(), O_RDONLY);
    cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    // Declared outside the loop so that the number of pages libcups found can be checked after it.
    std::size_t page = 0;
    for (; cupsRasterReadHeader2(in, &h); ++page) {
      // Guards the index below in case libcups finds more pages than the reader did.
      ASSERT_LT(page, ours.headers.size()) << d.args;
      EXPECT_EQ(std::memcmp(&ours.headers[page], &h, sizeof h), 0) << d.args << " page " << page;
      Bytes lines(std::size_t{h.cupsBytesPerLine} * h.cupsHeight);
      cupsRasterReadPixels(in, lines.data(), static_cast<unsigned>(lines.size()));
      EXPECT_EQ(ours.lines[page], lines) << d.args << " page " << page;
      EXPECT_EQ(h.cupsWidth, 230u);
    }
    cupsRasterClose(in);
    close(fd);
    // Without this check a libcups reader that stopped at once would compare nothing and the test
    // would still pass.
    EXPECT_EQ(page, 2u) << d.args;
    EXPECT_EQ(ours.headers.size(), 2u) << d.args;
  }
}

// A header spoiled in the stream's bytes: each is refused with its reason,
// before any line of it is read.
struct BadHeader {
  // spoil gets the whole stream and the offset of the header to damage. It is a std::function
  // because the helpers below return lambdas that capture a field's offset and value.
  const char* name;
  Stream kind;
  std::function<void(Bytes& stream, std::size_t headerAt)> spoil;
  const char* problem;  // a part of the one line that says why
};

#define QV_AT(field) offsetof(cups_page_header2_t, field)

// Writes big-endian, which must match the byte order in which MalformedHeader encodes its streams.
// The offset is counted from the start of the page header, not of the stream.
auto word(std::size_t offset, uint32_t v) {
  return [=](Bytes& s, std::size_t h) { test::setWord(s, h, offset, v, true); };
}
// Copies the float's bits into a word unchanged, so that NaN, infinity and negative numbers reach
// the stream as they are.
auto real(std::size_t offset, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return word(offset, bits);
}
// Sets one raw byte of a big-endian Apple header. Byte 12 is the top byte of the width, so 1 there
// turns 64 into 0x01000040, or 16777280. Byte 22 is the second lowest of the resolution, so 0x10
// turns 600 (0x0258) into 0x1058, or 4184.
auto appleByte(std::size_t offset, uint8_t v) {
  return [=](Bytes& s, std::size_t h) { s[h + offset] = v; };
}

class MalformedHeader : public testing::TestWithParam<BadHeader> {};

TEST_P(MalformedHeader, RefusedWithItsReason) {
  const BadHeader& c = GetParam();
  // 64 pixels of 3 bytes give the 192-byte lines that some of the expected messages quote.
  const cups_page_header2_t h = streamHeader(CUPS_CSPACE_SRGB, 3, 8, 64, 8);
  // The second page is spoiled: the first reads as it should.
  const std::vector<EncodedPage> pages = {{h, test::patternLines(h)}, {h, test::patternLines(h)}};
  test::StreamLayout layout;
  Bytes bytes = test::encodedStream(c.kind, true, pages, &layout);
  // headerAt was filled in while encoding. Index 1 is the second page, hence the "Page 2" in the
  // expected messages.
  c.spoil(bytes, layout.headerAt[1]);
  RasterStream stream(memoryRead(bytes));
  const ReadBack r = readAll(stream);
  EXPECT_EQ(r.end, RasterResult::kMalformed);
  // The good first page must have been handed out and the spoiled header must not, so that no
  // caller sizes a buffer from it.
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
  EXPECT_TRUE(r.problem.starts_with("Page 2 has a malformed raster header: ") ||
              r.problem.starts_with("Page 2 cannot be printed: "))
      << r.problem;
  EXPECT_EQ(r.problem.find('\n'), std::string::npos);
  // Nothing more is read.
  cups_page_header2_t again;
  // A malformed header is final: another call repeats the result instead of looking for a page
  // further on.
  EXPECT_EQ(stream.readHeader(again), RasterResult::kMalformed);
}

// When several limits are broken, the expected text also fixes which is reported. A width of
// 1000000 exceeds 9000 pixels, yet the message is about the 192-byte line, so the line's length is
// checked before the size limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedHeader,
    testing::Values(
        BadHeader{"duplex", Stream::kV2, word(QV_AT(Duplex), 2), "Duplex is 2 (0 to 1 only)"},
        BadHeader{"jog", Stream::kV2, word(QV_AT(Jog), 4), "Jog is 4 (0 to 3 only)"},
        BadHeader{"cutMedia", Stream::kV3, word(QV_AT(CutMedia), 0xFFFFFFFF),
                  "CutMedia is 4294967295"},
        BadHeader{"order", Stream::kV1, word(QV_AT(cupsColorOrder), 3), "cupsColorOrder is 3"},
        BadHeader{"tumble", Stream::kV2, word(QV_AT(Tumble), 0x80000000u), "Tumble is"},
        BadHeader{"spaceGap", Stream::kV2, word(QV_AT(cupsColorSpace), 21),
                  "unknown colour space 21"},
        BadHeader{"spacePastLast", Stream::kV2, word(QV_AT(cupsColorSpace), 63),
                  "unknown colour space 63"},
        BadHeader{"colours", Stream::kV2, word(QV_AT(cupsNumColors), 1),
                  "1 colours in colour space 19, which has 3"},
        BadHeader{"depth", Stream::kV3, word(QV_AT(cupsBitsPerColor), 3), "depth of 3 bits"},
        BadHeader{"pixelBits", Stream::kV2, word(QV_AT(cupsBitsPerPixel), 16), "pixels of 16 bits"},
        BadHeader{"pixelBitsHuge", Stream::kV2, word(QV_AT(cupsBitsPerPixel), 248),
                  "pixels of 248 bits"},
        BadHeader{"noResolution", Stream::kV2, word(QV_AT(HWResolution), 0),
                  "resolution 0x600 dpi"},
        BadHeader{"highResolution", Stream::kV2, word(QV_AT(HWResolution) + 4, 2401),
                  "raster resolution 600x2401 dpi (at most 2400)"},
        BadHeader{"noWidth", Stream::kV3, word(QV_AT(cupsWidth), 0), "raster size 0x8"},
        BadHeader{"tooTall", Stream::kV2, word(QV_AT(cupsHeight), 9001),
                  "raster size 64x9001 pixels (at most 9000x9000"},
        BadHeader{"hugeTall", Stream::kV2, word(QV_AT(cupsHeight), 0xFFFFFFFF),
                  "raster size 64x4294967295"},
        BadHeader{"widerThanItsLine", Stream::kV2, word(QV_AT(cupsWidth), 1000000),
                  "raster line of 192 bytes where 1000000 pixels need 3000000"},
        BadHeader{"lineOverflow", Stream::kV2,
                  [](Bytes& s, std::size_t h) {
                    // Width times bits is more than 32 bits hold.
                    test::setWord(s, h, QV_AT(cupsWidth), 0x80000000u, true);
                    // 2147483648 pixels of 24 bits are 51539607552 bits, an exact multiple of 2 to
                    // the 32nd. A 32-bit product would be 0 and would make any line look long
                    // enough. Computed wider, it is the 6442450944 bytes of the message.
                    test::setWord(s, h, QV_AT(cupsBytesPerLine), 0x80000000u, true);
                  },
                  "raster line of 2147483648 bytes where 2147483648 pixels need 6442450944"},
        BadHeader{"pageSize", Stream::kV2, word(QV_AT(PageSize) + 4, 1081),
                  "page size, margin or imaging box of 1081 points"},
        BadHeader{"box", Stream::kV3, word(QV_AT(ImagingBoundingBox) + 12, 0xFFFFFFF0u),
                  "imaging box of 4294967280 points"},
        BadHeader{"nanBox", Stream::kV2, real(QV_AT(cupsImagingBBox), NAN), "imaging box"},
        BadHeader{"infinitePage", Stream::kV2, real(QV_AT(cupsPageSize) + 4, INFINITY), "inf"},
        BadHeader{"negativeBox", Stream::kV2, real(QV_AT(cupsImagingBBox) + 8, -1.0f), "-1.0"},
        BadHeader{"hugeBox", Stream::kV2, real(QV_AT(cupsImagingBBox) + 12, 1e30f),
                  "cannot be printed: page size or imaging box of"},
        BadHeader{"appleSpace", Stream::kApple, appleByte(1, 7),
                  "unknown Apple raster colour space 7"},
        BadHeader{"appleBits", Stream::kApple, appleByte(0, 12), "pixels of 12 bits for 3 colours"},
        BadHeader{"appleNoBits", Stream::kApple, appleByte(0, 0), "pixels of 0 bits"},
        BadHeader{"appleDuplex", Stream::kApple, appleByte(2, 4),
                  "unknown Apple raster duplex mode 4"},
        BadHeader{"appleWide", Stream::kApple, appleByte(12, 1),
                  "raster size 16777280x8 pixels (at most 9000x9000"},
        BadHeader{"appleResolution", Stream::kApple, appleByte(22, 0x10),
                  "raster resolution 4184x4184 dpi"}),
    [](const testing::TestParamInfo<BadHeader>& i) { return std::string(i.param.name); });

// A header of every enumerated field one past its last value: each is
// refused, by its name.
TEST(RasterStream, EveryEnumeratedFieldIsCheckedBeforeItIsStored) {
  // One colour matters here: cupsColorOrder 2 stores each colour as a plane of its own, which with
  // one colour still means 2 lines. The 16 bytes of pixels thus fill the page for the accepted
  // values as well.
  const cups_page_header2_t h = streamHeader(CUPS_CSPACE_SW, 1, 8, 8, 2);
  struct Field {
    std::size_t offset;
    uint32_t value;  // one past the enumeration's last
    const char* problem;
  };
  const Field fields[] = {
      {QV_AT(AdvanceMedia), 5, "AdvanceMedia is 5"},
      {QV_AT(Collate), 2, "Collate is 2"},
      {QV_AT(CutMedia), 5, "CutMedia is 5"},
      {QV_AT(Duplex), 2, "Duplex is 2"},
      {QV_AT(InsertSheet), 2, "InsertSheet is 2"},
      {QV_AT(Jog), 4, "Jog is 4"},
      {QV_AT(LeadingEdge), 4, "LeadingEdge is 4"},
      {QV_AT(ManualFeed), 2, "ManualFeed is 2"},
      {QV_AT(MirrorPrint), 2, "MirrorPrint is 2"},
      {QV_AT(NegativePrint), 2, "NegativePrint is 2"},
      {QV_AT(Orientation), 4, "Orientation is 4"},
      {QV_AT(OutputFaceUp), 2, "OutputFaceUp is 2"},
      {QV_AT(Separations), 2, "Separations is 2"},
      {QV_AT(TraySwitch), 2, "TraySwitch is 2"},
      {QV_AT(Tumble), 2, "Tumble is 2"},
      {QV_AT(cupsColorOrder), 3, "cupsColorOrder is 3"},
  };
  for (const Field& f : fields) {
    test::StreamLayout layout;
    // Encoded little-endian, so the setWord calls below pass false where word() passes true.
    Bytes bytes = test::encodedStream(Stream::kV3, false, {{h, Bytes(16, 0x80)}}, &layout);
    // One less is still taken.
    test::setWord(bytes, layout.headerAt[0], f.offset, f.value - 1, false);
    // Reaching kEnd means the header was taken and the lines after it were still found. The
    // accepted value is then overwritten in the same bytes, so the field alone makes the
    // difference.
    EXPECT_EQ(readAll(bytes).end, RasterResult::kEnd) << f.problem;
    test::setWord(bytes, layout.headerAt[0], f.offset, f.value, false);
    const ReadBack r = readAll(bytes);
    EXPECT_EQ(r.end, RasterResult::kMalformed) << f.problem;
    EXPECT_NE(r.problem.find(f.problem), std::string::npos) << r.problem;
  }
}

// Where a stream ends tells what it is: nothing, not a raster stream, cut
// inside a header or a page, or a clean end between pages.
TEST(RasterStream, CutsAreToldFromACleanEnd) {
  for (const Stream kind : {Stream::kV2, Stream::kV3, Stream::kApple}) {
    const cups_page_header2_t h = streamHeader(CUPS_CSPACE_SRGB, 3, 8, 40, 6);
    test::StreamLayout layout;
    const Bytes bytes = test::encodedStream(
        kind, false, {{h, test::patternLines(h)}, {h, test::patternLines(h)}}, &layout);
    struct Cut {
      // How many bytes of the stream are kept. pages counts the headers handed out, so a page
      // whose header is whole counts even when its lines are cut.
      std::size_t length;
      RasterResult end;
      std::size_t pages;
      const char* problem;
    };
    const std::size_t page2 = layout.headerAt[1];
    // No bytes at all is a clean end, but 3 bytes are fewer than the 4 that identify a stream and
    // so are malformed. Around the second header one byte decides: page2 - 1 lacks the last byte
    // of page 1, page2 ends between pages, and page2 + 1 has begun a header.
    const std::vector<Cut> cuts = {
        {0, RasterResult::kEnd, 0, ""},
        {3, RasterResult::kMalformed, 0, "The input is not a raster stream"},
        {layout.headerAt[0] + 10, RasterResult::kCut, 0,
         "The raster stream ends inside the header of page 1"},
        {layout.linesAt[0], RasterResult::kCut, 1, "The raster stream ends inside page 1"},
        {page2 - 1, RasterResult::kCut, 1, "The raster stream ends inside page 1"},
        {page2, RasterResult::kEnd, 1, ""},
        {page2 + 1, RasterResult::kCut, 1, "The raster stream ends inside the header of page 2"},
        {bytes.size() - 1, RasterResult::kCut, 2, "The raster stream ends inside page 2"},
        {bytes.size(), RasterResult::kEnd, 2, ""},
    };
    for (const Cut& cut : cuts) {
      // A named copy, since the memory reader refers to it for as long as the reading lasts.
      const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut.length));
      const ReadBack r = readAll(part);
      EXPECT_EQ(r.end, cut.end) << cut.length << ": " << r.problem;
      EXPECT_EQ(r.headers.size(), cut.pages) << cut.length;
      // Compared whole and not searched for a part, so a clean end must leave the text empty.
      EXPECT_EQ(r.problem, cut.problem) << cut.length;
    }
  }
  // A stream without pages is just the Apple file header, 12 bytes of signature and page count.
  // Ten of them hold the full signature but half the count, so this is a cut and not an unknown
  // format.
  const Bytes apple = test::encodedStream(Stream::kApple, true, {});
  const ReadBack fileHeader = readAll(Bytes(apple.begin(), apple.begin() + 10));
  EXPECT_EQ(fileHeader.end, RasterResult::kCut);
  EXPECT_EQ(fileHeader.problem, "The raster stream ends inside its file header");
  // The first four bytes match the Apple signature and the word goes wrong after them. All 12
  // bytes are there, so it has to be refused for its content, not for its length.
  const ReadBack notApple = readAll(Bytes{'U', 'N', 'I', 'R', 'A', 'T', 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(notApple.end, RasterResult::kMalformed);
}

// A document that says how many pages it has and ends cleanly before its
// last has lost pages.
TEST(RasterStream, PagesAnnouncedButMissingAreACut) {
  const cups_page_header2_t h = streamHeader(CUPS_CSPACE_SW, 1, 8, 8, 2);
  const Bytes lines(16, 0x33);
  // The last argument is the page count put into the file header: 3 where one page follows. With a
  // count of 1 the same page ends cleanly below.
  const ReadBack apple =
      readAll(test::encodedStream(Stream::kApple, true, {{h, lines}}, nullptr, 3));
  EXPECT_EQ(apple.end, RasterResult::kCut);
  EXPECT_EQ(apple.problem, "The raster stream ends after page 1 of the 3 it announces");
  EXPECT_EQ(readAll(test::encodedStream(Stream::kApple, true, {{h, lines}}, nullptr, 1)).end,
            RasterResult::kEnd);

  cups_page_header2_t pwg = h;
  std::strcpy(pwg.MediaClass, "PwgRaster");
  // The page count is believed because MediaClass marks the stream as PWG raster. The CUPS page
  // further down carries the same number without that mark and must end cleanly.
  pwg.cupsInteger[0] = 2;  // TotalPageCount
  const ReadBack cut = readAll(test::encodedStream(Stream::kV2, true, {{pwg, lines}}));
  EXPECT_EQ(cut.end, RasterResult::kCut);
  EXPECT_EQ(cut.problem, "The raster stream ends after page 1 of the 2 it announces");
  // In CUPS raster the integer is the driver's own.
  cups_page_header2_t cups = h;
  cups.cupsInteger[0] = 2;
  EXPECT_EQ(readAll(test::encodedStream(Stream::kV2, true, {{cups, lines}})).end,
            RasterResult::kEnd);
}

// Compressed lines that do not fit their page.
TEST(RasterStream, RunsAndRepeatsPastTheirLineOrPageAreMalformed) {
  // 10 pixels of 3 bytes are lines of 30 bytes, and the page has 3 of them. The cases below count
  // against these two limits.
  const cups_page_header2_t h = streamHeader(CUPS_CSPACE_SRGB, 3, 8, 10, 3);
  struct Case {
    Bytes data;
    const char* problem;
  };
  // Each group starts with its line count less one. A following byte up to 127 repeats one pixel
  // that many times plus one, 128 fills the rest of the line, and a higher byte n is followed by
  // 257 - n separate pixels. So 8 gives 9 pixels and 0xFF gives 2 more, 11 in a line of 10.
  const Case cases[] = {
      {{0, 10, 1, 2, 3}, "line 1 has a run past its end"},                         // 11 pixels
      {{0, 8, 1, 2, 3, 0xFF, 1, 2, 3, 4, 5, 6}, "line 1 has a run past its end"},  // 9 + 2
      {{0, 128, 3, 128}, "line 2 repeats past the page's end"},  // lines 2 to 5 of 3
      {{3, 128}, "line 1 repeats past the page's end"},          // 4 lines of 3
  };
  for (const Case& c : cases) {
    // With no pages this is just the opening of the stream. Header and data are appended by hand
    // because the encoder produces runs that fit.
    Bytes bytes = test::encodedStream(Stream::kV2, true, {});
    const Bytes header = test::cupsHeaderBytes(h, true, false);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    const ReadBack r = readAll(bytes);
    EXPECT_EQ(r.end, RasterResult::kMalformed) << c.problem;
    EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
  }
  // A fill to the end of the line, and line repeats to the page's last line.
  Bytes bytes = test::encodedStream(Stream::kV2, true, {});
  const Bytes header = test::cupsHeaderBytes(h, true, false);
  bytes.insert(bytes.end(), header.begin(), header.end());
  // The first line is two pixels of 9 8 7 and then a fill for the other eight. The next group, 1
  // and 128, is two lines that are all fill. Together they reach exactly the third and last line.
  for (uint8_t b : {0, 1, 9, 8, 7, 128, 1, 128}) bytes.push_back(b);
  const ReadBack r = readAll(bytes);
  ASSERT_EQ(r.end, RasterResult::kEnd) << r.problem;
  // Three lines of 30 bytes. Filled pixels are white, which is 0xFF in sRGB, so only the first 6
  // bytes differ.
  Bytes want(90, 0xFF);
  for (int i = 0; i < 6; ++i) want[i] = static_cast<uint8_t>(i % 3 == 0 ? 9 : i % 3 == 1 ? 8 : 7);
  EXPECT_EQ(r.lines[0], want);
}

TEST(RasterStream, AFailedReadIsNotAnEnd) {
  const cups_page_header2_t h = streamHeader(CUPS_CSPACE_SW, 1, 8, 8, 2);
  const Bytes bytes = test::encodedStream(Stream::kV3, true, {{h, Bytes(16, 1)}});
  // Counts the reads, because only the first may succeed. The lambda refers to this variable and
  // to bytes, so both are declared before the stream.
  std::size_t calls = 0;
  RasterStream stream([&](uint8_t* buffer, std::size_t length) -> long {
    if (calls++ > 0) {
      // errno is set right before the failure is returned, since the reader's message takes its
      // reason from it.
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min<std::size_t>(length, 4 + 1796);  // the header only
    std::memcpy(buffer, bytes.data(), n);
    return static_cast<long>(n);
  });
  const ReadBack r = readAll(stream);
  // Kept apart from kCut: the input may be complete, but it could not be read.
  EXPECT_EQ(r.end, RasterResult::kFailed);
  EXPECT_EQ(r.problem, "The raster stream could not be read: Input/output error");
}

// A pipe that has nothing to read: the read gives up once asked to.
TEST(RasterStream, DescriptorReadGivesUpWhileAPipeWaits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Three of the four bytes that identify a stream, so open() has to wait for one more.
  ASSERT_EQ(write(fds[1], "RaS", 3), 3);
  // Counts how often the waiting read asks whether to give up. The answer is yes from the third
  // time on.
  int asked = 0;
  RasterStream stream(descriptorRead(
      fds[0], [&] { return ++asked >= 3; }, 10));
  // A steady clock, so that a change of the system time cannot upset the limit below.
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(stream.open(), RasterResult::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  // Exactly three: once told to give up, the read does not ask again or retry.
  EXPECT_EQ(asked, 3);
  // Bytes that arrived before giving up are counted even though open() failed.
  EXPECT_EQ(stream.bytesRead(), 3u);
  close(fds[0]);
  // The writing end stays open until here on purpose. Closed earlier, it would give the reader an
  // end of input after 3 bytes instead of a wait.
  close(fds[1]);
}

}  // namespace
}  // namespace qv
