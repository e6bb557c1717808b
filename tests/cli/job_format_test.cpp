// The facts the filter writes by and the inspector reads by, one table each:
// every tray, paper size and media type is printed through the whole filter and
// read back with inspectJob, and so is the coding of every plane in every mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "common/test_util.h"
#include "inspect/job_reader.h"
#include "job/page_source.h"
#include "job/print_job.h"
#include "output/image_format.h"
#include "settings/media_tables.h"
#include "settings/print_params.h"

namespace qv {
namespace {

using test::Bytes;

// Pages of one colour, made straight in the page buffer.
class FlatPages final : public PageSource {
 public:
  // pages is the number of times nextPage() will say kPage. A source is used up by one job, so
  // each pass of the test loops makes a new one.
  FlatPages(int pages, uint8_t r, uint8_t g, uint8_t b) : left_(pages), rgb_{r, g, b} {}
  // The test is on the value before the decrement: with one page the first call sees 1 and gives
  // kPage, the second sees 0 and gives kEnd, and later calls stay at kEnd.
  NextPage nextPage() override { return left_-- > 0 ? NextPage::kPage : NextPage::kEnd; }
  FillResult fill(uint8_t* buffer, std::size_t length) override {
    // Each call starts again at red, so a coloured page comes out right only if the buffer begins
    // on a pixel boundary. White has three equal bytes and cannot show a shift.
    for (std::size_t i = 0; i < length; ++i) buffer[i] = rgb_[i % 3];
    return {Fill::kFull, length};
  }

 private:
  int left_;
  uint8_t rgb_[3];
};

struct ReadBack {
  bool valid = false;
  InspectError error;
  JobInfo info;
  std::vector<std::string> dump;
};

// Runs the whole filter in process and reads its output back. The steps use EXPECT because gtest's
// ASSERT macros cannot return from a non-void function; a failed step is recorded and the reading
// still goes on. The caller's pages are borrowed for the length of the call.
ReadBack printAndRead(const std::vector<SettingPair>& pairs, PageSource& pages) {
  test::MemoryFile out;
  {
    // The inner scope destroys the job before out.bytes() is read, so nothing in it can still
    // write to the output.
    JobContext job(out.get());
    testing::internal::CaptureStderr();
    EXPECT_EQ(buildSettings(job.settings, "qvc510", pairs), 0);
    JobSettings settings;
    EXPECT_EQ(translateSettings(job.settings, settings, PaperInfo::kBuiltIn), 0);
    settings.input = &pages;
    EXPECT_EQ(printJob(job, settings), 0);
    testing::internal::GetCapturedStderr();
  }
  ReadBack r;
  InspectOptions options;
  options.keepPlanes = false;
  // The line is only a view, so it is copied into a string that outlives the callback.
  options.onDump = [&](std::size_t, std::string_view line) { r.dump.emplace_back(line); };
  r.valid = inspectJob(out.bytes(), r.info, r.error, options);
  return r;
}

TEST(JobFormat, EveryTrayReadsBack) {
  for (const Tray& tray : kTrays) {
    FlatPages page(1, 255, 255, 255);
    const ReadBack r = printAndRead({{"InputSlot", tray.setting}, {"PageSize", "A6"}}, page);
    ASSERT_TRUE(r.valid) << tray.setting << ": " << r.error.what;
    ASSERT_EQ(r.info.pages.size(), 1u);
    EXPECT_EQ(r.info.pages[0].mediaSource, tray.streamValue) << tray.setting;
    EXPECT_EQ(r.info.pages[0].mediaSourceName, tray.readName) << tray.setting;
  }
}

TEST(JobFormat, EveryPaperSizeReadsBack) {
  for (const PaperSize& paper : kPaperSizes) {
    FlatPages page(1, 255, 255, 255);
    const ReadBack r =
        printAndRead({{"PageSize", paper.setting}, {"QVResolution", "Normal"}}, page);
    ASSERT_TRUE(r.valid) << paper.setting << ": " << r.error.what;
    ASSERT_EQ(r.info.pages.size(), 1u);
    const PageInfo& p = r.info.pages[0];
    EXPECT_EQ(p.mediaSizeName, paper.name) << paper.setting;
    // A negative mediaSize in the table marks a paper that the job gives by name, so there is no
    // number to compare below.
    EXPECT_EQ(p.mediaSizeIsName, paper.mediaSize < 0) << paper.setting;
    if (paper.mediaSize >= 0) {
      EXPECT_EQ(p.mediaSize, paper.mediaSize) << paper.setting;
    }
    EXPECT_EQ(p.sourceWidth, image::paddedWidth(static_cast<uint32_t>(paper.printWidth), false))
        << paper.setting;
  }
}

TEST(JobFormat, EveryMediaTypeReadsBack) {
  for (const MediaKind& media : kMediaKinds) {
    FlatPages page(1, 255, 255, 255);
    const ReadBack r = printAndRead({{"MediaType", media.setting}, {"PageSize", "A6"}}, page);
    ASSERT_TRUE(r.valid) << media.setting << ": " << r.error.what;
    ASSERT_EQ(r.info.pages.size(), 1u);
    EXPECT_EQ(r.info.pages[0].mediaType, deviceMediaName(media.device)) << media.setting;
  }
}

// The plane table BeginImage carries and the coding fields of every plane's
// blocks, in both resolutions, colour and monochrome.
TEST(JobFormat, PlaneCodingReadsBack) {
  for (const bool fine : {false, true}) {
    for (const bool color : {false, true}) {
      SCOPED_TRACE(std::string(fine ? "fine" : "normal") + (color ? " colour" : " mono"));
      FlatPages page(1, 120, 60, 30);  // every colourant inked
      const ReadBack r = printAndRead({{"PageSize", "A6"},
                                       {"QVResolution", fine ? "Fine" : "Normal"},
                                       {"QVMonoColor", color ? "FullColor" : "Mono"}},
                                      page);
      ASSERT_TRUE(r.valid) << r.error.what;
      const PageInfo& p = r.info.pages.at(0);
      EXPECT_EQ(p.colorDepth, fine ? image::kDepth4Bit : image::kDepth1Bit);
      EXPECT_EQ(p.colorJob, color);

      const image::PlaneTable table = image::planeCodingTable(color, fine);
      // Builds the text the dump must show, so values 1, 2, 3 would give "[1,2,3]". The closing
      // bracket matters: without it a longer table, or a longer last number, would match too.
      std::string expected = "[";
      for (uint32_t i = 0; i < image::kPlaneTableSize; ++i) {
        if (i) expected += ',';
        expected += std::to_string(table.values[i]);
      }
      expected += "]";
      std::size_t tables = 0;
      for (const std::string& line : r.dump) {
        if (line.starts_with("BeginImage")) {
          EXPECT_NE(line.find("VendorParam=" + expected), std::string::npos) << line;
          ++tables;
        }
      }
      // Without this count, a dump with no BeginImage line would pass the loop above unchecked.
      EXPECT_EQ(tables, 1u);

      for (const int plane : {kPlaneK, kPlaneC, kPlaneM, kPlaneY}) {
        // A mono job must have blocks for K alone, though the page's colour is the same.
        const bool inked = color || plane == kPlaneK;
        EXPECT_EQ(p.planes[plane].blocks > 0, inked) << planeLetter(plane);
        const image::BlockCoding c = image::blockCoding(plane, fine);
        // Three ints of at most 11 characters and the fixed text come to 76 characters, so nothing
        // is cut off.
        char want[96];
        std::snprintf(want, sizeof want, "block of plane %c, scheme %d period %d unitBits %d",
                      planeLetter(plane), c.scheme, c.period, c.unitBits);
        std::size_t seen = 0;
        for (const std::string& line : r.dump) {
          // Picks lines by plane letter alone, so a block with the wrong coding fails below
          // instead of being skipped.
          if (line.find(std::string("block of plane ") + planeLetter(plane)) == std::string::npos)
            continue;
          EXPECT_NE(line.find(want), std::string::npos) << line;
          unsigned length = 0;
          ASSERT_EQ(std::sscanf(line.c_str(), "data %u bytes", &length), 1);
          EXPECT_LE(length, image::kBlockBytes);
          ++seen;
        }
        // Ties the dump to the page's own count, which is zero for an uninked plane.
        EXPECT_EQ(seen, p.planes[plane].blocks);
      }
    }
  }
}

}  // namespace
}  // namespace qv
