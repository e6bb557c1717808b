// What a page costs the inspector: a plane stores the rows its blocks give and
// no others, and the program holds one page at a time, so a small job of many
// pages whose one row lies far down the page stays small in every mode.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "inspect/job_builder.h"
#include "inspect/job_reader.h"
#include "inspect/summary.h"

namespace qv {
namespace {

using test::Bytes;

constexpr uint32_t kWidth = 5600, kRowBytes = kWidth / 2;  // 4 bits per pixel
constexpr uint32_t kFarRow = 65534;

// Pages of an A4-sized 4-bit image, each with one K row at page row 65534:
// about 180 bytes a page, where whole planes down to that row would take
// 65535 rows of 2800 bytes.
Bytes farRowJob(int pages) {
  test::JobBuilder b(/*fine=*/true);
  b.header();
  for (int i = 0; i < pages; ++i) {
    b.beginPage().beginImage(kWidth, 6600);
    b.rows(kPlaneK, kFarRow, {Bytes(kRowBytes, 0x88)});
    b.endPage();
  }
  b.trailer();
  return b.bytes();
}

void expectOnlyGivenRowsStored(const PageInfo& p) {
  EXPECT_EQ(p.imageRows, kFarRow + 1);
  for (const PlaneImage& plane : p.planes) {
    EXPECT_EQ(plane.data.size(), std::size_t{plane.rowsGiven} * plane.rowBytes)
        << planeLetter(plane.number);
  }
  const PlaneImage& k = p.planes[kPlaneK];
  EXPECT_EQ(k.rowsGiven, 1u);
  EXPECT_TRUE(k.rowGiven(kFarRow));
  EXPECT_FALSE(k.rowGiven(kFarRow - 1));
  EXPECT_EQ(k.pixel(kWidth - 1, kFarRow), 8u);
  EXPECT_EQ(k.pixel(0, kFarRow - 1), 0u);
}

TEST(PageMemory, PlanesStoreOnlyTheRowsBlocksGive) {
  const Bytes job = farRowJob(40);
  ASSERT_LT(job.size(), 8000u);
  InspectOptions options;
  options.keepPlanes = false;
  int pages = 0;
  options.onPage = [&](const PageInfo& p) {
    ++pages;
    expectOnlyGivenRowsStored(p);
  };
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(job, info, error, options)) << error.offset << ": " << error.what;
  EXPECT_EQ(pages, 40);

  // Kept for the caller, the whole job's planes are its 40 rows.
  ASSERT_TRUE(inspectJob(job, info, error)) << error.what;
  ASSERT_EQ(info.pages.size(), 40u);
  for (const PageInfo& p : info.pages) expectOnlyGivenRowsStored(p);
}

// Blocks of one plane may come in any order: the rows read back in place, and
// a row given again is found whichever block gave it first.
TEST(PageMemory, BlocksInAnyOrderReadBackAndRepeatsAreFound) {
  auto rowOf = [](uint32_t y) { return Bytes(8, static_cast<uint8_t>(y + 1)); };
  auto blocks = [&](test::JobBuilder& b,
                    std::initializer_list<std::pair<uint32_t, uint32_t>> spans) {
    for (const auto& [start, rows] : spans) {
      std::vector<Bytes> plain;
      for (uint32_t y = start; y < start + rows; ++y) plain.push_back(rowOf(y));
      b.rows(kPlaneM, start, plain);
    }
  };
  test::JobBuilder b;
  b.header().beginPage().beginImage(64, 8);
  blocks(b, {{20, 5}, {0, 3}, {10, 2}});
  b.endPage().trailer();
  for (bool stored : {true, false}) {
    InspectOptions options;
    options.keepPlanes = stored;
    JobInfo info;
    InspectError error;
    ASSERT_TRUE(inspectJob(b.bytes(), info, error, options)) << error.what;
    const PlaneImage& m = info.pages[0].planes[kPlaneM];
    EXPECT_EQ(info.pages[0].imageRows, 25u);
    EXPECT_EQ(m.rowsGiven, 10u);
    EXPECT_EQ(m.blocks, 3u);
    EXPECT_EQ(m.inkedRows, 10u);
    if (!stored) {
      // Nobody asked for the rows: they are checked and counted, not kept.
      EXPECT_TRUE(m.data.empty());
      EXPECT_TRUE(m.runs.empty());
      continue;
    }
    EXPECT_EQ(m.storedRows(), 25u);
    EXPECT_EQ(m.data.size(), 10u * 8);
    for (uint32_t y = 0; y < 26; ++y) {
      const bool given = y < 3 || (y >= 10 && y < 12) || (y >= 20 && y < 25);
      EXPECT_EQ(m.rowGiven(y), given) << y;
      const auto row = m.row(y);
      EXPECT_EQ(Bytes(row.begin(), row.end()), given ? rowOf(y) : Bytes()) << y;
    }
    EXPECT_EQ(m.nextGivenRow(0), 0u);
    EXPECT_EQ(m.nextGivenRow(3), 10u);
    EXPECT_EQ(m.nextGivenRow(11), 11u);
    EXPECT_EQ(m.nextGivenRow(12), 20u);
    EXPECT_EQ(m.nextGivenRow(25), kNoRow);
  }

  test::JobBuilder again;
  again.header().beginPage().beginImage(64, 8);
  blocks(again, {{20, 5}, {0, 3}, {18, 3}});
  again.endPage().trailer();
  JobInfo info;
  InspectError error;
  EXPECT_FALSE(inspectJob(again.bytes(), info, error));
  EXPECT_EQ(error.what, "page row 20 of plane M given twice");
  std::size_t entry = again.last.block + 14;  // the third row's entry, after rows 18 and 19
  for (uint32_t y : {18u, 19u})
    entry += 4 + (test::codeRow(kPlaneM, false, rowOf(y)).size() + 3) / 4 * 4;
  EXPECT_EQ(error.offset, entry);
  // What was read of the page before the fault can still be looked at.
  const PlaneImage& m = info.pages[0].planes[kPlaneM];
  EXPECT_EQ(m.rowsGiven, 10u);
  for (uint32_t y : {1u, 19u, 24u}) {
    const auto row = m.row(y);
    EXPECT_EQ(Bytes(row.begin(), row.end()), rowOf(y)) << y;
  }
}

// A caller that takes each page as it ends need keep neither its planes nor
// the page itself; the figures are the same however much is kept.
TEST(PageMemory, PagesAndTheirPlanesGoOnceSeenIfAsked) {
  test::JobBuilder b;
  b.header();
  for (int page = 0; page < 3; ++page) {
    b.beginPage().beginImage(64, 4).rows(kPlaneY, 2, {Bytes(8, 0x0F)}).endPage();
  }
  b.trailer();
  for (const bool keepPages : {true, false}) {
    for (const bool onPagePlanes : {true, false}) {
      InspectOptions options;
      options.keepPlanes = false;
      options.keepPages = keepPages;
      options.onPagePlanes = onPagePlanes;
      int seen = 0;
      options.onPage = [&](const PageInfo& p) {
        ++seen;
        const PlaneImage& y = p.planes[kPlaneY];
        EXPECT_EQ(y.ink, 32u);
        EXPECT_EQ(y.rowsGiven, 1u);
        EXPECT_EQ(y.pixel(4, 2), onPagePlanes ? 1u : 0u);
        EXPECT_EQ(y.data.size(), onPagePlanes ? 8u : 0u);
      };
      JobInfo info;
      InspectError error;
      ASSERT_TRUE(inspectJob(b.bytes(), info, error, options)) << error.what;
      EXPECT_EQ(seen, 3);
      EXPECT_EQ(info.pages.size(), keepPages ? 3u : 0u);
      for (const PageInfo& p : info.pages) {
        EXPECT_TRUE(p.planes[kPlaneY].data.empty());
        EXPECT_DOUBLE_EQ(p.planes[kPlaneY].coverage, 12.5);
      }
    }
  }
}

#ifdef QV_INSPECT

// The largest resident size of any program this test has run and waited for.
// A child counts this process's memory until it starts the program, so the
// tests build their jobs without much memory of their own.
long childPeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// The built program; its peak memory is read by childPeakKilobytes.
std::string program() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed blocks resident in its quarantine; the program's
  // own memory is what counts.
  return "ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" '" + std::string(QV_INSPECT) + "' ";
#else
  return "'" + std::string(QV_INSPECT) + "' ";
#endif
}

// A picture of one page at 150 dpi is 1400 x 16384 x 3 bytes, 69 MB, at most;
// every page's planes of either job below would take 180 MB and more.
constexpr long kLimitKilobytes = 48 * 1024;

TEST(PageMemory, ProgramHoldsOnePageAtATimeInEveryMode) {
  test::TempDir dir;
  const std::string path = dir.write("far.qvpdl", farRowJob(40));
  const std::string png = "--png '" + dir.file("page") + "' ";
  for (const std::string& mode :
       {std::string(), std::string("--json "), std::string("--dump "), png, png + "--planes "}) {
    const test::RunResult r = test::run(program() + mode + "'" + path + "'");
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_LT(childPeakKilobytes(), kLimitKilobytes) << mode;
  }
  // The pictures still span the page: 16384 rows at 150 dpi, 65535 in the planes.
  for (const char* file : {"page-40.png", "page-40-k.png"}) {
    const Bytes png = test::readFile(dir.file(file));
    ASSERT_GE(png.size(), 24u) << file;
    const uint32_t height = uint32_t{png[20]} << 24 | png[21] << 16 | png[22] << 8 | png[23];
    EXPECT_EQ(height, file[7] == '.' ? 16384u : kFarRow + 1) << file;
  }
}

TEST(PageMemory, ProgramKeepsNoPagesPlanesPastThePage) {
  // 9 pages whose four planes give 1000 rows each: 11 MB of rows a page, so
  // the rows of every page together would be twice the limit.
  test::JobBuilder b(/*fine=*/true);
  b.header();
  // Every plane codes its rows alike at 4 bits: one block serves them all.
  const std::vector<Bytes> coded(1000, test::codeRow(kPlaneK, true, Bytes(kRowBytes, 0x88)));
  const Bytes block = test::blockOf(kPlaneK, true, kRowBytes, coded);
  for (int page = 0; page < 9; ++page) {
    b.beginPage().beginImage(kWidth, 1000);
    for (int plane : {kPlaneC, kPlaneM, kPlaneY, kPlaneK}) b.readImage(plane, 0, 1000, block);
    b.endPage();
  }
  b.trailer();
  test::TempDir dir;
  const std::string path = dir.write("dense.qvpdl", b.bytes());
  const std::string png = "--png '" + dir.file("page") + "' ";
  for (const std::string& mode : {std::string(), std::string("--json "), png}) {
    const test::RunResult r = test::run(program() + mode + "'" + path + "'");
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_LT(childPeakKilobytes(), kLimitKilobytes) << mode;
  }
}

TEST(PageMemory, ProgramReportsAJobOfAnyPageCountInOnePagesMemory) {
  // 100000 pages without an image: 4.5 MB of job, 80 MB of page figures if
  // every page were kept, a summary of 8 MB and JSON of 24 MB to print.
  test::JobBuilder b;
  b.header();
  const std::size_t pageAt = b.offset();
  b.beginPage().endPage();
  const std::size_t trailerAt = b.offset();
  b.trailer();
  // The one page repeated: the test's own memory stays small (see above).
  const Bytes one = b.bytes();
  const auto page = one.begin() + static_cast<std::ptrdiff_t>(pageAt);
  const auto trailer = one.begin() + static_cast<std::ptrdiff_t>(trailerAt);
  Bytes job;
  job.reserve(one.size() + (trailer - page) * 100000);
  job.insert(job.end(), one.begin(), page);
  for (int i = 0; i < 100000; ++i) job.insert(job.end(), page, trailer);
  job.insert(job.end(), trailer, one.end());
  test::TempDir dir;
  const std::string path = dir.write("long.qvpdl", job);
  // The reports go to files, read once both programs have run.
  for (const char* mode : {"", "--json "}) {
    const std::string out = dir.file(*mode ? "json" : "summary");
    const test::RunResult r = test::run("(" + program() + mode + "'" + path + "' >'" + out + "')");
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_LT(childPeakKilobytes(), kLimitKilobytes) << mode;
  }

  // The reports are those of the whole job read at once.
  JobInfo info;
  InspectError error;
  ASSERT_TRUE(inspectJob(job, info, error)) << error.what;
  EXPECT_TRUE(test::readFile(dir.file("summary")) == test::toBytes(formatSummary(info)));
  EXPECT_TRUE(test::readFile(dir.file("json")) == test::toBytes(formatJson(info)));
}

#endif  // QV_INSPECT

}  // namespace
}  // namespace qv
