// Jobs driven as a front end drives them: settings from pairs, the built-in
// printable sizes, pages from memory or handed over row by row, the job through
// a write function. Each must be the job the PPM filter writes, byte for byte.
#include <gtest/gtest.h>

#include <thread>

#include "common/memory_source.h"
#include "common/test_util.h"
#include "inspect/job_reader.h"
#include "job/command_line.h"
#include "job/print_job.h"
#include "job/row_feed.h"
#include "settings/media_tables.h"
#include "settings/paper_info.h"
#include "settings/print_params.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

const std::vector<SettingPair> kPairs = {
    {"QVResolution", "Normal"}, {"PageSize", "A6"},       {"Duplex", "DuplexNoTumble"},
    {"MediaType", "Thick"},     {"InputSlot", "Tray2"},   {"Brightness", "5"},
    {"QVSkipBlank", "ON"},      {"TonerSaveMode", "OFF"},
};

std::string settingsFile(const std::vector<SettingPair>& pairs) {
  std::string text = "[qvc520]\n";
  for (const SettingPair& p : pairs) text.append(p.key).append("=").append(p.value) += '\n';
  return text;
}

// An A6 page (2280 x 3296 printable) with a band of colour and a white rest.
Bytes a6Pixels(uint8_t shade) {
  Bytes page(std::size_t{2280} * 3296 * 3, 255);
  for (std::size_t i = 0; i < std::size_t{2280} * 400 * 3; i += 3) {
    page[i] = shade;
    page[i + 1] = static_cast<uint8_t>(i / 7);
    page[i + 2] = 40;
  }
  return page;
}

Bytes ppmOf(const Bytes& pixels) {
  return test::concat({test::toBytes("P6\n2280 3296\n255\n"), pixels});
}

struct Captured {
  int status = -1;
  std::string err;
  Bytes out;
};

// What ppmtoqvpdl writes for the pages with a settings file and the shipped
// paper-information file.
Captured throughTheFilter(const std::vector<SettingPair>& pairs, const std::vector<Bytes>& pages) {
  TempDir dir;
  const std::string rc = dir.write("rc", settingsFile(pairs));
  Bytes input;
  for (const Bytes& p : pages) input = test::concat({input, ppmOf(p)});
  const std::string in = dir.write("in", input);
  test::MemoryFile out;
  Captured c;
  JobContext job(out.get());
  const std::string pi = QV_EXAMPLES "/paperinfo.txt";
  const char* argv[] = {"ppmtoqvpdl", "-rc", rc.c_str(), "-pi", pi.c_str(), in.c_str()};
  testing::internal::CaptureStderr();
  c.status = runFilter(6, const_cast<char**>(argv), job);
  c.err = testing::internal::GetCapturedStderr();
  c.out = out.bytes();
  return c;
}

bool appendTo(void* context, const void* data, std::size_t length) {
  auto* out = static_cast<Bytes*>(context);
  const auto* b = static_cast<const uint8_t*>(data);
  out->insert(out->end(), b, b + length);
  return true;
}

// The same job as a front end prints it: pairs, built-in sizes, a write function.
template <typename MakeSource>
Captured asAFrontEnd(const std::vector<SettingPair>& pairs, MakeSource makeSource) {
  Captured c;
  CallbackSink sink(appendTo, nullptr, &c.out);
  JobContext job(sink);
  testing::internal::CaptureStderr();
  EXPECT_EQ(buildSettings(job.settings, "qvc520", pairs), 0);
  JobSettings settings;
  EXPECT_EQ(translateSettings(job.settings, settings, PaperInfo::kBuiltIn), 0);
  c.status = makeSource(job, settings);
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

TEST(FrontEnd, WholePagesFromMemoryMakeTheFiltersJob) {
  const std::vector<Bytes> pages = {a6Pixels(10), Bytes(std::size_t{2280} * 3296 * 3, 255),
                                    a6Pixels(200)};
  const Captured filter = throughTheFilter(kPairs, pages);
  ASSERT_EQ(filter.status, 0);
  const Captured front = asAFrontEnd(kPairs, [&](JobContext& job, JobSettings& settings) {
    test::MemoryPageSource source(pages);
    settings.input = &source;
    return printJob(job, settings);
  });
  EXPECT_EQ(front.status, 0);
  EXPECT_EQ(front.err, filter.err);
  EXPECT_EQ(front.out, filter.out);
}

// The caller's thread hands rows one at a time while the job runs on its own.
Captured fedRowByRow(const std::vector<SettingPair>& pairs, const std::vector<Bytes>& pages,
                     std::size_t rowsPerPage, bool cancelMidway = false) {
  return asAFrontEnd(pairs, [&](JobContext& job, JobSettings& settings) {
    const std::size_t rowBytes = static_cast<std::size_t>(settings.bytesPerRow);
    RowFeed feed(rowBytes, static_cast<std::size_t>(settings.printHeight));
    settings.input = &feed;
    job.catchTermination = false;
    int status = -1;
    std::thread loop([&] {
      status = printJob(job, settings);
      feed.close();
    });
    for (const Bytes& page : pages) {
      feed.beginPage();
      for (std::size_t y = 0; y < rowsPerPage; ++y) {
        if (cancelMidway && y == rowsPerPage / 2) feed.cancel();
        uint8_t* row = feed.row();
        if (!row) continue;  // the page has its rows, or the job is over
        std::memcpy(row, page.data() + (y % 3296) * rowBytes, rowBytes);
        feed.rowDone();
      }
      feed.endPage();
    }
    feed.endJob();
    loop.join();
    return status;
  });
}

TEST(FrontEnd, RowsHandedOneByOneMakeTheFiltersJob) {
  const std::vector<Bytes> pages = {a6Pixels(10), a6Pixels(90)};
  const Captured filter = throughTheFilter(kPairs, pages);
  const Captured fed = fedRowByRow(kPairs, pages, 3296);
  EXPECT_EQ(fed.status, 0);
  EXPECT_EQ(fed.err, filter.err);
  EXPECT_EQ(fed.out, filter.out);
}

// Rows past the printable height are dropped; a page that ends early prints
// white where its rows are missing, as a cut-off PPM page does.
TEST(FrontEnd, ExtraRowsAreDroppedAndMissingRowsAreWhite) {
  Bytes cut = a6Pixels(10);
  std::fill(cut.begin() + std::ptrdiff_t{2280} * 3 * 1000, cut.end(), uint8_t{255});
  const Captured filter = throughTheFilter(kPairs, {cut, a6Pixels(90)});
  const Captured fed = fedRowByRow(kPairs, {a6Pixels(10), a6Pixels(90)}, 1000);
  const Captured tall = fedRowByRow(kPairs, {cut, a6Pixels(90)}, 4000);
  EXPECT_EQ(fed.out, filter.out);
  EXPECT_EQ(tall.out, filter.out);
}

// A cancel mid-page ends the job as SIGTERM ends the filter's: the open block
// is padded with zeros and the job is closed.
TEST(FrontEnd, CancelMidPageEndsTheJobWellFormed) {
  const Captured fed = fedRowByRow(kPairs, {a6Pixels(10), a6Pixels(90)}, 3296, true);
  EXPECT_EQ(fed.status, 0);
  const Bytes uel = test::toBytes("\x1B%-12345X");
  const Bytes tail = test::concat({Bytes(5768, 0), Bytes{0x49, 0x42}, uel, uel});
  ASSERT_GT(fed.out.size(), tail.size());
  EXPECT_EQ(Bytes(fed.out.end() - static_cast<long>(tail.size()), fed.out.end()), tail);
}

// A front end that feeds further copies itself says where each starts: on
// two sides the job loop ends the sheet before with a white back, which the
// blank test does not leave out, and the page parity follows the sides
// printed, not the pages fed.
TEST(FrontEnd, ACopyThatStartsOnTwoSidesStartsASheet) {
  class Copies final : public PageSource {
   public:
    Copies(std::vector<Bytes> pages, std::vector<bool> starts)
        : starts_(std::move(starts)), memory_(std::move(pages)) {}
    NextPage nextPage() override {
      ++page_;
      return memory_.nextPage();
    }
    FillResult fill(uint8_t* buffer, std::size_t length) override {
      return memory_.fill(buffer, length);
    }
    bool startsCopy() const override { return starts_[page_ - 1]; }

   private:
    std::vector<bool> starts_;
    test::MemoryPageSource memory_;
    std::size_t page_ = 0;
  };
  const Bytes white(std::size_t{2280} * 3296 * 3, 255);
  // Two copies of a document of a page, a blank page and a page.
  const std::vector<Bytes> pages = {a6Pixels(10), white, a6Pixels(200),
                                    a6Pixels(10), white, a6Pixels(200)};
  for (const bool copyStarts : {false, true}) {
    const Captured front = asAFrontEnd(kPairs, [&](JobContext& job, JobSettings& settings) {
      Copies source(pages, {false, false, false, copyStarts, false, false});
      settings.input = &source;
      return printJob(job, settings);
    });
    ASSERT_EQ(front.status, 0);
    JobInfo info;
    InspectError error;
    ASSERT_TRUE(inspectJob(front.out, info, error)) << error.what;
    // The blank pages are left out: two sheets of the two pages, whether the
    // second copy says it starts or not, as the first copy fills its sheet.
    ASSERT_EQ(info.pages.size(), 4u) << copyStarts;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(info.pages[i].hasVendorFlag, i % 2 == 1);
  }
  // A copy of one page: without the word, the second copy's page is the
  // first's back; with it, a white back comes first.
  for (const bool copyStarts : {false, true}) {
    const Captured front = asAFrontEnd(kPairs, [&](JobContext& job, JobSettings& settings) {
      Copies source({a6Pixels(10), white, a6Pixels(10)}, {false, copyStarts, false});
      settings.input = &source;
      return printJob(job, settings);
    });
    JobInfo info;
    InspectError error;
    ASSERT_TRUE(inspectJob(front.out, info, error)) << error.what;
    ASSERT_EQ(info.pages.size(), copyStarts ? 3u : 2u);
    const PageInfo& last = info.pages.back();
    EXPECT_EQ(last.hasVendorFlag, !copyStarts) << "the second copy's page is a front";
    if (copyStarts) {
      EXPECT_EQ(info.pages[1].planes[kPlaneK].blocks, 0u);
    }
  }
}

// A front end may take the job's recoverable notices itself: their text
// alone, and nothing of them on standard error.
TEST(FrontEnd, NoticesGoWhereTheFrontEndSays) {
  std::vector<std::string> notices;
  const Captured front = asAFrontEnd(kPairs, [&](JobContext& job, JobSettings& settings) {
    job.notice = [&](const std::string& text) { notices.push_back(text); };
    test::MemoryPageSource source({a6Pixels(10)});
    settings.input = &source;
    return printJob(job, settings);
  });
  EXPECT_EQ(front.status, 0);
  EXPECT_EQ(notices, std::vector<std::string>{"Open LUT file 0600-k_cache09.bin failed!"});
  EXPECT_EQ(front.err, "INFO: The printer is ready to print.\n");
}

// Settings from pairs go through the settings file's reader: its rules, its
// messages.
struct PairsCase {
  const char* name;
  std::string printer;
  std::vector<SettingPair> pairs;
  int result;
  std::string err;
  const char* copies;  // the Copies value afterwards, as text
};

class SettingPairsTest : public testing::TestWithParam<PairsCase> {};

TEST_P(SettingPairsTest, SameRulesAsTheFile) {
  const PairsCase& c = GetParam();
  SettingsTable fromPairs, fromFile;
  testing::internal::CaptureStderr();
  EXPECT_EQ(buildSettings(fromPairs, c.printer, c.pairs), c.result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  TempDir dir;
  std::string text = "[" + c.printer + "]\n";
  for (const SettingPair& p : c.pairs) text.append(p.key).append("=").append(p.value) += '\n';
  testing::internal::CaptureStderr();
  EXPECT_EQ(readSettingsFile(dir.write("rc", text).c_str(), fromFile), c.result);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(fromPairs.printerName, fromFile.printerName);
  for (int row = 0; row < kSettingCount; ++row) {
    EXPECT_EQ(fromPairs.rows[row].nIndex, fromFile.rows[row].nIndex) << row;
    EXPECT_EQ(fromPairs.rows[row].number, fromFile.rows[row].number) << row;
  }
  EXPECT_EQ(std::to_string(fromPairs.rows[Row::kCopies].number), c.copies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingPairsTest,
    testing::Values(
        PairsCase{
            "valuesAndNumbers", "qvc510", {{"Copies", "70000"}, {"Collate", "ON"}}, 0, "", "4464"},
        PairsCase{"blanksRemoved", "qvc510", {{"Cop ies", " 3"}}, 0, "", "3"},
        PairsCase{"unknownKeyAndValueIgnored",
                  "qvc510",
                  {{"copies", "2"}, {"Collate", "maybe"}},
                  0,
                  "",
                  "1"},
        PairsCase{"nameTooLong",
                  std::string(32, 'q'),
                  {{"Copies", "2"}},
                  5,
                  "Error: invalid printer name at rc-file !!\n",
                  "1"},
        PairsCase{"emptyName", "", {}, 5, "Error: invalid printer name at rc-file !!\n", "1"},
        PairsCase{"aSectionInAKey",
                  "qvc510",
                  {{"[x", "y"}},
                  5,
                  "Error: invalid printer name at rc-file !!\n",
                  "1"}),
    [](const testing::TestParamInfo<PairsCase>& i) { return std::string(i.param.name); });

// The built-in printable sizes are those of the shipped paper-information file.
TEST(BuiltInPaperInfo, EverySizeAsTheShippedFileHasIt) {
  for (const PaperSize& paper : kPaperSizes) {
    SettingsTable table;
    ASSERT_EQ(setEnumParam(table, Row::kPageSize, paper.setting), 0);
    JobSettings fromFile, builtIn;
    ASSERT_EQ(readPaperInfo(QV_EXAMPLES "/paperinfo.txt", table, fromFile), 0) << paper.setting;
    ASSERT_EQ(builtInPaperInfo(table, builtIn), 0);
    EXPECT_EQ(builtIn.printWidth, fromFile.printWidth) << paper.setting;
    EXPECT_EQ(builtIn.printHeight, fromFile.printHeight) << paper.setting;
  }
}

}  // namespace
}  // namespace qv
