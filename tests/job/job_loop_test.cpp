// In-process jobs through the real job operations, wrapped so that the tests see
// the order of the calls and the state each one leaves.
#include "job/job_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_util.h"
#include "job/command_line.h"
#include "job/copies.h"
#include "job/job_ops.h"
#include "job/ppm_reader.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

// What the wrapped operations saw, in order.
struct Record {
  std::string call;
  int pageCount = 0;
  uint8_t firstPixel = 0;        // printBand: the band's first byte
  uint8_t orientation = 0;       // startPage: the bits it set
  int copies = 0;                // startPage: the device's copies
  bool begun = false;            // startPage: whether a page was begun
  std::size_t tempFiles = 0;     // files in TMPDIR at printBand
  std::size_t unnamedFiles = 0;  // files of TMPDIR open without a name at printBand
};
std::vector<Record>* records = nullptr;
std::string tmpDir;

std::size_t filesIn(const std::string& dir) {
  if (dir.empty() || !std::filesystem::exists(dir)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Files of the folder that this process holds open after their names went.
std::size_t unnamedFilesOpenIn(const std::string& dir) {
  std::size_t n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with(dir + "/") && target.ends_with(" (deleted)")) ++n;
  }
  return n;
}

int16_t recStartJob(JobContext& j, const JobSettings& s, JobState& st) {
  records->push_back({"startJob", st.pageCount});
  return startJob(j, s, st);
}
int16_t recEndJob(JobContext& j) {
  records->push_back({"endJob"});
  return endJob(j);
}
int16_t recStartPage(JobContext& j, const JobSettings& s, JobState& st) {
  const uint32_t before = st.device->pageCounter;
  const int16_t r = startPage(j, s, st);
  Record rec{"startPage", st.pageCount};
  rec.orientation = st.device->orientationBits;
  rec.copies = st.device->copies;
  rec.begun = st.device->pageCounter != before;
  records->push_back(rec);
  return r;
}
int16_t recEndPage(JobContext& j, const JobSettings& s, JobState& st) {
  records->push_back({"endPage", st.pageCount});
  return endPage(j, s, st);
}
int16_t recPrintBand(JobContext& j, const JobSettings& s, JobState& st) {
  Record rec{"printBand", st.pageCount};
  rec.firstPixel = j.pageBuffer[0];
  rec.tempFiles = filesIn(tmpDir);
  rec.unnamedFiles = tmpDir.empty() ? 0 : unnamedFilesOpenIn(tmpDir);
  records->push_back(rec);
  return printBand(j, s, st);
}
constexpr JobOps kRecordingOps{recStartJob, recEndJob, recStartPage, recEndPage, recPrintBand};

struct JobRun {
  int status = -1;
  std::string err;
  Bytes out;
  std::vector<Record> calls;
};

// Runs a whole job in-process on the given pages with the given settings.
JobRun runInProcess(const std::string& rc, const Bytes& pages, const char* tmp = nullptr) {
  TempDir dir;
  const std::string rcPath = dir.write("rc", rc);
  const std::string piPath = dir.write("pi", "a b c d A4: 64 10\n");
  const std::string inPath = dir.write("in", pages);
  tmpDir = tmp ? tmp : "";
  if (tmp) {
    setenv("TMPDIR", tmp, 1);
  } else {
    unsetenv("TMPDIR");
  }
  JobRun run;
  records = &run.calls;
  test::MemoryFile out;
  {
    JobContext job(out.get());
    job.familyOps = &kRecordingOps;
    const char* argv[] = {"ppmtoqvpdl", "-rc",          rcPath.c_str(),
                          "-pi",        piPath.c_str(), inPath.c_str()};
    testing::internal::CaptureStderr();
    run.status = runFilter(6, const_cast<char**>(argv), job);
    run.err = testing::internal::GetCapturedStderr();
  }
  run.out = out.bytes();
  records = nullptr;
  unsetenv("TMPDIR");
  return run;
}

std::vector<std::string> callNames(const JobRun& r) {
  std::vector<std::string> names;
  for (const Record& c : r.calls) names.push_back(c.call);
  return names;
}

std::vector<uint8_t> printedFirstPixels(const JobRun& r) {
  std::vector<uint8_t> v;
  for (const Record& c : r.calls) {
    if (c.call == "printBand") v.push_back(c.firstPixel);
  }
  return v;
}

std::size_t occurrences(const Bytes& b, const Bytes& what) {
  std::size_t n = 0;
  for (auto it = b.begin(); (it = std::search(it, b.end(), what.begin(), what.end())) != b.end();
       ++it)
    ++n;
  return n;
}

// BeginPage is always followed by the page origin (100, 100).
std::size_t pagesBegun(const Bytes& b) {
  return occurrences(b, {pcl::kBeginPage, pcl::kSInt16Xy, 100, 0, 100, 0});
}

const Bytes kWhite = test::ppmPage(64, 10);
const Bytes kBlack = test::ppmPage(64, 10, 0, 0, 0);
const Bytes kGrey = test::ppmPage(64, 10, 128, 128, 128);
constexpr char kOk[] =
    "INFO: Open LUT file 0600-k_cache09.bin failed!\nINFO: The printer is ready to print.\n";

TEST(JobLoop, TwoPagesCallOrder) {
  const JobRun r = runInProcess("[qvc510]\nQVResolution=Normal\n", test::concat({kBlack, kGrey}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kOk);
  EXPECT_EQ(callNames(r),
            (std::vector<std::string>{"startJob", "startPage", "printBand", "endPage", "startPage",
                                      "printBand", "endPage", "endJob"}));
  EXPECT_EQ(r.calls[0].pageCount, 0);  // startJob runs before the first copy is counted
  EXPECT_EQ(r.calls[4].pageCount, 2);
  EXPECT_EQ(printedFirstPixels(r), (std::vector<uint8_t>{0, 128}));
  EXPECT_EQ(pagesBegun(r.out), 2u);
}

TEST(Copies, UncollatedCopiesPrintEachPageInARowFromATemporaryFile) {
  TempDir tmp;
  const JobRun r = runInProcess("[qvc510]\nQVResolution=Normal\nCopies=2\nCollate=OFF\n",
                                test::concat({kBlack, kGrey}), tmp.path().c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kOk);
  EXPECT_EQ(printedFirstPixels(r), (std::vector<uint8_t>{0, 0, 128, 128}));
  for (const Record& c : r.calls) {
    if (c.call == "printBand") {
      // One page's file at a time, without a name from the start: no way the
      // filter ends can leave a copy of the user's page behind.
      EXPECT_EQ(c.unnamedFiles, 1u);
      EXPECT_EQ(c.tempFiles, 0u);
    }
  }
  EXPECT_EQ(filesIn(tmp.path()), 0u);  // every file deleted
  // Every pass asks the printer for one copy of its page.
  const Bytes pageCopiesOne = {pcl::kUInt16, 1, 0, pcl::kAttrUByte, pcl::kPageCopies,
                               pcl::kEndPage};
  EXPECT_EQ(occurrences(r.out, pageCopiesOne), 4u);
}

// On two sides the passes go over the pages of a sheet: one unnamed file
// holds both of them, and each pass starts a sheet; a last page alone gets a
// white back between its copies, never after the last.
TEST(Copies, UncollatedCopiesOnTwoSidesGoBySheet) {
  TempDir tmp;
  const JobRun r =
      runInProcess("[qvc510]\nQVResolution=Normal\nCopies=2\nCollate=OFF\nDuplex=DuplexNoTumble\n",
                   test::concat({kBlack, kGrey, kBlack}), tmp.path().c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kOk);
  EXPECT_EQ(printedFirstPixels(r), (std::vector<uint8_t>{0, 128, 0, 128, 0, 255, 0}));
  std::vector<uint8_t> orientation;
  for (const Record& c : r.calls) {
    if (c.call == "startPage") orientation.push_back(c.orientation);
    if (c.call == "printBand") {
      EXPECT_EQ(c.unnamedFiles, 1u);
      EXPECT_EQ(c.tempFiles, 0u);
    }
  }
  EXPECT_EQ(orientation, (std::vector<uint8_t>{0, 3, 0, 3, 0, 3, 0}));  // backs turned
  EXPECT_EQ(filesIn(tmp.path()), 0u);
  EXPECT_EQ(pagesBegun(r.out), 7u);
}

// Without a temporary file, the first pass over the sheet prints both its
// pages and the job ends there, closed.
TEST(Copies, OnTwoSidesWithoutATemporaryFileTheFirstSheetPrintsOnce) {
  const JobRun r = runInProcess("[qvc510]\nQVResolution=Normal\nCopies=2\nDuplex=DuplexTumble\n",
                                test::concat({kBlack, kGrey, kBlack}), "/nonexistent/tmp");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(printedFirstPixels(r), (std::vector<uint8_t>{0, 128}));
  const Bytes end = {0x49, 0x42, 0x1B};
  EXPECT_NE(std::search(r.out.begin(), r.out.end(), end.begin(), end.end()), r.out.end());
}

// Blank-page skip on two sides: a page left out takes no side, so the sheet
// of a pass is made of the next pages that print; the white back that ends a
// sheet is never left out.
TEST(BlankPages, OnTwoSidesTheSheetIsMadeOfPagesThatPrint) {
  TempDir tmp;
  const JobRun r = runInProcess(
      "[qvc510]\nQVResolution=Normal\nCopies=2\nDuplex=DuplexNoTumble\nQVSkipBlank=ON\n",
      test::concat({kBlack, kWhite, kGrey, kWhite}), tmp.path().c_str());
  EXPECT_EQ(r.status, 0);
  std::vector<uint8_t> begun;
  for (std::size_t i = 0; i < r.calls.size(); ++i) {
    if (r.calls[i].call == "startPage" && r.calls[i].begun)
      begun.push_back(r.calls[i + 1].firstPixel);
  }
  // Sheet 1: black, grey; its second pass the same; the last white page is
  // a sheet of its own that prints nothing.
  EXPECT_EQ(begun, (std::vector<uint8_t>{0, 128, 0, 128}));
  EXPECT_EQ(pagesBegun(r.out), 4u);
}

TEST(Copies, CollatedCopiesAreLeftToThePrinter) {
  TempDir tmp;
  const JobRun r = runInProcess("[qvc510]\nQVResolution=Normal\nCopies=3\nCollate=ON\n",
                                test::concat({kBlack, kGrey}), tmp.path().c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(printedFirstPixels(r), (std::vector<uint8_t>{0, 128}));
  for (const Record& c : r.calls) {
    if (c.call == "startPage") {
      EXPECT_EQ(c.copies, 3);
    }
    if (c.call == "printBand") {
      EXPECT_EQ(c.tempFiles, 0u);
    }
  }
}

TEST(Copies, MissingTemporaryFolderPrintsTheFirstPassOnly) {
  const JobRun r = runInProcess("[qvc510]\nQVResolution=Normal\nCopies=2\n",
                                test::concat({kBlack, kGrey}), "/nonexistent/tmp");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "ERROR: Unable to create a temporay file\n"
            "INFO: Open LUT file 0600-k_cache09.bin failed!\n"
            "INFO: The printer is ready to print.\n");
  EXPECT_EQ(printedFirstPixels(r), (std::vector<uint8_t>{0}));
  EXPECT_EQ(pagesBegun(r.out), 1u);
  const Bytes end = {0x49, 0x42, 0x1B};  // the job is still closed
  EXPECT_NE(std::search(r.out.begin(), r.out.end(), end.begin(), end.end()), r.out.end());
}

TEST(TempFile, CreatedExclusivelyForTheOwnerOnly) {
  TempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  std::string path;
  const int fd = createTempFile(path);
  unsetenv("TMPDIR");
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  close(fd);
  const std::string name = path.substr(tmp.path().size() + 1);
  EXPECT_EQ(path.substr(0, tmp.path().size() + 1), tmp.path() + "/");
  EXPECT_GE(name.size(), 13u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(BlankPages, WhitePagesAreLeftOutWithoutTrace) {
  const JobRun r =
      runInProcess("[qvc510]\nQVResolution=Normal\nQVSkipBlank=ON\nDuplex=DuplexNoTumble\n",
                   test::concat({kBlack, kWhite, kGrey}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(pagesBegun(r.out), 2u);
  std::vector<uint8_t> orientation;
  for (const Record& c : r.calls) {
    if (c.call == "startPage" && c.begun) orientation.push_back(c.orientation);
  }
  // The blank page does not advance the device's page counter, so the third
  // page is the second side of the first sheet.
  EXPECT_EQ(orientation, (std::vector<uint8_t>{0, 3}));
  EXPECT_EQ(printedFirstPixels(r),
            (std::vector<uint8_t>{0, 255, 128}));  // printBand prints nothing for it
}

TEST(BlankPages, KeptWhenSkipIsOffOrUnset) {
  for (const char* rc : {"[qvc510]\nQVSkipBlank=OFF\n", "[qvc510]\n"}) {
    const JobRun r = runInProcess(rc, test::concat({kWhite, kWhite}));
    EXPECT_EQ(pagesBegun(r.out), 2u) << rc;
  }
}

TEST(BlankPages, LastByteMakesAPageNotBlank) {
  // 5 x 3 pixels: 45 bytes, not a multiple of the word size of the test.
  TempDir dir;
  Bytes page = test::ppmPage(5, 3);
  page.back() = 254;
  JobContext job(stdout);
  ASSERT_EQ(readSettingsFile(dir.write("rc", "[p]\nQVSkipBlank=ON\n").c_str(), job.settings), 0);
  JobSettings s;
  s.printHeight = 3;
  s.bytesPerRow = 15;
  JobState state;
  ASSERT_EQ(allocPageBuffer(job, 15, 3), 0);
  std::copy(page.end() - 45, page.end(), job.pageBuffer);
  EXPECT_EQ(isBlankPage(job, s, state), 0);
  EXPECT_EQ(state.nonBlankPages, 1);
  job.pageBuffer[44] = 255;
  EXPECT_EQ(isBlankPage(job, s, state), 1);
  EXPECT_EQ(state.pageFlags & PageFlag::kBlankSkipped, PageFlag::kBlankSkipped);
  EXPECT_EQ(state.nonBlankPages, 1);
}

TEST(BlankPages, TestedAtEveryUncollatedPass) {
  TempDir tmp;
  const JobRun r = runInProcess("[qvc510]\nQVSkipBlank=ON\nCopies=3\n",
                                test::concat({kWhite, kBlack}), tmp.path().c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(pagesBegun(r.out), 3u);
  EXPECT_EQ(filesIn(tmp.path()), 0u);
}

TEST(Reverse, PagesAreTurned) {
  const JobRun r = runInProcess("[qvc510]\nQVReverse=ON\n", kBlack);
  ASSERT_GE(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[1].orientation, 3);
  const Bytes turned = {pcl::kUByte, 0x10, pcl::kAttrUByte, pcl::kVendorParam,
                        pcl::kUByte, 0,    pcl::kAttrUByte, pcl::kOrientation};
  EXPECT_NE(std::search(r.out.begin(), r.out.end(), turned.begin(), turned.end()), r.out.end());
}

TEST(JobLoop, MissingPixelsEndTheCopyWithoutAPage) {
  const Bytes header = test::toBytes("P6\n64 10\n255\n");
  const JobRun r = runInProcess("[qvc510]\n", header);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "INFO: Open LUT file fine-k_cache09.bin failed!\nERROR:   Reading pixels failed\n"
            "INFO: The printer is ready to print.\n");
  EXPECT_EQ(callNames(r), (std::vector<std::string>{"startJob", "endJob"}));
  EXPECT_EQ(pagesBegun(r.out), 0u);
}

TEST(TableDirectory, ModelNameIsOnePathComponent) {
  EXPECT_EQ(buildTableDirectory("qvc510"), "/usr/local/Quorvel/Printer/qvc510/inf/lut/");
  EXPECT_EQ(buildTableDirectory(""), "/usr/local/Quorvel/Printer//inf/lut/");
  EXPECT_EQ(buildTableDirectory("../../../tmp"), "/usr/local/Quorvel/Printer//inf/lut/");
  EXPECT_EQ(buildTableDirectory(".."), "/usr/local/Quorvel/Printer//inf/lut/");
  EXPECT_EQ(buildTableDirectory("."), "/usr/local/Quorvel/Printer//inf/lut/");
  EXPECT_EQ(buildTableDirectory("..x"), "/usr/local/Quorvel/Printer/..x/inf/lut/");
}

}  // namespace
}  // namespace qv
