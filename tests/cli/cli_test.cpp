// Whole-program runs of the filter: exit status, standard error and standard
// output, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/test_util.h"
#include "inspect/job_reader.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

// Ends inside the printer's section, so a setting appended to it belongs to that section. It names
// no paper, and the filter then looks for A4, as the expected messages show.
constexpr char kRc[] = "[qvc510]\nQVResolution=Normal\n";
// Four words come before the first paper, then each paper has a name and its printable width and
// height. The test pages are 64 by 10 pixels to match A4.
constexpr char kPaperInfo[] = "PaperInfo 1 600dpi test\nA4: 64 10\nLetter: 32 4\n";
// Expected in the Normal runs that get as far as a page, since the test folders hold no such file.
// It is only a notice: the run goes on and can still end with status 0.
constexpr char kNoCacheInfo[] = "INFO: Open LUT file 0600-k_cache09.bin failed!\n";
constexpr char kReady[] = "INFO: The printer is ready to print.\n";

struct CliCase {
  const char* name;
  // Pasted unquoted into a shell command, so spaces separate arguments and shell characters would
  // take effect.
  const char* args;       // after the program name; rc, pi, page and pages name files in the folder
  const char* stdinFile;  // in the folder, or "" for /dev/null
  int status;
  const char* err;
  bool output;  // whether anything is printed
};

class CliTest : public testing::TestWithParam<CliCase> {};

// Each case gets the whole set of files in a new folder and picks from them by name in its
// arguments, so the cases cannot affect each other.
TEST_P(CliTest, ExitStatusMessagesAndOutput) {
  const CliCase& c = GetParam();
  TempDir dir;
  dir.write("rc", kRc);
  dir.write("pi", kPaperInfo);
  // A setting stands before the first section, which makes the file malformed and gives status 5.
  dir.write("badrc", "Copies=2\n[qvc510]\n");
  dir.write("badpi", "a b c d A4: x y\n");
  // The numbers are well formed, unlike those in badpi, so the file is read and the width itself
  // is refused: status 12 instead of 6.
  dir.write("wide.pi", "a b c d A4: 23041 10\n");
  dir.write("page", test::ppmPage(64, 10));
  dir.write("pages", test::concat({test::ppmPage(64, 10), test::ppmPage(64, 10)}));
  // The extra newline makes the filter look for a third header. That failure is reported, yet the
  // two pages are printed and the status is 0. A bad first header, with no page before it, gives
  // status 1.
  dir.write("pagesthenjunk",
            test::concat({test::ppmPage(64, 10), test::ppmPage(64, 10), test::toBytes("\n")}));
  // P3 is the text form of PPM. The filter takes the binary P6 form, so this fails at the first
  // header.
  dir.write("badheader", "P3\n64 10\n255\n");
  dir.write("empty", "");
  // Without a file the filter reads /dev/null, so a case that gets as far as its input finds it
  // empty and cannot wait for the test runner's own.
  const std::string in = *c.stdinFile ? dir.file(c.stdinFile) : "/dev/null";
  // The cd lets the cases use bare file names, and the messages repeat those names exactly as
  // given.
  const test::RunResult r = test::run("cd '" + dir.path() + "' && " QV_FILTER " " + c.args, in);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // Checks only whether anything was printed; the bytes themselves are compared in
  // TwoWhitePagesByteForByte.
  EXPECT_EQ(!r.out.empty(), c.output);
}

const std::string kLut = kNoCacheInfo;
// The cases keep only the pointer from c_str(), so these strings must live as long as the table
// does. Building them inside a case would leave a dangling pointer.
const std::string kOk = kLut + kReady;
const std::string kOkAfterBadHeader = kLut + "Error: error occurred at print phase !!\n" + kReady;

// The rows also fix the order of the checks. Arguments are taken from left to right: a missing
// input file is reported before the absent -pi is noticed, while a second input file is refused
// without being opened. An option takes the next word whatever it is, so in "-pi -pi page" the
// second -pi is the file name, and of two -pi options the last one counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliTest,
    testing::Values(
        CliCase{"noArguments", "", "", 2, "Error: invalid option !!\n", false},
        CliCase{"settingsOnly", "-rc rc", "", 2, "Error: invalid option !!\n", false},
        CliCase{"paperInfoOnly", "-pi pi", "", 2, "Error: invalid option !!\n", false},
        CliCase{"optionWithoutValue", "-rc rc -pi", "", 2, "Error: invalid option !!\n", false},
        CliCase{"secondInputFile", "-rc rc -pi pi page pages", "", 2,
                "Error: pages :invalid option !!\n", false},
        CliCase{"sameInputTwice", "-rc rc -pi pi page page", "", 2,
                "Error: page :invalid option !!\n", false},
        CliCase{"unknownSwitchIsAFile", "-x -rc rc -pi pi", "", 1,
                "Error: -x :cannot open file !!\n", false},
        CliCase{"dashIsAFile", "-rc rc -pi pi -", "", 1, "Error: - :cannot open file !!\n", false},
        CliCase{"optionWithSuffixIsAFile", "-rcx rc -pi pi", "", 1,
                "Error: -rcx :cannot open file !!\n", false},
        CliCase{"openFailureBeforeOptions", "missing -rc rc", "", 1,
                "Error: missing :cannot open file !!\n", false},
        CliCase{"secondFileIsRefusedUnopened", "page missing", "", 2,
                "Error: missing :invalid option !!\n", false},
        CliCase{"settingsUnopenable", "-rc nope -pi pi", "", 1,
                "Error: nope :cannot open file !!\n", false},
        CliCase{"settingsMalformed", "-rc badrc -pi pi", "", 5,
                "Error: invalid printer name at rc-file !!\n", false},
        CliCase{"paperInfoUnopenable", "-rc rc -pi nope", "", 1,
                "Error: nope :cannot open file !!\n", false},
        CliCase{"paperInfoMalformed", "-rc rc -pi badpi", "", 6,
                "Error: A4 :invalid format found in paperinf !!\n", false},
        CliCase{"paperNotFound", "-rc rc -pi rc", "", 6,
                "Error: A4 :invalid format found in paperinf !!\n", false},
        CliCase{"printableTooWide", "-rc rc -pi wide.pi", "", 12,
                "Error: A4 :out of setting range !!\n", false},
        // A file that cannot be read is as good as one that cannot be opened; a
        // stream that never ends is refused as malformed.
        CliCase{"settingsAreAFolder", "-rc . -pi pi", "", 1, "Error: . :cannot open file !!\n",
                false},
        CliCase{"settingsNeverEnd", "-rc /dev/zero -pi pi", "", 5,
                "Error: invalid printer name at rc-file !!\n", false},
        CliCase{"paperInfoIsAFolder", "-rc rc -pi .", "", 1, "Error: . :cannot open file !!\n",
                false},
        CliCase{"laterPaperInfoWins", "-pi nope -rc rc -pi pi page", "", 0, kOk.c_str(), true},
        CliCase{"valueBeginningWithDash", "-rc rc -pi -pi page", "", 1,
                "Error: -pi :cannot open file !!\n", false},
        CliCase{"emptyInput", "-rc rc -pi pi", "empty", 1, "ERROR: No pages found!\n", false},
        CliCase{"malformedFirstHeader", "-rc rc -pi pi badheader", "", 1,
                "Error: error occurred at print phase !!\nERROR: No pages found!\n", false},
        CliCase{"pagesFromStandardInput", "-rc rc -pi pi", "pages", 0, kOk.c_str(), true},
        CliCase{"pagesThenExtraByte", "-rc rc -pi pi pagesthenjunk", "", 0,
                kOkAfterBadHeader.c_str(), true}),
    [](const testing::TestParamInfo<CliCase>& i) { return std::string(i.param.name); });

// Records that never end and never name the paper: refused, not read forever.
TEST(Cli, PaperInfoThatNeverEndsIsMalformed) {
  TempDir dir;
  dir.write("rc", kRc);
  // The status of a pipeline is that of its last command, here the filter. When the filter ends,
  // yes fails at its next write and ends too, so the command returns.
  const test::RunResult r =
      test::run("cd '" + dir.path() + "' && yes 'A5: 1 1' | " QV_FILTER " -rc rc -pi /dev/stdin");
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, "Error: A4 :invalid format found in paperinf !!\n");
  EXPECT_TRUE(r.out.empty());
}

TEST(Cli, PaperNotInFileIsCode7) {
  TempDir dir;
  // Asks for Letter because the file below lists only A4. That file is well formed and does end,
  // which separates status 7, paper not listed, from status 6, file malformed.
  dir.write("rc", "[qvc510]\nPageSize=Letter\n");
  dir.write("pi", "a b c d A4: 64 10\n");
  const test::RunResult r = test::run("cd '" + dir.path() + "' && " QV_FILTER " -rc rc -pi pi");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "Error: Letter: paper info not found in paperinf !!\n");
  EXPECT_TRUE(r.out.empty());
}

// Takes ints so that the tables below can be written without casts. Each value is cut to one byte,
// so it must lie between 0 and 255.
Bytes hex(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

// A job of two white pages, assembled from the pieces the job format fixes.
TEST(Cli, TwoWhitePagesByteForByte) {
  TempDir dir;
  dir.write("rc", "[qvc510]\nQVResolution=Normal\nQVMonoColor=Auto\n");
  dir.write("pi", kPaperInfo);
  dir.write("pages", test::concat({test::ppmPage(64, 10), test::ppmPage(64, 10)}));
  const test::RunResult r =
      test::run("cd '" + dir.path() + "' && " QV_FILTER " -rc rc -pi pi pages");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kOk);

  // The universal exit sequence of PJL, 9 bytes long. A hexadecimal escape takes in every hex
  // digit that follows it, and the % sign ends it after 1B.
  const Bytes uel = test::toBytes("\x1B%-12345X");
  const Bytes header = test::concat(
      {uel,
       test::toBytes(
           "@PJL \n@PJL SET ECONOMODE=OFF\n@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=ON\n"
           "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=OFF\n@PJL SET APTMODE=OFF\n"
           "@PJL SET RESOLUTION=600\n@PJL ENTER LANGUAGE=QVPDL\n) QUORVEL QVPDL;1;0\n"),
       hex({0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0x41}),
       hex({0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48})});
  // Nothing in these bytes depends on the page's place in the job, so the same block serves both
  // pages.
  const Bytes pageBegin =
      test::concat({hex({0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x01, 0xF8, 0x26, 0xC0, 0x02, 0xF8, 0x25,
                         0xC8, 0xC0, 0x08}),
                    test::toBytes("dRegular"), hex({0xF8, 0x27, 0xC0, 0x00, 0xF8, 0x34, 0x43}),
                    hex({0xD3, 0x64, 0x00, 0x64, 0x00, 0xF8, 0x2A, 0x75})});
  // 64 x 10 printable pixels: the page is 7 x 1 points of printable area, so the
  // image declares 8 rows.
  const Bytes image =
      test::concat({hex({0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x00, 0xF8, 0x62, 0xC1, 0x40,
                         0x00, 0xF8, 0x6C, 0xC1, 0x08, 0x00, 0xF8, 0x6B, 0xD1, 0x40,
                         0x00, 0x08, 0x00, 0xF8, 0x67, 0xC9, 0xC1, 0x17, 0x00}),
                    hex({0, 0, 3,    0,    1, 0, 1, 0, 5,    0,    0, 0, 4,    0,   0x0C, 0x02,
                         1, 0, 5,    0,    1, 0, 4, 0, 0x14, 0x02, 1, 0, 5,    0,   2,    0,
                         4, 0, 0x0A, 0x04, 1, 0, 5, 0, 3,    0,    4, 0, 0x0C, 0x02}),
                    hex({0xF8, 0x81, 0xC1, 0x01, 0x00, 0xF8, 0x31, 0xB0})});
  const Bytes pageEnd = hex({0xB2, 0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44});
  // The same ending as after a job cut short by a signal, where it follows the zero padding.
  const Bytes trailer = test::concat({hex({0x49, 0x42}), uel, uel});
  const Bytes page = test::concat({pageBegin, image, pageEnd});
  // One header, two identical pages and one trailer: encoding the first page must leave no state
  // that changes the second.
  EXPECT_EQ(r.out, test::concat({header, page, page, trailer}));
}

// Fine-resolution level patterns from cache files in the working directory: the
// generated files give the job of the built-in sets, a valid file of other
// patterns is used, and a damaged one is reported and replaced by the built-in sets.
struct FineCacheCase {
  const char* name;
  // Appended to the settings after the Fine resolution, so each line needs its own newline.
  const char* settings;
  const char* suffix;  // "" or "-TS": the four files are "fine-k<suffix>_cache09.bin" and so on
  // Generated copies the four files unchanged. BlankK clears the k file after its first ten bytes,
  // and ShortM takes the last byte off the m file.
  enum { Generated, BlankK, ShortM } files;
  const char* err;  // before the ready line; %s stands for the table directory
  bool sameAsBuiltIn;
};

class FineCacheTest : public testing::TestWithParam<FineCacheCase> {};

TEST_P(FineCacheTest, CacheFilesOfTheFineModes) {
  const FineCacheCase& c = GetParam();
  TempDir dir;
  dir.write("rc", std::string("[qvc510]\nQVResolution=Fine\n") + c.settings);
  dir.write("pi", kPaperInfo);
  // A coloured page, since a white one could print the same whichever patterns are used, and the
  // comparison with the built-in sets would prove nothing.
  dir.write("page", test::ppmPage(64, 10, 90, 140, 200));
  const std::string cmd = "cd '" + dir.path() + "' && " QV_FILTER " -rc rc -pi pi page";
  // Has to run before the cache files are written: it is the same command in the same folder, and
  // the files are the only difference between the two runs.
  const test::RunResult builtIn = test::run(cmd);
  ASSERT_EQ(builtIn.status, 0);

  for (const char plane : {'k', 'c', 'm', 'y'}) {
    const std::string name = std::string("fine-") + plane + c.suffix + "_cache09.bin";
    Bytes file = test::readFile(std::string(QV_DATA_DIR) + "/" + name);
    // Guards the step of ten bytes into the file below, and stops the test if a generated file is
    // missing or empty.
    ASSERT_GT(file.size(), 10u) << name;
    // The length and the first ten bytes stay as they were, so the file still passes as valid and
    // its blank patterns are used.
    if (c.files == FineCacheCase::BlankK && plane == 'k')
      std::fill(file.begin() + 10, file.end(), 0);
    if (c.files == FineCacheCase::ShortM && plane == 'm') file.pop_back();
    dir.write(name, file);
  }
  const test::RunResult r = test::run(cmd);
  EXPECT_EQ(r.status, 0);
  std::string err = c.err;
  // Rows with no message have nothing to replace. The message is expected to name the table
  // directory, though the file was put in the working folder.
  if (const auto at = err.find("%s"); at != std::string::npos)
    err.replace(at, 2, "/usr/local/Quorvel/Printer/qvc510/inf/lut/");
  EXPECT_EQ(r.err, err + kReady);
  // Compared with the expected answer instead of simply required equal: for BlankK the output must
  // differ, which proves that the file was read and not passed over.
  EXPECT_EQ(r.out == builtIn.out, c.sameAsBuiltIn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FineCacheTest,
    testing::Values(
        FineCacheCase{"generated", "", "", FineCacheCase::Generated, "", true},
        FineCacheCase{"tonerSaveGenerated", "TonerSaveMode=ON\n", "-TS", FineCacheCase::Generated,
                      "", true},
        FineCacheCase{"blankKIsUsed", "", "", FineCacheCase::BlankK, "", false},
        FineCacheCase{"shortM", "", "", FineCacheCase::ShortM,
                      "INFO: Incorrect Data size in file! %sfine-m_cache09.bin\n", true},
        FineCacheCase{"tonerSaveShortM", "TonerSaveMode=ON\n", "-TS", FineCacheCase::ShortM,
                      "INFO: Incorrect Data size in file! %sfine-m-TS_cache09.bin\n", true}),
    [](const testing::TestParamInfo<FineCacheCase>& i) { return std::string(i.param.name); });

// The header promises 64 x 10 x 3 = 1920 bytes of pixels and one pixel follows, so the filter is
// left waiting for the other 1917.
const Bytes kPartOfAPage = test::toBytes("P6\n64 10\n255\n\xFF\xFF\xFF");

// Counts names directly in the folder, without . and .., so 0 means that nothing was left there.
std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator{}));
}

class TerminationTest : public testing::TestWithParam<int> {};

// A spooler's SIGTERM, or SIGINT or SIGHUP, while the filter waits for a page's
// pixels: the output is padded with 5768 zero bytes, the job is closed, and the
// filter ends with status 0. The page's temporary copy is gone.
TEST_P(TerminationTest, EndsTheJobWhileReadingFromASlowPipe) {
  // The second folder serves only as TMPDIR, so anything found in it at the end was left by the
  // filter.
  TempDir dir, tmp;
  // With two copies the page is needed twice, while a pipe can be read only once.
  dir.write("rc", std::string(kRc) + "Copies=2\n");
  dir.write("pi", kPaperInfo);
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  test::PipedProcess run({QV_FILTER, "-rc", "rc", "-pi", "pi"}, outPath, errPath,
                         {"TMPDIR=" + tmp.path()}, dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.write(kPartOfAPage));
  // Gives the filter time to start, write the job header and wait for pixels. A signal sent too
  // early would meet a program that is not yet reading, and the expected output would not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.signal(GetParam());
  const int status = run.waitFor(std::chrono::seconds(10));
  ASSERT_NE(status, -1) << "the filter did not end while its input stayed open";
  // The filter has to end by itself; a process killed by the signal would fail here even if its
  // output looked right.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes out = test::readFile(outPath);
  const Bytes uel = test::toBytes("\x1B%-12345X");
  // 5768 zero bytes, 2 closing bytes and two exit sequences of 9 bytes, 5788 in all. The size
  // check that follows keeps the step back from the end inside the output.
  const Bytes tail = test::concat({Bytes(5768, 0), hex({0x49, 0x42}), uel, uel});
  ASSERT_GT(out.size(), tail.size());
  EXPECT_EQ(Bytes(out.end() - static_cast<long>(tail.size()), out.end()), tail);
  // What comes before is the job header and nothing of the page.
  const Bytes front(out.begin(), out.end() - static_cast<long>(tail.size()));
  EXPECT_EQ(front.back(), 0x48);  // OpenDataSource
  // The inspector reads it as a job cancelled before its first page.
  JobInfo info;
  InspectError error;
  // The inspector does not accept the job as whole, yet it still fills in info, from which the
  // next lines read where the job was cancelled.
  EXPECT_FALSE(inspectJob(out, info, error));
  EXPECT_TRUE(info.cancelled) << error.what;
  EXPECT_FALSE(info.cancelledInPage);
  // The cancel is placed at the first byte of the padding, directly after the job header.
  EXPECT_EQ(info.cancelledAt, front.size());
  const Bytes err = test::readFile(errPath);
  // The ready line must be missing, although the status is 0.
  EXPECT_EQ(std::string(err.begin(), err.end()), kNoCacheInfo);
  EXPECT_EQ(entries(tmp.path()), 0u);
}

// The same while a thread of its own reads the page ahead of the workers:
// the page is taller than the first rows read, and the pipe stalls after a few
// more. The read-ahead is stopped, and the job ends as above.
TEST(Cli, TerminationStopsTheReadAhead) {
  TempDir dir, tmp;
  dir.write("rc", std::string(kRc) + "Copies=2\n");
  dir.write("pi", "PaperInfo 1 600dpi test\nA4: 64 200\n");
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  // Three threads are asked for, so that the page is read ahead on a thread of its own.
  test::PipedProcess run({QV_FILTER, "-rc", "rc", "-pi", "pi"}, outPath, errPath,
                         {"TMPDIR=" + tmp.path(), "QVPDL_THREADS=3"}, dir.path());
  ASSERT_TRUE(run.started());
  // 50 of the 200 rows: 9600 of 38400 bytes. The pipe then stays open without sending more, which
  // leaves the reading thread blocked in the middle of the page.
  ASSERT_TRUE(
      run.write(test::concat({test::toBytes("P6\n64 200\n255\n"), Bytes(64 * 3 * 50, 0x80)})));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.signal(SIGTERM);
  const int status = run.waitFor(std::chrono::seconds(10));
  ASSERT_NE(status, -1) << "the filter did not end while its read-ahead waited";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes out = test::readFile(outPath);
  const Bytes uel = test::toBytes("\x1B%-12345X");
  const Bytes tail = test::concat({Bytes(5768, 0), hex({0x49, 0x42}), uel, uel});
  ASSERT_GT(out.size(), tail.size());
  EXPECT_EQ(Bytes(out.end() - static_cast<long>(tail.size()), out.end()), tail);
  const Bytes err = test::readFile(errPath);
  EXPECT_EQ(std::string(err.begin(), err.end()), kNoCacheInfo);
  EXPECT_EQ(entries(tmp.path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) {
                           // Gives the short name, such as TERM, which is a valid test name. It is
                           // a GNU extension that returns null for a number that is no signal, and
                           // a string cannot be made from null, so the list may hold real signals
                           // only.
                           return std::string(sigabbrev_np(i.param));
                         });

// Even a filter killed outright leaves no copy of the user's page behind.
TEST(Cli, KilledFilterLeavesNoTemporaryFile) {
  TempDir dir, tmp;
  dir.write("rc", std::string(kRc) + "Copies=2\n");
  dir.write("pi", kPaperInfo);
  test::PipedProcess run({QV_FILTER, "-rc", "rc", "-pi", "pi"}, dir.file("out"), dir.file("err"),
                         {"TMPDIR=" + tmp.path()}, dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.write(kPartOfAPage));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // SIGKILL cannot be caught, so no cleanup code runs in the filter. The folder can be empty
  // afterwards only if the copy had no name there when the signal came.
  run.signal(SIGKILL);
  const int status = run.waitFor(std::chrono::seconds(10));
  ASSERT_NE(status, -1);
  // Shows that the filter was still at work when it was killed. Had it ended earlier by itself,
  // the empty folder would prove nothing.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(entries(tmp.path()), 0u);
}

// Output that cannot be written is a failure, never "ready to print": one
// ERROR line and status 1, with nothing left in TMPDIR.
enum class BadOutput { kFullDevice, kBrokenPipe, kClosed };

struct WriteFailureCase {
  const char* name;
  BadOutput output;
  // The system's own text for the error, so the cases expect messages in English.
  const char* reason;
};

class WriteFailureTest : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailureTest, IsReported) {
  TempDir dir, tmp;
  dir.write("rc", std::string(kRc) + "Copies=2\n");
  dir.write("pi", kPaperInfo);
  // Kept in memory as well as written to the folder, so that the file can be compared with it
  // after the run.
  const Bytes pages = test::concat({test::ppmPage(64, 10, 0, 0, 0), test::ppmPage(64, 10)});
  dir.write("pages", pages);
  const std::string errPath = dir.file("err");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // From here to execl the code runs in the child. The exit codes 97 to 99 mark a failed setup
    // and cannot be taken for the filter's status 1. _exit is used so that the child does not
    // flush output buffers copied from the test program.
    if (!freopen(errPath.c_str(), "wb", stderr) || chdir(dir.path().c_str()) != 0) _exit(99);
    switch (GetParam().output) {
      case BadOutput::kFullDevice:
        // Writes to this device fail as if the disk were full, while opening it succeeds.
        if (!freopen("/dev/full", "wb", stdout)) _exit(98);
        break;
      case BadOutput::kBrokenPipe: {
        int fds[2];
        if (pipe(fds) != 0) _exit(98);
        // With no reader left, a write raises SIGPIPE, which by default kills the process. The
        // parent requires a normal exit, so the filter has to report the error instead.
        close(fds[0]);  // nobody will ever read
        dup2(fds[1], 1);
        // Descriptor 1 now refers to the pipe, so the spare copy is closed and not passed on to
        // the filter.
        close(fds[1]);
        break;
      }
      case BadOutput::kClosed:
        // The next file opened gets the lowest free number, which is now 1. If the filter let its
        // input take that place, it would write the job into the user's pages; the last check of
        // this test compares that file.
        close(1);
        break;
    }
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // The argument list is variadic, so the end marker needs the cast to be passed as a pointer.
    // execl returns only when it fails, which leads to the exit code below.
    execl(QV_FILTER, QV_FILTER, "-rc", "rc", "-pi", "pi", "pages", static_cast<char*>(nullptr));
    _exit(97);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const Bytes err = test::readFile(errPath);
  // The whole of standard error is compared, so a second ERROR line or a ready line after the
  // failure would be noticed.
  EXPECT_EQ(std::string(err.begin(), err.end()),
            std::string(kNoCacheInfo) +
                "ERROR: The printer job could not be written: " + GetParam().reason + "\n");
  EXPECT_EQ(entries(tmp.path()), 0u);
  // No file the filter opened took the place of its output.
  EXPECT_EQ(test::readFile(dir.file("pages")), pages);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailureTest,
    testing::Values(WriteFailureCase{"fullDevice", BadOutput::kFullDevice,
                                     "No space left on device"},
                    WriteFailureCase{"brokenPipe", BadOutput::kBrokenPipe, "Broken pipe"},
                    WriteFailureCase{"closed", BadOutput::kClosed, "Bad file descriptor"}),
    [](const testing::TestParamInfo<WriteFailureCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qv
