// The built qvpdl-inspect on job files: exit status, the summary text, the
// one-line verdict on a damaged job, JSON, and the pictures it writes.
#include <gtest/gtest.h>

#include "inspect/job_builder.h"
#include "inspect/summary.h"

#ifdef QV_INSPECT

namespace qv {
namespace {

using test::Bytes;

// 64 x 4 pixels: K in rows 0-1 (half the page), C on a quarter of row 3.
Bytes sampleJob() {
  // Each row is 8 bytes, one bit per pixel for a width of 64. The page has 64 x 4 = 256 pixels,
  // the figure every coverage below is divided by.
  test::JobBuilder b;
  b.header().beginPage().beginImage(64, 4);
  // Two full rows ink 2 x 64 = 128 pixels, and 128 / 256 gives the 50.00% the summary must show
  // for K.
  b.rows(kPlaneK, 0, {Bytes(8, 0xFF), Bytes(8, 0xFF)});
  // 0x0F sets 4 of 8 bits, so the row has 8 x 4 = 32 inked pixels: 32 / 256 = 12.50%. The block
  // starts at row 3, the last of the page.
  b.rows(kPlaneC, 3, {Bytes(8, 0x0F)});
  b.endPage().trailer();
  return b.bytes();
}

const std::string kProgram = QV_INSPECT;

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(Program, SummaryOfAValidJob) {
  test::TempDir dir;
  const Bytes job = sampleJob();
  const std::string path = dir.write("job.qvpdl", job);
  // The single quotes keep each path one argument even if it holds a space.
  const test::RunResult r = test::run("'" + kProgram + "' '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole text is compared, so a change of wording, spacing or plane order fails here. Only
  // the size is computed, to let the sample job change length. M and Y are listed although they
  // have no blocks.
  EXPECT_EQ(text(r.out), "job: " + std::to_string(job.size()) +
                             " bytes, 1 page\n"
                             "PJL: ECONOMODE=OFF RENDERMODE=COLOR COLORADAPT=OFF LESSPAPERCURL=OFF "
                             "FIXINTENSITYUP=OFF APTMODE=OFF RESOLUTION=600\n"
                             "page 1: source Tray1, size A4, type dRegular, simplex, copies 1\n"
                             "  image 64 x 4, 1 bit per pixel, colour, 4 rows\n"
                             "  C: 1 block, 1 inked rows, coverage 12.50%\n"
                             "  M: 0 blocks, 0 inked rows, coverage 0.00%\n"
                             "  Y: 0 blocks, 0 inked rows, coverage 0.00%\n"
                             "  K: 1 block, 2 inked rows, coverage 50.00%\n");

  // The same from standard input.
  const test::RunResult piped = test::run("'" + kProgram + "'", path);
  EXPECT_EQ(piped.status, 0);
  // Equal output also means the summary can't name the file it read.
  EXPECT_EQ(piped.out, r.out);
}

TEST(Program, DamagedJobGivesOneLineAndStatus1) {
  test::TempDir dir;
  Bytes job = sampleJob();
  // 2 + 9 + 9 = 20 bytes: one each for CloseDataSource and EndSession, nine for each UEL. What is
  // left stops exactly after the page's end, hence "between pages" in the verdict.
  job.resize(job.size() - 20);  // the trailer: CloseDataSource, EndSession, two UELs
  const test::RunResult r = test::run("'" + kProgram + "' '" + dir.write("cut", job) + "'");
  EXPECT_EQ(r.status, 1);
  // A damaged job gets no partial summary; the verdict on standard error is all there is.
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "offset " + std::to_string(job.size()) + ": input ends between pages\n");
}

TEST(Program, UsageAndUnreadableFilesGiveStatus2) {
  test::TempDir dir;
  // One command line per entry: a missing file, an unknown option, --png without its value, a
  // resolution on either side of the accepted range (600 is used further down), options refused on
  // their own or together, and two file names. The explicit std::string gives the braced list a
  // single element type.
  for (const std::string& args :
       {"'" + dir.file("missing") + "'", std::string("--frobnicate"), std::string("--png"),
        std::string("--dpi 0 --png x"), std::string("--dpi 601 --png x"), std::string("--planes"),
        std::string("--dump --json"), std::string("--raw"), std::string("a b")}) {
    const test::RunResult r = test::run("'" + kProgram + "' " + args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("qvpdl-inspect: "), std::string::npos) << args;
  }
}

TEST(Program, JsonDumpAndPictures) {
  test::TempDir dir;
  const std::string path = dir.write("job.qvpdl", sampleJob());
  const test::RunResult json = test::run("'" + kProgram + "' --json '" + path + "'");
  EXPECT_EQ(json.status, 0);
  const std::string j = text(json.out);
  EXPECT_NE(j.find("\"valid\": true"), std::string::npos) << j;
  EXPECT_NE(j.find("\"APTMODE\": \"OFF\""), std::string::npos) << j;
  // The ink is a count of pixels, 2 rows x 64 = 128; coverage has six decimals here and two in the
  // summary.
  EXPECT_NE(j.find("\"K\": {\"number\": 0, \"blocks\": 1, \"rows\": 2, \"inkedRows\": 2, \"ink\": "
                   "128, \"coverage\": 50.000000}"),
            std::string::npos)
      << j;

  const test::RunResult dump = test::run("'" + kProgram + "' --dump '" + path + "'");
  EXPECT_EQ(dump.status, 0);
  const std::string d = text(dump.out);
  // rfind from position 0 can match only at the start, so this tests a prefix. The UEL takes bytes
  // 0 to 8, which puts the PJL at 9.
  EXPECT_EQ(d.rfind("       0  UEL\n       9  PJL @PJL \n", 0), 0u) << d;
  // The cyan block: one row, starting at row 3.
  EXPECT_NE(d.find("  ReadImage StartLine=3 BlockHeight=1 CompressMode=1 VendorParam=1\n"),
            std::string::npos)
      << d;

  // The program adds the page number and, with --planes, a letter for the plane to this prefix.
  const std::string prefix = dir.file("page");
  const test::RunResult png =
      test::run("'" + kProgram + "' --png '" + prefix + "' --dpi 300 --planes '" + path + "'");
  EXPECT_EQ(png.status, 0) << png.err;
  for (const char* suffix : {"-1.png", "-1-c.png", "-1-m.png", "-1-y.png", "-1-k.png"}) {
    const Bytes file = test::readFile(prefix + suffix);
    // This must be an ASSERT: with fewer than 8 bytes, begin() + 8 below would run past the end.
    ASSERT_GT(file.size(), 8u) << suffix;
    // The eight-byte signature that opens every PNG file.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
        << suffix;
  }
}

// A cancelled job has a status of its own, and its report says where the
// cancel cut it.
TEST(Program, CancelledJobIsNeitherValidNorDamaged) {
  test::TempDir dir;
  test::JobBuilder b;
  b.header().beginPage().beginImage(64, 4).rows(kPlaneK, 0, {Bytes(8, 0xFF)}).endPage();
  // Page 2 is left open, with no endPage, so that the cancel falls inside it.
  b.beginPage().beginImage(64, 4).rows(kPlaneK, 0, {Bytes(8, 0xFF)});
  // Taken before the zeros are added: the reported offset is where the page's own data stops, not
  // where the job ends.
  const std::size_t cut = b.bytes().size();
  // The same ending the front end's cancel test expects of a cancelled job: 5768 zeros, then the
  // trailer.
  b.raw(Bytes(5768, 0)).trailer();
  const Bytes job = b.bytes();
  const std::string path = dir.write("job.qvpdl", job);
  const test::RunResult summary = test::run("'" + kProgram + "' '" + path + "'");
  EXPECT_EQ(summary.status, 3);
  // Only the first line is compared. Page 2 is not in the count, which stays at 1 page.
  EXPECT_EQ(text(summary.out).substr(0, text(summary.out).find('\n')),
            "job: " + std::to_string(job.size()) +
                " bytes, 1 page, cancelled inside page 2 (at offset " + std::to_string(cut) +
                ", then the cancel's zero bytes and trailer)");
  // Unlike a damaged job, a cancelled one gives both a summary and a line on standard error.
  EXPECT_EQ(summary.err, "offset " + std::to_string(cut) +
                             ": the job was cancelled inside page 2; it is whole up to there\n");
  const test::RunResult json = test::run("'" + kProgram + "' --json '" + path + "'");
  EXPECT_EQ(json.status, 3);
  const std::string j = text(json.out);
  // A prefix test again, which fixes the order and layout of the first four keys.
  EXPECT_EQ(j.rfind("{\n  \"valid\": false,\n  \"cancelled\": true,\n  \"cancelledAt\": " +
                        std::to_string(cut) + ",\n  \"cancelledIn\": \"page\",\n",
                    0),
            0u)
      << j;
  EXPECT_EQ(test::run("'" + kProgram + "' --dump '" + path + "'").status, 3);
  // A valid job carries the key too, so a reader of the JSON need not handle its absence.
  EXPECT_NE(text(test::run("'" + kProgram + "' --json '" + dir.write("ok", sampleJob()) + "'").out)
                .find("\"cancelled\": false"),
            std::string::npos);
}

// A turned page says so in the summary and the JSON; its picture is drawn
// as the sheet reads, and with --raw in stream order, which for a page not
// turned is the same picture.
TEST(Program, TurnedPagesAreSaidAndDrawnUprightUnlessRaw) {
  test::TempDir dir;
  test::JobBuilder b;
  b.header();
  // The two pages differ in these bits alone, so any difference between their pictures comes from
  // the turn.
  for (const uint8_t bits : {0, 3}) {
    b.device.orientationBits = bits;
    b.beginPage().beginImage(64, 4);
    // Ink in the first of four rows only: a page that looked the same both ways up could not show
    // whether it was turned.
    b.rows(kPlaneK, 0, {Bytes(8, 0xFF)});
    b.endPage();
  }
  b.trailer();
  const std::string path = dir.write("job.qvpdl", b.bytes());
  const std::string summary = text(test::run("'" + kProgram + "' '" + path + "'").out);
  EXPECT_NE(summary.find("page 1: source Tray1, size A4, type dRegular, simplex, copies 1\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("page 2: source Tray1, size A4, type dRegular, simplex, copies 1, turned "
                         "(sent bottom-up, drawn upright)\n"),
            std::string::npos)
      << summary;
  const std::string json = text(test::run("'" + kProgram + "' --json '" + path + "'").out);
  // The + 1 steps past the first match, so this finds the second "offset" key, from which the
  // search for page 2's "turned" starts.
  const std::size_t second = json.find("\"offset\"", json.find("\"offset\"") + 1);
  EXPECT_NE(json.find("\"turned\": false"), std::string::npos);
  // The first true value must be the first "turned" after that point, which rules out page 1 being
  // marked as turned.
  EXPECT_EQ(json.find("\"turned\": true"), json.find("\"turned\"", second)) << json;

  const std::string sheet = dir.file("sheet"), raw = dir.file("raw");
  // ASSERT, as the comparisons below need the pictures of both runs.
  ASSERT_EQ(test::run("'" + kProgram + "' --png '" + sheet + "' --dpi 600 '" + path + "'").status,
            0);
  ASSERT_EQ(
      test::run("'" + kProgram + "' --png '" + raw + "' --raw --dpi 600 '" + path + "'").status, 0);
  EXPECT_EQ(test::readFile(sheet + "-1.png"), test::readFile(raw + "-1.png"));
  EXPECT_NE(test::readFile(sheet + "-2.png"), test::readFile(raw + "-2.png"));
  // Page 2 as the sheet reads is page 1 the other way up.
  EXPECT_NE(test::readFile(sheet + "-2.png"), test::readFile(sheet + "-1.png"));
  // In stream order both pages have their ink in the first row, so the raw pictures match byte for
  // byte.
  EXPECT_EQ(test::readFile(raw + "-2.png"), test::readFile(raw + "-1.png"));
}

}  // namespace
}  // namespace qv

#endif  // QV_INSPECT
